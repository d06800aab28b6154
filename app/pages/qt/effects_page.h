// "Effects" of the family-8 system-on-chip sensor (mono, sepia with its tint, negative, two
// solarize modes with their threshold) and its "Debug::Flicker" page, which reads the 30-entry
// flicker-detection table (pages/soc_effects.h). Typed values are written when the user commits
// them (Enter, or leaving the edit after typing), never on each keystroke.
#pragma once

#include "sensor_control_page.h"

#include "pages/soc_effects.h"

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

namespace zi::pages {

class CSC_S108SOC_Effects : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2144;

    explicit CSC_S108SOC_Effects(QWidget* parent = nullptr);

    bool Init(const shell::SensorControlContext* context);
    bool OnSetActive() override;

    QRadioButton* modeRadio(size_t index) const { return radios_[index]; }
    QLineEdit* crMagnitudeEdit() const { return crMagnitude_; }
    QLineEdit* cbMagnitudeEdit() const { return cbMagnitude_; }
    QCheckBox* crSignBox() const { return crSign_; }
    QCheckBox* cbSignBox() const { return cbSign_; }
    QCheckBox* hexBox() const { return hex_; }
    QSlider* thresholdSlider() const { return threshold_; }
    QLineEdit* thresholdEdit() const { return thresholdEdit_; }
    QLabel* note() const { return note_; }

protected:
    bool OnInitDialog() override;

private:
    void enableGroups(uint16_t mode);
    void showMagnitudes();
    void onMagnitudeCommitted(QLineEdit* edit, const char* field);
    void onThresholdCommitted();
    void writeThreshold(int value);

    std::array<QRadioButton*, kEffectsModes.size()> radios_{};
    QLineEdit* crMagnitude_ = nullptr;
    QLineEdit* cbMagnitude_ = nullptr;
    QCheckBox* crSign_ = nullptr;
    QCheckBox* cbSign_ = nullptr;
    QCheckBox* hex_ = nullptr;
    QSlider* threshold_ = nullptr;
    QLineEdit* thresholdEdit_ = nullptr;
    QLabel* note_ = nullptr;
    std::vector<QWidget*> sepiaGroup_;
    std::vector<QWidget*> solarizeGroup_;
};

class CSC_S108SOC_FlickerDebug : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2134;

    explicit CSC_S108SOC_FlickerDebug(QWidget* parent = nullptr);

    bool Init(const shell::SensorControlContext* context);
    bool OnSetActive() override;

    QPushButton* readButton() const { return read_; }
    QLineEdit* valueEdit(size_t index) const { return edits_[index]; }

protected:
    bool OnInitDialog() override;

private:
    void onRead();
    void show();

    FlickerTable values_{};
    std::array<QLineEdit*, 2 * kFlickerEntries> edits_{};
    QPushButton* read_ = nullptr;
};

} // namespace zi::pages
