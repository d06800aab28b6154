/*
 * Builds the page that chooses where and in which formats a captured still is saved, and drives
 * the save through the pipe's capture mode. The file name and the increment switch live in the
 * capture object's settings, while the format switches and the mode are pipe parameters;
 * OnSetActive reads both back into the controls. A button only changes the mode. OnRefresh carries
 * out the save when it finds the mode at Save, then leaves it at Finish or Waiting. Handlers
 * return early while the core is marked as updating, so filling the controls does not write back
 * what was just read.
 */
#include "capture_page.h"

#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"
#include "shell/still_capture.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

namespace zi::pages {

namespace {

namespace param = imaging::param;
using shell::CaptureState;

QCheckBox* makeBox(const QString& text, const char* name, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
}

QPushButton* makeButton(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // In a dialog, Return typed in a field such as the path edit can press an auto-default button.
    // With this off, finishing a path that way does not open the browser or start a save.
    button->setAutoDefault(false);
    return button;
}

// Sets the wait cursor for as long as it lives.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. A copy would
    // restore a second time and could remove a cursor set by someone else.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

CSC_CapturePage::CSC_CapturePage(QWidget* parent)
    : CSC_SensorControl(kTemplateId, parent), chooseFile_(&RunSaveFileDialog) {}

// A null capture is accepted: the page then shows an empty path, and the path, browse and
// increment handlers do nothing. If the base class refuses the context, capture_ keeps its earlier
// value.
bool CSC_CapturePage::Init(const shell::SensorControlContext* context,
                           shell::CStillCapture* capture) {
    if (!CSC_SensorControl::Init(context))
        return false;
    capture_ = capture;
    return true;
}

// Without a pipe the answer is 0, which callers cannot tell from a switch that is off.
int CSC_CapturePage::param(int id) {
    CColorPipe* pipe = Core().ColorPipe();
    return pipe ? pipe->GetParam(id) : 0;
}

// Without a pipe the value is dropped silently, so the next param() call for the same id gives 0.
void CSC_CapturePage::setParam(int id, int value) {
    if (CColorPipe* pipe = Core().ColorPipe())
        pipe->SetParam(id, value);
}

// Creates and connects the controls but gives them no settings; OnSetActive fills those in. The
// check boxes are connected through clicked, which setChecked does not emit, so code can change a
// box without running its handler.
void CSC_CapturePage::buildControls() {
    auto* layout = new QVBoxLayout(this);

    auto* fileGroup = new QGroupBox(tr("Image File Information"), this);
    auto* fileLayout = new QVBoxLayout(fileGroup);
    auto* pathRow = new QHBoxLayout;
    path_ = new QLineEdit(fileGroup);
    path_->setObjectName("capturePath3268");
    browse_ = makeButton(tr("Browse..."), "browse3270", fileGroup);
    pathRow->addWidget(path_, 1);
    pathRow->addWidget(browse_);
    fileLayout->addLayout(pathRow);
    autoIncrement_ = makeBox(tr("Auto File Name Increment"), "autoIncrement3269", fileGroup);
    fileLayout->addWidget(autoIncrement_);
    layout->addWidget(fileGroup);

    auto* formats = new QHBoxLayout;
    auto* processed = new QGroupBox(tr("Processed Data "), this);
    auto* processedLayout = new QGridLayout(processed);
    bmp_ = makeBox(tr("BMP (24bpp)"), "bmp3307", processed);
    bmpInfo_ = makeBox(tr("w/ Info"), "bmpInfo3314", processed);
    colourTiff_ = makeBox(tr("TIFF (48bpp)"), "colourTiff3308", processed);
    processedLayout->addWidget(bmp_, 0, 0);
    processedLayout->addWidget(bmpInfo_, 0, 1);
    processedLayout->addWidget(colourTiff_, 1, 0, 1, 2);
    auto* rawGroup = new QGroupBox(tr(" Raw Data "), this);
    auto* rawLayout = new QVBoxLayout(rawGroup);
    raw_ = makeBox(tr("RAW"), "raw3309", rawGroup);
    rawTiff_ = makeBox(tr("TIFF (raw)"), "rawTiff3310", rawGroup);
    text_ = makeBox(tr("TXT (info)"), "text3322", rawGroup);
    rawLayout->addWidget(raw_);
    rawLayout->addWidget(rawTiff_);
    rawLayout->addWidget(text_);
    formats->addWidget(processed);
    formats->addWidget(rawGroup);
    layout->addLayout(formats);

    auto* saveGroup = new QGroupBox(tr("Save to disk"), this);
    auto* saveLayout = new QHBoxLayout(saveGroup);
    save_ = makeButton(tr("Save to file and continue"), "save3311", saveGroup);
    save_->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    saveLayout->addWidget(save_);
    layout->addWidget(saveGroup);

    auto* navigateGroup = new QGroupBox(tr("Navigate through captured images"), this);
    auto* navigateLayout = new QHBoxLayout(navigateGroup);
    previous_ = makeButton(tr("<<"), "previous3312", navigateGroup);
    counter_ = new QLabel(tr("0/0"), navigateGroup);
    counter_->setObjectName("counter3325");
    counter_->setAlignment(Qt::AlignCenter);
    next_ = makeButton(tr(">>"), "next3313", navigateGroup);
    cancel_ = makeButton(tr("Cancel"), "cancel3324", navigateGroup);
    navigateLayout->addWidget(previous_);
    navigateLayout->addWidget(counter_, 1);
    navigateLayout->addWidget(next_);
    navigateLayout->addWidget(cancel_);
    layout->addWidget(navigateGroup);

    files_ = new QTextEdit(this);
    files_->setObjectName("files3321");
    files_->setReadOnly(true);
    files_->setAcceptRichText(false);
    layout->addWidget(files_, 1);

    connect(path_, &QLineEdit::editingFinished, this, [this] { onPathEdited(); });
    connect(browse_, &QPushButton::clicked, this, [this] { onBrowse(); });
    connect(autoIncrement_, &QCheckBox::clicked, this,
            [this](bool checked) { onAutoIncrementClicked(checked); });
    // These four share a handler because it writes all four parameters each time, whichever box
    // was clicked.
    for (QCheckBox* box : {raw_, bmp_, text_, bmpInfo_})
        connect(box, &QCheckBox::clicked, this, [this] { onPlainFormatClicked(); });
    for (QCheckBox* box : {rawTiff_, colourTiff_})
        connect(box, &QCheckBox::clicked, this, [this, box] { onTiffClicked(box); });
    const struct {
        QPushButton* button;
        CaptureInfoButton kind;
    } buttons[] = {{save_, CaptureInfoButton::Save},
                   {previous_, CaptureInfoButton::Previous},
                   {next_, CaptureInfoButton::Next},
                   {cancel_, CaptureInfoButton::Cancel}};
    for (const auto& entry : buttons) {
        // The lambda outlives this loop and the local table, so it captures its own copy of the
        // kind.
        const CaptureInfoButton kind = entry.kind;
        connect(entry.button, &QPushButton::clicked, this, [this, kind] { onCaptureButton(kind); });
    }
}

bool CSC_CapturePage::OnInitDialog() {
    buildControls();
    return true;
}

bool CSC_CapturePage::OnSetActive() {
    const int mode = param(param::CaptureMode);
    // Comes before the window check, so the file list follows the mode even while the page has no
    // window.
    fileList_.OnCaptureMode(mode);
    if (!HasWindow())
        return false;
    // The base class result is only kept for the return value; the controls are filled in whether
    // it is true or false.
    const bool result = CSC_SensorControl::OnSetActive();
    UpdatingGuard updating(Core());

    CaptureInfoInputs inputs;
    inputs.haveCapture = capture_ != nullptr;
    inputs.captureMode = mode;
    if (capture_ != nullptr) {
        inputs.stillCount = capture_->GoodFrameCount();
        inputs.stillIndex = capture_->CurrentIndex();
    }
    inputs.bmpChecked = param(param::Save24bppBmp) != 0;
    const zi_sensor_t* sensor = Core().Sensor();
    // With no sensor the image type is 0, unless a kept still supplies one just below.
    inputs.imageType = sensor ? sensor->imageType : 0;
    // A kept still is saved in its own format: the formats it can be saved in are offered, even
    // when the sensor has changed its output since.
    if (const std::optional<uint32_t> kept = capture_ ? capture_->KeptImageType() : std::nullopt)
        inputs.imageType = static_cast<int>(*kept);
    const CaptureInfoControls controls = CaptureInfoControlsFor(inputs);

    files_->setPlainText(QString::fromStdString(fileList_.Text()));
    counter_->setText(QString::fromStdString(controls.counterText));
    counter_->setEnabled(controls.counter);
    previous_->setEnabled(controls.previous);
    next_->setEnabled(controls.next);
    save_->setEnabled(controls.saveAndCancel);
    cancel_->setEnabled(controls.saveAndCancel);
    for (QWidget* control : std::initializer_list<QWidget*>{path_, browse_, autoIncrement_, bmp_,
                                                            raw_, text_})
        control->setEnabled(controls.settings);
    bmpInfo_->setEnabled(controls.bmpInfo);
    colourTiff_->setEnabled(controls.colourTiff);
    rawTiff_->setEnabled(controls.rawTiff);

    // setText also clears the field's modified mark, so leaving the field without typing is not
    // taken for an edit in onPathEdited.
    path_->setText(capture_ ? QString::fromStdString(capture_->settings.baseName) : QString());
    autoIncrement_->setChecked(capture_ != nullptr && capture_->settings.increment);
    bmp_->setChecked(inputs.bmpChecked);
    raw_->setChecked(param(param::SaveRaw) != 0);
    text_->setChecked(param(param::SaveTxt) != 0);
    // Where no raw TIFF can be made the box shows none, whatever the parameter holds.
    rawTiff_->setChecked(controls.rawTiff && param(param::SaveRawTiff) != 0);
    colourTiff_->setChecked(param(param::Save48bppColorTiff) != 0);
    bmpInfo_->setChecked(param(param::SaveBmpInfo) != 0);
    return result;
}

// The save comes first because it changes the mode; the OnSetActive that follows then shows the
// new mode, counter and file list.
void CSC_CapturePage::OnRefresh() {
    if (param(param::CaptureMode) == static_cast<int>(CaptureState::Save))
        saveCapture();
    OnSetActive();
}

void CSC_CapturePage::saveCapture() {
    if (capture_ == nullptr)
        return;
    // Declared outside the block so that it outlives the two guards. They end with the block, in
    // reverse order: the normal cursor returns first, then the pause ends, both before the result
    // is reported.
    shell::CaptureResult result;
    {
        PauseGuard pause(Core());
        WaitCursor wait;
        result = capture_->CaptureStill();
    }
    // Runs for a failed save as well as a good one. The text reaches the screen when OnSetActive
    // next copies it into the files box.
    fileList_.ShowSave(result);
    if (result.ok()) {
        setParam(param::CaptureMode, static_cast<int>(CaptureState::Finish));
        return;
    }
    // The still stays, so that the user can put the path right and save again, or cancel.
    setParam(param::CaptureMode, static_cast<int>(CaptureState::Waiting));
    // The mode has already left Save here, so a refresh while the notice is up would not start the
    // same save again.
    PostNotice(QString::fromStdString(shell::CaptureResultNotice(result)));
}

// editingFinished comes on Return and on loss of focus, even when nothing was typed, hence the
// test of isModified.
void CSC_CapturePage::onPathEdited() {
    SensorControlCore& core = Core();
    if (core.IsUpdating() || capture_ == nullptr || !path_->isModified())
        return;
    UpdatingGuard updating(core);
    if (std::optional<std::string> path = CapturePathFromText(path_->text().toStdString()))
        capture_->settings.baseName = std::move(*path);
    // Shows what was really stored. If the typed text gave no path, the base name is unchanged and
    // the old one returns to the field; either way the modified mark is cleared.
    path_->setText(QString::fromStdString(capture_->settings.baseName));
}

// Cancelling the dialog, or an empty choice, leaves the base name and the field as they were. The
// updating mark is set only after the dialog has closed.
void CSC_CapturePage::onBrowse() {
    SensorControlCore& core = Core();
    if (core.IsUpdating() || capture_ == nullptr || !chooseFile_)
        return;
    SaveFileRequest request = SaveFileRequestFor(tr("Capture File"), capture_->settings.baseName);
    request.filters = QStringList{QStringLiteral("BMP & RAW & TXT files (*)")};
    const std::optional<QString> chosen = chooseFile_(this, request);
    if (!chosen || chosen->isEmpty())
        return;
    UpdatingGuard updating(core);
    capture_->settings.baseName = CapturePathFromChosenFile(chosen->toStdString());
    path_->setText(QString::fromStdString(capture_->settings.baseName));
}

void CSC_CapturePage::onAutoIncrementClicked(bool checked) {
    if (Core().IsUpdating() || capture_ == nullptr)
        return;
    capture_->settings.increment = checked;
}

// Writes the state of all four boxes. Unticking BMP while its info box is ticked stores 0 for the
// BMP and still 1 for the info, so the info choice comes back when BMP is ticked again.
void CSC_CapturePage::onPlainFormatClicked() {
    if (Core().IsUpdating())
        return;
    setParam(param::SaveRaw, raw_->isChecked() ? 1 : 0);
    setParam(param::Save24bppBmp, bmp_->isChecked() ? 1 : 0);
    setParam(param::SaveTxt, text_->isChecked() ? 1 : 0);
    setParam(param::SaveBmpInfo, bmpInfo_->isChecked() ? 1 : 0);
    // Follows the BMP box at once, without waiting for the next OnSetActive.
    bmpInfo_->setEnabled(bmp_->isChecked());
}

// Ticking the raw TIFF while the colour one is on unticks the colour box, stores 0 for it and then
// 1 for the raw. Unticking leaves the other alone, so both can be off.
void CSC_CapturePage::onTiffClicked(QCheckBox* clicked) {
    if (Core().IsUpdating())
        return;
    // One TIFF kind at a time.
    QCheckBox* other = clicked == rawTiff_ ? colourTiff_ : rawTiff_;
    const int clickedParam = clicked == rawTiff_ ? param::SaveRawTiff : param::Save48bppColorTiff;
    const int otherParam = clicked == rawTiff_ ? param::Save48bppColorTiff : param::SaveRawTiff;
    if (clicked->isChecked()) {
        // setChecked does not emit clicked, so the other box's handler does not run and its
        // parameter has to be cleared by hand.
        other->setChecked(false);
        setParam(otherParam, 0);
    }
    setParam(clickedParam, clicked->isChecked() ? 1 : 0);
}

// The current mode decides whether a button counts: with no next state the press is ignored and
// the mode stays.
void CSC_CapturePage::onCaptureButton(CaptureInfoButton button) {
    if (Core().IsUpdating())
        return;
    const std::optional<CaptureState> next =
        CaptureStateForButton(button, param(param::CaptureMode));
    if (!next)
        return;
    setParam(param::CaptureMode, static_cast<int>(*next));
    // Shows the controls and file list for the Save mode right away. Nothing is written to disk
    // here; that waits for OnRefresh.
    if (button == CaptureInfoButton::Save)
        OnSetActive();
}

} // namespace zi::pages
