// "Auto Exposure": the software auto exposure's switch, target, stability, exposure limit, soft
// gain limit, flicker filter and the three fades that hold colour settings back at high
// exposure. Every control is one colour-pipe parameter; the page touches no register.
#pragma once

#include "sensor_control_page.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSlider;

namespace zi::pages {

class CSC_AutoExposure : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2133;

    explicit CSC_AutoExposure(QWidget* parent = nullptr);

    bool Init(const shell::SensorControlContext* context);
    bool OnSetActive() override;

    // The controls, for tests.
    QCheckBox* autoExposureBox() const { return autoExposure_; }
    QSlider* targetSlider() const { return target_; }
    QSlider* stabilitySlider() const { return stability_; }
    QSlider* exposureLimitSlider() const { return exposureLimit_; }
    QSlider* softGainLimitSlider() const { return softGainLimit_; }
    QLabel* targetText() const { return targetText_; }
    QLabel* stabilityText() const { return stabilityText_; }
    QLabel* exposureLimitText() const { return exposureLimitText_; }
    QLabel* softGainLimitText() const { return softGainLimitText_; }
    QComboBox* flickerCombo() const { return flicker_; }
    QCheckBox* fadeSaturationBox() const { return fadeSaturation_; }
    QCheckBox* fadeApertureBox() const { return fadeAperture_; }
    QCheckBox* fadeTargetBox() const { return fadeTarget_; }
    // Every control the switch enables (all but the switch).
    QList<QWidget*> switchedControls() const;

protected:
    bool OnInitDialog() override;

private:
    void buildControls();
    void onAutoExposureClicked();
    void onSliderAction(QSlider* slider);
    void onFlickerActivated(int index);
    void onFadeClicked(QCheckBox* box, int id);

    QCheckBox* autoExposure_ = nullptr;
    QLabel* targetLabel_ = nullptr;
    QSlider* target_ = nullptr;
    QLabel* targetText_ = nullptr;
    QLabel* stabilityLabel_ = nullptr;
    QSlider* stability_ = nullptr;
    QLabel* stabilityText_ = nullptr;
    QLabel* exposureLimitLabel_ = nullptr;
    QSlider* exposureLimit_ = nullptr;
    QLabel* exposureLimitText_ = nullptr;
    QLabel* softGainLimitLabel_ = nullptr;
    QSlider* softGainLimit_ = nullptr;
    QLabel* softGainLimitText_ = nullptr;
    QLabel* flickerLabel_ = nullptr;
    QComboBox* flicker_ = nullptr;
    QGroupBox* noiseGroup_ = nullptr;
    QLabel* noiseText_ = nullptr;
    QCheckBox* fadeSaturation_ = nullptr;
    QCheckBox* fadeAperture_ = nullptr;
    QCheckBox* fadeTarget_ = nullptr;
};

} // namespace zi::pages
