// "Color Correction": the on-chip colour correction, auto white balance, auto exposure with its
// target, stability, brightness and frame-rate limits, defect correction, sharpening and
// flicker detection of an SOC sensor, each a sensor register or bitfield.
#pragma once

#include "sensor_control_page.h"

#include <cstdint>

class QCheckBox;
class QComboBox;
class QSlider;

namespace zi::pages {

// The controls are null until OnInitDialog, and the accessors return null until then. Apart from
// the flicker register and two flags the page stores nothing about the sensor; the controls are
// filled from reads.
class CSC_ColorProcessing : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2113;

    explicit CSC_ColorProcessing(QWidget* parent = nullptr);

    // Returns false for a sensor that SocColourPageAccepts turns down. Must run before the dialog
    // is built, because it settles flickerReg_.
    bool Init(const shell::SensorControlContext* context);
    bool OnSetActive() override;

    // The register that holds FLICKER_DETECT for this sensor, valid once Init has succeeded.
    const char* FlickerRegister() const { return flickerReg_; }

    QCheckBox* colorCorrectionBox() const { return colorCorrection_; }
    QCheckBox* autoWhiteBalanceBox() const { return autoWhiteBalance_; }
    QCheckBox* autoExposureBox() const { return autoExposure_; }
    QCheckBox* defectCorrectionBox() const { return defectCorrection_; }
    QCheckBox* autoSharpeningBox() const { return autoSharpening_; }
    QCheckBox* flickerBox() const { return flicker_; }
    QSlider* targetSlider() const { return target_; }
    QSlider* stabilitySlider() const { return stability_; }
    QSlider* brightnessSlider() const { return brightness_; }
    QSlider* sharpnessSlider() const { return sharpness_; }
    QComboBox* minimumFpsCombo() const { return minimumFps_; }
    QComboBox* maximumFpsCombo() const { return maximumFps_; }

protected:
    bool OnInitDialog() override;
    // The id is one of the page's own watch numbers; unknown ones are ignored.
    void OnRegisterChanged(uint32_t id, uint16_t value) override;

private:
    void buildControls();
    void showModeBoxes();
    void showSharpening();
    void showTarget();
    void showBrightness();
    void showFlicker();
    void showFrameRates();
    void onModeClicked();
    void onSharpeningChanged();
    // Reads slider positions, not values, as the signal arrives before the value changes.
    void onSliderAction(QSlider* slider);
    void onFrameRateChosen();
    void onFlickerClicked();

    // Points to a string literal, so it needs no freeing and stays valid.
    const char* flickerReg_ = "FORMAT_CONTROL";
    // Set once in OnInitDialog from the sensor's fields. While false, the frame-rate combos are
    // neither shown nor written.
    bool hasFrameRates_ = false;
    // The same for the flicker box.
    bool hasFlicker_ = false;

    QCheckBox* colorCorrection_ = nullptr;
    QCheckBox* autoWhiteBalance_ = nullptr;
    QCheckBox* autoExposure_ = nullptr;
    QCheckBox* defectCorrection_ = nullptr;
    QCheckBox* autoSharpening_ = nullptr;
    QCheckBox* flicker_ = nullptr;
    QSlider* target_ = nullptr;
    QSlider* stability_ = nullptr;
    QSlider* brightness_ = nullptr;
    QSlider* sharpness_ = nullptr;
    QComboBox* minimumFps_ = nullptr;
    QComboBox* maximumFps_ = nullptr;
};

} // namespace zi::pages
