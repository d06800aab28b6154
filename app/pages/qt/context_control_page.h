// The "Context Control" page of the two-context system-on-chip sensors: per feature of a
// configuration register the context (A or B) in force, the blanking, skip, low-power and
// output format of each context, and the "A" and "B" buttons that switch every feature at once.
#pragma once

#include "sensor_control_page.h"
#include "value_entry_dlg.h"

#include "pages/context_control.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zi::pages {

class CSC_S108SOC_ContextControl : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2130;

    explicit CSC_S108SOC_ContextControl(QWidget* parent = nullptr);

    bool Init(const shell::SensorControlContext* context);
    void SetValueEntryRunner(ValueEntryRunner runner) { runEntry_ = std::move(runner); }
    bool OnSetActive() override;

    const ContextState& State() const { return state_; }
    // Row r of ContextSelection, context 0 (A) or 1 (B).
    QRadioButton* radio(int row, int context) const { return radios_[row][context]; }
    QLineEdit* horzBlankEdit(int context) const { return horzBlank_[context]; }
    QLineEdit* vertBlankEdit(int context) const { return vertBlank_[context]; }
    QCheckBox* skipBox(int context) const { return skip_[context]; }
    QCheckBox* lowPowerBox(int context) const { return lowPower_[context]; }
    QComboBox* formatCombo(int context) const { return format_[context]; }
    QComboBox* configCombo() const { return config_; }
    QPushButton* allAButton() const { return allA_; }
    QPushButton* allBButton() const { return allB_; }
    QLabel* blankNote() const { return blankNote_; }

protected:
    bool OnInitDialog() override;

private:
    void buildControls();
    void readAndShow();
    void show();
    void onRadio(int row);
    void onAll(uint16_t context);
    void onBlankEdited(QLineEdit* edit, const char* reg, uint16_t& stored);
    void onFormat(int context, int index);
    void onConfig(int index);

    ContextState state_;
    ContextControl control_;
    ValueEntryRunner runEntry_;

    QRadioButton* radios_[kContextSelectionCount][2] = {};
    QLineEdit* horzBlank_[2] = {};
    QLineEdit* vertBlank_[2] = {};
    QCheckBox* skip_[2] = {};
    QCheckBox* lowPower_[2] = {};
    QComboBox* format_[2] = {};
    QComboBox* config_ = nullptr;
    QComboBox* program_ = nullptr;
    QPushButton* advance_ = nullptr;
    QPushButton* allA_ = nullptr;
    QPushButton* allB_ = nullptr;
    QLabel* blankNote_ = nullptr;
};

} // namespace zi::pages
