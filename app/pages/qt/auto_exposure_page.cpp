#include "auto_exposure_page.h"

#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"
#include "pages/auto_exposure_values.h"
#include "pages/page_table.h"
#include "shell/text_helpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

namespace zi::pages {

namespace {

namespace param = imaging::param;

QSlider* makeSlider(int minimum, int maximum, int tick, const char* name, QWidget* parent) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setRange(minimum, maximum);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(tick);
    return slider;
}

QLabel* makeValueText(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setMinimumWidth(56);
    return label;
}

QString number(int value) {
    return QString::fromStdString(shell::FormatString("%d", value));
}

} // namespace

CSC_AutoExposure::CSC_AutoExposure(QWidget* parent) : CSC_SensorControl(kTemplateId, parent) {}

bool CSC_AutoExposure::Init(const shell::SensorControlContext* context) {
    if (!CSC_SensorControl::Init(context))
        return false;
    SensorControlCore& core = Core();
    const CColorPipe* pipe = core.ColorPipe();
    if (core.Camera() == nullptr || pipe == nullptr)
        return false;
    return AutoExposurePageFits(core.SensorFamily(), zi_IsSOC(core.Camera()) != 0,
                                pipe->socBypassActive.load());
}

void CSC_AutoExposure::buildControls() {
    auto* layout = new QVBoxLayout(this);
    autoExposure_ = new QCheckBox(tr("Auto Exposure"), this);
    autoExposure_->setObjectName("autoExposure1074");
    layout->addWidget(autoExposure_);

    auto* grid = new QGridLayout;
    const auto addRow = [&](int row, const QString& caption, QLabel*& label, QSlider* slider,
                            QLabel* text) {
        label = new QLabel(caption, this);
        grid->addWidget(label, row, 0);
        grid->addWidget(slider, row, 1);
        grid->addWidget(text, row, 2);
    };
    target_ = makeSlider(0, kAeTargetMax, kAeTargetTick, "target1043", this);
    targetText_ = makeValueText("targetText1071", this);
    addRow(0, tr("Target:"), targetLabel_, target_, targetText_);
    stability_ = makeSlider(0, kAeStabilityMax, kAeStabilityTick, "stability1044", this);
    stabilityText_ = makeValueText("stabilityText1075", this);
    addRow(1, tr("Stability:"), stabilityLabel_, stability_, stabilityText_);
    exposureLimit_ = makeSlider(0, kAeExposureLimitMax, 1, "exposureLimit3146", this);
    exposureLimitText_ = makeValueText("exposureLimitText3328", this);
    addRow(2, tr("Exposure Limit:"), exposureLimitLabel_, exposureLimit_, exposureLimitText_);
    softGainLimit_ =
        makeSlider(kAeSoftGainMinPosition, kAeSoftGainMaxPosition, 1, "softGainLimit3145", this);
    softGainLimitText_ = makeValueText("softGainLimitText3327", this);
    addRow(3, tr("Soft Gain Limit:"), softGainLimitLabel_, softGainLimit_, softGainLimitText_);
    flickerLabel_ = new QLabel(tr("Flicker Filter:"), this);
    flicker_ = new QComboBox(this);
    flicker_->setObjectName("flickerFilter3109");
    for (const FlickerFilterItem& item : kFlickerFilterItems)
        flicker_->addItem(tr(item.text), item.value);
    flicker_->setCurrentIndex(0);
    grid->addWidget(flickerLabel_, 4, 0);
    grid->addWidget(flicker_, 4, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    noiseGroup_ = new QGroupBox(tr("Noise control"), this);
    noiseGroup_->setObjectName("noiseControl3330");
    auto* noiseLayout = new QVBoxLayout(noiseGroup_);
    noiseText_ = new QLabel(tr("At high exposure, Auto Exposure limits (fades) certain color "
                               "correction settings to limit noise."),
                            noiseGroup_);
    noiseText_->setWordWrap(true);
    fadeSaturation_ = new QCheckBox(tr("Fade Saturation"), noiseGroup_);
    fadeSaturation_->setObjectName("fadeSaturation3129");
    fadeAperture_ = new QCheckBox(tr("Fade Aperture Correction"), noiseGroup_);
    fadeAperture_->setObjectName("fadeAperture3198");
    fadeTarget_ = new QCheckBox(tr("Fade Exposure Target"), noiseGroup_);
    fadeTarget_->setObjectName("fadeTarget3284");
    noiseLayout->addWidget(noiseText_);
    noiseLayout->addWidget(fadeSaturation_);
    noiseLayout->addWidget(fadeAperture_);
    noiseLayout->addWidget(fadeTarget_);
    layout->addWidget(noiseGroup_);
    layout->addStretch(1);

    // User actions only: the page setting its own controls writes nothing.
    connect(autoExposure_, &QCheckBox::clicked, this, [this] { onAutoExposureClicked(); });
    for (QSlider* slider : {target_, stability_, exposureLimit_, softGainLimit_})
        connect(slider, &QSlider::actionTriggered, this,
                [this, slider] { onSliderAction(slider); });
    connect(flicker_, &QComboBox::activated, this,
            [this](int index) { onFlickerActivated(index); });
    connect(fadeSaturation_, &QCheckBox::clicked, this,
            [this] { onFadeClicked(fadeSaturation_, param::AutoExposureFadeSaturation); });
    connect(fadeAperture_, &QCheckBox::clicked, this,
            [this] { onFadeClicked(fadeAperture_, param::AutoExposureFadeAperture); });
    connect(fadeTarget_, &QCheckBox::clicked, this,
            [this] { onFadeClicked(fadeTarget_, param::AutoExposureFadeTarget); });
}

bool CSC_AutoExposure::OnInitDialog() {
    UpdatingGuard updating(Core());
    buildControls();
    return true;
}

QList<QWidget*> CSC_AutoExposure::switchedControls() const {
    return {target_,        targetLabel_,        targetText_,
            stability_,     stabilityLabel_,     stabilityText_,
            softGainLimit_, softGainLimitLabel_, softGainLimitText_,
            exposureLimit_, exposureLimitLabel_, exposureLimitText_,
            flicker_,       flickerLabel_,       noiseGroup_,
            noiseText_,     fadeSaturation_,     fadeAperture_,
            fadeTarget_};
}

bool CSC_AutoExposure::OnSetActive() {
    if (!HasWindow())
        return false;
    if (Core().IsUpdating())
        return CSC_SensorControl::OnSetActive();
    {
        UpdatingGuard updating(Core());
        target_->setValue(PipeParam(param::AutoExposureTarget));
        stability_->setValue(PipeParam(param::AutoExposureStability));
        softGainLimit_->setValue(
            SoftGainLimitPosition(PipeParam(param::AutoExposureSoftGainLimit)));
        exposureLimit_->setValue(PipeParam(param::AutoExposureMinimumFps));

        targetText_->setText(number(PipeParam(param::AutoExposureTarget)));
        stabilityText_->setText(number(PipeParam(param::AutoExposureStability)));
        softGainLimitText_->setText(
            QString::fromStdString(SoftGainLimitText(PipeParam(param::AutoExposureSoftGainLimit))));
        exposureLimitText_->setText(
            QString::fromStdString(ExposureLimitText(PipeParam(param::AutoExposureMinimumFps))));

        const bool on = PipeParam(param::AutoExposure) != 0;
        autoExposure_->setChecked(on);
        fadeSaturation_->setChecked(PipeParam(param::AutoExposureFadeSaturation) != 0);
        fadeAperture_->setChecked(PipeParam(param::AutoExposureFadeAperture) != 0);
        fadeTarget_->setChecked(PipeParam(param::AutoExposureFadeTarget) != 0);
        for (QWidget* control : switchedControls())
            control->setEnabled(on);

        const std::optional<int> item =
            FlickerFilterItemOf(PipeParam(param::AutoExposureFlickerFilter));
        flicker_->setCurrentIndex(item.value_or(-1));
    }
    return CSC_SensorControl::OnSetActive();
}

void CSC_AutoExposure::onAutoExposureClicked() {
    if (Core().IsUpdating())
        return;
    SetPipeParam(param::AutoExposure, autoExposure_->isChecked() ? 1 : 0);
    SetPipeParam(param::AutoExposureTarget, target_->sliderPosition());
    SetPipeParam(param::AutoExposureStability, stability_->sliderPosition());
    OnSetActive();
}

void CSC_AutoExposure::onSliderAction(QSlider* slider) {
    if (Core().IsUpdating())
        return;
    // actionTriggered comes before the slider takes the new value: its position already has it.
    const int position = slider->sliderPosition();
    UpdatingGuard updating(Core());
    if (slider == target_) {
        SetPipeParam(param::AutoExposureTarget, position);
        targetText_->setText(number(PipeParam(param::AutoExposureTarget)));
    } else if (slider == stability_) {
        SetPipeParam(param::AutoExposureStability, position);
        stabilityText_->setText(number(PipeParam(param::AutoExposureStability)));
    } else if (slider == softGainLimit_) {
        SetPipeParam(param::AutoExposureSoftGainLimit, SoftGainLimitFromPosition(position));
        softGainLimitText_->setText(
            QString::fromStdString(SoftGainLimitText(PipeParam(param::AutoExposureSoftGainLimit))));
    } else if (slider == exposureLimit_) {
        SetPipeParam(param::AutoExposureMinimumFps, position);
        exposureLimitText_->setText(
            QString::fromStdString(ExposureLimitText(PipeParam(param::AutoExposureMinimumFps))));
    }
}

void CSC_AutoExposure::onFlickerActivated(int index) {
    if (Core().IsUpdating() || index < 0)
        return;
    SetPipeParam(param::AutoExposureFlickerFilter, flicker_->itemData(index).toInt());
}

void CSC_AutoExposure::onFadeClicked(QCheckBox* box, int id) {
    if (Core().IsUpdating())
        return;
    SetPipeParam(id, box->isChecked() ? 1 : 0);
}

} // namespace zi::pages
