/*
 * Shows and edits the white balance parameters of the colour pipe, which holds the settings; the
 * controls are a view of it. A user action writes a parameter with SetPipeParam, then the affected
 * controls are read back from the pipe, so what is displayed is what the pipe kept. OnSetActive
 * reloads the whole page, while OnRefresh reloads just the final matrix and the manual controls.
 * Filling a control can fire the same signal as a user's action, so code that does so holds an
 * UpdatingGuard, and the slider and coefficient handlers return early while it is held.
 */
#include "white_balance_page.h"

#include "typed_field.h"

#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"
#include "pages/white_balance_rules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <optional>

namespace zi::pages {

namespace {

namespace param = imaging::param;

constexpr int kRelativeGainMin = 33; // hundredths: a third to three times
constexpr int kRelativeGainMax = 300;

// The range is set here, before buildControls connects valueChanged, so raising a new slider from
// 0 to a minimum of 33 writes no parameter.
QSlider* makeSlider(int minimum, int maximum, const QString& name, QWidget* parent) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setRange(minimum, maximum);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(10);
    slider->setPageStep(10);
    slider->setMinimumWidth(120);
    return slider;
}

// Each item carries its index in kIlluminantNames as data, and that number is what
// onIlluminantChosen stores in the pipe.
QComboBox* makeIlluminantCombo(const QString& name, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    for (size_t i = 0; i < kIlluminantNames.size(); ++i)
        combo->addItem(QString::fromUtf8(kIlluminantNames[i]), static_cast<int>(i));
    return combo;
}

} // namespace

CSC_WhiteBalance::CSC_WhiteBalance(QWidget* parent) : CSC_SensorControl(kTemplateId, parent) {
    // The value entry dialog is the default; SetValueEntryRunner puts another function in its
    // place.
    runEntry_ = &CValueEntryDlg::Run;
}

bool CSC_WhiteBalance::Init(const shell::SensorControlContext* context) {
    // The page is refused when colours are not processed in software. The base class is
    // initialised first, and the core is asked only if that succeeded.
    return CSC_SensorControl::Init(context) && Core().SoftwareColorProcessing();
}

void CSC_WhiteBalance::buildControls() {
    auto* layout = new QVBoxLayout(this);
    colorCorrection_ = new QCheckBox(tr("White Balance and Color Correction"), this);
    colorCorrection_->setObjectName("colorCorrection3129");
    layout->addWidget(colorCorrection_);

    auto* modeRow = new QHBoxLayout;
    const char* modeNames[4] = {"Disabled", "Automatic", "Manual", "Custom"};
    // The position of a button in modes_ is the value written to the WhiteBalance parameter, so
    // the order of the names matters: Manual is button 2, parameter value 2 and object name
    // mode4103. Sharing one parent makes the four buttons mutually exclusive.
    for (int mode = 0; mode < 4; ++mode) {
        auto* button = new QRadioButton(tr(modeNames[mode]), this);
        button->setObjectName(QString("mode%1").arg(4101 + mode));
        modes_[static_cast<size_t>(mode)] = button;
        modeRow->addWidget(button);
    }
    layout->addLayout(modeRow);
    adjustGain_ = new QCheckBox(tr("Adjust Relative Gain"), this);
    adjustGain_->setObjectName("adjustRelativeGain3294");
    layout->addWidget(adjustGain_);

    auto* manual = new QGroupBox(tr("Manual"), this);
    auto* manualGrid = new QGridLayout(manual);
    left_ = makeIlluminantCombo("leftIlluminant3109", manual);
    right_ = makeIlluminantCombo("rightIlluminant3110", manual);
    position_ = makeSlider(0, 100, "position3141", manual);
    manualGrid->addWidget(left_, 0, 0);
    manualGrid->addWidget(position_, 0, 1);
    manualGrid->addWidget(right_, 0, 2);
    redLabel_ = new QLabel(tr("Relative Red"), manual);
    red_ = makeSlider(kRelativeGainMin, kRelativeGainMax, "relativeRed3145", manual);
    redText_ = new QLabel(manual);
    redText_->setObjectName("relativeRedText3275");
    blueLabel_ = new QLabel(tr("Relative Blue"), manual);
    blue_ = makeSlider(kRelativeGainMin, kRelativeGainMax, "relativeBlue3118", manual);
    blueText_ = new QLabel(manual);
    blueText_->setObjectName("relativeBlueText3276");
    manualGrid->addWidget(redLabel_, 1, 0);
    manualGrid->addWidget(red_, 1, 1);
    manualGrid->addWidget(redText_, 1, 2);
    manualGrid->addWidget(blueLabel_, 2, 0);
    manualGrid->addWidget(blue_, 2, 1);
    manualGrid->addWidget(blueText_, 2, 2);
    layout->addWidget(manual);

    auto* matrices = new QHBoxLayout;
    auto* customGroup = new QGroupBox(tr("Custom"), this);
    auto* customGrid = new QGridLayout(customGroup);
    auto* currentGroup = new QGroupBox(tr("Current"), this);
    auto* currentGrid = new QGridLayout(currentGroup);
    // Both matrices are laid out row by row: i = 5 lands in row 1, column 2, with the names
    // custom4205 and current3089. finalMatrix and the custom parameters use the same order.
    for (int i = 0; i < 9; ++i) {
        auto* edit = new QLineEdit(customGroup);
        edit->setObjectName(QString("custom%1").arg(4200 + i));
        edit->setMaximumWidth(56);
        custom_[static_cast<size_t>(i)] = edit;
        customGrid->addWidget(edit, i / 3, i % 3);
        auto* current = new QLabel(currentGroup);
        current->setObjectName(QString("current%1").arg(3084 + i));
        current->setMinimumWidth(36);
        current_[static_cast<size_t>(i)] = current;
        currentGrid->addWidget(current, i / 3, i % 3);
    }
    matrices->addWidget(customGroup);
    matrices->addWidget(currentGroup);
    layout->addLayout(matrices);

    auto* bottom = new QHBoxLayout;
    copyCurrent_ = new QPushButton(tr("Copy Current"), this);
    copyCurrent_->setObjectName("copyCurrent3114");
    macbethOverlay_ = new QCheckBox(tr("Macbeth Overlay"), this);
    macbethOverlay_->setObjectName("macbethOverlay3115");
    zoneOverlay_ = new QCheckBox(tr("Zone Overlay"), this);
    zoneOverlay_->setObjectName("zoneOverlay3116");
    bottom->addWidget(copyCurrent_);
    bottom->addWidget(macbethOverlay_);
    bottom->addWidget(zoneOverlay_);
    bottom->addStretch(1);
    layout->addLayout(bottom);
    layout->addStretch(1);

    for (QRadioButton* button : modes_)
        connect(button, &QRadioButton::clicked, this, [this] { onModeClicked(); });
    // valueChanged also fires when code calls setValue, unlike the clicked, activated and
    // textEdited signals used for the other controls. That is why onSliderMoved has to check
    // IsUpdating.
    for (QSlider* slider : {position_, red_, blue_})
        connect(slider, &QSlider::valueChanged, this, [this] { onSliderMoved(); });
    connect(left_, &QComboBox::activated, this,
            [this] { onIlluminantChosen(left_, param::WbManualLeft); });
    connect(right_, &QComboBox::activated, this,
            [this] { onIlluminantChosen(right_, param::WbManualRight); });
    for (int i = 0; i < 9; ++i)
        connect(custom_[static_cast<size_t>(i)], &QLineEdit::textEdited, this,
                [this, i] { onCoefficientEdited(i); });
    connect(copyCurrent_, &QPushButton::clicked, this, [this] { onCopyCurrent(); });
    connect(colorCorrection_, &QCheckBox::clicked, this, [this](bool checked) {
        if (Core().IsUpdating())
            return;
        SetPipeParam(param::ColorCorrection, checked ? 1 : 0);
        // Which controls are enabled depends on this parameter, so the whole page is loaded again
        // after the write.
        OnSetActive();
    });
    connect(macbethOverlay_, &QCheckBox::clicked, this,
            [this](bool checked) { SetPipeParam(param::WbMacbethOverlay, checked ? 1 : 0); });
    connect(zoneOverlay_, &QCheckBox::clicked, this,
            [this](bool checked) { SetPipeParam(param::WbZoneOverlay, checked ? 1 : 0); });
    connect(adjustGain_, &QCheckBox::clicked, this,
            [this](bool checked) { SetPipeParam(param::WbAdjustGains, checked ? 1 : 0); });
}

bool CSC_WhiteBalance::OnInitDialog() {
    // Held through construction and the first selections, so that signals raised meanwhile are
    // taken as the page's own.
    UpdatingGuard updating(Core());
    buildControls();
    left_->setCurrentIndex(0);
    right_->setCurrentIndex(0);
    // The overlay boxes are hidden but stay connected, and OnSetActive still loads their state.
    macbethOverlay_->hide();
    zoneOverlay_->hide();
    return true;
}

// Copies the nine coefficients out while the lock is held, so callers can use the result after it
// is released. The result is empty without a pipe or without a colour-correction object. The
// const_cast is there because Core() is called from a const method.
std::optional<std::array<float, 9>> CSC_WhiteBalance::finalMatrix() const {
    const CColorPipe* pipe = const_cast<CSC_WhiteBalance*>(this)->Core().ColorPipe();
    std::optional<std::array<float, 9>> matrix;
    if (pipe == nullptr)
        return matrix;
    // The display thread rebuilds the object: it is read under the engine's lock only.
    pipe->WithColorCorrect([&matrix](const CZipCCorrect* colorCorrect) {
        if (colorCorrect == nullptr)
            return;
        // This reference is valid for use inside the callback only; outside it the display thread
        // may rebuild the object.
        const CMatrixCC& final = *colorCorrect->GetFinalCCM();
        matrix.emplace();
        for (int i = 0; i < 9; ++i)
            (*matrix)[static_cast<size_t>(i)] = final[i / 3][i % 3];
    });
    return matrix;
}

void CSC_WhiteBalance::showFinalMatrix() {
    // With no matrix to show, the labels keep their previous text.
    const std::optional<std::array<float, 9>> matrix = finalMatrix();
    if (!matrix)
        return;
    for (size_t i = 0; i < 9; ++i)
        current_[i]->setText(QString::fromStdString(CoefficientText((*matrix)[i])));
}

void CSC_WhiteBalance::showCustomMatrix() {
    // The nine custom parameters have consecutive ids from WbCustomFirst, so the field at row 1,
    // column 2 shows WbCustomFirst + 5.
    for (int i = 0; i < 9; ++i)
        custom_[static_cast<size_t>(i)]->setText(
            QString::fromStdString(HundredthsText(PipeParam(param::WbCustomFirst + i))));
}

// The caller must hold an UpdatingGuard. Without it, position_->setValue would run onSliderMoved,
// which writes all three sliders: with a stored red gain of 150 and the red slider still at 100,
// the 100 would overwrite the 150 before red_ is loaded.
void CSC_WhiteBalance::updateManualControls() {
    position_->setValue(PipeParam(param::WbManualPosition));
    // A stored illuminant that no item stands for selects none.
    for (const auto& [combo, id] :
         {std::pair{left_, param::WbManualLeft}, std::pair{right_, param::WbManualRight}})
        combo->setCurrentIndex(IlluminantItem(PipeParam(id)).value_or(-1));
    // QSlider limits the value to its range while the text beside it comes from the parameter: a
    // stored 400 puts the slider at 300, but the text is made from 400.
    red_->setValue(PipeParam(param::WbManualRedGreen));
    blue_->setValue(PipeParam(param::WbManualBlueGreen));
    redText_->setText(QString::fromStdString(HundredthsText(PipeParam(param::WbManualRedGreen))));
    blueText_->setText(QString::fromStdString(HundredthsText(PipeParam(param::WbManualBlueGreen))));
}

// The rules live in WhiteBalanceControlsEnabled, which decides from the colour correction switch
// and the mode. Here its four answers are applied to the groups of controls, so a new manual
// control must be added to the list below to follow the mode.
void CSC_WhiteBalance::enableControls() {
    const WhiteBalanceEnabling enabled = WhiteBalanceControlsEnabled(
        PipeParam(param::ColorCorrection), PipeParam(param::WhiteBalance));
    for (QRadioButton* button : modes_)
        button->setEnabled(enabled.modeRadios);
    adjustGain_->setEnabled(enabled.adjustRelativeGain);
    for (QWidget* control : std::initializer_list<QWidget*>{
             left_, right_, position_, red_, blue_, redText_, blueText_, redLabel_, blueLabel_})
        control->setEnabled(enabled.manualControls);
    for (QLineEdit* edit : custom_)
        edit->setEnabled(enabled.customMatrix);
}

// Loads every control from the pipe. The click handlers call it too after a write, so it must stay
// free of writes to the parameters. The inner block releases the guard before the base class takes
// over.
bool CSC_WhiteBalance::OnSetActive() {
    if (!HasWindow())
        return false;
    {
        UpdatingGuard updating(Core());
        const std::optional<int> mode = [&]() -> std::optional<int> {
            const int value = PipeParam(param::WhiteBalance);
            // A stored mode outside 0 to 3 gives no mode: with 5, all four buttons end up
            // unchecked instead of modes_ being indexed past its end.
            return value >= 0 && value <= 3 ? std::optional<int>(value) : std::nullopt;
        }();
        // Exclusive buttons cannot all be cleared while they are exclusive.
        for (QRadioButton* button : modes_) {
            button->setAutoExclusive(false);
            button->setChecked(false);
        }
        if (mode)
            modes_[static_cast<size_t>(*mode)]->setChecked(true);
        // Exclusivity returns only after the right button is checked, so that the user's next
        // click clears the others again.
        for (QRadioButton* button : modes_)
            button->setAutoExclusive(true);
        showFinalMatrix();
        showCustomMatrix();
        enableControls();
        updateManualControls();
        macbethOverlay_->setChecked(PipeParam(param::WbMacbethOverlay) != 0);
        zoneOverlay_->setChecked(PipeParam(param::WbZoneOverlay) != 0);
        adjustGain_->setChecked(PipeParam(param::WbAdjustGains) != 0);
        colorCorrection_->setChecked(PipeParam(param::ColorCorrection) != 0);
    }
    return CSC_SensorControl::OnSetActive();
}

// The mode buttons, check boxes and custom fields are left alone, so a refresh does not replace
// text in a coefficient field.
void CSC_WhiteBalance::OnRefresh() {
    if (!HasWindow())
        return;
    UpdatingGuard updating(Core());
    showFinalMatrix();
    updateManualControls();
}

void CSC_WhiteBalance::onModeClicked() {
    // The last checked button gives the mode; with none checked nothing is written.
    std::optional<int> mode;
    for (size_t i = 0; i < modes_.size(); ++i)
        if (modes_[i]->isChecked())
            mode = static_cast<int>(i);
    if (mode)
        SetPipeParam(param::WhiteBalance, *mode);
    // The new mode changes the enabled controls and can change the final matrix, so everything is
    // reloaded, even when no mode was written.
    OnSetActive();
}

// One handler serves all three sliders and writes all three values whichever one moved. This is
// harmless to the other two parameters only while their sliders match what is stored, which the
// loading under UpdatingGuard ensures for values within the slider ranges.
void CSC_WhiteBalance::onSliderMoved() {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    SetPipeParam(param::WbManualPosition, position_->value());
    SetPipeParam(param::WbManualRedGreen, red_->value());
    SetPipeParam(param::WbManualBlueGreen, blue_->value());
    showFinalMatrix();
    UpdatingGuard updating(core);
    // The texts are read back from the pipe and not taken from the sliders, so they show what was
    // kept.
    redText_->setText(QString::fromStdString(HundredthsText(PipeParam(param::WbManualRedGreen))));
    blueText_->setText(QString::fromStdString(HundredthsText(PipeParam(param::WbManualBlueGreen))));
}

void CSC_WhiteBalance::onIlluminantChosen(QComboBox* combo, int id) {
    // An index of -1 means that no item is selected, as after loading an unknown illuminant; there
    // is no data to store then.
    if (combo->currentIndex() < 0)
        return;
    SetPipeParam(id, combo->currentData().toInt());
    showFinalMatrix();
}

// The first keystroke in a coefficient field opens the value entry, which gets the field and the
// stored text. The typed result then passes through TakeEntered, which is given the functions to
// parse, store, show and refuse it.
void CSC_WhiteBalance::onCoefficientEdited(int index) {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    QLineEdit* edit = custom_[static_cast<size_t>(index)];
    const int id = param::WbCustomFirst + index;
    const QString stored = QString::fromStdString(HundredthsText(PipeParam(id)));
    std::optional<QString> entered;
    {
        // While the entry runs, further edit signals from the fields return at the IsUpdating
        // check above and cannot open a second entry. Without a runner the result is empty.
        UpdatingGuard updating(core);
        entered = runEntry_ ? runEntry_(edit, stored) : std::nullopt;
    }
    // What the pipe keeps is shown after, also after Escape, text that is no number or a
    // clamped value.
    UpdatingGuard updating(core);
    // The lambdas capture locals such as core and entered by reference, so they must not be kept
    // beyond this call.
    TakeEntered(edit,
                {.read =
                     [](std::string_view text) -> std::optional<LimitedEntry> {
                         const std::optional<int> value = ReadTypedCoefficient(text);
                         if (!value)
                             return std::nullopt;
                         LimitedEntry entry;
                         entry.value = *value;
                         return entry;
                     },
                 .store =
                     [this, id](const LimitedEntry& typed) {
                         SetPipeParam(id, typed.value);
                         showFinalMatrix();
                     },
                 .storedText =
                     [this, id] { return QString::fromStdString(HundredthsText(PipeParam(id))); },
                 .updating = {},
                 .refusedNote =
                     [&core, &entered] {
                         core.Report("\"" + entered->toStdString() +
                                     "\" is not a coefficient: nothing was written");
                     }},
                entered);
}

void CSC_WhiteBalance::onCopyCurrent() {
    // finalMatrix returns a copy taken before the first write. Even if writing a custom
    // coefficient changes the pipe's final matrix, the remaining eight still come from the matrix
    // that was on display in the pipe at the click.
    if (const std::optional<std::array<float, 9>> matrix = finalMatrix()) {
        for (int i = 0; i < 9; ++i)
            SetPipeParam(param::WbCustomFirst + i,
                         CoefficientToParam((*matrix)[static_cast<size_t>(i)]));
    }
    // Reloads the custom fields from the pipe, which also puts them right when there was no matrix
    // to copy.
    OnSetActive();
}

} // namespace zi::pages
