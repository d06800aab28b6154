/*
 * Keeps the video file settings in step between the controls, the working copy fields_ and the
 * record in capture_->settings. Activating the page loads record to fields_ to controls; a name or
 * format edit goes the other way through takeFields and an Apply call, then showFields redraws the
 * result. Handlers return early while the core is updating, so filling the controls is not taken
 * for user input. The screen capture box bypasses all this and goes straight to the color pipe.
 */
#include "video_cap_page.h"

#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"
#include "shell/still_capture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zi::pages {

namespace {

namespace param = imaging::param;

} // namespace

CSC_VideoCap::CSC_VideoCap(QWidget* parent)
    : CSC_SensorControl(kTemplateId, parent), chooseFile_(&RunSaveFileDialog) {}

bool CSC_VideoCap::Init(const shell::SensorControlContext* context, shell::CStillCapture* capture) {
    if (!CSC_SensorControl::Init(context))
        return false;
    // A null capture is accepted: the page still opens, with its file controls disabled. The
    // pointer is kept as given, so the object must stay valid while the page uses it.
    capture_ = capture;
    return true;
}

void CSC_VideoCap::buildControls() {
    auto* layout = new QVBoxLayout(this);
    screenCapture_ = new QCheckBox(tr("Screen capture only (no register changes)"), this);
    screenCapture_->setObjectName("screenCapture3283");
    layout->addWidget(screenCapture_);

    auto* fileGroup = new QGroupBox(tr("File Information"), this);
    auto* fileLayout = new QVBoxLayout(fileGroup);
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(new QLabel(tr("Video File Format: "), fileGroup));
    format_ = new QComboBox(fileGroup);
    format_->setObjectName("videoFormat3109");
    formatRow->addWidget(format_);
    formatRow->addStretch(1);
    fileLayout->addLayout(formatRow);
    auto* nameRow = new QHBoxLayout;
    fileName_ = new QLineEdit(fileGroup);
    fileName_->setObjectName("videoFile3196");
    browse_ = new QPushButton(tr("Browse..."), fileGroup);
    browse_->setObjectName("browse3197");
    // In a dialog an auto-default button can be pressed by Enter, so finishing the name with Enter
    // could otherwise open the file chooser.
    browse_->setAutoDefault(false);
    nameRow->addWidget(fileName_, 1);
    nameRow->addWidget(browse_);
    fileLayout->addLayout(nameRow);
    autoAdvance_ = new QCheckBox(tr("Auto Advance File Name"), fileGroup);
    autoAdvance_->setObjectName("autoAdvance3198");
    fileLayout->addWidget(autoAdvance_);
    layout->addWidget(fileGroup);
    layout->addStretch(1);

    connect(fileName_, &QLineEdit::editingFinished, this, [this] { onNameEdited(); });
    // clicked and activated report user actions only, so setChecked and setCurrentIndex in
    // showFields do not set off these handlers.
    connect(autoAdvance_, &QCheckBox::clicked, this,
            [this](bool checked) { onAutoAdvanceClicked(checked); });
    connect(format_, &QComboBox::activated, this, [this](int index) { onFormatChosen(index); });
    connect(screenCapture_, &QCheckBox::clicked, this,
            [this](bool checked) { onScreenCaptureClicked(checked); });
    connect(browse_, &QPushButton::clicked, this, [this] { onBrowse(); });
}

bool CSC_VideoCap::OnInitDialog() {
    buildControls();
    format_->clear();
    // The order matters: showFields uses the numeric value of VideoFileFormat as the index, and
    // takeFields reads index 1 as Raw.
    format_->addItem(QStringLiteral("AVI"));
    format_->addItem(QStringLiteral("Raw"));
    format_->setCurrentIndex(0);
    // The screen capture box stays enabled because it depends on the color pipe, not on the
    // capture object.
    if (capture_ == nullptr) {
        for (QWidget* control :
             std::initializer_list<QWidget*>{format_, fileName_, browse_, autoAdvance_})
            control->setEnabled(false);
    }
    return true;
}

bool CSC_VideoCap::OnSetActive() {
    if (!HasWindow())
        return false;
    const bool result = CSC_SensorControl::OnSetActive();
    UpdatingGuard updating(Core());
    CColorPipe* pipe = Core().ColorPipe();
    // Without a pipe the box shows unchecked.
    screenCapture_->setChecked(pipe != nullptr && pipe->GetParam(param::VideoScreenCapture) != 0);
    if (capture_ != nullptr) {
        // The list shows the stored format, so that leaving the name keeps it.
        fields_ = VideoFieldsFromRecord(capture_->settings);
        showFields();
    }
    return result;
}

void CSC_VideoCap::showFields() {
    // setText also clears the edit's modified flag, which onNameEdited relies on to tell typing
    // from a plain visit.
    fileName_->setText(QString::fromStdString(fields_.fileName));
    format_->setCurrentIndex(static_cast<int>(fields_.format));
    autoAdvance_->setChecked(fields_.autoAdvance);
}

void CSC_VideoCap::takeFields() {
    fields_.fileName = fileName_->text().toStdString();
    // Any index but 1 counts as AVI, including -1 for no selection.
    fields_.format = format_->currentIndex() == 1 ? VideoFileFormat::Raw : VideoFileFormat::Avi;
    fields_.autoAdvance = autoAdvance_->isChecked();
}

// Enter and a later loss of focus both emit editingFinished. The first pass ends in showFields,
// which clears the modified flag, so the second does nothing.
void CSC_VideoCap::onNameEdited() {
    SensorControlCore& core = Core();
    // Leaving the name without typing in it keeps the stored format, whatever the extension.
    if (core.IsUpdating() || capture_ == nullptr || !fileName_->isModified())
        return;
    UpdatingGuard updating(core);
    takeFields();
    ApplyVideoFileName(fields_, capture_->settings);
    showFields();
}

void CSC_VideoCap::onAutoAdvanceClicked(bool checked) {
    if (Core().IsUpdating() || capture_ == nullptr)
        return;
    fields_.autoAdvance = checked;
    // The flag affects neither name nor format, so it goes directly into the record and nothing is
    // redrawn.
    capture_->settings.videoIncrement = checked;
}

void CSC_VideoCap::onFormatChosen(int index) {
    SensorControlCore& core = Core();
    if (core.IsUpdating() || capture_ == nullptr)
        return;
    UpdatingGuard updating(core);
    // Picks up the name as it stands in the edit, so that redrawing below does not bring back an
    // older one.
    takeFields();
    ApplyVideoFormat(fields_, index == 1 ? VideoFileFormat::Raw : VideoFileFormat::Avi,
                     capture_->settings);
    showFields();
}

void CSC_VideoCap::onScreenCaptureClicked(bool checked) {
    if (Core().IsUpdating())
        return;
    if (CColorPipe* pipe = Core().ColorPipe())
        pipe->SetParam(param::VideoScreenCapture, checked ? 1 : 0);
}

void CSC_VideoCap::onBrowse() {
    SensorControlCore& core = Core();
    if (core.IsUpdating() || capture_ == nullptr || !chooseFile_)
        return;
    // The chooser starts from the name and format now on the page, even if they are not yet in the
    // record.
    takeFields();
    SaveFileRequest request = SaveFileRequestFor(tr("Video File"), fields_.fileName);
    request.filters =
        QStringList{QStringLiteral("AVI files (*.avi)"), QStringLiteral("RAW files (*.raw)")};
    // The files of the chosen format are the ones the user looks for.
    const bool raw = fields_.format == VideoFileFormat::Raw;
    request.selectedFilter = request.filters[raw ? 1 : 0];
    // With Raw chosen, the second filter is preselected and the suffix is "raw"; otherwise the
    // first filter and "avi".
    request.defaultSuffix = raw ? QStringLiteral("raw") : QStringLiteral("avi");
    const std::optional<QString> chosen = chooseFile_(this, request);
    // Cancelling leaves the record untouched; fields_ keeps what takeFields read from the
    // controls.
    if (!chosen)
        return;
    // Taken only after the chooser returns, since holding it during the dialog would make the
    // page's other handlers ignore their events.
    UpdatingGuard updating(core);
    fields_.fileName = chosen->toStdString();
    ApplyVideoFileName(fields_, capture_->settings);
    showFields();
}

} // namespace zi::pages
