// "Gamma and Saturation": the on-chip gamma curve set from one gamma value (knee points, or the
// full table of the CIF SOC), the luminance output range, the colour saturation and monochrome
// output. Reading back, the page recognises the gamma that produced the knees in the sensor.
#pragma once

#include "sensor_control_page.h"

#include "pages/soc_colour_math.h"

#include <cstdint>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;

namespace zi::pages {

class CSC_GammaPage : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2102;

    explicit CSC_GammaPage(QWidget* parent = nullptr);

    bool Init(const shell::SensorControlContext* context);
    bool OnSetActive() override;

    QCheckBox* customGammaBox() const { return customGamma_; }
    QSlider* gammaSlider() const { return gammaSlider_; }
    QLineEdit* gammaText() const { return gammaText_; }
    QLabel* contextLabel() const { return contextLabel_; }
    QRadioButton* limitedRangeButton() const { return limitedRange_; }
    QRadioButton* fullRangeButton() const { return fullRange_; }
    QSlider* saturationSlider() const { return saturation_; }
    QLineEdit* saturationText() const { return saturationText_; }
    QCheckBox* monochromeBox() const { return monochrome_; }

protected:
    bool OnInitDialog() override;
    void OnRegisterChanged(uint32_t id, uint16_t value) override;

private:
    void buildControls();
    void showAll();
    void showGamma();
    void showRange();
    void showSaturation();
    void showContext();
    int selectedTable(); // 0 for A, 1 for B
    std::string kneeRegister(int table, int pair) const;
    std::optional<GammaKnees> readKnees(int table);
    void writeRange(bool full);
    void writeKnees(int table, int g20, bool full);
    void writeFullTable(int g20);
    void restoreDefaults(int table);
    void applyCustomGamma();
    void onCustomGamma();
    void onRangeClicked(bool toFull);
    void onSaturationAction();
    void onMonochromeClicked();

    bool limited_ = true;
    bool full_ = false;
    // The CIF SOC's table cannot be read back: the gamma this page last wrote into it.
    std::optional<int> writtenFullTable_;

    QCheckBox* customGamma_ = nullptr;
    QSlider* gammaSlider_ = nullptr;
    QLineEdit* gammaText_ = nullptr;
    QLabel* contextLabel_ = nullptr;
    QRadioButton* limitedRange_ = nullptr;
    QRadioButton* fullRange_ = nullptr;
    QSlider* saturation_ = nullptr;
    QLineEdit* saturationText_ = nullptr;
    QCheckBox* monochrome_ = nullptr;
};

} // namespace zi::pages
