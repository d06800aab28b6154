/*
 * Shows nine colour coefficients, K1 to K9, each as four numbers (base, delta, red-rich,
 * blue-rich), and writes typed changes to the sensor. Registers are read into forms_, decoded into
 * values_ and shown from there; an edit goes the other way, from typed text to a base and delta
 * pair, to an encoded form, to the registers. After an edit the field is always refilled from the
 * decoded form, so the page shows the rounded value and not the typed one. Init has to accept the
 * sensor before the controls are used, and the updating flag of the core keeps the page's own
 * changes from being taken for the user's.
 */
#include "matrix_page.h"

#include "soc_colour_page_fit.h"

#include "sensorctl/register_access.h"
#include "shell/text_helpers.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zi::pages {

namespace {

// Titles and first ids are indexed by MatrixGroup, so both arrays must keep the order of that
// enum.
constexpr const char* kGroupTitles[4] = {"Base Matrix (midpoint)", "Delta Matrix",
                                         "Red-rich (incandescent)", "Blue-rich (sunlight)"};
// Each group takes nine consecutive ids from its first: Base runs from 3051 to 3059, and BlueRich
// from 3099 to 3107.
constexpr int kFirstEditId[4] = {3051, 3081, 3090, 3099};

// The enum's value is the index into the title, id and edit arrays and into the four-number arrays
// built while showing and editing; reordering MatrixGroup would mix up all of them.
int groupIndex(MatrixGroup group) {
    return static_cast<int>(group);
}

} // namespace

// The real entry dialog is the default runner; SetValueEntryRunner can replace it, and an empty
// runner acts like a cancelled entry.
CSC_MatrixPage::CSC_MatrixPage(QWidget* parent) : CSC_SensorControl(kTemplateId, parent) {
    runEntry_ = &CValueEntryDlg::Run;
}

// A sensor that SocColourPageAccepts turns down makes this fail before any register is tracked.
bool CSC_MatrixPage::Init(const shell::SensorControlContext* context) {
    if (!CSC_SensorControl::Init(context))
        return false;
    SensorControlCore& core = Core();
    if (!SocColourPageAccepts(core))
        return false;
    trackMatrixRegisters();
    return true;
}

bool CSC_MatrixPage::hasBaseSign(int k) const {
    // The sensor of family 10 has no sign bit for K1: that coefficient is always positive.
    return !(k == 1 && const_cast<CSC_MatrixPage*>(this)->Core().SensorFamily() == ZI_S104_SOC);
}

// Covers the fields that loadCoefficient reads and writeCoefficient writes, plus the three mode
// switches. The AWB position and gain registers are not in the list; OnSetActive reads them by
// itself.
void CSC_MatrixPage::trackMatrixRegisters() {
    SensorControlCore& core = Core();
    for (int k = 1; k <= kMatrixCoefficients; ++k) {
        const MatrixNames names = MatrixNamesOf(k);
        // The same test guards the read and the write of this field, so a sensor without the K1
        // sign never has it named to the core.
        if (hasBaseSign(k))
            core.TrackBitfield(names.baseSignReg.c_str(), names.baseSignField.c_str());
        core.TrackBitfield(names.scaleReg.c_str(), names.scaleField.c_str());
        core.TrackRegister(names.baseCoefReg.c_str());
        core.TrackBitfield(names.deltaSignReg.c_str(), names.deltaSignField.c_str());
        core.TrackRegister(names.deltaCoefReg.c_str());
    }
    for (const char* field : {"AUTO_WHITE_BALANCE", "AWB_MATRIX_CONTROL", "MANUAL_WHITE_BALANCE"})
        core.TrackBitfield("MODE_CONTROL", field);
}

// Gives null for k outside 1 to 9, and also for a valid k before the controls are built. Slot 0 of
// each row stays unused so that k can index directly.
QLineEdit* CSC_MatrixPage::edit(MatrixGroup group, int k) const {
    if (k < 1 || k > kMatrixCoefficients)
        return nullptr;
    return edits_[groupIndex(group)][k];
}

void CSC_MatrixPage::buildControls() {
    auto* layout = new QVBoxLayout(this);
    auto* matrices = new QGridLayout;
    for (int g = 0; g < 4; ++g) {
        auto* box = new QGroupBox(tr(kGroupTitles[g]), this);
        auto* grid = new QGridLayout(box);
        for (int k = 1; k <= kMatrixCoefficients; ++k) {
            auto* field = new QLineEdit(box);
            field->setObjectName(QString("matrix%1").arg(kFirstEditId[g] + k - 1));
            // Room for the widest value shown ("-15.938").
            field->setMinimumWidth(field->fontMetrics().horizontalAdvance("-00.000") + 12);
            // Row by row from k = 1: K6 lands in row 5 / 3 = 1 and column 5 % 3 = 2.
            grid->addWidget(field, (k - 1) / 3, (k - 1) % 3);
            edits_[g][k] = field;
            const auto group = static_cast<MatrixGroup>(g);
            // textEdited fires for the user's typing and not for setText, so refilling a field
            // from code does not open the entry.
            connect(field, &QLineEdit::textEdited, this, [this, group, k] { onEdited(group, k); });
        }
        // Base and Delta share the upper row, with the two derived matrices beneath them.
        matrices->addWidget(box, g / 2, g % 2);
    }
    layout->addLayout(matrices);

    autoWhiteBalance_ = new QCheckBox(tr("Auto White Balance (R6:1)"), this);
    autoWhiteBalance_->setObjectName("autoWhiteBalance1045");
    matrixControl_ = new QCheckBox(tr("AWB Matrix Control (R6:11)"), this);
    matrixControl_->setObjectName("awbMatrixControl3046");
    manualWhiteBalance_ = new QCheckBox(tr("Manual WB (R6:15)"), this);
    manualWhiteBalance_->setObjectName("manualWhiteBalance3047");
    layout->addWidget(autoWhiteBalance_);
    layout->addWidget(matrixControl_);
    layout->addWidget(manualWhiteBalance_);
    auto* state = new QFormLayout;
    // The dash stays in place when the sensor has no AWB_POSITION register or a read fails.
    position_ = new QLabel(QStringLiteral("-"), this);
    position_->setObjectName("awbPosition3302");
    redGain_ = new QLabel(QStringLiteral("-"), this);
    redGain_->setObjectName("awbRedGain3303");
    blueGain_ = new QLabel(QStringLiteral("-"), this);
    blueGain_->setObjectName("awbBlueGain3304");
    state->addRow(tr("AWB Position"), position_);
    state->addRow(tr("Red Gain"), redGain_);
    state->addRow(tr("Blue Gain"), blueGain_);
    layout->addLayout(state);
    default_ = new QPushButton(tr("Default"), this);
    default_->setObjectName("matrixDefault4365");
    // Without this, Enter pressed in a number field of a dialog could trigger the button and
    // overwrite the matrix.
    default_->setAutoDefault(false);
    layout->addWidget(default_, 0, Qt::AlignLeft);
    layout->addStretch(1);

    // clicked is not emitted by setChecked, so loading the boxes in OnSetActive writes nothing
    // back.
    connect(autoWhiteBalance_, &QCheckBox::clicked, this,
            [this] { onModeClicked(autoWhiteBalance_, "AUTO_WHITE_BALANCE"); });
    connect(matrixControl_, &QCheckBox::clicked, this,
            [this] { onModeClicked(matrixControl_, "AWB_MATRIX_CONTROL"); });
    connect(manualWhiteBalance_, &QCheckBox::clicked, this,
            [this] { onModeClicked(manualWhiteBalance_, "MANUAL_WHITE_BALANCE"); });
    connect(default_, &QPushButton::clicked, this, [this] { onDefault(); });
}

bool CSC_MatrixPage::OnInitDialog() {
    buildControls();
    // Only this family is offered the button; OnSetActive applies the same test again each time
    // the page is shown.
    default_->setVisible(Core().SensorFamily() == ZI_S108_SOC);
    return true;
}

// Fills forms_[k] from cached register values. A failed read counts as 0, and a missing sign field
// also gives 0, which stands for a positive coefficient.
void CSC_MatrixPage::loadCoefficient(int k) {
    SensorControlCore& core = Core();
    const MatrixNames names = MatrixNamesOf(k);
    MatrixRegisterForm& form = forms_[k];
    const auto bitfield = [&core](const std::string& reg, const std::string& field) {
        return int{core.ReadBitfield(reg.c_str(), field.c_str(), true).value_or(0)};
    };
    form.baseSign = hasBaseSign(k) ? bitfield(names.baseSignReg, names.baseSignField) : 0;
    form.scale = bitfield(names.scaleReg, names.scaleField);
    form.baseCoef = core.ReadRegister(names.baseCoefReg.c_str(), true).value_or(0);
    form.deltaSign = bitfield(names.deltaSignReg, names.deltaSignField);
    form.deltaCoef = core.ReadRegister(names.deltaCoefReg.c_str(), true).value_or(0);
}

// Decodes forms_[k] again on every call, so values_ never has to be set by hand after a form
// changes. All four fields are refreshed together because changing base or delta also moves the
// red-rich and blue-rich numbers.
void CSC_MatrixPage::showCoefficient(int k) {
    values_[k] = DecodeMatrixCoefficient(forms_[k]);
    UpdatingGuard updating(Core());
    const MatrixValues& v = values_[k];
    const double shown[4] = {v.base, v.delta, v.redRich, v.blueRich};
    for (int g = 0; g < 4; ++g)
        edits_[g][k]->setText(QString::fromStdString(MatrixValueText(shown[g])));
}

// Loads all nine forms first and shows them afterwards, then reads the switches and the
// white-balance state. onDefault calls it too, as its way to reload everything.
bool CSC_MatrixPage::OnSetActive() {
    if (!HasWindow())
        return false;
    SensorControlCore& core = Core();
    {
        PauseGuard pause(core);
        for (int k = 1; k <= kMatrixCoefficients; ++k)
            loadCoefficient(k);
    }
    for (int k = 1; k <= kMatrixCoefficients; ++k)
        showCoefficient(k);
    {
        PauseGuard pause(core);
        UpdatingGuard updating(core);
        default_->setVisible(core.SensorFamily() == ZI_S108_SOC);
        // A failed read leaves the box as it was instead of clearing it.
        const auto show = [&core](QCheckBox* box, const char* field) {
            if (const std::optional<uint16_t> value =
                    core.ReadBitfield("MODE_CONTROL", field, true))
                box->setChecked(*value != 0);
        };
        show(autoWhiteBalance_, "AUTO_WHITE_BALANCE");
        show(matrixControl_, "AWB_MATRIX_CONTROL");
        show(manualWhiteBalance_, "MANUAL_WHITE_BALANCE");
        // The gains are looked up only where the position register exists, so that one register
        // decides for all three labels.
        if (core.HasRegister("AWB_POSITION")) {
            if (const std::optional<uint16_t> position = core.ReadRegister("AWB_POSITION", true))
                position_->setText(QString::number(*position));
            // The gains move every frame: read from the chip, not from the cache.
            const auto gain = [&core](QLabel* label, const char* reg) {
                // The gain is held in 128ths: a raw value of 160 is 160 / 128 = 1.25, and 128 is a
                // gain of 1.
                if (const std::optional<uint16_t> value = core.ReadRegister(reg, false))
                    label->setText(
                        QString::fromStdString(shell::FloatToString(*value / 128.0f, 4, 2)));
            };
            gain(redGain_, "AWB_RED_GAIN");
            gain(blueGain_, "AWB_BLUE_GAIN");
        }
    }
    return CSC_SensorControl::OnSetActive();
}

// The first keystroke in a field starts this; the runner then takes over the entry and hands back
// the finished text, or nothing when it was given up. A number is encoded and written, other text
// is reported, and a cancelled entry goes straight to the refill at the end.
void CSC_MatrixPage::onEdited(MatrixGroup group, int k) {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    QLineEdit* field = edit(group, k);
    const MatrixValues& old = values_[k];
    const double oldShown[4] = {old.base, old.delta, old.redRich, old.blueRich};
    // The old text has to come from values_, since the field already holds the user's first
    // keystroke.
    const QString revert = QString::fromStdString(MatrixValueText(oldShown[groupIndex(group)]));
    std::optional<QString> entered;
    {
        // An edit signal raised while the entry is open returns at the check above instead of
        // starting a second entry.
        UpdatingGuard updating(core);
        entered = runEntry_ ? runEntry_(field, revert) : std::nullopt;
    }
    // Empty here has two causes, told apart below by entered: text that is not a number, or no
    // text at all.
    const std::optional<double> typed =
        entered ? shell::ParseFractionStrict(entered->toStdString()) : std::nullopt;
    if (typed) {
        double base = old.base;
        double delta = old.delta;
        switch (group) {
        case MatrixGroup::Base:
            base = *typed;
            break;
        case MatrixGroup::Delta:
            delta = *typed;
            break;
        // The blue-rich number is held fixed while red-rich moves. With blue-rich at 2 and 1
        // typed, delta becomes 2 - 1 = 1 and base (1 + 2) / 2 = 1.5, so base plus half of delta
        // still gives 2.
        case MatrixGroup::RedRich:
            delta = old.blueRich - *typed;
            base = (*typed + old.blueRich) * 0.5;
            break;
        // The mirror case, with red-rich held: at red-rich 1 and 3 typed, delta is 2 and base is
        // 2.
        case MatrixGroup::BlueRich:
            delta = *typed - old.redRich;
            base = (*typed + old.redRich) * 0.5;
            break;
        }
        // Base and delta are encoded as a pair because the form has a single scale field beside
        // the two magnitudes. An edit to one therefore rewrites both, and a refusal leaves forms_
        // and the registers untouched.
        const MatrixEncoding encoding = EncodeMatrixCoefficient(base, delta, hasBaseSign(k));
        if (encoding.refusal == MatrixRefusal::TooLarge)
            core.Report("K" + std::to_string(k) +
                        ": a coefficient must lie between -16 and 16; nothing was written");
        else if (encoding.refusal == MatrixRefusal::NoNegativeK1)
            core.Report("K1 of this sensor cannot be negative; nothing was written");
        else
            writeCoefficient(k, encoding.form);
    } else if (entered) {
        core.Report("K" + std::to_string(k) + ": \"" + entered->toStdString() +
                    "\" is not a number; nothing was written");
    }
    // What the chip holds: the quantised value, or the old one after Escape or a refusal.
    showCoefficient(k);
    // With the number selected, the next key replaces it and begins a new entry.
    field->selectAll();
}

// Writes the fields of one coefficient in sequence and keeps forms_[k] in step with the result.
void CSC_MatrixPage::writeCoefficient(int k, const MatrixRegisterForm& form) {
    SensorControlCore& core = Core();
    const MatrixNames names = MatrixNamesOf(k);
    PauseGuard pause(core);
    // The chip must never apply a coefficient with half of its fields new.
    SyncHoldGuard hold(core);
    // The first failed write turns this false, and the && in each later step then skips the
    // remaining writes.
    bool written = true;
    if (hasBaseSign(k))
        written =
            core.WriteBitfield(names.baseSignReg.c_str(), names.baseSignField.c_str(),
                               static_cast<uint32_t>(form.baseSign)) == BitfieldWrite::Written;
    written =
        written && core.WriteBitfield(names.scaleReg.c_str(), names.scaleField.c_str(),
                                      static_cast<uint32_t>(form.scale)) == BitfieldWrite::Written;
    written = written &&
              core.WriteRegister(names.baseCoefReg.c_str(), static_cast<uint16_t>(form.baseCoef));
    written = written &&
              core.WriteBitfield(names.deltaSignReg.c_str(), names.deltaSignField.c_str(),
                                 static_cast<uint32_t>(form.deltaSign)) == BitfieldWrite::Written;
    written = written &&
              core.WriteRegister(names.deltaCoefReg.c_str(), static_cast<uint16_t>(form.deltaCoef));
    // The new form is adopted only when every field went through. Otherwise the coefficient is
    // loaded again, so the page shows what the registers are known to hold and not what was asked
    // for.
    if (written)
        forms_[k] = form;
    else
        loadCoefficient(k);
}

// The click has already toggled the box, so its present state is the value to write.
void CSC_MatrixPage::onModeClicked(QCheckBox* box, const char* bitfield) {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    PauseGuard pause(core);
    core.WriteBitfield("MODE_CONTROL", bitfield, IsChecked(box));
}

// Writes the default from the sensor's register table for each matrix register; the white-balance
// switches are left alone.
void CSC_MatrixPage::onDefault() {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    {
        PauseGuard pause(core);
        // A name missing from the table is reported and skipped, and the remaining registers are
        // still restored.
        const auto restore = [&core](const std::string& name) {
            const zi_reg_t* reg = FindSensorRegister(core.Camera(), name.c_str());
            if (reg == nullptr) {
                core.Report("no default for the unknown register " + name);
                return;
            }
            core.WriteRegister(name.c_str(), reg->default_val);
        };
        // The sign registers are restored whole, once each, and so stand outside the loop over
        // single coefficients.
        restore("BASE_MATRIX_SIGNS");
        restore("DELTA_COEFS_SIGNS");
        for (int k = 1; k <= kMatrixCoefficients; ++k) {
            const MatrixNames names = MatrixNamesOf(k);
            restore(names.scaleReg);
            restore(names.baseCoefReg);
            restore(names.deltaCoefReg);
        }
    }
    // The writes above bypass forms_ and values_, so both are rebuilt here, after the pause has
    // ended.
    OnSetActive();
}

} // namespace zi::pages
