/*
 * Edits a lens correction curve through a window of five sliders that scrolls along its knees. The
 * direction and colour choices are copied into buddy_, which then reads, writes and steps knees
 * for that selection. firstKnee_ is the knee in the first slot, starting at -1 for the initial
 * value, and the scroll bar holds firstKnee_ + 1. Changing a choice or scrolling leads to
 * showKnees, while moving a slider or pressing a step button writes one knee. The sliders signal
 * program changes too, so they are set under UpdatingGuard.
 */
#include "lens_buddy_page.h"

#include "lens_choice_row.h"

#include "pages/bitfield_math.h"
#include "sensorctl/register_access.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace zi::pages {

namespace {

// These numbers become object names such as slider4368. They are tables because the order varies:
// in slot 0 the label's number is below the value's, in the other slots it is above. The up and
// down buttons of a slot share a number and differ in their prefix.
constexpr int kSliderIds[kLensBuddySlots] = {4368, 4372, 4376, 4380, 4384};
constexpr int kUpDownIds[kLensBuddySlots] = {4367, 4371, 4375, 4379, 4383};
constexpr int kValueIds[kLensBuddySlots] = {4370, 4373, 4377, 4381, 4385};
constexpr int kLabelIds[kLensBuddySlots] = {4369, 4374, 4378, 4382, 4386};

// kWatchParam must stay the largest id, because OnRegisterChanged turns away anything above it.
enum WatchId : uint32_t {
    kWatchFormat = 0,
    kWatchMode = 1,
    kWatchCorrControl = 2,
    kWatchParam = 3
};

// Stores the register value as the item's data. Writing and selecting both go by that data, so the
// order of the choices does not matter.
template <size_t N>
void fillCombo(QComboBox* combo, const std::array<LensBuddyChoice, N>& choices) {
    for (const LensBuddyChoice& choice : choices)
        combo->addItem(QString::fromUtf8(choice.text), choice.value);
}

} // namespace

// The base class is constructed before the members, so Core() is ready when buddy_ is made.
CSC_LensBuddy::CSC_LensBuddy(QWidget* parent)
    : CSC_SensorControl(kTemplateId, parent), buddy_(Core()) {}

// Fails for a family without a lens layout. The starting selection is horizontal, all three
// colours, with the window at the initial value.
bool CSC_LensBuddy::Init(const shell::SensorControlContext* context) {
    if (!CSC_SensorControl::Init(context))
        return false;
    layout_ = LensBuddyLayoutOf(Core().SensorFamily());
    buddy_.vertical = false;
    buddy_.colour = {true, true, true};
    firstKnee_ = -1;
    return layout_.has_value();
}

// The count depends on buddy_.vertical, so the direction must be set before this is called.
// Without a layout it falls back to 4.
int CSC_LensBuddy::KneeCount() const {
    if (!layout_)
        return 4;
    return buddy_.vertical ? layout_->verticalCount : layout_->horizontalCount;
}

void CSC_LensBuddy::buildControls() {
    auto* page = new QVBoxLayout(this);
    enable_ = new QCheckBox(tr("Enable Lens Correction"), this);
    enable_->setObjectName("enable3125");
    page->addWidget(enable_);

    auto* combos = new QHBoxLayout;
    combos->addWidget(new QLabel(tr("Scale:"), this));
    scale_ = new QComboBox(this);
    scale_->setObjectName("scale3109");
    combos->addWidget(scale_);
    combos->addWidget(new QLabel(tr("Corners:"), this));
    corner_ = new QComboBox(this);
    corner_->setObjectName("corner4387");
    combos->addWidget(corner_);
    combos->addStretch(1);
    page->addLayout(combos);

    // The callback uses the scroll bar and the slots, which are created further down, so it must
    // not run before buildControls has finished.
    const LensChoiceRow choices = MakeLensChoiceRow(this, [this] { layOutKnees(); });
    horizontal_ = choices.horizontal;
    vertical_ = choices.vertical;
    for (int channel = 0; channel < 3; ++channel)
        colours_[channel] = choices.colours[static_cast<size_t>(channel)];
    page->addLayout(choices.layout);

    auto* knees = new QGridLayout;
    for (int slot = 0; slot < kLensBuddySlots; ++slot) {
        labels_[slot] = new QLabel(this);
        labels_[slot]->setObjectName(QString("label%1").arg(kLabelIds[slot]));
        labels_[slot]->setAlignment(Qt::AlignCenter);
        sliders_[slot] = new QSlider(Qt::Vertical, this);
        sliders_[slot]->setObjectName(QString("slider%1").arg(kSliderIds[slot]));
        sliders_[slot]->setRange(0, 255);
        sliders_[slot]->setTickInterval(8);
        sliders_[slot]->setTickPosition(QSlider::TicksBothSides);
        // Position 0 at the top, as the knee's largest value: up is larger.
        sliders_[slot]->setInvertedAppearance(true);
        sliders_[slot]->setInvertedControls(true);
        sliders_[slot]->setMinimumHeight(140);
        ups_[slot] = new QToolButton(this);
        ups_[slot]->setObjectName(QString("up%1").arg(kUpDownIds[slot]));
        ups_[slot]->setArrowType(Qt::UpArrow);
        downs_[slot] = new QToolButton(this);
        downs_[slot]->setObjectName(QString("down%1").arg(kUpDownIds[slot]));
        downs_[slot]->setArrowType(Qt::DownArrow);
        values_[slot] = new QLabel(this);
        values_[slot]->setObjectName(QString("value%1").arg(kValueIds[slot]));
        values_[slot]->setAlignment(Qt::AlignCenter);
        auto* steps = new QVBoxLayout;
        steps->addStretch(1);
        steps->addWidget(ups_[slot]);
        steps->addWidget(downs_[slot]);
        steps->addStretch(1);
        knees->addWidget(labels_[slot], 0, 2 * slot, 1, 2);
        knees->addWidget(sliders_[slot], 1, 2 * slot, Qt::AlignHCenter);
        knees->addLayout(steps, 1, 2 * slot + 1);
        knees->addWidget(values_[slot], 2, 2 * slot, 1, 2);
        // valueChanged also fires when the program calls setValue with a new number, which is why
        // onSlider checks IsUpdating().
        connect(sliders_[slot], &QSlider::valueChanged, this,
                [this, slot](int position) { onSlider(slot, position); });
        connect(ups_[slot], &QToolButton::clicked, this, [this, slot] { onStep(slot, 1); });
        connect(downs_[slot], &QToolButton::clicked, this, [this, slot] { onStep(slot, -1); });
    }
    page->addLayout(knees, 1);
    scroll_ = new QScrollBar(Qt::Horizontal, this);
    scroll_->setObjectName("scroll4366");
    scroll_->setPageStep(kLensBuddySlots);
    page->addWidget(scroll_);

    connect(enable_, &QCheckBox::clicked, this, [this](bool on) {
        if (Core().IsUpdating() || !layout_)
            return;
        {
            PauseGuard pause(Core());
            Core().WriteBitfield(layout_->enableRegister, layout_->enableField, on ? 1 : 0);
        }
        enableControls();
    });
    connect(scroll_, &QScrollBar::actionTriggered, this,
            [this](int action) { onScrollAction(action); });
    // Moves the window when the scroll position really changes: position 0 gives firstKnee_ -1,
    // the initial value, and position 3 gives knee 2. layOutKnees sets the bar under a guard and
    // refreshes the slots itself, so this handler stays out of its way.
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int position) {
        if (Core().IsUpdating() || position - 1 == firstKnee_)
            return;
        firstKnee_ = position - 1;
        showKnees();
    });
    // One writer for both combos; the flag picks the register and field. QComboBox emits activated
    // for a user's choice and not for setCurrentIndex, so setCombos causes no write.
    const auto comboWriter = [this](QComboBox* combo, bool scale) {
        connect(combo, &QComboBox::activated, this, [this, combo, scale](int index) {
            if (Core().IsUpdating() || index < 0 || !layout_)
                return;
            PauseGuard pause(Core());
            Core().WriteBitfield(scale ? layout_->scaleRegister : layout_->cornerRegister,
                                 scale ? layout_->scaleField : layout_->cornerField,
                                 static_cast<uint32_t>(combo->itemData(index).toInt()));
        });
    };
    comboWriter(scale_, true);
    comboWriter(corner_, false);
}

bool CSC_LensBuddy::OnInitDialog() {
    buildControls();
    // Held while the controls get their first values, so that setting them up does not write to
    // the sensor.
    UpdatingGuard updating(Core());
    fillCombo(scale_, kLensScaleChoices);
    fillCombo(corner_, kLensCornerChoices);
    horizontal_->setChecked(true);
    for (QCheckBox* box : colours_)
        box->setChecked(true);
    layOutKnees();
    setCombos();
    if (PageWindow() != 0 && Core().WatchList() != nullptr) {
        PauseGuard pause(Core());
        const struct {
            const char* reg;
            uint32_t id;
        } watched[] = {{"FORMAT_CONTROL", kWatchFormat},
                       {"MODE_CONTROL", kWatchMode},
                       {"LENS_CORR_CONTROL", kWatchCorrControl},
                       // The combos' register on families 8 and 14.
                       {"LENS_ADJ_PARAM_0_5", kWatchParam}};
        // A register is tracked once its watcher has been accepted; names the sensor lacks are
        // skipped.
        for (const auto& w : watched) {
            if (Core().HasRegister(w.reg) && Core().AddWatcher(w.reg, w.id))
                Core().TrackRegister(w.reg);
        }
    }
    return true;
}

// Reads the enable bit first, since enableControls works from the checkbox. A bit that cannot be
// read counts as off. The methods called here take UpdatingGuard again, so the guard has to nest.
bool CSC_LensBuddy::OnSetActive() {
    if (!HasWindow() || !layout_)
        return false;
    {
        UpdatingGuard updating(Core());
        enable_->setChecked(
            Core().ReadBitfield(layout_->enableRegister, layout_->enableField, true).value_or(0) !=
            0);
        enableControls();
        layOutKnees();
        setCombos();
    }
    return CSC_SensorControl::OnSetActive();
}

// Reads the knees and combos again but takes the enable checkbox as it stands.
void CSC_LensBuddy::OnRefresh() {
    if (!HasWindow())
        return;
    UpdatingGuard updating(Core());
    enableControls();
    layOutKnees();
    setCombos();
}

// Covers the choices and the two combos; the knee sliders, step buttons and scroll bar are not
// touched.
void CSC_LensBuddy::enableControls() {
    const bool on = IsChecked(enable_);
    for (QWidget* control : std::initializer_list<QWidget*>{
             horizontal_, vertical_, colours_[0], colours_[1], colours_[2], scale_, corner_})
        control->setEnabled(on);
}

// Applies the direction and colour choices, then fits the window to the new knee count. The
// choices go into buddy_ first because both KneeCount and ReadKnee depend on them.
void CSC_LensBuddy::layOutKnees() {
    buddy_.vertical = IsChecked(vertical_);
    for (int channel = 0; channel < 3; ++channel)
        buddy_.colour[static_cast<size_t>(channel)] = IsChecked(colours_[channel]);
    UpdatingGuard updating(Core());
    // The window's last slot ends at the last knee: the first knee stops at count - 6.
    scroll_->setRange(0, LensBuddyLastFirstKnee(KneeCount()) + 1);
    // The bar cuts the value to its range and firstKnee_ takes the result. With a count of 10 the
    // range is 0 to 5, so a firstKnee_ of 6 asks for 7, gets 5 and becomes 4.
    scroll_->setValue(firstKnee_ + 1);
    firstKnee_ = scroll_->value() - 1;
    showKnees();
}

// Fills the slots from the sensor. Without the guard, setting a slider would reach onSlider and
// write the knee back as converted from its position.
void CSC_LensBuddy::showKnees() {
    UpdatingGuard updating(Core());
    for (int slot = 0; slot < kLensBuddySlots; ++slot) {
        const int k = firstKnee_ + slot;
        labels_[slot]->setText(k < 0 ? tr("Initial") : tr("Knee %1").arg(k));
        const int value = buddy_.ReadKnee(k);
        values_[slot]->setText(QString::number(value));
        sliders_[slot]->setValue(LensKneeSliderPosition(k, value));
    }
}

void CSC_LensBuddy::setCombos() {
    if (!layout_)
        return;
    UpdatingGuard updating(Core());
    const auto select = [](QComboBox* combo, std::optional<uint16_t> value) {
        // findData gives -1 for a value that is not among the choices, so an unknown or unreadable
        // setting leaves the combo blank.
        combo->setCurrentIndex(value ? combo->findData(static_cast<int>(*value)) : -1);
    };
    select(scale_, Core().ReadBitfield(layout_->scaleRegister, layout_->scaleField, true));
    select(corner_, Core().ReadBitfield(layout_->cornerRegister, layout_->cornerField, true));
}

// Writes the knee for the current direction and colours, and updates the text but not the slider,
// which is already where the user put it.
void CSC_LensBuddy::onSlider(int slot, int position) {
    if (Core().IsUpdating())
        return;
    const int k = firstKnee_ + slot;
    const int value = LensKneeValueOfSlider(k, position);
    buddy_.WriteKnee(k, value);
    values_[slot]->setText(QString::number(value));
}

void CSC_LensBuddy::onStep(int slot, int step) {
    if (Core().IsUpdating())
        return;
    const int k = firstKnee_ + slot;
    const int value = buddy_.StepKnee(k, step);
    // Taken after the step is written and before the slider moves, as the move would otherwise
    // make onSlider write the knee a second time.
    UpdatingGuard updating(Core());
    values_[slot]->setText(QString::number(value));
    sliders_[slot]->setValue(LensKneeSliderPosition(k, value));
}

// Runs after Qt has chosen a new slider position but before it becomes the value, so the position
// can still be replaced. A page forward from 0, showing knees -1 to 3, goes to 4 and shows knees 3
// to 7 if the range reaches that far.
void CSC_LensBuddy::onScrollAction(int action) {
    // A page moves four knees, so one knee of the window stays in view.
    constexpr int kPageMove = kLensBuddySlots - 1;
    if (action == QAbstractSlider::SliderPageStepAdd)
        scroll_->setSliderPosition(std::min(scroll_->value() + kPageMove, scroll_->maximum()));
    else if (action == QAbstractSlider::SliderPageStepSub)
        scroll_->setSliderPosition(std::max(scroll_->value() - kPageMove, scroll_->minimum()));
}

void CSC_LensBuddy::OnRegisterChanged(uint32_t id, uint16_t value) {
    if (id > kWatchParam || !layout_ || !HasWindow())
        return;
    const int family = Core().SensorFamily();
    // The enable bit is followed through FORMAT_CONTROL on one family and MODE_CONTROL on two
    // others; for other families these two ids change nothing.
    if ((id == kWatchFormat && family == ZI_S104_SOC) ||
        (id == kWatchMode && (family == ZI_S108_SOC || family == ZI_S105_SOC))) {
        const zi_bitfield_t* field = FindRegisterBitfield(
            FindSensorRegister(Core().Camera(), layout_->enableRegister), layout_->enableField);
        if (field != nullptr) {
            UpdatingGuard updating(Core());
            // Takes the bit from the value delivered with the change, so no further register read
            // is needed. If the field is not found, the checkbox keeps its state.
            enable_->setChecked(ExtractBitfield(value, field->bitmask) != 0);
        }
        enableControls();
    } else if (id == kWatchCorrControl || id == kWatchParam) {
        setCombos();
    }
}

} // namespace zi::pages
