/*
 * Chooses, for each listed function of the sensor, whether context A or B applies, and edits the
 * blanking, read mode and output format of both contexts. The shared state_ is filled by
 * control_.Read and displayed by show. Most handlers change or write a part of it and end in
 * readAndShow, so that the page displays what the sensor reports; the blanking fields update their
 * stored value from the result of the write instead. Handlers that can meet a refresh test
 * IsUpdating, which show sets through its guard.
 */
#include "context_control_page.h"

#include "typed_field.h"

#include "pages/soc_page_rules.h"
#include "shell/text_helpers.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zi::pages {

namespace {

// The rows in the order the page shows them, with their captions.
struct RowCaption {
    // Serves as the index into radios_ and state_.selection, so the order of the table is free of
    // the enum's order.
    ContextSelection row;
    const char* caption;
};
constexpr RowCaption kRows[] = {
    {kHBlankSelect, "Horz. Blank"},       {kVBlankSelect, "Vert. Blank"},
    {kResizeContext, "Zoom/Pan"},         {kReadModeContext, "Read Mode"},
    {kGammaTableContext, "Gamma "},       {kOutputFormatContext, "Out Format"},
    {kPixclkDivContext, "Pixclk Divide"}, {kDefectContext, "Defect"},
};

QLineEdit* blankEdit(QWidget* parent, const QString& name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMaximumWidth(64);
    return edit;
}

} // namespace

// control_ works on the page's own core, which the base class has set up by the time this member
// is initialised.
CSC_S108SOC_ContextControl::CSC_S108SOC_ContextControl(QWidget* parent)
    : CSC_SensorControl(kTemplateId, parent), control_(Core()) {
    // The default way to ask for a number. It is held as a callable member, and onBlankEdited
    // treats an empty one as no entry.
    runEntry_ = &CValueEntryDlg::Run;
}

// After the base has accepted the context, the sensor family decides whether the page fits.
bool CSC_S108SOC_ContextControl::Init(const shell::SensorControlContext* context) {
    if (!CSC_SensorControl::Init(context))
        return false;
    return ContextControlPageFits(Core().SensorFamily());
}

// Lays out a table with captions in column 0, the A radio buttons and editors in columns 1 and 2,
// and those for B in columns 3 and 4. In the loops c is 0 for A and 1 for B.
void CSC_S108SOC_ContextControl::buildControls() {
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    config_ = new QComboBox(this);
    config_->setObjectName("config3113");
    for (const ContextConfigEntry& entry : kContextConfigs)
        config_->addItem(QString::fromUtf8(entry.text));
    top->addWidget(config_);
    top->addStretch(1);
    top->addWidget(new QLabel(tr("Context"), this));
    allA_ = new QPushButton(tr("A"), this);
    allA_->setObjectName("allA3136");
    allB_ = new QPushButton(tr("B"), this);
    allB_->setObjectName("allB3137");
    top->addWidget(allA_);
    top->addWidget(allB_);
    layout->addLayout(top);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Context A"), this), 0, 1);
    grid->addWidget(new QLabel(tr("Context B"), this), 0, 3);
    int line = 1;
    for (const RowCaption& row : kRows) {
        grid->addWidget(new QLabel(tr(row.caption), this), line, 0);
        // All the radio buttons have the page as their parent, and Qt would make them exclusive as
        // one set. A group per row limits that to the A and B of the row.
        auto* group = new QButtonGroup(this);
        for (int c = 0; c < 2; ++c) {
            auto* radio = new QRadioButton(c == 0 ? tr("A") : tr("B"), this);
            radio->setObjectName(QString("context%1%2").arg(row.row).arg(c == 0 ? 'A' : 'B'));
            group->addButton(radio);
            // Stored by the enum value, not by the displayed line, so that show and onRadio can
            // index it with the selection.
            radios_[row.row][c] = radio;
            grid->addWidget(radio, line, 1 + 2 * c);
            // The defect context is shown only: the sensor's defect logic follows the others.
            if (row.row != kDefectContext)
                connect(radio, &QRadioButton::clicked, this, [this, r = row.row] { onRadio(r); });
            else
                radio->setEnabled(false);
        }
        ++line;
    }
    for (int c = 0; c < 2; ++c) {
        horzBlank_[c] = blankEdit(this, QString("horzBlank%1").arg(c == 0 ? 'A' : 'B'));
        vertBlank_[c] = blankEdit(this, QString("vertBlank%1").arg(c == 0 ? 'A' : 'B'));
        grid->addWidget(horzBlank_[c], 1, 2 + 2 * c);
        grid->addWidget(vertBlank_[c], 2, 2 + 2 * c);
        auto* readMode = new QHBoxLayout;
        skip_[c] = new QCheckBox(tr("Skip"), this);
        skip_[c]->setObjectName(QString("skip%1").arg(c == 0 ? 'A' : 'B'));
        lowPower_[c] = new QCheckBox(tr("Low Power"), this);
        lowPower_[c]->setObjectName(QString("lowPower%1").arg(c == 0 ? 'A' : 'B'));
        readMode->addWidget(skip_[c]);
        readMode->addWidget(lowPower_[c]);
        grid->addLayout(readMode, 4, 2 + 2 * c);
        format_[c] = new QComboBox(this);
        format_[c]->setObjectName(QString("format%1").arg(c == 0 ? 'A' : 'B'));
        grid->addWidget(format_[c], 6, 2 + 2 * c);
        // The signal passes the new state of the box. The write takes it from there, and
        // readAndShow then sets the box from state_.
        connect(skip_[c], &QCheckBox::clicked, this, [this, c](bool on) {
            if (!Core().IsUpdating()) {
                control_.WriteSkip(state_, c, on);
                readAndShow();
            }
        });
        connect(lowPower_[c], &QCheckBox::clicked, this, [this, c](bool on) {
            if (!Core().IsUpdating()) {
                control_.WriteLowPower(state_, c, on);
                // The box shows what the sensor took, not only the click.
                readAndShow();
            }
        });
        connect(format_[c], &QComboBox::activated, this, [this, c](int i) { onFormat(c, i); });
        // textEdited comes from typing and not from setText, so filling the fields in show does
        // not open the number entry. The third argument is passed by reference, which lets the
        // handler update state_ directly.
        connect(horzBlank_[c], &QLineEdit::textEdited, this,
                [this, c] { onBlankEdited(horzBlank_[c], kHorzBlank[c], state_.horzBlank[c]); });
        connect(vertBlank_[c], &QLineEdit::textEdited, this,
                [this, c] { onBlankEdited(vertBlank_[c], kVertBlank[c], state_.vertBlank[c]); });
    }
    layout->addLayout(grid);
    blankNote_ = new QLabel(this);
    blankNote_->setObjectName("blankNote");
    layout->addWidget(blankNote_);

    // The sequencer's program controls exist but stay hidden.
    auto* programRow = new QHBoxLayout;
    auto* programLabel = new QLabel(tr("Program Select:"), this);
    program_ = new QComboBox(this);
    program_->setObjectName("program3114");
    for (const char* name : kContextPrograms)
        program_->addItem(QString::fromUtf8(name));
    advance_ = new QPushButton(tr("Program Advance"), this);
    advance_->setObjectName("advance3138");
    programRow->addWidget(programLabel);
    programRow->addWidget(program_);
    programRow->addWidget(advance_);
    layout->addLayout(programRow);
    programLabel->hide();
    program_->hide();
    advance_->hide();
    layout->addStretch(1);

    connect(config_, &QComboBox::activated, this, [this](int i) { onConfig(i); });
    connect(allA_, &QPushButton::clicked, this, [this] { onAll(0); });
    connect(allB_, &QPushButton::clicked, this, [this] { onAll(1); });
    // The index of the program is written as its number, so the items must keep the order of
    // kContextPrograms.
    connect(program_, &QComboBox::activated, this, [this](int i) {
        if (Core().IsUpdating() || i < 0)
            return;
        control_.WriteProgramSelect(state_, static_cast<uint16_t>(i));
        readAndShow();
    });
    connect(advance_, &QPushButton::clicked, this, [this] {
        control_.AdvanceProgram();
        readAndShow();
    });
}

// The formats are added here, after the controls exist. The state starts from its defaults, and
// OnSetActive brings the first values from the sensor.
bool CSC_S108SOC_ContextControl::OnInitDialog() {
    buildControls();
    UpdatingGuard updating(Core());
    state_ = ContextState{};
    config_->setCurrentIndex(0);
    // The code travels with the item as its data. onFormat takes it from there, so the position in
    // the list need not equal the code.
    for (int c = 0; c < 2; ++c)
        for (const ContextFormatEntry& entry : kContextFormats)
            format_[c]->addItem(QString::fromUtf8(entry.text), entry.code);
    return true;
}

bool CSC_S108SOC_ContextControl::OnSetActive() {
    if (!HasWindow())
        return false;
    readAndShow();
    return CSC_SensorControl::OnSetActive();
}

// Reads before showing, in that order, because show takes most of its values from state_.
void CSC_S108SOC_ContextControl::readAndShow() {
    control_.Read(state_);
    show();
}

// Sets the controls from state_, except for the output formats, which it reads through control_
// for each context.
void CSC_S108SOC_ContextControl::show() {
    UpdatingGuard updating(Core());
    for (int c = 0; c < 2; ++c) {
        const std::optional<int32_t> code = control_.OutputFormat(static_cast<uint16_t>(c));
        // A board that is skipped leaves the format shown as it was.
        if (!code && Core().BoardSkipped())
            continue;
        // A failed read on a board that is not skipped, or a code that the table does not have,
        // gives -1 and clears the choice.
        const std::optional<int> index = code ? ContextFormatIndex(*code) : std::nullopt;
        format_[c]->setCurrentIndex(index.value_or(-1));
    }
    // A program number past the end of the list leaves the combo without a choice instead of
    // naming a wrong program.
    program_->setCurrentIndex(state_.programSelect < kContextPrograms.size() ? state_.programSelect
                                                                             : -1);
    // Without context control the blanking rows are disabled, their texts are left alone and their
    // radio buttons are not set. The other rows are shown in either case.
    const bool blanks = state_.isContextControl;
    for (int row : {kHBlankSelect, kVBlankSelect})
        for (int c = 0; c < 2; ++c)
            radios_[row][c]->setEnabled(blanks);
    for (int c = 0; c < 2; ++c) {
        horzBlank_[c]->setEnabled(blanks);
        vertBlank_[c]->setEnabled(blanks);
        if (blanks) {
            horzBlank_[c]->setText(QString::number(state_.horzBlank[c]));
            vertBlank_[c]->setText(QString::number(state_.vertBlank[c]));
        }
        skip_[c]->setChecked(state_.skip[c] != 0);
        lowPower_[c]->setChecked(state_.lowPower[c] != 0);
    }
    for (int row = 0; row < kContextSelectionCount; ++row) {
        if (!blanks && (row == kHBlankSelect || row == kVBlankSelect))
            continue;
        // Any selection other than 0 counts as B. Checking one button clears the other, since the
        // two share a group.
        radios_[row][state_.selection[row] != 0 ? 1 : 0]->setChecked(true);
    }
}

// Both buttons of a row lead here. Looking at the B button is enough: if it is not checked, A is.
void CSC_S108SOC_ContextControl::onRadio(int row) {
    if (Core().IsUpdating())
        return;
    state_.selection[row] = IsChecked(radios_[row][1]) ? 1 : 0;
    control_.WriteSelection(state_, static_cast<ContextSelection>(row));
    // The buttons show what the sensor took, not only the click.
    readAndShow();
}

// Sets every entry of the selection, the defect row included, and hands them over in one call
// instead of one write per row. The argument is 0 for A and 1 for B.
void CSC_S108SOC_ContextControl::onAll(uint16_t context) {
    if (Core().IsUpdating())
        return;
    for (uint16_t& selection : state_.selection)
        selection = context;
    control_.WriteAllSelections(state_);
    readAndShow();
}

// The first typed character opens the number entry with the stored value, and the result goes
// through the same checks as a typed field. stored refers to an element of state_, so a successful
// write is remembered without a new read.
void CSC_S108SOC_ContextControl::onBlankEdited(QLineEdit* edit, const char* reg, uint16_t& stored) {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    std::optional<QString> entered;
    {
        // Held while the entry runs, so that an edit signal arriving in that time returns at the
        // test above instead of opening a second one.
        UpdatingGuard updating(core);
        entered = runEntry_ ? runEntry_(edit, QString::number(stored)) : std::nullopt;
    }
    // Drops the note of the last entry; one of the callbacks below may set a new one.
    blankNote_->clear();
    // Blanking is never negative: below 0 is written as 0, beyond the register as its largest.
    TakeEntered(edit,
                {.read = [](std::string_view text) { return LimitedDecimalEntry(text, 0, 0xFFFF); },
                 .store =
                     [&](const LimitedEntry& typed) {
                         // No result means that nothing is taken over and stored keeps its old
                         // value. Otherwise stored becomes the value that was written, which can
                         // differ from the one entered.
                         const auto written =
                             control_.WriteBlank(reg, static_cast<uint32_t>(typed.value));
                         if (!written)
                             return;
                         stored = written->value;
                         // Either step can limit the number: the parsing or the write. An entry of
                         // 70000 is cut to 65535 by the parsing, and the note then names the
                         // register and the value written.
                         if (written->limited || typed.limited)
                             blankNote_->setText(
                                 tr("%1 is limited to %2.").arg(reg).arg(written->value));
                     },
                 .storedText = [&stored] { return QString::number(stored); },
                 .updating = {},
                 .refusedNote =
                     [&] {
                         // Quotes the entry, so entered must hold a text when this runs.
                         blankNote_->setText(
                             tr("\"%1\" is not a number: nothing written.").arg(*entered));
                     }},
                entered);
}

// Ignores an index of -1, which stands for no item. The format goes to the given context, whether
// or not that context is the selected one.
void CSC_S108SOC_ContextControl::onFormat(int context, int index) {
    if (Core().IsUpdating() || index < 0)
        return;
    control_.SetOutputFormat(static_cast<uint16_t>(context),
                             format_[context]->itemData(index).toInt());
    readAndShow();
}

void CSC_S108SOC_ContextControl::onConfig(int index) {
    if (Core().IsUpdating())
        return;
    // This changes state_ alone, as it gets no access to the sensor. The read that follows works
    // on the changed state and refreshes the page.
    SelectContextConfig(state_, index);
    readAndShow();
}

} // namespace zi::pages
