/*
 * Shows and edits a sensor's gamma curve, output range, saturation and monochrome bit by working
 * straight on registers. User actions go through the on... handlers, which write registers; the
 * show... methods read them back and set the controls, so what is displayed comes from the sensor.
 * Two pieces of state link the halves: full_, the range under which knees are computed and
 * recognised, and writtenFullTable_, which stands in for a table that has no read path. The range
 * must therefore be read before the gamma. UpdatingGuard marks the spans in which handlers and
 * register notifications return at once.
 */
#include "gamma_page.h"

#include "soc_colour_page_fit.h"

#include "sensorctl/read_gate.h"
#include "sensorctl/register_access.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace zi::pages {

namespace {

// These ids are handed to AddWatcher and come back in OnRegisterChanged, which picks the controls
// to refresh by them. Registers whose changes need the same refresh may share an id, as the two
// range registers do.
enum WatchId : uint32_t {
    kWatchSaturation = 0,
    kWatchFormat = 1,
    kWatchRange = 2,
    kWatchKneesFirst = 3, // 3 to 7: the five knee registers of either table
    kWatchKneesLast = 7,
    kWatchContext = 8,
};

// Each knee register holds two neighbouring knees, so knee k, counted from 0, lies in pair k / 2
// and in the field Y(k + 1). Knee 5, for example, is field Y6 of the register ending in Y5_Y6.
constexpr int kKneePairs = 5;
constexpr const char* kKneeSuffix[kKneePairs] = {"Y1_Y2", "Y3_Y4", "Y5_Y6", "Y7_Y8", "Y9_Y10"};
constexpr int kFullTablePage = 2;

} // namespace

CSC_GammaPage::CSC_GammaPage(QWidget* parent) : CSC_SensorControl(kTemplateId, parent) {}

bool CSC_GammaPage::Init(const shell::SensorControlContext* context) {
    if (!CSC_SensorControl::Init(context))
        return false;
    SensorControlCore& core = Core();
    if (!SocColourPageAccepts(core))
        return false;
    // The limited range is assumed until showRange reads the registers. On ZI_S101_SOC showRange
    // returns early, so there these values stand until a range button is clicked.
    limited_ = true;
    full_ = false;
    core.TrackBitfield("AWB_SPEED_SATURATION", "AWB_SPEED_SAT");
    core.TrackBitfield("FORMAT_CONTROL", "MONOCHROME");
    core.TrackRegister("LUMA_OFFSET");
    core.TrackRegister("CLIPPING_LIM_OUT_LUMA");
    // Names for both the one-table and the two-table families are tracked here, whatever the
    // family of the connected sensor.
    for (const char* prefix : {"GAMMA_", "GAMMA_A_", "GAMMA_B_"})
        for (const char* suffix : kKneeSuffix)
            core.TrackRegister((std::string(prefix) + suffix).c_str());
    return true;
}

// Builds the name from the family, the table and the pair: table 1 and pair 2 give GAMMA_B_Y5_Y6
// where there are two tables, and GAMMA_Y5_Y6 where there is one, since the table number is then
// ignored. The pair must be 0 to 4. The const_cast is there because Core() is not const; the call
// just asks for the family.
std::string CSC_GammaPage::kneeRegister(int table, int pair) const {
    const int family = const_cast<CSC_GammaPage*>(this)->Core().SensorFamily();
    const char* prefix = !HasTwoGammaTables(family) ? "GAMMA_"
                         : table == 0               ? "GAMMA_A_"
                                                    : "GAMMA_B_";
    return std::string(prefix) + kKneeSuffix[pair];
}

void CSC_GammaPage::buildControls() {
    auto* layout = new QVBoxLayout(this);
    auto* gammaGroup = new QGroupBox(tr("Gamma Correction (R83 - R87)"), this);
    auto* gammaLayout = new QVBoxLayout(gammaGroup);
    auto* gammaRow = new QHBoxLayout;
    customGamma_ = new QCheckBox(tr("Custom Gamma Value"), gammaGroup);
    customGamma_->setObjectName("customGamma3002");
    gammaText_ = new QLineEdit(gammaGroup);
    gammaText_->setObjectName("gammaText3009");
    gammaText_->setReadOnly(true);
    gammaText_->setMaximumWidth(60);
    contextLabel_ = new QLabel(tr("Context A"), gammaGroup);
    contextLabel_->setObjectName("gammaContext4415");
    contextLabel_->hide();
    gammaRow->addWidget(customGamma_);
    gammaRow->addWidget(gammaText_);
    gammaRow->addWidget(contextLabel_);
    gammaRow->addStretch(1);
    gammaLayout->addLayout(gammaRow);
    gammaSlider_ = new QSlider(Qt::Horizontal, gammaGroup);
    gammaSlider_->setObjectName("gammaSlider3001");
    gammaSlider_->setTickPosition(QSlider::TicksBelow);
    gammaLayout->addWidget(gammaSlider_);
    layout->addWidget(gammaGroup);

    auto* rangeGroup = new QGroupBox(tr("Gamma Output Range"), this);
    auto* rangeLayout = new QVBoxLayout(rangeGroup);
    limitedRange_ = new QRadioButton(tr("ITU-R 601/656 Output Range"), rangeGroup);
    limitedRange_->setObjectName("limitedRange3290");
    fullRange_ = new QRadioButton(tr("JPEG Output Range"), rangeGroup);
    fullRange_->setObjectName("fullRange3292");
    // Neither is checked when the registers hold another combination.
    auto* group = new QButtonGroup(rangeGroup);
    group->setExclusive(false);
    rangeLayout->addWidget(limitedRange_);
    rangeLayout->addWidget(fullRange_);
    layout->addWidget(rangeGroup);

    auto* saturationGroup = new QGroupBox(tr("Saturation (R37[13:11])"), this);
    auto* saturationRow = new QHBoxLayout(saturationGroup);
    saturation_ = new QSlider(Qt::Horizontal, saturationGroup);
    saturation_->setObjectName("saturation3016");
    saturation_->setTickPosition(QSlider::TicksBelow);
    saturationText_ = new QLineEdit(saturationGroup);
    saturationText_->setObjectName("saturationText3017");
    saturationText_->setReadOnly(true);
    saturationText_->setMaximumWidth(60);
    saturationRow->addWidget(saturation_, 1);
    saturationRow->addWidget(saturationText_);
    layout->addWidget(saturationGroup);
    monochrome_ = new QCheckBox(tr("Monochrome mode (R8:5)"), this);
    monochrome_->setObjectName("monochrome3035");
    layout->addWidget(monochrome_);
    layout->addStretch(1);

    // The clicked and actionTriggered signals come from user actions, not from setChecked or
    // setValue. The show... methods can therefore set these controls without starting a register
    // write.
    connect(customGamma_, &QCheckBox::clicked, this, [this] { onCustomGamma(); });
    connect(gammaSlider_, &QSlider::actionTriggered, this, [this] { onCustomGamma(); });
    connect(limitedRange_, &QRadioButton::clicked, this, [this] { onRangeClicked(false); });
    connect(fullRange_, &QRadioButton::clicked, this, [this] { onRangeClicked(true); });
    connect(saturation_, &QSlider::actionTriggered, this, [this] { onSaturationAction(); });
    connect(monochrome_, &QCheckBox::clicked, this, [this] { onMonochromeClicked(); });
}

// The controls must exist and have their ranges before anything is shown, because QSlider cuts a
// value to its current range.
bool CSC_GammaPage::OnInitDialog() {
    buildControls();
    SensorControlCore& core = Core();
    const int family = core.SensorFamily();
    gammaSlider_->setRange(kGammaSliderMin, kGammaSliderMax);
    gammaSlider_->setTickInterval(1);
    if (!HasCustomGamma(family)) {
        for (QWidget* control : std::initializer_list<QWidget*>{
                 limitedRange_, fullRange_, customGamma_, gammaSlider_, gammaText_})
            control->hide();
    }
    contextLabel_->setVisible(HasTwoGammaTables(family));
    saturation_->setRange(0, SaturationSliderMax(family));
    saturation_->setTickInterval(1);
    if (PageWindow() != 0 && core.WatchList() != nullptr) {
        const auto watch = [&core](const std::string& reg, uint32_t id) {
            if (core.HasRegister(reg.c_str()))
                core.AddWatcher(reg.c_str(), id);
        };
        watch("AWB_SPEED_SATURATION", kWatchSaturation);
        watch("FORMAT_CONTROL", kWatchFormat);
        watch("LUMA_OFFSET", kWatchRange);
        watch("CLIPPING_LIM_OUT_LUMA", kWatchRange);
        // The prefixes share the ids 3 to 7: Y3_Y4 of table A and of table B both report 4. That
        // is enough, since a knee change leads to a fresh read of the selected table. Names the
        // sensor lacks are dropped by the HasRegister test in watch.
        for (const char* prefix : {"GAMMA_", "GAMMA_A_", "GAMMA_B_"})
            for (int pair = 0; pair < kKneePairs; ++pair)
                watch(std::string(prefix) + kKneeSuffix[pair], kWatchKneesFirst + pair);
        // Presets and the context page switch tables: the gamma shown follows.
        if (HasTwoGammaTables(family))
            watch("CONTEXT_CONTROL", kWatchContext);
    }
    return true;
}

// A sensor with one table, or a context bit that cannot be read, counts as table A.
int CSC_GammaPage::selectedTable() {
    if (!HasTwoGammaTables(Core().SensorFamily()))
        return 0;
    return Core().ReadBitfield("CONTEXT_CONTROL", "GAMMA_TABLE_CONTEXT", false).value_or(0) != 0
               ? 1
               : 0;
}

// Gives the whole curve or nothing: the first field that cannot be read ends the loop with
// nullopt, so RecogniseGamma is not given a curve with gaps.
std::optional<GammaKnees> CSC_GammaPage::readKnees(int table) {
    SensorControlCore& core = Core();
    GammaKnees knees{};
    for (int k = 0; k < kGammaKneeCount; ++k) {
        const std::string field = "Y" + std::to_string(k + 1);
        const std::optional<uint16_t> value =
            core.ReadBitfield(kneeRegister(table, k / 2).c_str(), field.c_str(), true);
        if (!value)
            return std::nullopt;
        knees[k] = *value;
    }
    return knees;
}

// Looks for a gamma that explains the sensor's state and lets the checkbox and slider follow the
// result. The knees are compared under full_, so showRange has to run first when the range may
// have changed.
void CSC_GammaPage::showGamma() {
    SensorControlCore& core = Core();
    const int family = core.SensorFamily();
    std::optional<int> found;
    if (HasGammaKnees(family)) {
        if (const std::optional<GammaKnees> knees = readKnees(selectedTable()))
            found = RecogniseGamma(*knees, full_, family);
    } else if (family == ZI_S101_SOC && writtenFullTable_) {
        // The table itself cannot be read back: while it is in use, it is the one written here.
        if (core.ReadBitfield("MODE_CONTROL", "GAMMA_CONTROL", true).value_or(1) == 0)
            found = writtenFullTable_;
    }
    // With no gamma found, the box is unchecked, the slider is disabled and both slider and text
    // go to kGammaNotFoundSlider. A later range click starts from that position.
    customGamma_->setChecked(found.has_value());
    gammaSlider_->setEnabled(found.has_value());
    const int g20 = found.value_or(kGammaNotFoundSlider);
    gammaSlider_->setValue(g20);
    gammaText_->setText(QString::fromStdString(GammaText(g20)));
}

void CSC_GammaPage::showRange() {
    if (Core().SensorFamily() == ZI_S101_SOC)
        return;
    SensorControlCore& core = Core();
    const std::optional<uint16_t> offset = core.ReadBitfield("LUMA_OFFSET", "Y_OFFSET", true);
    const std::optional<uint16_t> lower =
        core.ReadBitfield("CLIPPING_LIM_OUT_LUMA", "LOWER_LIMIT", true);
    const std::optional<uint16_t> upper =
        core.ReadBitfield("CLIPPING_LIM_OUT_LUMA", "UPPER_LIMIT", true);
    // Stays empty when one of the three reads fails or the values match neither range. An empty
    // optional equals neither false nor true, so both flags become false and both buttons are
    // unchecked. Code that uses full_ then treats the range as limited.
    std::optional<bool> full;
    if (offset && lower && upper)
        full = RecogniseOutputRange(*offset, *lower, *upper);
    limited_ = full == std::optional<bool>(false);
    full_ = full == std::optional<bool>(true);
    limitedRange_->setChecked(limited_);
    fullRange_->setChecked(full_);
}

// A failed read leaves the slider and its text as they were.
void CSC_GammaPage::showSaturation() {
    const std::optional<uint16_t> value =
        Core().ReadBitfield("AWB_SPEED_SATURATION", "AWB_SPEED_SAT", true);
    if (!value)
        return;
    const int position = SaturationPositionOf(*value, Core().SensorFamily());
    saturation_->setValue(position);
    saturationText_->setText(QString::fromUtf8(SaturationText(position)));
}

void CSC_GammaPage::showContext() {
    if (HasTwoGammaTables(Core().SensorFamily()))
        contextLabel_->setText(selectedTable() == 1 ? tr("Context B") : tr("Context A"));
}

// Refreshes the page from the registers. showRange comes first because it sets full_, which
// showGamma needs to recognise the knees.
void CSC_GammaPage::showAll() {
    SensorControlCore& core = Core();
    PauseGuard pause(core);
    UpdatingGuard updating(core);
    showRange();
    showGamma();
    showSaturation();
    showContext();
    if (const std::optional<uint16_t> mono =
            core.ReadBitfield("FORMAT_CONTROL", "MONOCHROME", true))
        monochrome_->setChecked(*mono != 0);
}

bool CSC_GammaPage::OnSetActive() {
    if (!HasWindow() || Core().IsUpdating())
        return false;
    showAll();
    return CSC_SensorControl::OnSetActive();
}

// The range is spread over one offset field and two limits that share a register, so it takes
// three separate field writes.
void CSC_GammaPage::writeRange(bool full) {
    SensorControlCore& core = Core();
    const OutputRange range = OutputRangeOf(full);
    core.WriteBitfield("LUMA_OFFSET", "Y_OFFSET", static_cast<uint32_t>(range.yOffset));
    core.WriteBitfield("CLIPPING_LIM_OUT_LUMA", "LOWER_LIMIT",
                       static_cast<uint32_t>(range.lowerLimit));
    core.WriteBitfield("CLIPPING_LIM_OUT_LUMA", "UPPER_LIMIT",
                       static_cast<uint32_t>(range.upperLimit));
}

// Computes the curve for one slider position and writes it knee by knee into the named table,
// which need not be the live one. The knees depend on the range, so full must match the range
// registers or showGamma will not recognise the result. kGammaKneeCount must not exceed twice
// kKneePairs, or k / 2 would run past the suffix list.
void CSC_GammaPage::writeKnees(int table, int g20, bool full) {
    SensorControlCore& core = Core();
    PauseGuard pause(core);
    const GammaKnees knees = ComputeGammaKnees(GammaOfSlider(g20), full, core.SensorFamily());
    for (int k = 0; k < kGammaKneeCount; ++k) {
        const std::string field = "Y" + std::to_string(k + 1);
        const BitfieldWrite result = core.WriteBitfield(
            kneeRegister(table, k / 2).c_str(), field.c_str(), static_cast<uint32_t>(knees[k]));
        // Clipped still counts as a stored knee, so the loop goes on.
        if (result != BitfieldWrite::Written && result != BitfieldWrite::Clipped)
            return; // the core reported it; the rest of a broken curve is not written
    }
}

// Loads the table in a fixed order: remember GAMMA_CONTROL, set it to 1 so the table is out of
// use, write the entries one at a time, then set it to 0 to put the table in use. The old control
// value is read before anything is changed, because a failed load has to return to it.
void CSC_GammaPage::writeFullTable(int g20) {
    SensorControlCore& core = Core();
    _zi_camera_t* camera = core.Camera();
    PauseGuard pause(core);
    const std::optional<uint16_t> control =
        core.ReadBitfield("MODE_CONTROL", "GAMMA_CONTROL", true);
    if (!control)
        return;
    if (camera == nullptr || camera->writeSensorRegisters == nullptr) {
        core.Report("the sensor's gamma table cannot be written");
        return;
    }
    if (core.WriteBitfield("MODE_CONTROL", "GAMMA_CONTROL", 1) != BitfieldWrite::Written)
        return;
    const std::vector<uint16_t> table = FullGammaTable(GammaOfSlider(g20));
    bool complete = true;
    for (size_t i = 0; i < table.size(); ++i) {
        // Entry i goes to register kFullGammaFirst + i. The address is one byte, so the last entry
        // must not lie above 255.
        const auto address = static_cast<uint8_t>(kFullGammaFirst + i);
        // Through the thread's gate: a board that does not answer keeps the page waiting once.
        const uint16_t result = sensorctl::GatedWrite(
            sensorctl::BusRegisterName(camera->sensor->shipAddr, address), [&] {
                return camera->writeSensorRegisters(camera, kFullTablePage, address, 1, &table[i]);
            });
        // The first failing entry ends the load. When BoardSkipped() is set, no message is added
        // for it here.
        if (result != 0) {
            if (!core.BoardSkipped())
                core.Report("writing the gamma table failed at entry " + std::to_string(address));
            complete = false;
            break;
        }
    }
    // A half-written table is not put in use: the chip goes back to what it used before.
    core.WriteBitfield("MODE_CONTROL", "GAMMA_CONTROL", complete ? 0u : uint32_t{*control});
    // Remembered after a complete load, since showGamma presents this number as the sensor's gamma
    // while GAMMA_CONTROL is 0.
    if (complete)
        writtenFullTable_ = g20;
}

// Puts back the range registers along with the five knee registers of the table, because the
// default knees belong to the default range. A name the sensor does not know is reported and
// passed over, and the rest are still restored.
void CSC_GammaPage::restoreDefaults(int table) {
    SensorControlCore& core = Core();
    std::vector<std::string> registers = {"LUMA_OFFSET", "CLIPPING_LIM_OUT_LUMA"};
    for (int pair = 0; pair < kKneePairs; ++pair)
        registers.push_back(kneeRegister(table, pair));
    for (const std::string& name : registers) {
        const zi_reg_t* reg = FindSensorRegister(core.Camera(), name.c_str());
        if (reg == nullptr) {
            core.Report("no default for the unknown register " + name);
            continue;
        }
        core.WriteRegister(name.c_str(), reg->default_val);
    }
}

// Turns the state of the checkbox and slider into register writes: checked writes a curve,
// unchecked returns to the sensor's own gamma. Callers hold the guards and call showAll
// afterwards, as this method does not read the result back.
void CSC_GammaPage::applyCustomGamma() {
    SensorControlCore& core = Core();
    const int family = core.SensorFamily();
    // During actionTriggered a QSlider has moved its sliderPosition() but not yet its value(), so
    // value() would give the previous gamma.
    const int g20 = gammaSlider_->sliderPosition();
    if (IsChecked(customGamma_)) {
        gammaText_->setText(QString::fromStdString(GammaText(g20)));
        if (HasGammaKnees(family)) {
            PauseGuard pause(core);
            // Range and knees are written together so that they agree. If the range was not
            // recognised before, full_ is false and the limited range is written.
            writeRange(full_);
            writeKnees(selectedTable(), g20, full_);
        } else if (family == ZI_S101_SOC) {
            writeFullTable(g20);
        }
        return;
    }
    if (family == ZI_S101_SOC) {
        // Puts the table out of use and forgets its gamma, so showGamma finds none.
        core.WriteBitfield("MODE_CONTROL", "GAMMA_CONTROL", 1);
        writtenFullTable_.reset();
    } else if (HasGammaKnees(family)) {
        restoreDefaults(selectedTable());
    }
}

// Serves both the checkbox and the slider. The inner block ends the guards before showAll takes
// its own and replaces the controls' state with what the registers now hold.
void CSC_GammaPage::onCustomGamma() {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    {
        PauseGuard pause(core);
        UpdatingGuard updating(core);
        applyCustomGamma();
    }
    showAll();
}

// Changes the range and rewrites the curves to fit it, since the same gamma has different knees in
// each range. With two tables both may need this: if B is live, 1 - table is 0 and A is the other
// one.
void CSC_GammaPage::onRangeClicked(bool toFull) {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    const bool previousFull = full_;
    {
        PauseGuard pause(core);
        UpdatingGuard updating(core);
        const int family = core.SensorFamily();
        // The other table is recognised under the range it was written for, before it changes.
        std::optional<int> otherGamma;
        const int table = selectedTable();
        if (HasTwoGammaTables(family))
            if (const std::optional<GammaKnees> knees = readKnees(1 - table))
                otherGamma = RecogniseGamma(*knees, previousFull, family);
        // Forces the writing branch of applyCustomGamma; unchecked, it would restore the default
        // range instead of setting the new one.
        customGamma_->setChecked(true);
        limited_ = !toFull;
        full_ = toFull;
        applyCustomGamma();
        // Addressed by name: the live table selection stays as it is, and a table this page
        // did not write is left alone.
        if (otherGamma)
            writeKnees(1 - table, *otherGamma, full_);
    }
    // The button group is not exclusive, so a click does not clear the other button. Reading the
    // range back sets both.
    showAll();
}

void CSC_GammaPage::onSaturationAction() {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    // As with the gamma slider, the new position is not yet in value() here.
    const int position = saturation_->sliderPosition();
    {
        PauseGuard pause(core);
        core.WriteBitfield("AWB_SPEED_SATURATION", "AWB_SPEED_SAT",
                           static_cast<uint32_t>(SaturationValueOf(position, core.SensorFamily())));
    }
    saturationText_->setText(QString::fromUtf8(SaturationText(position)));
}

void CSC_GammaPage::onMonochromeClicked() {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    PauseGuard pause(core);
    core.WriteBitfield("FORMAT_CONTROL", "MONOCHROME", IsChecked(monochrome_));
}

// Refreshes the controls that depend on the changed register by reading again, not from the value
// passed in, since a range or a curve is made of several fields. Changes that arrive while the
// page is updating are dropped; the handlers that write under UpdatingGuard finish with showAll,
// which picks them up.
void CSC_GammaPage::OnRegisterChanged(uint32_t id, uint16_t value) {
    (void)value;
    if (!HasWindow() || Core().IsUpdating())
        return;
    UpdatingGuard updating(Core());
    if (id == kWatchSaturation) {
        showSaturation();
    } else if (id == kWatchFormat) {
        if (const std::optional<uint16_t> mono =
                Core().ReadBitfield("FORMAT_CONTROL", "MONOCHROME", true))
            monochrome_->setChecked(*mono != 0);
    } else if (id == kWatchRange) {
        showRange();
        showGamma(); // the knees are recognised under the range
    } else if ((id >= kWatchKneesFirst && id <= kWatchKneesLast) || id == kWatchContext) {
        // A context change switches the table to be read and a knee change alters its content, so
        // both lead to the same refresh.
        showContext();
        showGamma();
    }
}

} // namespace zi::pages
