/*
 * Shows and changes the exposure time, the red, green and blue gains, the software gain and the
 * black level of a sensor, for plain sensors and for system-on-chip ones. Slider actions and typed
 * values are turned into register writes or pipe parameters, and the display is then filled from
 * registers, watch notifications and parameters. The shutter and delay kept in the page are the
 * source of the displayed time, unless a requested time is being kept because no exposure callback
 * is set. Init must succeed first, OnInitDialog then builds the controls and watchers, and
 * OnSetActive loads the real values. An updating guard surrounds programmatic refreshes, and the
 * user handlers return at once while it is held.
 */
#include "exposure_page.h"

#include "typed_field.h"

#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"
#include "pages/page_table.h"
#include "sensorctl/reg_list.h"
#include "sensorctl/sensor_control.h"
#include "sensorctl/sensor_readers.h"
#include "shell/text_helpers.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <new>

namespace zi::pages {

namespace {

namespace param = imaging::param;
constexpr int kFreezeGainsParam = 103;

// Indexed by colorIndex(). Green is read back from GREEN1_GAIN_REG alone, although both green
// registers are watched.
constexpr const char* kGainRegisters[3] = {"RED_GAIN_REG", "GREEN1_GAIN_REG", "BLUE_GAIN_REG"};
constexpr const char* kGainNames[3] = {"Red", "Green", "Blue"};

// Watch ids of the registers the page follows.
enum WatchId : uint32_t {
    kWatchRed = 0,
    kWatchGreen = 1,
    kWatchBlue = 2,
    kWatchShutterLow = 3,
    kWatchShutterHigh = 4,
    kWatchShutterDelay = 5,
    kWatchHorzBlank = 6,
    kWatchVertBlank = 7,
    kWatchColumnWindow = 8,
    // Two differently named clock registers share this id, because both lead to the same
    // recalculation of range and time.
    kWatchPixelClock = 9,
    kWatchDarkTarget = 10,
};

// The result indexes three-element arrays held in red, green, blue order, so the enumerators have
// to keep the values 0, 1 and 2.
int colorIndex(GainColor color) {
    return static_cast<int>(color);
}

QSlider* makeSlider(QWidget* parent, const QString& name) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setTickPosition(QSlider::TicksBelow);
    return slider;
}

} // namespace

// The entry routine is held in a member so that it can be replaced. The handlers test it for null
// and then act as if the entry had been cancelled.
CSC_Exposure::CSC_Exposure(QWidget* parent) : CSC_SensorControl(kTemplateId, parent) {
    runEntry_ = &CValueEntryDlg::Run;
}

// Returns false without a sensor or a color pipe, or when the page does not suit the sensor family
// and the current pipe modes. Registers are tracked only after all these tests have passed.
bool CSC_Exposure::Init(const shell::SensorControlContext* context) {
    if (!CSC_SensorControl::Init(context))
        return false;
    SensorControlCore& core = Core();
    CColorPipe* pipe = core.ColorPipe();
    if (core.Sensor() == nullptr || pipe == nullptr)
        return false;
    const bool soc = zi_IsSOC(core.Camera()) != 0;
    if (!ExposurePageFits(core.SensorFamily(), soc, pipe->advancedPagesEnabled.load(),
                          pipe->socBypassActive.load()))
        return false;
    // A snapshot: isManual() and onAutoExposureClicked() choose between pipe parameter and sensor
    // bitfield by this copy, so a later bypass change in the pipe does not reach them until Init
    // runs again.
    bypassCopy_ = static_cast<uint8_t>(pipe->socBypassActive.load());
    shutterRegName_ = "INTEG_TIME_REG";
    core.TrackRegister("INTEG_TIME_REG");
    core.TrackRegister("RED_GAIN_REG");
    core.TrackRegister("GREEN1_GAIN_REG");
    core.TrackRegister("GREEN2_GAIN_REG");
    core.TrackRegister("BLUE_GAIN_REG");
    return true;
}

// Null when there is no pipe, so callers test the result before using its function pointers. The
// cast is needed because Core() is not callable on a const page.
_zi_sensorControl_t* CSC_Exposure::record() const {
    CColorPipe* pipe = const_cast<CSC_Exposure*>(this)->Core().ColorPipe();
    return pipe ? pipe->sensorControl() : nullptr;
}

// Gives 0 without a pipe. For the master clock this reads as "unknown", and for auto exposure as
// "manual".
int CSC_Exposure::param(int id) const {
    CColorPipe* pipe = const_cast<CSC_Exposure*>(this)->Core().ColorPipe();
    return pipe ? pipe->GetParam(id) : 0;
}

void CSC_Exposure::setParam(int id, int value) {
    if (CColorPipe* pipe = Core().ColorPipe())
        pipe->SetParam(id, value);
}

QSlider* CSC_Exposure::gainSlider(GainColor color) const {
    return gainSliders_[colorIndex(color)];
}

QLineEdit* CSC_Exposure::gainEdit(GainColor color) const {
    return gainEdits_[colorIndex(color)];
}

// Has to run before anything that shows a value, since the show functions use these widgets
// without testing them for null.
void CSC_Exposure::buildControls() {
    auto* layout = new QVBoxLayout(this);

    autoExposure_ = new QCheckBox(tr("Auto Exposure"), this);
    autoExposure_->setObjectName("autoExposure3271");
    layout->addWidget(autoExposure_);

    auto* timeRow = new QHBoxLayout;
    timeLabel_ = new QLabel(tr("Pixel Integration Time"), this);
    timeEdit_ = new QLineEdit(this);
    timeEdit_->setObjectName("exposureTime1070");
    timeUnit_ = new QLabel(tr("ms"), this);
    timeUnit_->setObjectName("exposureUnit3296");
    enterHint_ = new QLabel(tr("Enter time in ms"), this);
    enterHint_->setObjectName("enterTimeHint3295");
    enterHint_->hide();
    timeRow->addWidget(timeLabel_);
    timeRow->addWidget(timeEdit_);
    timeRow->addWidget(timeUnit_);
    timeRow->addWidget(enterHint_);
    layout->addLayout(timeRow);
    exposureSlider_ = makeSlider(this, "exposureSlider1038");
    layout->addWidget(exposureSlider_);

    auto* gainGroup = new QGroupBox(tr("Gain"), this);
    auto* gainGrid = new QGridLayout(gainGroup);
    for (int c = 0; c < 3; ++c) {
        gainLabels_[c] = new QLabel(tr(kGainNames[c]), gainGroup);
        gainSliders_[c] = makeSlider(gainGroup, QString("%1GainSlider").arg(kGainNames[c]));
        gainEdits_[c] = new QLineEdit(gainGroup);
        gainEdits_[c]->setObjectName(QString("%1GainEdit").arg(kGainNames[c]));
        gainGrid->addWidget(gainLabels_[c], c, 0);
        gainGrid->addWidget(gainSliders_[c], c, 1);
        gainGrid->addWidget(gainEdits_[c], c, 2);
    }
    lockRelative_ = new QCheckBox(tr("Lock Relative Gain"), gainGroup);
    lockRelative_->setObjectName("lockRelativeGain1101");
    defaultRelative_ = new QPushButton(tr("Default Relative Gain"), gainGroup);
    defaultRelative_->setObjectName("defaultRelativeGain3199");
    freezeGains_ = new QCheckBox(tr("Freeze Gains"), gainGroup);
    freezeGains_->setObjectName("freezeGains3307");
    gainGrid->addWidget(lockRelative_, 3, 0, 1, 2);
    gainGrid->addWidget(defaultRelative_, 3, 2);
    gainGrid->addWidget(freezeGains_, 4, 0, 1, 3);
    layout->addWidget(gainGroup);

    softwareGroup_ = new QGroupBox(tr("Software Digital Gain"), this);
    auto* softwareRow = new QHBoxLayout(softwareGroup_);
    softwareSlider_ = makeSlider(softwareGroup_, "softwareGainSlider3145");
    softwareText_ = new QLabel(softwareGroup_);
    softwareText_->setObjectName("softwareGainText3203");
    softwareRow->addWidget(softwareSlider_, 1);
    softwareRow->addWidget(softwareText_);
    layout->addWidget(softwareGroup_);

    auto* blackRow = new QHBoxLayout;
    trueBlack_ = new QCheckBox(tr("Enable True Black"), this);
    trueBlack_->setObjectName("trueBlack3129");
    trueBlackLabel_ = new QLabel(tr("True Black:"), this);
    trueBlackEdit_ = new QLineEdit(this);
    trueBlackEdit_->setObjectName("trueBlackLevel1103");
    blackRow->addWidget(trueBlack_);
    blackRow->addWidget(trueBlackLabel_);
    blackRow->addWidget(trueBlackEdit_);
    layout->addLayout(blackRow);
    layout->addStretch(1);

    // User actions only: programmatic changes of these controls must not write anything.
    for (QSlider* slider :
         {exposureSlider_, gainSliders_[0], gainSliders_[1], gainSliders_[2], softwareSlider_})
        connect(slider, &QSlider::actionTriggered, this,
                [this, slider] { onSliderAction(slider); });
    // textEdited is emitted for typing but not for setText(), so refreshing the field does not
    // start an entry. The first edit hands the whole input over to the entry routine.
    for (GainColor color : {GainColor::Red, GainColor::Green, GainColor::Blue})
        connect(gainEdits_[colorIndex(color)], &QLineEdit::textEdited, this,
                [this, color] { onGainEdited(color); });
    connect(timeEdit_, &QLineEdit::textEdited, this, [this] { onTimeEdited(); });
    // This level is a pipe parameter with its own limits, 0 to kTrueBlackMax, and it does not go
    // through the entry routine that the gain and time fields use.
    TakeOnEachChange(
        trueBlackEdit_, this,
        {.read = [](std::string_view text) { return LimitedDecimalEntry(text, 0, kTrueBlackMax); },
         .store = [this](const LimitedEntry& entry) { setParam(param::TrueBlackLevel, entry.value); },
         .storedText = [this] { return QString::number(param(param::TrueBlackLevel)); },
         .updating = [this] { return Core().IsUpdating(); },
         .refusedNote = {}});
    connect(defaultRelative_, &QPushButton::clicked, this, [this] { onDefaultRelativeGain(); });
    // clicked, unlike toggled, is not emitted by setChecked(), so OnSetActive() can set these
    // boxes without writing back what it has just read.
    connect(autoExposure_, &QCheckBox::clicked, this, [this] { onAutoExposureClicked(); });
    connect(freezeGains_, &QCheckBox::clicked, this, [this](bool checked) {
        if (!Core().IsUpdating())
            setParam(kFreezeGainsParam, checked ? 1 : 0);
    });
    connect(trueBlack_, &QCheckBox::clicked, this, [this](bool checked) {
        if (!Core().IsUpdating())
            setParam(param::TrueBlackEnable, checked ? 1 : 0);
    });
}

bool CSC_Exposure::OnInitDialog() {
    buildControls();
    SensorControlCore& core = Core();
    UpdatingGuard updating(core);
    PauseGuard pause(core);
    // Starting values until OnSetActive() reads the registers. They let the first range and time
    // be computed before anything has come from the sensor.
    shutter_ = 1;
    delay_ = 0;
    masterClock_ = 0;
    updateSliderRange();
    showExposure();

    _zi_camera_t* camera = core.Camera();
    // A null result stands for a sensor without such a register. The level is then left alone, and
    // no watcher is added for it below.
    const zi_reg_t* darkTarget = SensorGetDarkTargetRegister(camera);
    if (darkTarget != nullptr) {
        const auto level = static_cast<int>(SensorGetDarkTarget(camera));
        // Not read from a board that is skipped: the level stays what was known.
        if (!core.BoardSkipped())
            setParam(param::TrueBlackLevel, level);
    }

    if (_zi_sensorControl_t* rec = record()) {
        // The gain sliders count in gain indexes, not in gains. Both limits go through the same
        // conversion that showGain() and onSliderAction() rely on, so positions and gains stay in
        // step.
        for (QSlider* slider : gainSliders_) {
            slider->setRange(rec->gainToGainIndex(rec, rec->minGain),
                             rec->gainToGainIndex(rec, rec->maxGain));
            slider->setTickInterval(4);
        }
    }
    softwareSlider_->setRange(0, 100);
    softwareSlider_->setTickInterval(2);
    softwareSlider_->setSingleStep(1);
    softwareSlider_->setPageStep(10);

    // Watchers need a page window and a watch list. Without them the page still works, but it
    // follows outside changes only when it is activated again.
    if (PageWindow() != 0 && core.WatchList() != nullptr) {
        const struct {
            const char* reg;
            uint32_t id;
        } watched[] = {
            {"RED_GAIN_REG", kWatchRed},
            {"GREEN1_GAIN_REG", kWatchGreen},
            {"GREEN2_GAIN_REG", kWatchGreen},
            {"BLUE_GAIN_REG", kWatchBlue},
            {"INTEG_TIME_REG", kWatchShutterLow},
            {"SHUTTER_WIDTH_HI", kWatchShutterHigh},
            {"SHUTTER_DELAY_REG", kWatchShutterDelay},
            {"HORZ_BLANK_REG", kWatchHorzBlank},
            {"VERT_BLANK_REG", kWatchVertBlank},
            {"COL_WINDOW_SIZE_REG", kWatchColumnWindow},
            {"PIXCLK_SPEED_CTRL_REG", kWatchPixelClock},
            {"PIXEL_CLOCK_CONTROL", kWatchPixelClock},
        };
        // Only registers the sensor has: a missing one is not an error for this page.
        for (const auto& entry : watched)
            if (core.HasRegister(entry.reg))
                core.AddWatcher(entry.reg, entry.id);
        // The name of this register differs by sensor, so it comes from the descriptor found above
        // and not from the table.
        if (darkTarget != nullptr)
            core.AddWatcher(darkTarget->unique_desc, kWatchDarkTarget);
    }
    return true;
}

// Plain sensors, and system-on-chip ones in bypass, keep the mode in a pipe parameter; the others
// keep it in a bitfield of the sensor. A missing bitfield or a failed read counts as manual, which
// leaves the controls usable.
bool CSC_Exposure::isManual() {
    SensorControlCore& core = Core();
    if (zi_IsSOC(core.Camera()) == 0 || bypassCopy_ != 0)
        return param(param::AutoExposure) == 0;
    if (!core.HasBitfield("MODE_CONTROL", "AUTO_EXPOSURE"))
        return true;
    return core.ReadBitfield("MODE_CONTROL", "AUTO_EXPOSURE", true).value_or(0) == 0;
}

// Recomputes the times at the slider's ends from the shortest and longest shutter with no delay.
// The clock used is remembered so that OnRefresh() can notice a new one. Callers follow with
// showExposure(), because the same time falls on another position once the range has changed.
void CSC_Exposure::updateSliderRange() {
    masterClock_ = param(param::MasterClock);
    _zi_sensorControl_t* rec = record();
    // The clock is tested before it is cast to unsigned, where a negative value would turn into a
    // huge one.
    if (rec == nullptr || rec->shutterToExposure == nullptr || masterClock_ <= 0) {
        range_ = ExposureRange{};
    } else {
        const auto clock = static_cast<uint32_t>(masterClock_);
        range_ = ComputeExposureRange(rec->shutterToExposure(rec, clock, rec->shutterMin, 0),
                                      rec->shutterToExposure(rec, clock, rec->shutterMax, 0));
    }
    exposureSlider_->setRange(0, range_.sliderMax);
    exposureSlider_->setPageStep(kExposureStepsPerOctave);
    exposureSlider_->setSingleStep(1);
    exposureSlider_->setTickInterval(1);
}

// Time in seconds for a shutter and delay, or nothing when the record, its conversion or the clock
// is missing. An infinite, NaN or negative result is refused too, so callers can use whatever they
// get.
std::optional<double> CSC_Exposure::sensorTiming(uint32_t shutter, uint32_t delay) const {
    _zi_sensorControl_t* rec = record();
    const int clock = param(param::MasterClock);
    if (rec == nullptr || rec->shutterToExposure == nullptr || clock <= 0)
        return std::nullopt;
    const double seconds =
        rec->shutterToExposure(rec, static_cast<uint32_t>(clock), shutter, delay);
    if (!std::isfinite(seconds) || seconds < 0.0)
        return std::nullopt;
    return seconds;
}

// A kept time wins over the registers, so every path that learns a new shutter or delay has to
// reset keptTime_, or the old request would stay on display.
void CSC_Exposure::showExposure() {
    showExposureTime(keptTime_ ? keptTime_ : sensorTiming(shutter_, delay_));
}

void CSC_Exposure::showExposureTime(std::optional<double> seconds) {
    shownTime_ = seconds;
    // An unknown time shows as a dash with the slider at its left end. The unit label keeps its
    // last text, since the return comes before it is set.
    if (!seconds) {
        exposureSlider_->setValue(0);
        shownTimeText_ = QStringLiteral("-");
        timeEdit_->setText(shownTimeText_);
        return;
    }
    exposureSlider_->setValue(ExposureTimeToPosition(*seconds, range_));
    const ExposureText text = FormatExposureTime(*seconds);
    // Remembered apart from the field, because by the time a typed edit is handled the field
    // already holds the user's first change.
    shownTimeText_ = QString::fromStdString(text.value);
    timeEdit_->setText(shownTimeText_);
    timeUnit_->setText(QString::fromUtf8(text.unit.c_str()));
}

// Takes seconds and limits them to the slider's range when that is valid: with a longest time of
// 0.5 s, a request for 2 s becomes 0.5 s.
void CSC_Exposure::setExposureTime(double seconds) {
    SensorControlCore& core = Core();
    if (range_.valid)
        seconds = ClampToRange(seconds, range_.minTime, range_.maxTime);
    // Without a callback no register can be worked out. The time is only kept and shown, until a
    // shutter or delay value arrives from the sensor.
    if (!setExposure_) {
        keptTime_ = seconds;
        UpdatingGuard updating(core);
        showExposureTime(seconds);
        return;
    }
    std::unique_ptr<zi_regList_t> list(new (std::nothrow) zi_regList_t());
    if (!list)
        return;
    list->count = 0;
    setExposure_(seconds, list.get());
    // The callback reports by filling the list. An empty one means there is nothing to write, and
    // the time shown before stays valid.
    if (list->count == 0)
        return;
    // Dropped before the writes, so that a notification they cause shows the time from the
    // registers and not an earlier request.
    keptTime_.reset();
    PauseGuard pause(core);
    const zi_sensor_t* sensor = core.Sensor();
    // Versions below 3 of this sensor type get the list without the sync hold. For the rest, the
    // guard's scope covers the whole replay.
    if (sensor != nullptr && sensor->sensorType == ZI_S111 && sensor->sensorVersion < 3) {
        core.ReplayRegisterList(list.get());
    } else {
        SyncHoldGuard hold(core);
        core.ReplayRegisterList(list.get());
    }
}

// Writes one gain, and with the lock on also the gains derived from it through the stored ratios.
// With the lock off, the new ratios are worked out from the registers afterwards. It returns at
// once while the page is updating, so callers must not hold an updating guard themselves.
void CSC_Exposure::changeGain(GainColor color, double gain) {
    SensorControlCore& core = Core();
    _zi_sensorControl_t* rec = record();
    if (core.IsUpdating() || rec == nullptr)
        return;
    // The limits of the gain registers themselves; the derived gains of a locked change are
    // held to them as well.
    const double minGain = rec->minGain;
    const double maxGain = rec->maxGain;
    gain = ClampToRange(gain, minGain, maxGain);
    // Ratios are stored in thousandths: a parameter of 1250 is a ratio of 1.25.
    double relRed = param(param::RelativeRedGain) * 0.001;
    double relBlue = param(param::RelativeBlueGain) * 0.001;

    UpdatingGuard updating(core);
    PauseGuard pause(core);
    SyncHoldGuard hold(core);
    const bool locked = IsChecked(lockRelative_);
    for (const GainWrite& write : GainChangeWrites(color, gain, relRed, relBlue, locked)) {
        if (!core.HasRegister(write.reg))
            continue;
        const float limited = static_cast<float>(ClampToRange(write.gain, minGain, maxGain));
        core.WriteRegister(write.reg, rec->gainToCode(rec, limited));
    }
    // A locked change must leave the ratios as they are. Recomputing them from limited or rounded
    // gains would make them drift with each move.
    if (locked)
        return;
    // Read back instead of using the requested gain, because a register code may hold a slightly
    // different gain and the other two colors are not known here.
    const std::optional<uint16_t> red = core.ReadRegister("RED_GAIN_REG", true);
    const std::optional<uint16_t> green = core.ReadRegister("GREEN1_GAIN_REG", true);
    const std::optional<uint16_t> blue = core.ReadRegister("BLUE_GAIN_REG", true);
    // If one of the three reads fails, the default ratios of this struct are stored.
    RelativeGains ratios;
    if (red && green && blue)
        ratios = RelativeGainsFromGains(rec->codeToGain(rec, *red), rec->codeToGain(rec, *green),
                                        rec->codeToGain(rec, *blue));
    setParam(param::RelativeRedGain, RatioToParam(ratios.red));
    setParam(param::RelativeBlueGain, RatioToParam(ratios.blue));
}

// Shows a register code as a slider index and as a gain. The text is also remembered as the value
// handed to the entry routine later.
void CSC_Exposure::showGain(GainColor color, uint16_t code) {
    _zi_sensorControl_t* rec = record();
    if (rec == nullptr)
        return;
    const int c = colorIndex(color);
    gainSliders_[c]->setValue(rec->codeToGainIndex(rec, code));
    shownGainText_[c] =
        QString::fromStdString(shell::FloatToString(rec->codeToGain(rec, code), 4, 2));
    gainEdits_[c]->setText(shownGainText_[c]);
}

// A missing register or a failed read leaves the controls at their last value.
void CSC_Exposure::showGainFromRegister(GainColor color) {
    const char* reg = kGainRegisters[colorIndex(color)];
    if (!Core().HasRegister(reg))
        return;
    if (const std::optional<uint16_t> code = Core().ReadRegister(reg, true))
        showGain(color, *code);
}

// The parameter holds thousandths: 1500 is shown as a gain of 1.5.
void CSC_Exposure::showSoftwareGain() {
    const double gain = param(param::SoftwareGain) / 1000.0;
    softwareSlider_->setValue(SoftwareGainToPosition(gain));
    softwareText_->setText(QString::fromStdString(SoftwareGainText(gain)));
}

// Finds out which slider moved and converts its position by that slider's own scale. Without a
// record or a valid exposure range the move is ignored.
void CSC_Exposure::onSliderAction(QSlider* slider) {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    // actionTriggered comes before the slider takes the new value: its position already has it.
    const int position = slider->sliderPosition();
    for (GainColor color : {GainColor::Red, GainColor::Green, GainColor::Blue}) {
        if (slider == gainSliders_[colorIndex(color)]) {
            if (_zi_sensorControl_t* rec = record())
                changeGain(color, rec->gainIndexToGain(rec, position));
            return;
        }
    }
    if (slider == exposureSlider_) {
        if (range_.valid)
            setExposureTime(ExposurePositionToTime(position, range_));
        return;
    }
    if (slider == softwareSlider_) {
        const double gain = SoftwareGainFromPosition(position);
        // The cast drops what is below a thousandth: a gain of 1.2345 is stored as 1234.
        setParam(param::SoftwareGain, static_cast<int>(gain * 1000.0));
        softwareText_->setText(QString::fromStdString(SoftwareGainText(gain)));
    }
}

// Runs the entry started by the first typed character and applies its result. A cancelled entry or
// text that is not a number changes nothing, and a number outside the limits is clamped in
// changeGain().
void CSC_Exposure::onGainEdited(GainColor color) {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    const int c = colorIndex(color);
    std::optional<QString> entered;
    {
        UpdatingGuard updating(core);
        entered = runEntry_ ? runEntry_(gainEdits_[c], shownGainText_[c]) : std::nullopt;
    }
    // The guard must be gone by now, because changeGain() does nothing while the page is updating.
    if (entered) {
        if (const std::optional<double> gain = shell::ParseFractionStrict(entered->toStdString()))
            changeGain(color, *gain);
    }
    // All three colors are refreshed, since a locked change can move the other two as well.
    UpdatingGuard refresh(core);
    // What the sensor holds now, also after Escape, garbage or a clamped value.
    for (GainColor shown : {GainColor::Red, GainColor::Green, GainColor::Blue})
        showGainFromRegister(shown);
}

void CSC_Exposure::onTimeEdited() {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    enterHint_->show();
    // Typed times are taken as milliseconds, whatever unit the formatted time had.
    // showExposureTime() puts the fitting unit back.
    timeUnit_->setText(tr("ms"));
    std::optional<QString> entered;
    {
        UpdatingGuard updating(core);
        entered = runEntry_ ? runEntry_(timeEdit_, shownTimeText_) : std::nullopt;
    }
    enterHint_->hide();
    const std::optional<double> milliseconds =
        entered ? shell::ParseFractionStrict(entered->toStdString()) : std::nullopt;
    // Zero and negative times are ignored like a cancelled entry. An accepted 20 becomes 0.02 s.
    if (milliseconds && *milliseconds > 0.0) {
        setExposureTime(*milliseconds * 0.001);
        // Without a callback, setExposureTime() has already shown the time it kept, so no further
        // refresh is needed.
        if (!setExposure_)
            return;
    }
    UpdatingGuard updating(core);
    showExposure();
}

// Auto exposure is switched off for the duration and put back at the end. The default ratios must
// be stored before changeGain() reads them, and the lock must be on, or changeGain() would write
// green alone and replace the ratios with measured ones. The lock stays checked afterwards.
void CSC_Exposure::onDefaultRelativeGain() {
    _zi_sensorControl_t* rec = record();
    if (Core().IsUpdating() || rec == nullptr)
        return;
    const int autoExposure = param(param::AutoExposure);
    if (autoExposure != 0)
        setParam(param::AutoExposure, 0);
    setParam(param::RelativeRedGain, RatioToParam(rec->defaultRelRedGain));
    setParam(param::RelativeBlueGain, RatioToParam(rec->defaultRelBlueGain));
    lockRelative_->setChecked(true);
    // getMinGain is optional; without it the fixed minimum of the record is used.
    changeGain(GainColor::Green, rec->getMinGain ? rec->getMinGain(rec) : rec->minGain);
    setParam(param::AutoExposure, autoExposure);
}

void CSC_Exposure::onAutoExposureClicked() {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    const bool checked = autoExposure_->isChecked();
    // The same choice of place as in isManual(), so that the mode is read back from where it was
    // written.
    if (zi_IsSOC(core.Camera()) == 0 || bypassCopy_ != 0)
        setParam(param::AutoExposure, checked ? 1 : 0);
    else
        core.WriteBitfield("MODE_CONTROL", "AUTO_EXPOSURE", checked ? 1 : 0);
    // Reloads the page, which enables or greys the manual controls and sets the box to the mode
    // that is really in force, even if the write did not take.
    OnSetActive();
}

// Reloads the whole page from registers and parameters. The base class is called even when an
// update is running; the reload itself is then skipped.
bool CSC_Exposure::OnSetActive() {
    if (!HasWindow())
        return false;
    const bool result = CSC_SensorControl::OnSetActive();
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return result;
    UpdatingGuard updating(core);
    PauseGuard pause(core);

    const bool manual = isManual();
    // The auto exposure box is left out on purpose of the mode: greyed with the rest, it could not
    // be used to return to manual. The default gain button, the freeze box and the black level
    // controls stay usable too.
    for (QWidget* control : std::initializer_list<QWidget*>{
             timeLabel_, exposureSlider_, gainSliders_[0], gainSliders_[1], gainSliders_[2],
             gainLabels_[0], gainLabels_[1], gainLabels_[2], gainEdits_[0], gainEdits_[1],
             gainEdits_[2], lockRelative_, softwareSlider_, softwareText_, softwareGroup_,
             timeUnit_, timeEdit_})
        control->setEnabled(manual);

    _zi_camera_t* camera = core.Camera();
    // On a system-on-chip sensor the software gain and black level controls appear only with Bayer
    // output. Other sensors keep them as they were built.
    if (zi_IsSOC(camera) != 0) {
        const bool bayer = zi_IsBayer(camera) != 0;
        for (QWidget* control :
             std::initializer_list<QWidget*>{softwareGroup_, softwareSlider_, softwareText_,
                                             trueBlackLabel_, trueBlackEdit_, trueBlack_})
            control->setVisible(bayer);
    }
    autoExposure_->setChecked(!manual);

    if (const std::optional<uint16_t> low = core.ReadRegister(shutterRegName_, true)) {
        // The shutter may span two registers: a low word of 0x0010 and a high word of 0x0001 give
        // 0x00010010. A failed high read counts as 0, while a failed low read keeps the previous
        // shutter and any kept time.
        uint32_t shutter = *low;
        if (core.HasRegister("SHUTTER_WIDTH_HI"))
            shutter |= uint32_t{core.ReadRegister("SHUTTER_WIDTH_HI", true).value_or(0)} << 16;
        shutter_ = shutter;
        keptTime_.reset();
    }
    if (core.HasRegister("SHUTTER_DELAY_REG"))
        if (const std::optional<uint16_t> delay = core.ReadRegister("SHUTTER_DELAY_REG", true))
            delay_ = *delay;
    // The range comes first, because showExposure() places the slider by it.
    updateSliderRange();
    showExposure();
    for (GainColor color : {GainColor::Red, GainColor::Green, GainColor::Blue})
        showGainFromRegister(color);
    freezeGains_->setChecked(param(kFreezeGainsParam) != 0);
    showSoftwareGain();
    trueBlackEdit_->setText(QString::number(param(param::TrueBlackLevel)));
    trueBlack_->setChecked(param(param::TrueBlackEnable) != 0);
    return result;
}

// Works from pipe parameters and stored values and reads no register itself, so it does not pick
// up a changed gain or shutter.
void CSC_Exposure::OnRefresh() {
    if (!HasWindow())
        return;
    UpdatingGuard updating(Core());
    showSoftwareGain();
    // A new master clock changes every time the slider and the text stand for.
    if (param(param::MasterClock) != masterClock_) {
        updateSliderRange();
        showExposure();
    }
}

// Updates just what the reported register affects, using the value passed in where it can. Values
// arrive one register at a time, so shutter_ and delay_ hold the parts in between.
void CSC_Exposure::OnRegisterChanged(uint32_t id, uint16_t value) {
    if (!HasWindow())
        return;
    UpdatingGuard updating(Core());
    switch (id) {
    case kWatchRed:
        showGain(GainColor::Red, value);
        break;
    case kWatchGreen:
        showGain(GainColor::Green, value);
        break;
    case kWatchBlue:
        showGain(GainColor::Blue, value);
        break;
    case kWatchShutterLow:
        // Replaces one half and keeps the other: 0x00010010 with a new low word of 0x0020 becomes
        // 0x00010020. Between the two notifications of a wide change, the time shown mixes old and
        // new halves.
        shutter_ = (shutter_ & 0xFFFF0000u) | value;
        keptTime_.reset();
        showExposure();
        break;
    case kWatchShutterHigh:
        shutter_ = (shutter_ & 0x0000FFFFu) | (uint32_t{value} << 16);
        keptTime_.reset();
        showExposure();
        break;
    case kWatchShutterDelay:
        delay_ = value;
        keptTime_.reset();
        showExposure();
        break;
    // These change how long a shutter count lasts, not the count itself, so the range and the time
    // are recomputed from the stored values. A kept time survives and only moves to its new
    // position.
    case kWatchHorzBlank:
    case kWatchVertBlank:
    case kWatchColumnWindow:
    case kWatchPixelClock:
        updateSliderRange();
        showExposure();
        break;
    case kWatchDarkTarget:
        // Shows the pipe parameter; the register value that was passed in is not used.
        trueBlackEdit_->setText(QString::number(param(param::TrueBlackLevel)));
        break;
    default:
        break;
    }
}

} // namespace zi::pages
