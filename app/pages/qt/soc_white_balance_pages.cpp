/*
 * Runs the white balance pages from one table of controls: the page number selects a range of
 * rows, and each row's kind decides which widget it gets and how its value is shown and written.
 * buildControls creates the widgets and files them by row in controls_, through which the other
 * methods find them. Reloading goes through showRow for boxes and fields and through showRadios
 * for radios. User input is written to the bitfield and, for fields and radios, read back so that
 * the page shows what the sensor holds. The captions, groups and control table share the same row
 * numbers and must be changed together.
 */
#include "soc_white_balance_pages.h"

#include "imaging/color_pipe.h"
#include "pages/page_table.h"
#include "sensorctl/register_access.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zi::pages {

namespace {

// The caption or label of each row, in table order.
constexpr const char* kRowCaptions[kSocAwbRowCount] = {
    "Enable AWB (R6:1[1])",
    "Enable Color Correction (R6:1[4])",
    "Enable MWB (R6:1[15])",
    "Load CC Matrix (R6:1[11])",
    "R gain (R33:2)",
    "B gain (R33:2)",
    "Red lower [7-0]",
    "Red upper [15-8]",
    "Blue lower  [7-0]",
    "Blue upper  [15-8]",
    "Lower [7-0]",
    "Upper [15-8]",
    "Lower [7-0]",
    "Upper [15-8]",
    "Left [3-0]",
    "Right [7-4]",
    "Top [11-8]",
    "Bottom [15-12]",
    "Red (R48:2)",
    "Luma (R49:2)",
    "Blue (R50:2)",
    "AWB CC Matrix Pos (R18:2)",
    "Red (R19:2 [7-0])",
    "Blue (20:2[7-0])",
    "Red [15-8]",
    "Blue [7-0]",
    "Freq of matrix adj [6-3]",
    "Max gain change per adj [2-0]",
    "Enable CCM normalization",
    "Force to keep more open zones",
    "Keep open zones with avg color close to grey",
    "Disable sync of AE generation of gain zone",
    "Open grey zones with max_color < 9/8 min_color",
    "Constant samples per zone",
    "1 sample per 2x2",
    "1 sample per 4x4",
    "1 sample per 8x8",
    "Upper",
    "Lower",
    "min_std",
    "don't_open",
    "open_grey",
    "Zone Decimation",
    "Current Zone Size",
    "Min # zones valid",
    "Lower",
    "Upper",
    "Test always passes",
    "Chromas < 1/4 max color",
    "Chromas < 1/2 max color",
    "Chromas < max color",
    "Absolute limit",
};

// The group boxes the rows sit in; rows outside every group stand on the page itself.
struct RowGroup {
    // Both ends are included, so {4, 5} covers exactly the two manual gain rows.
    int first;
    int last;
    const char* title;
};
// The groups follow one another without gaps from row 4 to row 51; rows 0 to 3 belong to none. A
// group is opened only when its first row is reached, so a page's range must not begin in the
// middle of one.
constexpr RowGroup kRowGroups[] = {
    {4, 5, "Manual WB"},
    {6, 9, "AWB Gain Limits (R34-35:2)"},
    {10, 11, "Lim CC Matrix Adj (R36:2) "},
    {12, 13, "Luma Limits (R32:2)"},
    {14, 17, "AWB Boundaries (R45:2)"},
    {18, 21, "Measurement "},
    {22, 23, "AWB Channel Gains "},
    {24, 25, "Color Channel Gain Offsets (R242:2)"},
    {26, 27, "AWB Advanced Control (R40:2)"},
    {28, 33, "AWB Advanced Control (R40:2) Continued..."},
    {34, 36, "Sample Density"},
    {37, 38, "AWB Wide Gates (R41:2)"},
    {39, 43, "AWB Internal State (R243:2)"},
    {44, 46, "WB Zone Validity Limits (R42:2)"},
    {47, 51, "AWB Cr/Cb limits (R31:2)"},
};

// Kinds that get a text field. The remaining ones become a radio button or a check box.
bool isEdit(AwbKind kind) {
    return kind == AwbKind::Integer || kind == AwbKind::Gain128 || kind == AwbKind::Fraction256;
}

} // namespace

CSC_SOC_WhiteBalancePage::CSC_SOC_WhiteBalancePage(int page, int templateId, QWidget* parent)
    : CSC_SensorControl(templateId, parent), page_(page) {
    // The modal entry box is the default way to ask for a value; onEdited treats an empty runner
    // as a cancel.
    runEntry_ = &CValueEntryDlg::Run;
}

// Pages 0 and 1 depend on the sensor family alone. Later pages also need a colour pipe, and their
// fit rule takes its advanced-pages flag and the presence of the internal state register into
// account.
bool CSC_SOC_WhiteBalancePage::Init(const shell::SensorControlContext* context) {
    if (!CSC_SensorControl::Init(context))
        return false;
    SensorControlCore& core = Core();
    if (core.Sensor() == nullptr)
        return false;
    if (page_ < 2)
        return SocWhiteBalancePageFits(core.SensorFamily());
    CColorPipe* pipe = core.ColorPipe();
    return pipe != nullptr &&
           SocWhiteBalanceDeveloperPageFits(core.SensorFamily(), pipe->advancedPagesEnabled.load(),
                                            core.HasRegister("AWB_INTERNAL_STATE_REG"));
}

// Gives null for a row of another page, because controls_ holds only the rows this page built.
QWidget* CSC_SOC_WhiteBalancePage::control(int row) const {
    const auto it = controls_.find(row);
    return it == controls_.end() ? nullptr : it->second;
}

// Walks the page's rows once, with form and holder remembering where the current row goes. Rows 0
// to 3 share one form on the page; row 4 opens a box with groupLast 5, and row 5 joins it because
// it is not beyond that.
void CSC_SOC_WhiteBalancePage::buildControls() {
    auto* layout = new QVBoxLayout(this);
    const auto table = SocAwbControlTable();
    const RowRange rows = SocAwbPageRows(page_);
    QFormLayout* form = nullptr;
    QWidget* holder = this;
    int groupLast = -1; // the last row of the group box being filled
    for (int row = rows.first; row <= rows.last; ++row) {
        const RowGroup* starting = nullptr;
        for (const RowGroup& group : kRowGroups)
            if (group.first == row)
                starting = &group;
        if (starting != nullptr) {
            auto* box = new QGroupBox(tr(starting->title), this);
            layout->addWidget(box);
            holder = box;
            groupLast = starting->last;
            form = new QFormLayout(box);
        } else if (form == nullptr || (holder != this && row > groupLast)) {
            // Rows outside every group stand on the page itself.
            holder = this;
            form = new QFormLayout;
            layout->addLayout(form);
        }
        // The table, the captions and controls_ are all indexed by this same row number.
        const SocAwbControl& entry = table[row];
        const QString caption = tr(kRowCaptions[row]);
        const QString name = QString("awb%1_%2").arg(row).arg(entry.controlId);
        if (isEdit(entry.kind)) {
            auto* field = new QLineEdit(holder);
            field->setObjectName(name);
            field->setMaximumWidth(80);
            // A read-only field can still be selected and copied from, and it gets no edit
            // handler.
            field->setReadOnly(entry.readOnly);
            if (!entry.readOnly)
                connect(field, &QLineEdit::textEdited, this, [this, row] { onEdited(row); });
            form->addRow(caption, field);
            controls_[row] = field;
            continue;
        }
        QAbstractButton* button = nullptr;
        if (entry.kind == AwbKind::Radio) {
            auto* radio = new QRadioButton(caption, holder);
            radio->setAutoExclusive(false); // a value outside the group checks none
            button = radio;
        } else {
            button = new QCheckBox(caption, holder);
        }
        button->setObjectName(name);
        // The row is captured by value, since the loop variable is gone when the click arrives.
        connect(button, &QAbstractButton::clicked, this, [this, row] { onClicked(row); });
        form->addRow(button);
        controls_[row] = button;
    }
    // Only the first page carries the button, though the rows it resets come from
    // SocAwbDefaultRows and not from this page's range.
    if (page_ == 0) {
        default_ = new QPushButton(tr("Default"), this);
        default_->setObjectName("awbDefault3313");
        // An auto-default button in a Qt dialog can be pressed by Enter, which would reset
        // registers while the user is only typing.
        default_->setAutoDefault(false);
        connect(default_, &QPushButton::clicked, this, [this] { onDefault(); });
        layout->addWidget(default_, 0, Qt::AlignLeft);
    }
    layout->addStretch(1);
}

bool CSC_SOC_WhiteBalancePage::OnInitDialog() {
    buildControls();
    return true;
}

// Refreshes one row from the sensor. Radios are left to showRadios, as they must be judged
// together. The caller holds the UpdatingGuard.
void CSC_SOC_WhiteBalancePage::showRow(int row) {
    SensorControlCore& core = Core();
    const SocAwbControl& entry = SocAwbControlTable()[row];
    if (entry.kind == AwbKind::Radio)
        return;
    // A check box needs a single field to show, so one that names a whole register has no state to
    // read and is left alone.
    const bool whole = IsWholeRegister(entry);
    if (whole && (entry.kind == AwbKind::Check || entry.kind == AwbKind::InvertedCheck))
        return;
    if (whole ? !core.HasRegister(entry.reg) : !core.HasBitfield(entry.reg, entry.bitfield))
        return; // an older description without this control's register
    const std::optional<uint16_t> value = whole
                                              ? core.ReadRegister(entry.reg, true)
                                              : core.ReadBitfield(entry.reg, entry.bitfield, true);
    // After a failed read the widget keeps its earlier content.
    if (!value)
        return;
    QWidget* widget = control(row);
    if (auto* field = qobject_cast<QLineEdit*>(widget)) {
        // The text is remembered because onEdited runs after the keystroke has already altered the
        // field, and the entry box should start from the register's value.
        shownText_[row] = QString::fromStdString(AwbValueText(entry.kind, *value));
        field->setText(shownText_[row]);
    } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        // An inverted box is checked when its field reads 0; onClicked turns the value round in
        // the same way when writing.
        box->setChecked(entry.kind == AwbKind::InvertedCheck ? *value == 0 : *value != 0);
    }
}

// Treats all radios of a page as one group on one field: the value is read at the first radio row
// and compared with every radio's own value. If it matches none, or no read succeeds, all end up
// unchecked.
void CSC_SOC_WhiteBalancePage::showRadios() {
    SensorControlCore& core = Core();
    const auto table = SocAwbControlTable();
    const RowRange rows = SocAwbPageRows(page_);
    std::optional<uint16_t> value;
    for (int row = rows.first; row <= rows.last; ++row) {
        const SocAwbControl& entry = table[row];
        if (entry.kind != AwbKind::Radio)
            continue;
        if (!value && core.HasBitfield(entry.reg, entry.bitfield))
            value = core.ReadBitfield(entry.reg, entry.bitfield, true);
        if (auto* radio = qobject_cast<QRadioButton*>(control(row)))
            radio->setChecked(value && *value == entry.radioValue);
    }
}

bool CSC_SOC_WhiteBalancePage::OnSetActive() {
    if (!HasWindow())
        return false;
    SensorControlCore& core = Core();
    // While an update is under way, as when the entry box is open, the rows are not reloaded and
    // only the base class is told.
    if (core.IsUpdating())
        return CSC_SensorControl::OnSetActive();
    {
        UpdatingGuard updating(core);
        const RowRange rows = SocAwbPageRows(page_);
        for (int row = rows.first; row <= rows.last; ++row)
            showRow(row);
        showRadios();
    }
    return CSC_SensorControl::OnSetActive();
}

// Turns the clicked button's state into the field's value and writes it.
void CSC_SOC_WhiteBalancePage::onClicked(int row) {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    const SocAwbControl& entry = SocAwbControlTable()[row];
    const auto* button = qobject_cast<QAbstractButton*>(control(row));
    const bool checked = IsChecked(button);
    uint32_t value = 0;
    // A click on a radio chooses it, also when it was already the choice: a group of radios is
    // never left with none checked by the mouse.
    if (entry.kind == AwbKind::Radio)
        value = entry.radioValue;
    else if (entry.kind == AwbKind::InvertedCheck)
        value = checked ? 0 : 1;
    else
        value = checked ? 1 : 0;
    {
        // The pause covers the write alone and ends before the radios are read back.
        PauseGuard pause(core);
        core.WriteBitfield(entry.reg, entry.bitfield, value);
    }
    if (entry.kind == AwbKind::Radio) {
        // The radios are not exclusive by themselves: a click may leave the former choice checked,
        // or uncheck the clicked one if it was already chosen. Reading the field back sets them
        // all right.
        UpdatingGuard updating(core);
        showRadios();
    }
}

// Starts with the first keystroke: asks for a value in the entry box, checks it against the
// field's width, writes it and finally shows the register again.
void CSC_SOC_WhiteBalancePage::onEdited(int row) {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    const SocAwbControl& entry = SocAwbControlTable()[row];
    auto* field = qobject_cast<QLineEdit*>(control(row));
    std::optional<QString> entered;
    {
        // Held while the entry box is open, so that clicks, edits and reloads that check
        // IsUpdating are ignored.
        UpdatingGuard updating(core);
        entered = runEntry_ ? runEntry_(field, shownText_[row]) : std::nullopt;
    }
    if (entered) {
        const zi_bitfield_t* bitfield =
            FindRegisterBitfield(FindSensorRegister(core.Camera(), entry.reg), entry.bitfield);
        // Besides an unknown name, a zero mask is turned away here, because the division below
        // would then divide by zero.
        if (bitfield == nullptr || bitfield->bitmask == 0) {
            core.Report(std::string("unknown bitfield ") + entry.reg + "." + entry.bitfield);
        } else {
            const uint32_t mask = bitfield->bitmask;
            // The mask with its lowest set bit divided out gives the largest value the field
            // holds. For mask 0xFF00 the lowest bit is 0x0100, and 0xFF00 / 0x0100 is 0xFF, or
            // 255.
            const uint32_t fieldMax = mask / (mask & (~mask + 1));
            const AwbEntry parsed = ParseAwbEntry(entry.kind, entered->toStdString(), fieldMax);
            if (!parsed.value) {
                core.Report("\"" + entered->toStdString() + "\" is not a value for " +
                            kRowCaptions[row] + ": nothing was written");
            } else {
                // Declared outside the block so that the outcome is still known once the pause has
                // ended and the notice is put together.
                BitfieldWrite result = BitfieldWrite::WriteFailed;
                {
                    PauseGuard pause(core);
                    result = core.WriteBitfield(entry.reg, entry.bitfield, *parsed.value);
                }
                const bool written =
                    result == BitfieldWrite::Written || result == BitfieldWrite::Clipped;
                // Not a failure: the nearest value the field holds was written, and the notice
                // says which (a failed write is the core's own notice).
                if (parsed.limited && written) {
                    // The notice gives the raw field value and adds the text the page shows for it
                    // in brackets, but only where the two differ.
                    const QString code = QString::number(*parsed.value);
                    const QString shown = QString::fromStdString(
                        AwbValueText(entry.kind, static_cast<uint16_t>(*parsed.value)));
                    PostNotice(tr("%1: \"%2\" is beyond what %3.%4 holds: %5 was written.")
                                   .arg(tr(kRowCaptions[row]), *entered,
                                        QString::fromLatin1(entry.reg),
                                        QString::fromLatin1(entry.bitfield),
                                        shown == code ? code : code + " (" + shown + ")"));
                }
            }
        }
    }
    // What the register holds now, also after Escape, a refusal or a limited value.
    UpdatingGuard updating(core);
    // Reading back also removes the keystroke that opened the entry box.
    showRow(row);
}

// Puts the registers of the default rows back to the values in the sensor's description, all
// within one pause. The list of rows depends on whether the internal state register exists.
void CSC_SOC_WhiteBalancePage::onDefault() {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    {
        PauseGuard pause(core);
        const auto table = SocAwbControlTable();
        for (int row : SocAwbDefaultRows(core.HasRegister("AWB_INTERNAL_STATE_REG"))) {
            const zi_reg_t* reg = FindSensorRegister(core.Camera(), table[row].reg);
            // An unknown register is reported and skipped, and the remaining ones are still reset.
            if (reg == nullptr) {
                core.Report(std::string("no default for the unknown register ") + table[row].reg);
                continue;
            }
            // The whole register is written, so other fields that share it return to their
            // defaults too.
            core.WriteRegister(table[row].reg, reg->default_val);
        }
    }
    // Runs after the pause has ended and shows the new register contents on this page.
    OnSetActive();
}

} // namespace zi::pages
