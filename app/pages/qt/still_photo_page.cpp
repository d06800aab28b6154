/*
 * Moves the still-capture settings between the colour pipe's integer parameters and Qt controls;
 * values go through param and setParam, and the helper functions that convert them are declared
 * elsewhere. OnInitDialog builds the controls and hides the groups the sensor type does not call
 * for; OnSetActive then reads the pipe and fills them. The chosen lamp is the shared state: it
 * selects which nine matrix parameters and which two gains are shown and written, so it is set
 * before anything else is loaded. User handlers return while the core is updating, then hold an
 * UpdatingGuard, write the pipe and refresh what depends on the change.
 */
#include "still_photo_page.h"

#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace zi::pages {

namespace {

namespace param = imaging::param;

// Builds one of the two gain sliders, so both share a range and scale. Tick interval and page step
// are integer fractions of kGainSliderPerUnit: a half and a quarter, so two page steps cover one
// tick.
QSlider* makeGainSlider(QWidget* parent, const QString& name) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setRange(kGainSliderMin, kGainSliderMax);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(kGainSliderPerUnit / 2);
    slider->setPageStep(kGainSliderPerUnit / 4);
    return slider;
}

} // namespace

CSC_StillPhoto::CSC_StillPhoto(QWidget* parent) : CSC_SensorControl(kTemplateId, parent) {}

bool CSC_StillPhoto::Init(const shell::SensorControlContext* context) {
    return CSC_SensorControl::Init(context);
}

// Gives 0 when the core has no colour pipe, so the page still fills: the frames edit, for
// instance, then shows "0".
int CSC_StillPhoto::param(int id) {
    CColorPipe* pipe = Core().ColorPipe();
    return pipe ? pipe->GetParam(id) : 0;
}

// Without a colour pipe the value is dropped silently. The frames and matrix handlers read back
// after writing, so their edits show what is really stored.
void CSC_StillPhoto::setParam(int id, int value) {
    if (CColorPipe* pipe = Core().ColorPipe())
        pipe->SetParam(id, value);
}

// Null before buildControls has run, and also for a lamp that has no button in the group.
QRadioButton* CSC_StillPhoto::lampRadio(FlashLamp lamp) const {
    return lampButtons_ ? qobject_cast<QRadioButton*>(lampButtons_->button(static_cast<int>(lamp)))
                        : nullptr;
}

// Creates the controls and connects them, but puts no pipe values in them; OnSetActive does that.
void CSC_StillPhoto::buildControls() {
    auto* layout = new QVBoxLayout(this);

    screenCapture_ = new QCheckBox(tr("Screen capture only (no register changes)"), this);
    screenCapture_->setObjectName("screenCapture3129");
    layout->addWidget(screenCapture_);

    auto* framesRow = new QHBoxLayout;
    framesLabel_ = new QLabel(tr("Frames"), this);
    frames_ = new QLineEdit(this);
    frames_->setObjectName("frames3195");
    frames_->setMaximumWidth(60);
    framesRow->addWidget(framesLabel_);
    framesRow->addWidget(frames_);
    framesRow->addStretch(1);
    layout->addLayout(framesRow);

    lampGroup_ = new QGroupBox(tr(" Flash Lamp"), this);
    lampGroup_->setObjectName("flashLamp3279");
    auto* lampRow = new QHBoxLayout(lampGroup_);
    lampButtons_ = new QButtonGroup(this);
    const struct {
        FlashLamp lamp;
        const char* text;
        const char* name;
    } lamps[] = {{FlashLamp::None, "None/Off", "flashNone3154"},
                 {FlashLamp::Xenon, "Xenon type", "flashXenon3155"},
                 {FlashLamp::Led, "LED type", "flashLed3156"}};
    for (const auto& entry : lamps) {
        auto* radio = new QRadioButton(tr(entry.text), lampGroup_);
        radio->setObjectName(entry.name);
        // The button id is the enum value. This lets idClicked hand its id straight to
        // onLampClicked and lets OnSetActive find the button for lamp_.
        lampButtons_->addButton(radio, static_cast<int>(entry.lamp));
        lampRow->addWidget(radio);
    }
    layout->addWidget(lampGroup_);

    matrixGroup_ = new QGroupBox(tr("Flash White Balance"), this);
    matrixGroup_->setObjectName("flashWhiteBalance3280");
    auto* matrixGrid = new QGridLayout(matrixGroup_);
    for (int k = 0; k < 9; ++k) {
        auto* edit = new QLineEdit(matrixGroup_);
        edit->setObjectName(QString("matrix%1").arg(4200 + k));
        edit->setMaximumWidth(70);
        // Row by row: k = 5 lands in row 1, column 2 and is named matrix4205. The same k is the
        // offset from the lamp's first matrix parameter.
        matrixGrid->addWidget(edit, k / 3, k % 3);
        matrixEdits_[static_cast<size_t>(k)] = edit;
    }
    layout->addWidget(matrixGroup_);

    gainGroup_ = new QGroupBox(tr("Flash Analog Gain Adj."), this);
    gainGroup_->setObjectName("flashGain3285");
    auto* gainGrid = new QGridLayout(gainGroup_);
    redSlider_ = makeGainSlider(gainGroup_, "redGain3145");
    blueSlider_ = makeGainSlider(gainGroup_, "blueGain3146");
    redText_ = new QLabel(gainGroup_);
    redText_->setObjectName("redGainText3288");
    blueText_ = new QLabel(gainGroup_);
    blueText_->setObjectName("blueGainText3289");
    gainGrid->addWidget(new QLabel(tr("Red"), gainGroup_), 0, 0);
    gainGrid->addWidget(redSlider_, 0, 1);
    gainGrid->addWidget(redText_, 0, 2);
    gainGrid->addWidget(new QLabel(tr("Blue"), gainGroup_), 1, 0);
    gainGrid->addWidget(blueSlider_, 1, 1);
    gainGrid->addWidget(blueText_, 1, 2);
    layout->addWidget(gainGroup_);

    auto* hint = new QLabel(tr("Click Capture button on the application to take a picture."), this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    layout->addStretch(1);

    // User actions only: the page's own filling of its controls writes nothing.
    connect(lampButtons_, &QButtonGroup::idClicked, this, [this](int id) { onLampClicked(id); });
    connect(screenCapture_, &QCheckBox::clicked, this,
            [this](bool checked) { onScreenCaptureClicked(checked); });
    connect(frames_, &QLineEdit::editingFinished, this, [this] { onFramesEdited(); });
    for (QLineEdit* edit : matrixEdits_)
        connect(edit, &QLineEdit::editingFinished, this, [this] { onMatrixEdited(); });
    for (QSlider* slider : {redSlider_, blueSlider_})
        connect(slider, &QSlider::actionTriggered, this,
                [this, slider] { onGainSliderAction(slider); });
}

// Visibility depends on the sensor type alone and is decided once here; updateEnables handles what
// changes with the user's choices. Without a sensor the type passed is -1.
bool CSC_StillPhoto::OnInitDialog() {
    buildControls();
    const zi_sensor_t* sensor = Core().Sensor();
    const StillPhotoVisibility shown = StillPhotoVisibilityFor(sensor ? sensor->sensorType : -1);
    lampGroup_->setVisible(shown.flashLamp);
    matrixGroup_->setVisible(shown.flashMatrix);
    gainGroup_->setVisible(shown.flashGains);
    return true;
}

// Reloads everything from the pipe, so values changed while another page was active show up. The
// window must exist first, because the code below uses the controls without null checks.
bool CSC_StillPhoto::OnSetActive() {
    if (!HasWindow())
        return false;
    const bool result = CSC_SensorControl::OnSetActive();
    UpdatingGuard updating(Core());
    // The name before :: is looked up among namespaces and types only, so param::FlashLamp means
    // the parameter namespace although the member function param is called around it. lamp_ and
    // screenCaptureOnly_ come first, as the calls below depend on them.
    lamp_ = FlashLampFromParam(param(param::FlashLamp));
    screenCaptureOnly_ = param(param::StillScreenCapture) != 0;
    updateEnables();
    loadMatrix();
    loadGains(true);
    screenCapture_->setChecked(screenCaptureOnly_);
    if (QAbstractButton* radio = lampButtons_->button(static_cast<int>(lamp_)))
        radio->setChecked(true);
    // setText also clears the edit's modified flag, which onFramesEdited relies on to tell typing
    // from mere loss of focus.
    frames_->setText(QString::number(param(param::NumCaptureFrames)));
    return result;
}

// Uses only the two cached members, so they must be updated before the call. The lamp group has
// its own flag, while matrix and gains share one.
void CSC_StillPhoto::updateEnables() {
    const StillPhotoEnables enables = StillPhotoEnablesFor(screenCaptureOnly_, lamp_);
    framesLabel_->setEnabled(enables.frames);
    frames_->setEnabled(enables.frames);
    lampGroup_->setEnabled(enables.flashLamp);
    matrixGroup_->setEnabled(enables.flashSettings);
    gainGroup_->setEnabled(enables.flashSettings);
}

void CSC_StillPhoto::loadMatrix() {
    // A first id of 0 means the lamp has no matrix parameters. matrixParams_ then keeps the
    // previous lamp's numbers, but showMatrix blanks the edits for FlashLamp::None, so they are
    // not displayed.
    const int first = FlashLampParamsFor(lamp_).matrixFirst;
    if (first != 0) {
        for (int k = 0; k < 9; ++k)
            matrixParams_[static_cast<size_t>(k)] = param(first + k);
    }
    showMatrix();
}

void CSC_StillPhoto::showMatrix() {
    for (size_t k = 0; k < matrixEdits_.size(); ++k) {
        matrixEdits_[k]->setText(lamp_ == FlashLamp::None
                                     ? QString()
                                     : QString::fromStdString(MatrixElementText(matrixParams_[k])));
    }
}

// Reads the gains of both lamps whichever is chosen; showGains picks the pair to display.
// withSliders is passed on to it.
void CSC_StillPhoto::loadGains(bool withSliders) {
    xenonRed_ = GainFromParam(param(param::WbXenonRedGain));
    xenonBlue_ = GainFromParam(param(param::WbXenonBlueGain));
    ledRed_ = GainFromParam(param(param::WbLedRedGain));
    ledBlue_ = GainFromParam(param(param::WbLedBlueGain));
    showGains(withSliders);
}

void CSC_StillPhoto::showGains(bool withSliders) {
    // With no lamp chosen both gains show as 1.0, whatever is stored for the xenon and LED lamps.
    double red = 1.0, blue = 1.0;
    if (lamp_ == FlashLamp::Xenon) {
        red = xenonRed_;
        blue = xenonBlue_;
    } else if (lamp_ == FlashLamp::Led) {
        red = ledRed_;
        blue = ledBlue_;
    }
    redText_->setText(QString::fromStdString(GainText(red)));
    blueText_->setText(QString::fromStdString(GainText(blue)));
    if (withSliders) {
        redSlider_->setValue(SliderPositionFromGain(red));
        blueSlider_->setValue(SliderPositionFromGain(blue));
    }
}

void CSC_StillPhoto::onLampClicked(int lamp) {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    UpdatingGuard updating(core);
    // The new lamp must be in place before the reloads, since they choose their parameters by it.
    // Only the lamp choice is written; the matrix and gains stored for either lamp stay as they
    // are.
    lamp_ = FlashLampFromParam(lamp);
    setParam(param::FlashLamp, static_cast<int>(lamp_));
    updateEnables();
    loadMatrix();
    loadGains(true);
}

void CSC_StillPhoto::onScreenCaptureClicked(bool checked) {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    UpdatingGuard updating(core);
    screenCaptureOnly_ = checked;
    setParam(param::StillScreenCapture, checked ? 1 : 0);
    updateEnables();
}

void CSC_StillPhoto::onFramesEdited() {
    SensorControlCore& core = Core();
    // Leaving the edit without typing in it changes nothing.
    if (core.IsUpdating() || !frames_->isModified())
        return;
    UpdatingGuard updating(core);
    if (const std::optional<int> frames = CaptureFramesFromText(frames_->text().toStdString()))
        setParam(param::NumCaptureFrames, *frames);
    // What is stored, also after a limited count or text that was no number.
    frames_->setText(QString::number(param(param::NumCaptureFrames)));
}

// One handler serves all nine edits and is not told which one finished, so it looks for a modified
// flag on any of them and then writes the whole matrix.
void CSC_StillPhoto::onMatrixEdited() {
    SensorControlCore& core = Core();
    const int first = FlashLampParamsFor(lamp_).matrixFirst;
    const bool typed = std::any_of(matrixEdits_.begin(), matrixEdits_.end(),
                                   [](const QLineEdit* edit) { return edit->isModified(); });
    if (core.IsUpdating() || first == 0 || !typed)
        return;
    UpdatingGuard updating(core);
    for (size_t k = 0; k < matrixEdits_.size(); ++k) {
        // An element that is no number keeps its stored value.
        if (const std::optional<int> value =
                MatrixParamFromText(matrixEdits_[k]->text().toStdString()))
            matrixParams_[k] = *value;
    }
    for (int k = 0; k < 9; ++k)
        setParam(first + k, matrixParams_[static_cast<size_t>(k)]);
    // Reads the nine values back and rewrites every edit. That replaces text that was no number
    // with the stored value, and clears the modified flags so that the next focus change writes
    // nothing.
    loadMatrix();
}

void CSC_StillPhoto::onGainSliderAction(QSlider* slider) {
    SensorControlCore& core = Core();
    if (core.IsUpdating() || lamp_ == FlashLamp::None)
        return;
    UpdatingGuard updating(core);
    // actionTriggered comes before the slider takes the new value: its position already has it.
    const double gain = GainFromSliderPosition(slider->sliderPosition());
    // References into the chosen lamp's pair, so the assignment below updates the member itself.
    // With the LED lamp and the blue slider, ledBlue_ changes, and then ledRed_ as last loaded and
    // the new ledBlue_ are both written.
    double& red = lamp_ == FlashLamp::Xenon ? xenonRed_ : ledRed_;
    double& blue = lamp_ == FlashLamp::Xenon ? xenonBlue_ : ledBlue_;
    if (slider == redSlider_)
        red = gain;
    else
        blue = gain;
    const FlashLampParams ids = FlashLampParamsFor(lamp_);
    setParam(ids.redGain, GainParamFromGain(red));
    setParam(ids.blueGain, GainParamFromGain(blue));
    // Only the texts are refreshed. The slider is still in the middle of its action, and setting
    // its value here could replace the position it is about to take.
    showGains(false);
}

} // namespace zi::pages
