// The "Capture::Still Image" page: the settings with which the Capture command takes a still:
// a plain screen capture or the sensor's own still, how many frames, which flash lamp fires, and
// that lamp's colour matrix and red and blue gain adjustments. All of them are colour-pipe
// parameters; the page touches no register.
#pragma once

#include "sensor_control_page.h"

#include "pages/still_photo_values.h"

#include <array>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;

namespace zi::pages {

class CSC_StillPhoto : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2129;

    explicit CSC_StillPhoto(QWidget* parent = nullptr);

    // Shown for every sensor.
    bool Init(const shell::SensorControlContext* context);
    bool OnSetActive() override;

    FlashLamp Lamp() const { return lamp_; }

    // The controls, for tests.
    QCheckBox* screenCaptureBox() const { return screenCapture_; }
    QLineEdit* framesEdit() const { return frames_; }
    QGroupBox* flashLampGroup() const { return lampGroup_; }
    QRadioButton* lampRadio(FlashLamp lamp) const;
    QGroupBox* matrixGroup() const { return matrixGroup_; }
    QLineEdit* matrixEdit(int index) const { return matrixEdits_[static_cast<size_t>(index)]; }
    QGroupBox* gainGroup() const { return gainGroup_; }
    QSlider* redGainSlider() const { return redSlider_; }
    QSlider* blueGainSlider() const { return blueSlider_; }
    QLabel* redGainText() const { return redText_; }
    QLabel* blueGainText() const { return blueText_; }

protected:
    bool OnInitDialog() override;

private:
    void buildControls();
    int param(int id);
    void setParam(int id, int value);
    void updateEnables();
    void loadMatrix();
    void showMatrix();
    void loadGains(bool withSliders);
    void showGains(bool withSliders);
    void onLampClicked(int lamp);
    void onScreenCaptureClicked(bool checked);
    void onFramesEdited();
    void onMatrixEdited();
    void onGainSliderAction(QSlider* slider);

    FlashLamp lamp_ = FlashLamp::None;
    bool screenCaptureOnly_ = false;
    std::array<int, 9> matrixParams_{}; // the chosen lamp's elements as stored (x 1000)
    // Gains as the pipe holds them: xenon red, xenon blue, LED red, LED blue.
    double xenonRed_ = 1.0, xenonBlue_ = 1.0, ledRed_ = 1.0, ledBlue_ = 1.0;

    QCheckBox* screenCapture_ = nullptr;
    QLabel* framesLabel_ = nullptr;
    QLineEdit* frames_ = nullptr;
    QGroupBox* lampGroup_ = nullptr;
    QButtonGroup* lampButtons_ = nullptr;
    QGroupBox* matrixGroup_ = nullptr;
    std::array<QLineEdit*, 9> matrixEdits_{};
    QGroupBox* gainGroup_ = nullptr;
    QSlider* redSlider_ = nullptr;
    QSlider* blueSlider_ = nullptr;
    QLabel* redText_ = nullptr;
    QLabel* blueText_ = nullptr;
};

} // namespace zi::pages
