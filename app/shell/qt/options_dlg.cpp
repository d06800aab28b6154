/*
 * Builds the Options dialog and carries each change in it to where the value lives: the settings,
 * the grabber and colour pipe of the view, the camera, or the register dialog. The constructor
 * lays out the widgets, connects them and then fills them through UpdateControls, which other
 * handlers also use in whole or in part to show the stored state again. Changes take effect at
 * once, since there is no OK or Cancel step. The services can be absent, so handlers test each
 * pointer or function before using it. Work on the camera's frame size or registers runs while a
 * StreamHold is alive.
 */
#include "options_dlg.h"

#include "image_view.h"
#include "register_dlg.h"

#include "shell/image_doc.h"
#include "shell/ini_settings.h"
#include "shell/options_values.h"
#include "shell/text_helpers.h"

#include "imaging/pipe_params.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zi::shell {
namespace {

namespace param = imaging::param;

// The option list's column widths (pixels).
constexpr int kNameColumnWidth = 180;
// Used for both the Value and the Default column, so it counts twice in the list's minimum width.
constexpr int kNumberColumnWidth = 60;
// The refresh period the field starts with (seconds).
constexpr int kDefaultRefreshSeconds = 5;

QCheckBox* box(const char* text, QWidget* parent) {
    return new QCheckBox(QString::fromLatin1(text), parent);
}

// Qt makes push buttons in a QDialog auto-default, so Return typed in a line edit could click one
// of them. Turning that off means a value typed in the width field is not applied, and no reset
// runs, unless its button is pressed.
QPushButton* button(const char* text, QWidget* parent) {
    auto* made = new QPushButton(QString::fromLatin1(text), parent);
    made->setAutoDefault(false);
    return made;
}

} // namespace

// The order matters: widgets first, then layouts, then connections, and UpdateControls last,
// because it writes to nearly every widget created here.
COptionsDlg::COptionsDlg(const Services& services, QWidget* parent)
    : CToolDialog(parent), services_(services) {
    setWindowTitle(QStringLiteral("Options"));
    setObjectName(QStringLiteral("Options"));

    // Everything of the narrow dialog sits in this one widget, so the option list can stand beside
    // it as a single second column.
    controls_ = new QWidget(this);
    auto* clockGroup = new QGroupBox(QStringLiteral("KOTA Board Master Clock"), controls_);
    clock_ = new QLineEdit(clockGroup);
    clockApply_ = button("Apply", clockGroup);
    auto* clockRow = new QHBoxLayout(clockGroup);
    clockRow->addWidget(clock_);
    clockRow->addWidget(new QLabel(QStringLiteral("MHz"), clockGroup));
    clockRow->addWidget(clockApply_);

    auto* sizeGroup = new QGroupBox(QStringLiteral("Sensor Output Size"), controls_);
    width_ = new QLineEdit(sizeGroup);
    height_ = new QLineEdit(sizeGroup);
    sizeApply_ = button("Apply", sizeGroup);
    auto* sizeRow = new QHBoxLayout(sizeGroup);
    sizeRow->addWidget(new QLabel(QStringLiteral("Width"), sizeGroup));
    sizeRow->addWidget(width_);
    sizeRow->addWidget(new QLabel(QStringLiteral("Height"), sizeGroup));
    sizeRow->addWidget(height_);
    sizeRow->addWidget(sizeApply_);

    debugMode_ = box("Debug Mode (show dropped frames)", controls_);
    playOnStart_ = box("Play on startup", controls_);
    directDraw_ = box("DirectDraw Acceleration", controls_);
    colorPipe_ = box("Enable Color Pipeline Dialog", controls_);
    saveLastSession_ = box("Save Last Session", controls_);
    badSequence_ = box("Detect Bad Frame Sequence", controls_);

    auto* refreshRow = new QHBoxLayout;
    autoRefresh_ = box("Auto Refresh Every", controls_);
    // The period and its check box start from fixed values here. UpdateControls does not touch
    // them, so what the user typed survives a refresh of the dialog.
    refreshSeconds_ = new QLineEdit(QString::number(kDefaultRefreshSeconds), controls_);
    refreshSeconds_->setMaximumWidth(50);
    refreshRow->addWidget(autoRefresh_);
    refreshRow->addWidget(refreshSeconds_);
    refreshRow->addWidget(new QLabel(QStringLiteral("Sec."), controls_));
    refreshRow->addStretch(1);

    auto* formats = new QGroupBox(QStringLiteral("Register Dialog"), controls_);
    addressHex_ = new QRadioButton(QStringLiteral("Hex"), formats);
    addressDec_ = new QRadioButton(QStringLiteral("Dec"), formats);
    valueHex_ = new QRadioButton(QStringLiteral("Hex"), formats);
    valueDec_ = new QRadioButton(QStringLiteral("Dec"), formats);
    // Radio buttons with the same parent exclude each other by default. All four share the group
    // box, so without two button groups choosing a value format would clear the address format.
    auto* addressGroup = new QButtonGroup(formats);
    addressGroup->addButton(addressHex_);
    addressGroup->addButton(addressDec_);
    auto* valueGroup = new QButtonGroup(formats);
    valueGroup->addButton(valueHex_);
    valueGroup->addButton(valueDec_);
    auto* formatGrid = new QGridLayout(formats);
    formatGrid->addWidget(new QLabel(QStringLiteral("Address Format"), formats), 0, 0);
    formatGrid->addWidget(addressHex_, 0, 1);
    formatGrid->addWidget(addressDec_, 0, 2);
    formatGrid->addWidget(new QLabel(QStringLiteral("Value Format"), formats), 1, 0);
    formatGrid->addWidget(valueHex_, 1, 1);
    formatGrid->addWidget(valueDec_, 1, 2);

    testReads_ = button("Test Register Reads", controls_);
    readRate_ = new QLabel(controls_);
    readRate_->setMinimumWidth(120);
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(testReads_);
    testRow->addWidget(readRate_, 1);

    resetWarnings_ = button("Reset Warning Dialogs", controls_);
    resetAll_ = button("Reset All", controls_);
    wideButton_ = button(">>>", controls_);
    auto* resetRow = new QHBoxLayout;
    resetRow->addWidget(resetWarnings_);
    resetRow->addWidget(resetAll_);
    resetRow->addStretch(1);
    resetRow->addWidget(wideButton_);

    auto* column = new QVBoxLayout(controls_);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(clockGroup);
    column->addWidget(sizeGroup);
    // The order of this list is the order on screen. The DirectDraw box alone needs a row of its
    // own, to carry the note beside it.
    for (QCheckBox* check :
         {debugMode_, playOnStart_, directDraw_, colorPipe_, saveLastSession_, badSequence_}) {
        if (check != directDraw_) {
            column->addWidget(check);
            continue;
        }
        // The option is kept for the settings file's sake; the display never uses it here.
        auto* row = new QHBoxLayout;
        directDrawNote_ = new QLabel(QStringLiteral("(stored only: no effect on this system)"),
                                     controls_);
        directDrawNote_->setObjectName(QStringLiteral("directDrawNote"));
        // Disabling greys the note only; the check box next to it can still be clicked and its
        // option is still stored.
        directDrawNote_->setEnabled(false);
        row->addWidget(directDraw_);
        row->addWidget(directDrawNote_);
        row->addStretch(1);
        column->addLayout(row);
    }
    column->addLayout(refreshRow);
    column->addWidget(formats);
    column->addLayout(testRow);
    column->addLayout(resetRow);
    column->addStretch(1);

    options_ = new QTreeWidget(this);
    options_->setObjectName(QStringLiteral("optionList"));
    options_->setRootIsDecorated(false);
    options_->setHeaderLabels(
        {QStringLiteral("Option"), QStringLiteral("Value"), QStringLiteral("Default")});
    options_->header()->resizeSection(0, kNameColumnWidth);
    options_->header()->resizeSection(1, kNumberColumnWidth);
    options_->header()->resizeSection(2, kNumberColumnWidth);
    // The three columns plus 30 pixels to spare: 180 + 2 * 60 + 30 = 330.
    options_->setMinimumWidth(kNameColumnWidth + 2 * kNumberColumnWidth + 30);
    options_->hide(); // the dialog starts narrow

    auto* layout = new QHBoxLayout(this);
    // The window is held at its layout's size hint. That is what makes it grow and shrink when
    // ToggleWide shows or hides the list, with no resize call; it also means the user cannot drag
    // it to another size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(controls_);
    layout->addWidget(options_);

    // The boxes and radio buttons below are connected through clicked, which Qt emits for the
    // user's action but not for setChecked. UpdateControls can therefore set them without writing
    // the same options back or starting their side effects. With toggled, each refresh would run
    // these handlers.
    connect(clockApply_, &QPushButton::clicked, this, [this] { OnApplyClock(); });
    connect(sizeApply_, &QPushButton::clicked, this, [this] { OnApplySize(); });
    connect(testReads_, &QPushButton::clicked, this, [this] { OnTestRegisterReads(); });
    connect(resetWarnings_, &QPushButton::clicked, this, [this] { OnResetWarnings(); });
    connect(resetAll_, &QPushButton::clicked, this, [this] { OnResetAll(); });
    connect(wideButton_, &QPushButton::clicked, this, [this] { ToggleWide(); });
    // This switch goes straight to the grabber and is not written to the settings; UpdateControls
    // reads it back from the same place.
    connect(debugMode_, &QCheckBox::clicked, this, [this](bool on) {
        if (services_.view != nullptr)
            services_.view->grabber().acceptFailedFrames = on;
    });
    connect(playOnStart_, &QCheckBox::clicked, this,
            [this] { setOptionFromBox(kOptPlayOnStart, playOnStart_); });
    // Kept for the settings file only: the picture is always drawn the same way here.
    connect(directDraw_, &QCheckBox::clicked, this,
            [this] { setOptionFromBox(kOptDirectDrawAcceleration, directDraw_); });
    // The option is stored before the callback runs, so code reached through it already finds the
    // new setting.
    connect(colorPipe_, &QCheckBox::clicked, this, [this](bool on) {
        setOptionFromBox(kOptColorPipeEnable, colorPipe_);
        if (services_.showColorPipe)
            services_.showColorPipe(on);
    });
    connect(saveLastSession_, &QCheckBox::clicked, this,
            [this] { setOptionFromBox(kOptSaveLastSession, saveLastSession_); });
    connect(badSequence_, &QCheckBox::clicked, this,
            [this] { setOptionFromBox(kOptWarningBadSequence, badSequence_); });
    connect(autoRefresh_, &QCheckBox::clicked, this, [this] { OnAutoRefresh(); });
    // textEdited fires at each keystroke but not for setText. Typing 12 runs the handler for "1"
    // and again for "12".
    connect(refreshSeconds_, &QLineEdit::textEdited, this, [this] { OnAutoRefresh(); });
    connect(addressHex_, &QRadioButton::clicked, this,
            [this] { setFormat(kOptFormatAddress, kNumberFormatHex); });
    connect(addressDec_, &QRadioButton::clicked, this,
            [this] { setFormat(kOptFormatAddress, kNumberFormatDecimal); });
    connect(valueHex_, &QRadioButton::clicked, this,
            [this] { setFormat(kOptFormatValue, kNumberFormatHex); });
    connect(valueDec_, &QRadioButton::clicked, this,
            [this] { setFormat(kOptFormatValue, kNumberFormatDecimal); });

    UpdateControls();
}

// Shows the current state everywhere it can be read. Without settings the option boxes and formats
// stay as they are, while the list still fills, with the table's defaults.
void COptionsDlg::UpdateControls() {
    CIniSettings* settings = services_.settings;
    if (settings != nullptr) {
        playOnStart_->setChecked(settings->GetOptionBool(kOptPlayOnStart));
        colorPipe_->setChecked(settings->GetOptionBool(kOptColorPipeEnable));
        saveLastSession_->setChecked(settings->GetOptionBool(kOptSaveLastSession));
        badSequence_->setChecked(settings->GetOptionBool(kOptWarningBadSequence));
        directDraw_->setChecked(settings->GetOptionBool(kOptDirectDrawAcceleration));
        showNumberFormats();
    }
    if (services_.view != nullptr)
        debugMode_->setChecked(services_.view->grabber().acceptFailedFrames.load());
    UpdateSensorValues();
    fillOptionList();
}

// Only the decimal constant selects Dec; whatever else the option holds is shown as Hex, so one
// button of each pair is always chosen.
void COptionsDlg::showNumberFormats() {
    CIniSettings* settings = services_.settings;
    if (settings == nullptr)
        return;
    const bool addressDecimal = settings->GetOption(kOptFormatAddress) == kNumberFormatDecimal;
    // Qt ignores unchecking the chosen button of an exclusive group. Going from Dec to Hex, this
    // line changes nothing, and checking Hex on the next one is what clears Dec.
    addressDec_->setChecked(addressDecimal);
    addressHex_->setChecked(!addressDecimal);
    const bool valueDecimal = settings->GetOption(kOptFormatValue) == kNumberFormatDecimal;
    valueDec_->setChecked(valueDecimal);
    valueHex_->setChecked(!valueDecimal);
}

// A narrower refresh than UpdateControls: the clock and size fields are left alone, so text being
// typed there is not lost.
void COptionsDlg::UpdateNumberFormats() {
    showNumberFormats();
    fillOptionList();
}

// Replaces whatever is typed in the clock and size fields with the values in force, which is how
// the Apply handlers take back input they refused.
void COptionsDlg::UpdateSensorValues() {
    if (services_.view != nullptr)
        clock_->setText(QString::fromStdString(
            FormatMasterClockMHz(services_.view->colorPipe().GetParam(param::MasterClock))));
    const _zi_camera_t* camera =
        services_.document != nullptr ? services_.document->GetCamera() : nullptr;
    // With no camera, or one without sensor data, the size fields keep their present text.
    if (camera != nullptr && camera->sensor != nullptr) {
        width_->setText(QString::number(camera->sensor->width));
        height_->setText(QString::number(camera->sensor->height));
    }
}

// Rebuilds the list from nothing, one row for each table entry, even while the list is hidden.
// Selection is lost with the old rows.
void COptionsDlg::fillOptionList() {
    options_->clear();
    const IniOptionEntry* table = CIniSettings::OptionTable();
    for (int i = 0; i < CIniSettings::OptionCount(); ++i) {
        // The option is looked up by the entry's id, not by its row number, so the table's order
        // decides only the order of the rows.
        const int value = services_.settings != nullptr ? services_.settings->GetOption(table[i].id)
                                                        : table[i].defaultValue;
        // Constructed with the tree as parent, the item is appended to it and owned by it; clear()
        // deletes it.
        auto* item = new QTreeWidgetItem(options_);
        item->setText(0, QString::fromLatin1(table[i].key));
        item->setText(1, QString::number(value));
        item->setText(2, QString::number(table[i].defaultValue));
    }
}

// Qt has already flipped the box when clicked arrives, so isChecked() gives the new state.
void COptionsDlg::setOptionFromBox(int option, QCheckBox* check) {
    if (services_.settings != nullptr)
        services_.settings->SetOptionBool(option, check->isChecked());
    // The list beside shows what the file holds now.
    fillOptionList();
}

void COptionsDlg::setFormat(int option, int format) {
    if (services_.settings != nullptr)
        services_.settings->SetOption(option, format);
    fillOptionList();
    // Comes after the option is stored, so dialogs that read the format while refreshing get the
    // new one.
    if (services_.refreshDialogs)
        services_.refreshDialogs();
}

// Without a document there is nowhere to show the text, and it is dropped.
void COptionsDlg::notify(const std::string& text) {
    if (services_.document != nullptr)
        services_.document->Notify(text);
}

void COptionsDlg::OnApplyClock() {
    // An empty result means the text was refused; the parameter is then left untouched.
    const std::optional<int> hertz = ParseMasterClockMHz(clock_->text().toStdString());
    if (!hertz) {
        notify(FormatString("\"%s\" is not a master clock: give megahertz above 0 and at most 100 "
                            "(for example 13.5). The clock was not changed.",
                            QuoteForMessage(clock_->text().toStdString()).c_str()));
        // Must follow the notice, which quotes the field's text; this call overwrites it.
        UpdateSensorValues();
        return;
    }
    if (services_.view != nullptr)
        services_.view->colorPipe().SetParam(param::MasterClock, *hertz);
    if (services_.refreshDialogs)
        services_.refreshDialogs();
}

// Needs both the camera and the view, since the stream has to be held while the size changes;
// without either the click does nothing.
void COptionsDlg::OnApplySize() {
    _zi_camera_t* camera =
        services_.document != nullptr ? services_.document->GetCamera() : nullptr;
    if (camera == nullptr || services_.view == nullptr)
        return;
    const std::optional<int> width = ParseFrameSize(width_->text().toStdString());
    const std::optional<int> height = ParseFrameSize(height_->text().toStdString());
    // Both fields must parse before the camera is touched. A width of 640 beside an unreadable
    // height changes neither.
    if (!width || !height) {
        notify(FormatString("The output size %s x %s was not applied: width and height are whole "
                            "numbers of pixels above 0.",
                            QuoteForMessage(width_->text().toStdString()).c_str(),
                            QuoteForMessage(height_->text().toStdString()).c_str()));
        UpdateSensorValues();
        return;
    }
    // A camera that offers no updateFrameSize function leaves this error code in place, so the
    // attempt is not taken for a success.
    uint16_t result = ZI_CAMERA_ERROR;
    {
        // The hold lasts to the closing brace. The size change, the pending mark and the refresh
        // of the other dialogs all happen under it, and the notice below comes after its end.
        const StreamHold hold = StreamHold::Take(*services_.view, HoldMode::Stop);
        if (camera->updateFrameSize != nullptr)
            result = camera->updateFrameSize(camera, static_cast<uint32_t>(*width),
                                             static_cast<uint32_t>(*height), 0, 0);
        // Marked whatever the camera answered, not only when it took the size.
        services_.view->setFormatChangePending();
        if (services_.refreshDialogs)
            services_.refreshDialogs();
    }
    if (result != 0)
        notify(FormatString("The camera did not take the output size %d x %d (result %d).", *width,
                            *height, result));
    // Runs after success and failure alike, so the fields show the size the sensor data holds
    // rather than the one asked for.
    UpdateSensorValues();
}

void COptionsDlg::OnTestRegisterReads() {
    _zi_camera_t* camera =
        services_.document != nullptr ? services_.document->GetCamera() : nullptr;
    if (camera == nullptr || services_.view == nullptr)
        return;
    // Declared outside the block so that the measurement outlives the hold, and the label and
    // notices are handled once the hold has ended.
    std::optional<RegisterReadSpeed> speed;
    {
        const StreamHold hold = StreamHold::Take(*services_.view, HoldMode::Stop);
        speed = MeasureRegisterReadSpeed(camera);
    }
    // No measurement: the label keeps the rate of an earlier test, if there was one.
    if (!speed)
        return;
    if (speed->boardSkipped) {
        // The board's notice said why: no rate to show.
        readRate_->setText(QStringLiteral("-"));
        return;
    }
    readRate_->setText(QString::fromStdString(speed->Text()));
    // Failed reads do not withhold the rate; it is shown, and the notice adds how many of the
    // reads failed.
    if (speed->failed > 0)
        notify(FormatString("%d of the %d register reads of the test failed.", speed->failed,
                            speed->reads));
}

void COptionsDlg::OnResetWarnings() {
    if (services_.settings != nullptr)
        services_.settings->WriteSection(kSectionWarningDlg);
}

void COptionsDlg::OnResetAll() {
    if (services_.settings != nullptr) {
        // Both sections in one save.
        const CIniSettings::Batch oneSave(*services_.settings);
        services_.settings->WriteSection(kSectionVistrel);
        services_.settings->WriteSection(kSectionWarningDlg);
    }
    // Runs after the batch has gone out of scope, and brings the boxes, formats and list in line
    // with the settings.
    UpdateControls();
}

// Serves both the check box and the period field, so it reads the two widgets instead of taking
// arguments. The register dialog is asked for on each call, not remembered, and may be null.
void COptionsDlg::OnAutoRefresh() {
    CRegisterDlg* registers = services_.registerDialog ? services_.registerDialog() : nullptr;
    if (registers == nullptr)
        return;
    if (!autoRefresh_->isChecked()) {
        registers->SetAutoRefresh(false, 0);
        return;
    }
    // A period being typed that is no number yet leaves the refresh as it runs.
    if (const std::optional<int> seconds =
            ParseRefreshSeconds(refreshSeconds_->text().toStdString()))
        registers->SetAutoRefresh(true, *seconds);
}

// The list is filled before it becomes visible, so it does not appear with old values. Closing it
// again needs no refill.
void COptionsDlg::ToggleWide() {
    wide_ = !wide_;
    if (wide_)
        fillOptionList(); // placements and the wizard's answers change options behind the dialog
    options_->setVisible(wide_);
    wideButton_->setText(wide_ ? QStringLiteral("<<<") : QStringLiteral(">>>"));
}

} // namespace zi::shell
