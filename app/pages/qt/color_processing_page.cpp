/*
 * Shows and edits the automatic functions of an SOC sensor by reading and writing its registers
 * and bitfields. Init checks that the sensor fits and chooses the register that holds the flicker
 * switch; OnInitDialog, which must come later, builds the controls, hides what the sensor lacks
 * and sets up the watchers. The show methods go from sensor to controls and serve both OnSetActive
 * and OnRegisterChanged. The click, slider and combo handlers go the other way, and hold a
 * PauseGuard around their writes.
 */
#include "color_processing_page.h"

#include "soc_colour_page_fit.h"

#include "pages/soc_colour_math.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

namespace zi::pages {

namespace {

// Given to AddWatcher together with a register name, and matched again in OnRegisterChanged. The
// numbers have a meaning within this page alone.
enum WatchId : uint32_t {
    kWatchMode = 0,
    kWatchAperture = 1,
    kWatchTarget = 2,
    kWatchLumaOffset = 3,
    kWatchFormat = 4,
    kWatchShutterLimits = 5,
};

// The range starts at 0 because the fields shown are unsigned. The maximum follows the field where
// it is small: three bits of sharpness give 0 to 7.
QSlider* makeSlider(QWidget* parent, const char* name, int maximum, int tick) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setRange(0, maximum);
    slider->setTickInterval(tick);
    slider->setTickPosition(QSlider::TicksBelow);
    return slider;
}

QCheckBox* makeBox(QWidget* parent, const QString& text, const char* name) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
}

} // namespace

CSC_ColorProcessing::CSC_ColorProcessing(QWidget* parent)
    : CSC_SensorControl(kTemplateId, parent) {}

// Refuses the page before anything is tracked if the base or the sensor check fails. The names
// tracked afterwards are the ones the show methods and handlers use.
bool CSC_ColorProcessing::Init(const shell::SensorControlContext* context) {
    if (!CSC_SensorControl::Init(context))
        return false;
    SensorControlCore& core = Core();
    if (!SocColourPageAccepts(core))
        return false;
    for (const char* field :
         {"COLOR_PROCESSING", "AUTO_WHITE_BALANCE", "AUTO_EXPOSURE", "DEFECT_CORRECTION"})
        core.TrackBitfield("MODE_CONTROL", field);
    core.TrackBitfield("APERTURE_GAIN", "APERTURE_GAIN_AUTO");
    core.TrackBitfield("APERTURE_GAIN", "APERTURE_GAIN_VALUE");
    core.TrackBitfield("AE_PRECISION_TARGET", "AE_TARGET_LUM");
    core.TrackBitfield("AE_PRECISION_TARGET", "AE_STABILITY_RANGE");
    core.TrackRegister("LUMA_OFFSET");
    core.TrackRegister("SHUTTER_WIDTH_LIM_AE");
    // In these two families FLICKER_DETECT belongs to MODE_CONTROL, in the others to
    // FORMAT_CONTROL. The choice has to stand before the field is tracked below and before
    // OnInitDialog asks whether it exists.
    const int family = core.SensorFamily();
    flickerReg_ =
        family == ZI_S108_SOC || family == ZI_S105_SOC ? "MODE_CONTROL" : "FORMAT_CONTROL";
    core.TrackBitfield(flickerReg_, "FLICKER_DETECT");
    return true;
}

// Builds and connects the controls for every sensor alike; OnInitDialog then hides those that do
// not apply. The combos are still empty here.
void CSC_ColorProcessing::buildControls() {
    auto* layout = new QVBoxLayout(this);
    colorCorrection_ = makeBox(this, tr("Color Correction (R6:4)"), "colorCorrection1046");
    autoWhiteBalance_ = makeBox(this, tr("Auto White Balance (R6:1)"), "autoWhiteBalance1045");
    autoExposure_ = makeBox(this, tr("Auto Exposure (R6:14)"), "autoExposure1049");
    layout->addWidget(colorCorrection_);
    layout->addWidget(autoWhiteBalance_);
    layout->addWidget(autoExposure_);

    auto* aeGroup = new QGroupBox(tr("Auto Exposure"), this);
    auto* aeForm = new QFormLayout(aeGroup);
    target_ = makeSlider(aeGroup, "aeTarget1051", 255, 16);
    stability_ = makeSlider(aeGroup, "aeStability1053", 50, 10);
    brightness_ = makeSlider(aeGroup, "aeBrightness1052", 255, 16);
    aeForm->addRow(tr("AE Luminance Target (R46:0..7)"), target_);
    aeForm->addRow(tr("Stability (R46:8..15)"), stability_);
    aeForm->addRow(tr("AE Brightness (R52)"), brightness_);
    minimumFps_ = new QComboBox(aeGroup);
    minimumFps_->setObjectName("aeMinimumFps3109");
    maximumFps_ = new QComboBox(aeGroup);
    maximumFps_->setObjectName("aeMaximumFps3111");
    aeForm->addRow(tr("AE Minimum FPS"), minimumFps_);
    aeForm->addRow(tr("AE Maximum FPS"), maximumFps_);
    layout->addWidget(aeGroup);

    defectCorrection_ = makeBox(this, tr("Defect Correction (R6:13)"), "defectCorrection1048");
    autoSharpening_ = makeBox(this, tr("Auto Sharpening (R5:3)"), "autoSharpening1044");
    layout->addWidget(defectCorrection_);
    layout->addWidget(autoSharpening_);
    auto* sharpRow = new QFormLayout;
    sharpness_ = makeSlider(this, "sharpness1043", 7, 1);
    sharpRow->addRow(tr("Sharpness (R5:0..2)"), sharpness_);
    layout->addLayout(sharpRow);
    flicker_ = makeBox(this, tr("Auto Flicker Detection"), "flickerDetection1050");
    layout->addWidget(flicker_);
    layout->addStretch(1);

    // These signals come from the user's own actions: setChecked emits no clicked, setValue no
    // actionTriggered and setCurrentIndex no activated. The show methods can therefore set
    // controls without setting off a write.
    for (QCheckBox* box : {colorCorrection_, autoWhiteBalance_, autoExposure_, defectCorrection_})
        connect(box, &QCheckBox::clicked, this, [this] { onModeClicked(); });
    connect(autoSharpening_, &QCheckBox::clicked, this, [this] { onSharpeningChanged(); });
    connect(flicker_, &QCheckBox::clicked, this, [this] { onFlickerClicked(); });
    for (QSlider* slider : {target_, stability_, brightness_, sharpness_})
        connect(slider, &QSlider::actionTriggered, this,
                [this, slider] { onSliderAction(slider); });
    for (QComboBox* combo : {minimumFps_, maximumFps_})
        connect(combo, &QComboBox::activated, this, [this] { onFrameRateChosen(); });
}

bool CSC_ColorProcessing::OnInitDialog() {
    buildControls();
    SensorControlCore& core = Core();
    // The high limit field stands for both: without it neither combo is filled or shown, and
    // showFrameRates and onFrameRateChosen do nothing.
    hasFrameRates_ = core.HasBitfield("SHUTTER_WIDTH_LIM_AE", "SHUTTER_WIDTH_HIGH_LIM");
    if (hasFrameRates_) {
        // Both combos get the same items in the same order. The index of an item is what the
        // conversions to and from the shutter limits work with, so the lists must not be sorted or
        // filtered.
        for (int item = 0; item < kFrameRateItemCount; ++item) {
            minimumFps_->addItem(QString::fromUtf8(FrameRateItemText(item)));
            maximumFps_->addItem(QString::fromUtf8(FrameRateItemText(item)));
        }
    } else {
        minimumFps_->hide();
        maximumFps_->hide();
    }
    hasFlicker_ = core.HasBitfield(flickerReg_, "FLICKER_DETECT");
    flicker_->setVisible(hasFlicker_);
    // Without a window or a watch list the page still reads on activation and writes on a click,
    // but gets no notice of register changes through watchers.
    if (PageWindow() != 0 && core.WatchList() != nullptr) {
        const struct {
            const char* reg;
            uint32_t id;
        } watched[] = {
            {"MODE_CONTROL", kWatchMode},          {"APERTURE_GAIN", kWatchAperture},
            {"AE_PRECISION_TARGET", kWatchTarget}, {"LUMA_OFFSET", kWatchLumaOffset},
            {"FORMAT_CONTROL", kWatchFormat},      {"SHUTTER_WIDTH_LIM_AE", kWatchShutterLimits},
        };
        // A register that the sensor does not have is passed over, so one table serves all the
        // families.
        for (const auto& entry : watched)
            if (core.HasRegister(entry.reg))
                core.AddWatcher(entry.reg, entry.id);
    }
    return true;
}

namespace {
// A failed read comes as an empty optional and leaves the box as it was. With inverted set, the
// value 0 ticks the box and any other clears it.
void setChecked(QCheckBox* box, std::optional<uint16_t> value, bool inverted = false) {
    if (value)
        box->setChecked(inverted ? *value == 0 : *value != 0);
}
// As with the boxes, a failed read leaves the slider where it stands instead of moving it to 0.
void setSlider(QSlider* slider, std::optional<uint16_t> value) {
    if (value)
        slider->setValue(*value);
}
} // namespace

void CSC_ColorProcessing::showModeBoxes() {
    SensorControlCore& core = Core();
    // This field works the other way round from the box: 0 means that correction is on, so a read
    // of 0 ticks the box. onModeClicked turns it back the same way.
    setChecked(colorCorrection_, core.ReadBitfield("MODE_CONTROL", "COLOR_PROCESSING", true), true);
    setChecked(autoWhiteBalance_, core.ReadBitfield("MODE_CONTROL", "AUTO_WHITE_BALANCE", true));
    setChecked(autoExposure_, core.ReadBitfield("MODE_CONTROL", "AUTO_EXPOSURE", true));
    setChecked(defectCorrection_, core.ReadBitfield("MODE_CONTROL", "DEFECT_CORRECTION", true));
}

void CSC_ColorProcessing::showSharpening() {
    SensorControlCore& core = Core();
    setSlider(sharpness_, core.ReadBitfield("APERTURE_GAIN", "APERTURE_GAIN_VALUE", true));
    setChecked(autoSharpening_, core.ReadBitfield("APERTURE_GAIN", "APERTURE_GAIN_AUTO", true));
}

// Both sliders show parts of one register, so the watcher of AE_PRECISION_TARGET renews them
// together.
void CSC_ColorProcessing::showTarget() {
    SensorControlCore& core = Core();
    setSlider(target_, core.ReadBitfield("AE_PRECISION_TARGET", "AE_TARGET_LUM", true));
    setSlider(stability_, core.ReadBitfield("AE_PRECISION_TARGET", "AE_STABILITY_RANGE", true));
}

void CSC_ColorProcessing::showBrightness() {
    setSlider(brightness_, Core().ReadRegister("LUMA_OFFSET", true));
}

// Skipped where the sensor has no flicker field, since the box is hidden there.
void CSC_ColorProcessing::showFlicker() {
    if (hasFlicker_)
        setChecked(flicker_, Core().ReadBitfield(flickerReg_, "FLICKER_DETECT", true));
}

// A longer shutter time means fewer frames per second. The high limit of the shutter width
// therefore gives the minimum rate, and the low limit the maximum.
void CSC_ColorProcessing::showFrameRates() {
    if (!hasFrameRates_)
        return;
    SensorControlCore& core = Core();
    const std::optional<uint16_t> high =
        core.ReadBitfield("SHUTTER_WIDTH_LIM_AE", "SHUTTER_WIDTH_HIGH_LIM", true);
    const std::optional<uint16_t> low =
        core.ReadBitfield("SHUTTER_WIDTH_LIM_AE", "SHUTTER_WIDTH_LOW_LIM", true);
    const std::optional<int> highItem = high ? FrameRateItemOfHighLimit(*high) : std::nullopt;
    const std::optional<int> lowItem = low ? FrameRateItemOfLowLimit(*low) : std::nullopt;
    // A limit that matches no item, or one that could not be read, gives index -1 and leaves the
    // combo without a choice. The other combo is not affected.
    minimumFps_->setCurrentIndex(highItem.value_or(-1));
    maximumFps_->setCurrentIndex(lowItem.value_or(-1));
}

// Reads all the groups anew, with both guards held over the whole series. The inner block releases
// them before the base class takes its turn.
bool CSC_ColorProcessing::OnSetActive() {
    if (!HasWindow())
        return false;
    SensorControlCore& core = Core();
    {
        PauseGuard pause(core);
        UpdatingGuard updating(core);
        showModeBoxes();
        showSharpening();
        showTarget();
        showBrightness();
        showFlicker();
        showFrameRates();
    }
    return CSC_SensorControl::OnSetActive();
}

// Serves four boxes and writes all four fields whichever was clicked. It relies on the other three
// boxes showing the sensor's state, which OnSetActive and the MODE_CONTROL watcher keep up.
void CSC_ColorProcessing::onModeClicked() {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    PauseGuard pause(core);
    core.WriteBitfield("MODE_CONTROL", "AUTO_WHITE_BALANCE", IsChecked(autoWhiteBalance_));
    // Inverted as in showModeBoxes: a ticked box writes 0, a cleared one writes 1.
    core.WriteBitfield("MODE_CONTROL", "COLOR_PROCESSING", IsChecked(colorCorrection_) ? 0 : 1);
    core.WriteBitfield("MODE_CONTROL", "DEFECT_CORRECTION", IsChecked(defectCorrection_));
    core.WriteBitfield("MODE_CONTROL", "AUTO_EXPOSURE", IsChecked(autoExposure_));
}

// Called by the sharpening box and, through onSliderAction, by the sharpness slider. Both the
// value and the automatic switch are written each time.
void CSC_ColorProcessing::onSharpeningChanged() {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    PauseGuard pause(core);
    // sliderPosition rather than value, because for a slider action the value is still the old
    // one. After a click on the box the two are the same.
    core.WriteBitfield("APERTURE_GAIN", "APERTURE_GAIN_VALUE",
                       static_cast<uint32_t>(sharpness_->sliderPosition()));
    core.WriteBitfield("APERTURE_GAIN", "APERTURE_GAIN_AUTO", IsChecked(autoSharpening_));
}

void CSC_ColorProcessing::onSliderAction(QSlider* slider) {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    // actionTriggered comes before the slider takes the new value: its position has it.
    if (slider == sharpness_) {
        // Left to the shared handler, which takes its own PauseGuard; that is why this case comes
        // before the guard below.
        onSharpeningChanged();
        return;
    }
    PauseGuard pause(core);
    if (slider == brightness_) {
        // Brightness is a whole register, so it is written directly and not as a bitfield.
        core.WriteRegister("LUMA_OFFSET", static_cast<uint16_t>(brightness_->sliderPosition()));
        return;
    }
    // Reached for the target or the stability slider. Both fields are written from the slider
    // positions; for the slider that was not moved, that is the value it already shows.
    core.WriteBitfield("AE_PRECISION_TARGET", "AE_TARGET_LUM",
                       static_cast<uint32_t>(target_->sliderPosition()));
    core.WriteBitfield("AE_PRECISION_TARGET", "AE_STABILITY_RANGE",
                       static_cast<uint32_t>(stability_->sliderPosition()));
}

// Writes the two limits separately, minimum rate to high limit and maximum rate to low limit, the
// same crossing as in showFrameRates.
void CSC_ColorProcessing::onFrameRateChosen() {
    SensorControlCore& core = Core();
    if (!hasFrameRates_)
        return;
    PauseGuard pause(core);
    const int high = minimumFps_->currentIndex();
    const int low = maximumFps_->currentIndex();
    // A combo without a choice has index -1 and is skipped. Choosing a minimum rate thus leaves
    // alone a low limit that the list cannot show.
    if (high >= 0 && high < kFrameRateItemCount)
        core.WriteBitfield("SHUTTER_WIDTH_LIM_AE", "SHUTTER_WIDTH_HIGH_LIM",
                           static_cast<uint32_t>(FrameRateHighLimitOf(high)));
    if (low >= 0 && low < kFrameRateItemCount)
        core.WriteBitfield("SHUTTER_WIDTH_LIM_AE", "SHUTTER_WIDTH_LOW_LIM",
                           static_cast<uint32_t>(FrameRateLowLimitOf(low)));
}

void CSC_ColorProcessing::onFlickerClicked() {
    SensorControlCore& core = Core();
    if (core.IsUpdating() || !hasFlicker_)
        return;
    // The field name is the same in either register; flickerReg_ directs the write to the one Init
    // chose.
    PauseGuard pause(core);
    core.WriteBitfield(flickerReg_, "FLICKER_DETECT", IsChecked(flicker_));
}

// The passed value is not used: a register can feed several controls, so the matching show method
// reads its fields again. The guard covers the control changes that follow.
void CSC_ColorProcessing::OnRegisterChanged(uint32_t id, uint16_t value) {
    (void)value;
    if (!HasWindow())
        return;
    UpdatingGuard updating(Core());
    switch (id) {
    case kWatchMode:
        showModeBoxes();
        // On the families whose flicker switch sits in MODE_CONTROL it changes with it.
        if (std::string_view(flickerReg_) == "MODE_CONTROL")
            showFlicker();
        break;
    case kWatchAperture:
        showSharpening();
        break;
    case kWatchTarget:
        showTarget();
        break;
    case kWatchLumaOffset:
        showBrightness();
        break;
    // FORMAT_CONTROL is of interest for the flicker switch alone. The comparison goes by text,
    // since two equal string literals need not share an address.
    case kWatchFormat:
        if (std::string_view(flickerReg_) == "FORMAT_CONTROL")
            showFlicker();
        break;
    case kWatchShutterLimits:
        showFrameRates();
        break;
    default:
        break;
    }
}

} // namespace zi::pages
