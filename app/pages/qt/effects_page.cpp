/*
 * Provides two pages that work on sensor registers through the control core. The effects page
 * reads its mode, sepia and solarization fields on activation and writes single bitfields when the
 * user acts, pausing the core around the access. Values the page sets itself are set under an
 * UpdatingGuard, which the handlers check so that showing a value does not write it again. The
 * flicker page reads its table only when its button is pressed and otherwise shows the values it
 * kept.
 */
#include "effects_page.h"

#include "edit_commit.h"

#include "imaging/color_pipe.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace zi::pages {

namespace {

// Names both a register and the mode field inside it, which is why it is passed twice to the
// bitfield calls. The solarization threshold is another field of the same register.
constexpr const char* kMode = "EFFECTS_MODE";
// This register holds four fields used here: a magnitude and a sign for Cr and for Cb.
constexpr const char* kSepia = "EFFECTS_SEPIA";

} // namespace

CSC_S108SOC_Effects::CSC_S108SOC_Effects(QWidget* parent)
    : CSC_SensorControl(kTemplateId, parent) {}

bool CSC_S108SOC_Effects::Init(const shell::SensorControlContext* context) {
    if (!CSC_SensorControl::Init(context) || !EffectsPageFits(Core().SensorFamily()))
        return false;
    // Reached only when the base class has accepted the context and the sensor family suits the
    // page, so a refused page tracks no registers.
    Core().TrackRegister(kSepia);
    Core().TrackRegister(kMode);
    return true;
}

bool CSC_S108SOC_Effects::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    auto* modes = new QGroupBox(tr("Effects Mode "), this);
    auto* modeRow = new QHBoxLayout(modes);
    auto* group = new QButtonGroup(this);
    for (size_t i = 0; i < kEffectsModes.size(); ++i) {
        auto* radio = new QRadioButton(tr(kEffectsModes[i].caption), modes);
        radio->setObjectName(QString("mode%1").arg(kEffectsModes[i].controlId));
        group->addButton(radio);
        modeRow->addWidget(radio);
        radios_[i] = radio;
        // The index is captured by value and selects the same entry in radios_ and kEffectsModes.
        // The groups follow the clicked mode at once, without reading the register back.
        connect(radio, &QRadioButton::clicked, this, [this, i] {
            SensorControlCore& core = Core();
            if (core.IsUpdating())
                return;
            enableGroups(kEffectsModes[i].mode);
            PauseGuard pause(core);
            core.WriteBitfield(kMode, kMode, kEffectsModes[i].mode);
        });
    }
    layout->addWidget(modes);

    auto* sepia = new QGroupBox(tr("Effects Sepia Color"), this);
    auto* sepiaGrid = new QGridLayout(sepia);
    crMagnitude_ = new QLineEdit(sepia);
    crMagnitude_->setObjectName("crMagnitude3342");
    cbMagnitude_ = new QLineEdit(sepia);
    cbMagnitude_->setObjectName("cbMagnitude3343");
    crSign_ = new QCheckBox(tr("Sign -"), sepia);
    crSign_->setObjectName("crSign3345");
    cbSign_ = new QCheckBox(tr("Sign -"), sepia);
    cbSign_->setObjectName("cbSign3346");
    auto* crLabel = new QLabel(tr("Cr Magnitude"), sepia);
    auto* cbLabel = new QLabel(tr("Cb Magnitude"), sepia);
    sepiaGrid->addWidget(crLabel, 0, 0);
    sepiaGrid->addWidget(crMagnitude_, 0, 1);
    sepiaGrid->addWidget(crSign_, 0, 2);
    sepiaGrid->addWidget(cbLabel, 1, 0);
    sepiaGrid->addWidget(cbMagnitude_, 1, 1);
    sepiaGrid->addWidget(cbSign_, 1, 2);
    // Disabling a Qt widget also disables its children. "Hex" is therefore a child of the page and
    // not of the sepia box, so that enableGroups can switch it separately.
    hex_ = new QCheckBox(tr("Hex"), this);
    hex_->setObjectName("hex3307");
    auto* sepiaRow = new QHBoxLayout;
    sepiaRow->addWidget(sepia);
    sepiaRow->addWidget(hex_, 0, Qt::AlignTop);
    layout->addLayout(sepiaRow);
    // The labels and the box itself are listed along with the inputs so that the whole group greys
    // together.
    sepiaGroup_ = {crMagnitude_, cbMagnitude_, crSign_, cbSign_, crLabel, cbLabel, sepia};

    auto* solarize = new QWidget(this);
    auto* solarizeGrid = new QGridLayout(solarize);
    solarizeGrid->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(tr("Solarization Threshold"), solarize);
    threshold_ = new QSlider(Qt::Horizontal, solarize);
    threshold_->setObjectName("threshold4258");
    threshold_->setRange(0, kSolarizationMaximum);
    auto* low = new QLabel(tr("0"), solarize);
    auto* high = new QLabel(tr("255"), solarize);
    thresholdEdit_ = new QLineEdit(solarize);
    thresholdEdit_->setObjectName("threshold3341");
    thresholdEdit_->setMaximumWidth(56);
    solarizeGrid->addWidget(title, 0, 0, 1, 3);
    solarizeGrid->addWidget(low, 1, 0);
    solarizeGrid->addWidget(threshold_, 1, 1);
    solarizeGrid->addWidget(high, 1, 2);
    solarizeGrid->addWidget(thresholdEdit_, 1, 3);
    layout->addWidget(solarize);
    solarizeGroup_ = {thresholdEdit_, threshold_, title, low, high};

    note_ = new QLabel(this);
    note_->setObjectName("note");
    layout->addWidget(note_);
    layout->addStretch(1);

    // The sign is a field of its own, so changing it leaves the magnitude as it was; a ticked box
    // writes 1.
    connect(crSign_, &QCheckBox::clicked, this, [this](bool on) {
        if (Core().IsUpdating())
            return;
        PauseGuard pause(Core());
        Core().WriteBitfield(kSepia, "EFFECTS_CR_SIGN", on ? 1 : 0);
    });
    connect(cbSign_, &QCheckBox::clicked, this, [this](bool on) {
        if (Core().IsUpdating())
            return;
        PauseGuard pause(Core());
        Core().WriteBitfield(kSepia, "EFFECTS_CB_SIGN", on ? 1 : 0);
    });
    // Changing the base rereads the registers and formats their values anew; the text in the edits
    // is not converted.
    connect(hex_, &QCheckBox::clicked, this, [this] {
        if (!Core().IsUpdating())
            showMagnitudes();
    });
    OnEditCommitted(crMagnitude_, this,
                    [this] { onMagnitudeCommitted(crMagnitude_, "EFFECTS_CR_MAGNITUDE"); });
    OnEditCommitted(cbMagnitude_, this,
                    [this] { onMagnitudeCommitted(cbMagnitude_, "EFFECTS_CB_MAGNITUDE"); });
    OnEditCommitted(thresholdEdit_, this, [this] { onThresholdCommitted(); });
    // The user's moves of the trackbar (drag, keys, clicks); positions the page sets itself are
    // set while updating and write nothing.
    connect(threshold_, &QSlider::valueChanged, this, [this](int value) {
        if (!Core().IsUpdating())
            writeThreshold(value);
    });
    return true;
}

bool CSC_S108SOC_Effects::OnSetActive() {
    if (!HasWindow())
        return false;
    SensorControlCore& core = Core();
    // During an update the registers are not read, but the base class activation still runs.
    if (!core.IsUpdating()) {
        PauseGuard pause(core);
        UpdatingGuard updating(core);
        // A sign, threshold or mode that cannot be read counts as 0, whereas showMagnitudes shows
        // a dash for an unreadable magnitude.
        crSign_->setChecked(core.ReadBitfield(kSepia, "EFFECTS_CR_SIGN", true).value_or(0) != 0);
        cbSign_->setChecked(core.ReadBitfield(kSepia, "EFFECTS_CB_SIGN", true).value_or(0) != 0);
        showMagnitudes();
        const uint16_t threshold =
            core.ReadBitfield(kMode, "SOLARIZATION_THRESHOLD", true).value_or(0);
        threshold_->setValue(threshold);
        thresholdEdit_->setText(QString::number(threshold));
        const uint16_t mode = core.ReadBitfield(kMode, kMode, true).value_or(0);
        // EffectsRadioOf turns the register's mode value into an index of radios_; the value
        // itself is not used as the index.
        radios_[EffectsRadioOf(mode)]->setChecked(true);
        enableGroups(mode);
    }
    return CSC_SensorControl::OnSetActive();
}

void CSC_S108SOC_Effects::enableGroups(uint16_t mode) {
    const EffectsGroups groups = EffectsGroupsFor(mode);
    for (QWidget* w : sepiaGroup_)
        w->setEnabled(groups.sepia);
    for (QWidget* w : solarizeGroup_)
        w->setEnabled(groups.solarize);
    hex_->setEnabled(groups.hex);
}

// Fills both edits from the registers in the base chosen by "Hex": a value of 10 reads "0x000A" or
// "10". Upper case is applied to the digits before the prefix is joined, so the "x" stays small.
// The guard is taken here because the callers do not all hold one.
void CSC_S108SOC_Effects::showMagnitudes() {
    SensorControlCore& core = Core();
    UpdatingGuard updating(core);
    const bool hex = IsChecked(hex_);
    const auto shown = [hex](std::optional<uint16_t> value) {
        if (!value)
            return QString("-");
        return hex ? "0x" + QString("%1").arg(*value, 4, 16, QChar('0')).toUpper()
                   : QString::number(*value);
    };
    crMagnitude_->setText(shown(core.ReadBitfield(kSepia, "EFFECTS_CR_MAGNITUDE", true)));
    cbMagnitude_->setText(shown(core.ReadBitfield(kSepia, "EFFECTS_CB_MAGNITUDE", true)));
}

// Handles both magnitudes, told apart by the edit and the field name. A number beyond the limits
// is written at the nearest limit with a note, and text that is no number writes nothing. In each
// case the closing reread puts the register's value in place of what was typed.
void CSC_S108SOC_Effects::onMagnitudeCommitted(QLineEdit* edit, const char* field) {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    note_->clear();
    const QString text = edit->text().trimmed();
    if (const auto typed = LimitedNumberEntry(text.toStdString(), kSepiaMagnitudeMaximum)) {
        PauseGuard pause(core);
        core.WriteBitfield(kSepia, field, static_cast<uint32_t>(typed->value));
        if (typed->limited)
            note_->setText(tr("%1 is limited to 0 to %2: %3 written.")
                               .arg(text)
                               .arg(kSepiaMagnitudeMaximum)
                               .arg(typed->value));
    } else {
        note_->setText(tr("\"%1\" is not a number: nothing written.").arg(text));
    }
    showMagnitudes();
}

void CSC_S108SOC_Effects::onThresholdCommitted() {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    note_->clear();
    const QString text = thresholdEdit_->text().trimmed();
    const auto typed = LimitedNumberEntry(text.toStdString(), kSolarizationMaximum);
    if (!typed) {
        note_->setText(tr("\"%1\" is not a number: nothing written.").arg(text));
        // Rejected text gives way to the trackbar's position, so the edit and the trackbar agree
        // again without a register read.
        UpdatingGuard updating(core);
        thresholdEdit_->setText(QString::number(threshold_->value()));
        return;
    }
    if (typed->limited)
        note_->setText(tr("%1 is limited to 0 to %2.").arg(text).arg(kSolarizationMaximum));
    {
        // Moving the trackbar emits valueChanged, whose handler would write the register as well.
        // The guard suppresses that, and its block ends before the single write below.
        UpdatingGuard updating(core);
        threshold_->setValue(typed->value);
    }
    writeThreshold(typed->value);
}

// Common end of both ways to set the threshold, the trackbar and the edit. The edit then shows the
// value that was requested, not one read back from the sensor.
void CSC_S108SOC_Effects::writeThreshold(int value) {
    SensorControlCore& core = Core();
    PauseGuard pause(core);
    UpdatingGuard updating(core);
    core.WriteBitfield(kMode, "SOLARIZATION_THRESHOLD", static_cast<uint32_t>(value));
    thresholdEdit_->setText(QString::number(value));
}

// ---------------------------------------------------------------- flicker

CSC_S108SOC_FlickerDebug::CSC_S108SOC_FlickerDebug(QWidget* parent)
    : CSC_SensorControl(kTemplateId, parent) {}

// The page needs a colour pipe and a setting that allows it, and the check also takes into account
// whether the sensor has the FLICKER_INDEX register.
bool CSC_S108SOC_FlickerDebug::Init(const shell::SensorControlContext* context) {
    if (!CSC_SensorControl::Init(context))
        return false;
    const CColorPipe* pipe = Core().ColorPipe();
    return pipe != nullptr &&
           FlickerPageFits(pipe->advancedPagesEnabled.load(), Core().HasRegister("FLICKER_INDEX"));
}

bool CSC_S108SOC_FlickerDebug::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    read_ = new QPushButton(tr("Read Registers"), this);
    read_->setObjectName("read3205");
    layout->addWidget(read_, 0, Qt::AlignLeft);
    auto* grid = new QGridLayout;
    constexpr int kColumns = 6;
    for (size_t k = 0; k < edits_.size(); ++k) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString("value%1").arg(3206 + k));
        edit->setEnabled(false);
        edit->setMaximumWidth(48);
        edits_[k] = edit;
        // The cells fill row by row, six to a row, and each takes two grid columns for its label
        // and edit. Cell 7 lands in row 1 with its label in grid column 2 and its edit in column
        // 3.
        const int row = static_cast<int>(k) / kColumns;
        const int column = static_cast<int>(k) % kColumns;
        grid->addWidget(new QLabel(QString::number(k), this), row, 2 * column, Qt::AlignRight);
        grid->addWidget(edit, row, 2 * column + 1);
    }
    layout->addLayout(grid);
    layout->addStretch(1);
    // Until the first read the page shows zeros; a dash is kept for values that could not be read.
    values_.fill(uint16_t{0});
    connect(read_, &QPushButton::clicked, this, [this] { onRead(); });
    return true;
}

bool CSC_S108SOC_FlickerDebug::OnSetActive() {
    if (!HasWindow())
        return false;
    // Shows the kept values again without reading the sensor, so returning to the page leaves the
    // last reading in place.
    show();
    return CSC_SensorControl::OnSetActive();
}

// A failed read clears the whole table to dashes, so an older reading is not mistaken for the
// current one.
void CSC_S108SOC_FlickerDebug::onRead() {
    if (const std::optional<FlickerTable> table = ReadFlickerTable(Core()))
        values_ = *table;
    else
        values_.fill(std::nullopt);
    show();
}

void CSC_S108SOC_FlickerDebug::show() {
    for (size_t k = 0; k < edits_.size(); ++k)
        edits_[k]->setText(values_[k] ? QString::number(*values_[k]) : QString("-"));
}

} // namespace zi::pages
