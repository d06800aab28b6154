// The exposure page: exposure time on a logarithmic slider and as typed milliseconds, the
// analog red, green and blue gains with an optional lock on their ratios, the software gain,
// the true-black level, and the auto-exposure switch.
#pragma once

#include "sensor_control_page.h"
#include "value_entry_dlg.h"

#include "pages/exposure_math.h"

#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
struct _zi_sensorControl_t;
struct zi_regList_t;

namespace zi::pages {

// Queues the register writes for an exposure time in seconds; false when it queued nothing.
// Until the program has one, the page shows and keeps the time it was given.
using ExposureSetter = std::function<bool(double seconds, zi_regList_t* list)>;

class CSC_Exposure : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2114;

    explicit CSC_Exposure(QWidget* parent = nullptr);

    bool Init(const shell::SensorControlContext* context);
    void SetExposureSetter(ExposureSetter setter) { setExposure_ = std::move(setter); }
    void SetValueEntryRunner(ValueEntryRunner runner) { runEntry_ = std::move(runner); }

    bool OnSetActive() override;
    void OnRefresh() override;

    const ExposureRange& Range() const { return range_; }
    // The time the page shows, in seconds; nullopt when it cannot be computed.
    std::optional<double> ShownTime() const { return shownTime_; }

    // The controls, for the dialog's keyboard handling and for tests.
    QCheckBox* autoExposureBox() const { return autoExposure_; }
    QLineEdit* timeEdit() const { return timeEdit_; }
    QLabel* timeUnit() const { return timeUnit_; }
    QSlider* exposureSlider() const { return exposureSlider_; }
    QSlider* gainSlider(GainColor color) const;
    QLineEdit* gainEdit(GainColor color) const;
    QCheckBox* lockRelativeGainBox() const { return lockRelative_; }
    QPushButton* defaultRelativeGainButton() const { return defaultRelative_; }
    QCheckBox* freezeGainsBox() const { return freezeGains_; }
    QSlider* softwareGainSlider() const { return softwareSlider_; }
    QLabel* softwareGainLabel() const { return softwareText_; }
    QCheckBox* trueBlackBox() const { return trueBlack_; }
    QLineEdit* trueBlackEdit() const { return trueBlackEdit_; }

protected:
    bool OnInitDialog() override;
    void OnRegisterChanged(uint32_t id, uint16_t value) override;

private:
    void buildControls();
    _zi_sensorControl_t* record() const;
    int param(int id) const;
    void setParam(int id, int value);
    bool isManual();
    void updateSliderRange();
    std::optional<double> sensorTiming(uint32_t shutter, uint32_t delay) const;
    void showExposure();
    void showExposureTime(std::optional<double> seconds);
    void setExposureTime(double seconds);
    void changeGain(GainColor color, double gain);
    void showGain(GainColor color, uint16_t code);
    void showGainFromRegister(GainColor color);
    void showSoftwareGain();
    void onSliderAction(QSlider* slider);
    void onGainEdited(GainColor color);
    void onTimeEdited();
    void onDefaultRelativeGain();
    void onAutoExposureClicked();

    uint8_t bypassCopy_ = 0;
    const char* shutterRegName_ = "INTEG_TIME_REG";
    ExposureRange range_;
    int masterClock_ = 0;
    uint32_t shutter_ = 1;
    uint32_t delay_ = 0;
    std::optional<double> shownTime_;
    std::optional<double> keptTime_; // a time set while no exposure setter exists
    QString shownTimeText_;
    QString shownGainText_[3];
    ExposureSetter setExposure_;
    ValueEntryRunner runEntry_;

    QCheckBox* autoExposure_ = nullptr;
    QLabel* timeLabel_ = nullptr;
    QLineEdit* timeEdit_ = nullptr;
    QLabel* timeUnit_ = nullptr;
    QLabel* enterHint_ = nullptr;
    QSlider* exposureSlider_ = nullptr;
    QSlider* gainSliders_[3] = {};
    QLineEdit* gainEdits_[3] = {};
    QLabel* gainLabels_[3] = {};
    QCheckBox* lockRelative_ = nullptr;
    QPushButton* defaultRelative_ = nullptr;
    QCheckBox* freezeGains_ = nullptr;
    QGroupBox* softwareGroup_ = nullptr;
    QSlider* softwareSlider_ = nullptr;
    QLabel* softwareText_ = nullptr;
    QCheckBox* trueBlack_ = nullptr;
    QLabel* trueBlackLabel_ = nullptr;
    QLineEdit* trueBlackEdit_ = nullptr;
};

} // namespace zi::pages
