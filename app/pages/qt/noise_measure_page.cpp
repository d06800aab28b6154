/*
 * Runs a noise measurement in the colour pipe and shows, annotates and saves its text report. Go
 * sets a pipe parameter and returns at once; OnRefresh then polls the pipe and, when a pending run
 * is no longer busy, fetches the report. Two flags carry the state: resultPending_ marks a started
 * run whose outcome has not been looked at, and resultShown_ marks that the box holds a report
 * that can be saved. The frame count and image type live in the pipe's parameters, and the page
 * reads them back whenever it is activated.
 */
#include "noise_measure_page.h"

#include "typed_field.h"

#include <cmath>

#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"
#include "pages/noise_pages_values.h"
#include "shell/text_helpers.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

namespace zi::pages {

namespace {

namespace param = imaging::param;

constexpr const char* kSaveCaption = "Save Noise Measurement Results";
constexpr const char* kCouldNotOpen = "Could not open the file \"%1\"";

QString number(int value) {
    return QString::fromStdString(shell::FormatString("%d", value));
}

} // namespace

// Both runners are plain functions that can be replaced; onSaveAs checks each of them for being
// empty before the call.
CSC_NoiseMeasure::CSC_NoiseMeasure(QWidget* parent)
    : CSC_SensorControl(kTemplateId, parent), chooseFile_(&RunSaveFileDialog),
      showMessage_(&RunWarningBox) {}

// A colour pipe is required here because nearly all later methods use it without a null check; the
// page must not be used after a false return.
bool CSC_NoiseMeasure::Init(const shell::SensorControlContext* context) {
    if (!CSC_SensorControl::Init(context) || Core().ColorPipe() == nullptr)
        return false;
    report_.clear();
    return true;
}

void CSC_NoiseMeasure::buildControls() {
    auto* layout = new QVBoxLayout(this);

    inputGroup_ = new QGroupBox(tr("Input"), this);
    inputGroup_->setObjectName("input3354");
    auto* inputGrid = new QGridLayout(inputGroup_);
    framesLabel_ = new QLabel(tr("Frames: "), inputGroup_);
    frames_ = new QLineEdit(inputGroup_);
    frames_->setObjectName("frames3347");
    sourceLabel_ = new QLabel(tr("Image Data Type:"), inputGroup_);
    source_ = new QComboBox(inputGroup_);
    source_->setObjectName("imageDataType3109");
    inputGrid->addWidget(framesLabel_, 0, 0);
    inputGrid->addWidget(frames_, 0, 1);
    inputGrid->addWidget(sourceLabel_, 1, 0);
    inputGrid->addWidget(source_, 1, 1);
    inputGrid->setColumnStretch(1, 1);
    layout->addWidget(inputGroup_);

    auto* runGroup = new QGroupBox(tr("Run Analysis"), this);
    auto* runLayout = new QVBoxLayout(runGroup);
    auto* runRow = new QHBoxLayout;
    go_ = new QPushButton(tr("Go"), runGroup);
    go_->setObjectName("goStop3313");
    // Keeps Enter in the frame count field from starting or stopping a run when the page sits in a
    // dialog.
    go_->setAutoDefault(false);
    progress_ = new QProgressBar(runGroup);
    progress_->setObjectName("progress3359");
    progress_->setRange(0, 100);
    progress_->setValue(0);
    runRow->addWidget(go_);
    runRow->addWidget(progress_, 1);
    runLayout->addLayout(runRow);
    results_ = new QPlainTextEdit(runGroup);
    results_->setObjectName("results3343");
    results_->setReadOnly(true);
    results_->setLineWrapMode(QPlainTextEdit::NoWrap);
    results_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    results_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    results_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const QFontMetricsF reportFont(results_->font());
    // The report's fields are laid out for tab stops 8 characters apart ("%7.1f" and a tab).
    results_->setTabStopDistance(8 * reportFont.horizontalAdvance(QLatin1Char(' ')));
    // Room for a whole Bayer report (the range line, the header and four channels) under its
    // horizontal scroll bar, and for the range line whole beside its vertical one, whatever size
    // the dialog starts at: the box is the page's purpose. The table beyond scrolls.
    const int reportLines = 6;
    // Space lost on two opposite sides: the document's margin, rounded up to whole pixels, and the
    // frame, each counted twice. The same sum serves for height and width.
    const int margins = 2 * static_cast<int>(std::ceil(results_->document()->documentMargin())) +
                        2 * results_->frameWidth();
    // With a line spacing of 15 pixels, margins of 10 and a scroll bar 14 high, this asks for 6 *
    // 15 + 10 + 14 = 114 pixels.
    results_->setMinimumHeight(reportLines * QFontMetrics(results_->font()).lineSpacing() +
                               margins + results_->horizontalScrollBar()->sizeHint().height());
    // The heading with the widest range number the pipe can report is measured, so no real range
    // line needs more width.
    const QString widestRangeLine = QString::fromLatin1(CColorPipe::kNoiseReportHeading) +
                                    QString::number(CColorPipe::kWidestNoiseFullRange);
    results_->setMinimumWidth(
        static_cast<int>(std::ceil(reportFont.horizontalAdvance(widestRangeLine))) + margins +
        results_->verticalScrollBar()->sizeHint().width());
    runLayout->addWidget(results_, 1);
    scale_ = new QLabel(runGroup);
    scale_->setObjectName("reportScale");
    scale_->setWordWrap(true);
    // The longest note takes three lines at the page's narrowest; the page's height does not
    // follow a wrapped label's, so the room is kept from the start.
    scale_->setMinimumHeight(3 * scale_->fontMetrics().lineSpacing());
    scale_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    runLayout->addWidget(scale_);
    save_ = new QPushButton(tr("Save As..."), runGroup);
    save_->setObjectName("saveAs3351");
    save_->setAutoDefault(false);
    runLayout->addWidget(save_, 0, Qt::AlignLeft);
    layout->addWidget(runGroup, 1);

    hint_ = new QLabel(tr("Use Rectangle selection tool to select area of interest."), this);
    hint_->setObjectName("hint3360");
    hint_->setWordWrap(true);
    layout->addWidget(hint_);

    connect(go_, &QPushButton::clicked, this, [this] { onGoStop(); });
    connect(save_, &QPushButton::clicked, this, [this] { onSaveAs(); });
    // activated comes only from the user's choice, so the setCurrentIndex calls in FillSourceList
    // do not store anything.
    connect(source_, &QComboBox::activated, this, [this](int index) { onSourceActivated(index); });
    // An accepted count goes to onFramesEdited, while a refused one only leaves a note. The stored
    // text is taken from the pipe's parameter, so it is the count the engine holds and not the
    // page's copy.
    TakeOnEachChange(frames_, this,
                     {.read = [](std::string_view text) {
                          return LimitedNumberEntry(text, kNoiseFramesMin, kNoiseFramesMax);
                      },
                      .store = [this](const LimitedEntry& entry) { onFramesEdited(entry.value); },
                      .storedText = [this] { return QString::number(PipeParam(param::NoiseFrames)); },
                      .updating = [this] { return Core().IsUpdating(); },
                      .refusedNote =
                          [this] {
                              Core().Report("the frame count is a whole number from " +
                                            std::to_string(kNoiseFramesMin) + " to " +
                                            std::to_string(kNoiseFramesMax) +
                                            ": nothing was stored");
                          }});
}

bool CSC_NoiseMeasure::OnInitDialog() {
    // Held while the controls are created, so that change signals raised by setting them up are
    // not handled as user input.
    UpdatingGuard updating(Core());
    buildControls();
    // A newly built box is empty, so no earlier result counts as shown, and saving is refused
    // until a run has filled it.
    resultPending_ = false;
    resultShown_ = false;
    return true;
}

// Asks the pipe each time instead of keeping a flag, so a run that ends by itself is noticed.
// Without a pipe the page counts as idle.
bool CSC_NoiseMeasure::busy() const {
    const CColorPipe* pipe = const_cast<CSC_NoiseMeasure*>(this)->Core().ColorPipe();
    return pipe != nullptr && pipe->NoiseMeasurementBusy();
}

// Derives every enabled state and the Go caption from busy() and resultShown_ alone; call it after
// either may have changed.
void CSC_NoiseMeasure::UpdateControls() {
    const NoiseMeasureControls state = NoiseMeasureControlsFor(busy(), resultShown_);
    inputGroup_->setEnabled(state.inputs);
    hint_->setEnabled(state.inputs);
    results_->setEnabled(state.results);
    save_->setEnabled(state.results);
    go_->setText(tr(state.goCaption));
}

// Offers only the image types that suit the pipe's present output and input format, then selects
// the stored one. The list is rebuilt on each activation because that format can change between
// visits.
void CSC_NoiseMeasure::FillSourceList() {
    const CColorPipe* pipe = Core().ColorPipe();
    bool bayer = pipe->bayerActive();
    uint32_t imageType = pipe->converterInputType();
    if (imageType == ZI_UNKNOWN_IMAGE_TYPE && Core().Sensor() != nullptr) {
        // The pipe has seen no frame yet (the page opened before streaming): the sensor's own
        // format says what the run will measure, so a stored choice is not taken for one the
        // image lacks.
        bayer = zi_IsBayer(Core().Camera()) != 0;
        imageType = Core().Sensor()->imageType;
    }
    const std::vector<NoiseSourceItem> items =
        NoiseSourceItems(pipe->tiledOutput(), bayer, imageType);
    source_->clear();
    for (const NoiseSourceItem& item : items)
        source_->addItem(tr(item.text), item.value);
    // The parameter holds the item's value, not its place in the list, so it has to be searched
    // for.
    const std::optional<int> selected = NoiseSourceItemOf(items, PipeParam(param::NoiseImageType));
    if (selected) {
        source_->setCurrentIndex(*selected);
    } else {
        // The stored type is not on offer for this image. The first item is written back as well
        // as selected, so that the engine measures what the list shows; the list must hold at
        // least one item here.
        SetPipeParam(param::NoiseImageType, items.front().value);
        source_->setCurrentIndex(0);
    }
}

// The counter is read atomically, as the pipe advances it while the page only polls.
void CSC_NoiseMeasure::showProgress() {
    const CColorPipe* pipe = Core().ColorPipe();
    progress_->setValue(
        NoiseProgressPercent(pipe->noiseFramesDone.load(), PipeParam(param::NoiseFrames)));
}

// Takes a guard of its own because onGoStop calls it without one; under OnSetActive it nests
// inside the outer guard.
void CSC_NoiseMeasure::showFrameCount() {
    UpdatingGuard updating(Core());
    frames_->setText(number(frameCount_));
}

bool CSC_NoiseMeasure::OnSetActive() {
    if (!HasWindow())
        return false;
    {
        UpdatingGuard updating(Core());
        UpdateControls();
        // The parameter may have changed while the page was hidden, so the copy is renewed before
        // it is shown.
        frameCount_ = PipeParam(param::NoiseFrames);
        showFrameCount();
        FillSourceList();
        showProgress();
    }
    return CSC_SensorControl::OnSetActive();
}

// The end of a run is noticed here and nowhere else, so results appear only as often as refreshes
// come.
void CSC_NoiseMeasure::OnRefresh() {
    if (!HasWindow())
        return;
    UpdatingGuard updating(Core());
    // This has to precede UpdateControls, which reads the resultShown_ flag that ShowResults may
    // set.
    if (resultPending_ && !busy())
        ShowResults();
    UpdateControls();
    showProgress();
}

void CSC_NoiseMeasure::ShowResults() {
    // Cleared before anything can return, so each run is examined once, even one that produced no
    // figures.
    resultPending_ = false;
    CColorPipe* pipe = Core().ColorPipe();
    // A run the engine abandoned (the frame size changed under it) has no figures: the box keeps
    // what it showed rather than a table of zeros.
    bool computed = false;
    // The statistics are used only inside the callback and may be null; just the yes or no is
    // carried out of it.
    pipe->WithNoiseStats([&computed](const CNoiseStats* stats, int, int, int, int) {
        computed = stats != nullptr && stats->framesComputed() > 0;
    });
    if (!computed)
        return;
    // The buffer starts as zeros and report_ takes the text up to the first zero, so unused space
    // is not saved.
    std::vector<char> buffer(kReportSize, 0);
    pipe->NoiseReport(buffer.data(), kReportSize);
    report_ = buffer.data();
    // The box breaks lines at "\n"; the carriage returns stay in the report that is saved.
    QString shown = QString::fromLatin1(report_.data(), static_cast<qsizetype>(report_.size()));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    results_->setPlainText(shown);
    // The scale as the report's own header gives it.
    const CColorPipe::NoiseReportScale scale = pipe->NoiseScale();
    // Translates the pipe's enum into the one the note uses; any kind other than the two named is
    // described as picture figures.
    const auto figures = scale.figures == CColorPipe::NoiseFigures::SensorCodes
                             ? NoiseNoteFigures::SensorCodes
                         : scale.figures == CColorPipe::NoiseFigures::YCbCrCodes
                             ? NoiseNoteFigures::YCbCrCodes
                             : NoiseNoteFigures::Picture;
    scale_->setText(
        QString::fromStdString(NoiseScaleNote(figures, scale.fullRange, scale.trueBlackTaken)));
    // Stays set through later runs that are stopped or abandoned, because the box then still holds
    // this report.
    resultShown_ = true;
}

// One button both starts and stops, and the pipe's own state decides which, not the caption, which
// may lag until the next refresh.
void CSC_NoiseMeasure::onGoStop() {
    if (Core().IsUpdating())
        return;
    CColorPipe* pipe = Core().ColorPipe();
    // Puts back the stored count, so the field shows the number the run will use even if refused
    // text was left in it.
    frameCount_ = PipeParam(param::NoiseFrames);
    showFrameCount();
    const bool start = !busy();
    // Stopping clears the flag, so OnRefresh does not fetch a report for the interrupted run and
    // the earlier one remains.
    resultPending_ = start;
    if (start) {
        // Must come before the parameter that begins the run, or frames already counted for it
        // could be wiped out.
        pipe->noiseFramesDone = 0; // the new run's progress, not the last one's
    }
    SetPipeParam(param::BeginNoiseMeasurement, start ? 1 : 0);
    // The engine announces nothing for this parameter: the page shows the new state itself.
    UpdatingGuard updating(Core());
    UpdateControls();
    showProgress();
}

void CSC_NoiseMeasure::onSourceActivated(int index) {
    // A negative index means that no item is selected, so there is no value to store.
    if (Core().IsUpdating() || index < 0)
        return;
    SetPipeParam(param::NoiseImageType, source_->itemData(index).toInt());
}

// Leaves the field's text alone, since it runs during typing and a rewrite would disturb the
// cursor.
void CSC_NoiseMeasure::onFramesEdited(int frames) {
    frameCount_ = frames;
    SetPipeParam(param::NoiseFrames, frameCount_);
    // Frames counted towards the old total would give a misleading share of the new one, so the
    // bar starts again from zero.
    Core().ColorPipe()->noiseFramesDone = 0;
    UpdatingGuard updating(Core());
    showProgress();
}

// Needs a report in the box and a file chooser; a cancelled choice changes nothing.
void CSC_NoiseMeasure::onSaveAs() {
    if (Core().IsUpdating() || !resultShown_ || !chooseFile_)
        return;
    CColorPipe* pipe = Core().ColorPipe();
    SaveFileRequest request = SaveFileRequestFor(tr("Save As"), pipe->noiseResultFileName);
    request.filters = {tr("Text files (*.txt)")};
    request.defaultSuffix = QStringLiteral("txt");
    const std::optional<QString> chosen = chooseFile_(this, request);
    if (!chosen)
        return;
    const std::string fileName = chosen->toStdString();
    // Remembered before the save is tried, so the next dialog proposes this name even when writing
    // fails.
    pipe->noiseResultFileName = fileName;
    // The report as the engine wrote it: its CR LF line ends and no terminating zero.
    const std::optional<std::string> failure = SaveNoiseReport(fileName, report_);
    // A value here is the reason for the failure. The message gives the chosen name, a blank line
    // and then that reason; success stays silent.
    if (failure && showMessage_) {
        const QString text = tr(kCouldNotOpen).arg(*chosen) + QStringLiteral("\n\n") +
                             QString::fromStdString(*failure);
        showMessage_(this, {tr(kSaveCaption), text});
    }
}

} // namespace zi::pages
