// The black level page: switches the sensor into its black window, shows the average black of
// each Bayer channel measured by the pipe, sets the sensor's per-channel calibration offsets by
// hand (alone or linked) and seeks the offset that brings the dark level to a target.
#pragma once

#include "sensor_control_page.h"

#include "pages/black_level_logic.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;

namespace zi::pages {

// Shows a message that needs only an OK; tests put a recorder in its place.
using MessageRunner = std::function<void(const QString& text)>;

class CSC_BlackLevel : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2137;

    explicit CSC_BlackLevel(QWidget* parent = nullptr);
    ~CSC_BlackLevel() override;

    // False for a family the page does not serve or a description without the calibration or
    // window registers.
    bool Init(const shell::SensorControlContext* context);
    void SetMessageRunner(MessageRunner runner) { showMessage_ = std::move(runner); }

    bool OnSetActive() override;
    void OnRefresh() override;
    // Leaves manual mode, giving back the window the user had (the dialog closes, the page goes).
    void LeaveManualMode();

    bool InManualMode() const;
    const BlackLevelSeek& Seek() const { return seek_; }

    QCheckBox* manualBox() const { return manual_; }
    QLineEdit* averageEdit(BlackChannel channel) const;
    QCheckBox* hexBox() const { return hex_; }
    QSlider* offsetSlider(BlackChannel channel) const;
    QLineEdit* offsetEdit(BlackChannel channel) const;
    QCheckBox* linkBox() const { return link_; }
    QPushButton* zeroButton() const { return zero_; }
    QLineEdit* framesEdit() const { return frames_; }
    QLineEdit* framesLeftEdit() const { return framesLeft_; }
    QProgressBar* progressBar() const { return progress_; }
    QPushButton* sampleButton() const { return sample_; }
    QCheckBox* seekBox() const { return seekBox_; }
    QLineEdit* targetEdit() const { return target_; }
    QLineEdit* statusEdit() const { return status_; }

protected:
    bool OnInitDialog() override;
    void OnRegisterChanged(uint32_t id, uint16_t value) override;

private:
    struct SavedWindow {
        std::array<uint16_t, 4> window{}; // kWindowRegisters order
        std::vector<std::pair<RegisterBitfield, uint16_t>> skips;
    };

    void buildControls();
    bool measuring() const;
    int param(int id) const;
    void setParam(int id, int value);
    int editNumber(QLineEdit* edit, int fallback) const;
    bool enterManual();
    void leaveManual();
    void setControlsEnabled(bool enabled);
    void startMeasurement();
    void setCalibrationControl(bool on);
    void writeOffsets(const std::vector<BlackChannel>& channels, int offset, bool setControl);
    void linkedWrite(int offset, std::optional<BlackChannel> leftOut);
    // Gives each channel the offset it held before an entry that ended refused.
    void putBackOffsets(const std::array<int, 4>& held, BlackChannel typedIn);
    void showOffset(BlackChannel channel, int offset);
    void showAverages();
    void loadValues();
    // Ends a measurement; `measuring`: the pipe still counts frames down.
    void finishSampling(bool measuring);
    void onManualClicked();
    void onOffsetEdited(BlackChannel channel, int offset);
    void onSliderAction(BlackChannel channel);
    void onZero();
    void onSample();
    void onSeekClicked();
    int targetMaximum() const;
    void onTargetEdited(int target);
    void onFramesEdited(int frames);

    int family_ = -1;
    BlackWindowPlan plan_;
    bool blackWindowSet_ = false;
    bool measuringOn_ = false; // this page switched the pipe's measuring on
    std::optional<SavedWindow> saved_;
    int frameCount_ = 5;
    int framesLeftCount_ = 5;
    std::array<int, 4> last_ = {129, 129, 129, 129};
    bool seekMode_ = false;
    int darkTarget_ = 40;
    bool sampling_ = false;
    BlackLevelSeek seek_;
    BlackAverages averages_;
    MessageRunner showMessage_;

    QCheckBox* manual_ = nullptr;
    std::array<QLineEdit*, 4> averageEdits_{};
    QCheckBox* hex_ = nullptr;
    std::array<QSlider*, 4> sliders_{};
    std::array<QLineEdit*, 4> offsetEdits_{};
    QCheckBox* link_ = nullptr;
    QPushButton* zero_ = nullptr;
    QLineEdit* frames_ = nullptr;
    QLineEdit* framesLeft_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* sample_ = nullptr;
    QGroupBox* seekGroup_ = nullptr;
    QCheckBox* seekBox_ = nullptr;
    QLineEdit* target_ = nullptr;
    QLineEdit* status_ = nullptr;
};

} // namespace zi::pages
