// The register dialog's editor panel: the selected register or bitfield written by number, by
// slider, by single bits or back to its default. Every action ends by writing through "Set",
// which reads what the user typed strictly: garbage is refused and nothing reaches the sensor.
#pragma once

#include "shell/register_table.h"

#include <QWidget>

#include <array>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace zi::shell {

class CRegisterDlg;

class CRegisterEditDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 215;

    explicit CRegisterEditDlg(CRegisterDlg& parent);

    // Shows the row (a bitfield row with its register) after reading the register again, the
    // cache answering when readMode is 1; the register's rows in the list follow.
    void ShowRow(int row, int readMode);
    // Nothing selected: every control disabled.
    void ShowNothing();

    void OnSet();
    void OnRegisterDefault();
    void OnBitfieldDefault();
    void OnBitBoxClicked();
    void OnSliderAction(int action);
    void OnRefresh();
    void OnRefreshAll();
    void FocusSlider();

    CRegisterDlg* GetParentWnd() const { return &parent_; }
    const std::optional<EditorRowView>& Shown() const { return shown_; }
    QLineEdit* ValueEdit() const { return value_; }
    QSlider* Slider() const { return slider_; }
    QCheckBox* BitBox(int bit) const { return bits_[static_cast<size_t>(bit)]; }
    QPushButton* SetButton() const { return set_; }
    QPushButton* RegisterDefaultButton() const { return registerDefault_; }
    QPushButton* BitfieldDefaultButton() const { return bitfieldDefault_; }
    QPushButton* RefreshButton() const { return refresh_; }
    QPushButton* RefreshAllButton() const { return refreshAll_; }
    QLabel* DetailLabel() const { return detail_; }

private:
    // The register and bitfield of the selected row; false without one.
    bool selected(const zi_reg_t*& reg, int& bitfield, int& row) const;
    void putValue(uint16_t value);

    CRegisterDlg& parent_;
    std::array<QCheckBox*, 16> bits_{};
    QSlider* slider_ = nullptr;
    QLineEdit* value_ = nullptr;
    QPushButton* set_ = nullptr;
    QPushButton* registerDefault_ = nullptr;
    QPushButton* bitfieldDefault_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* refreshAll_ = nullptr;
    QLabel* registerMask_ = nullptr;
    QLabel* registerDefaultValue_ = nullptr;
    QLabel* fieldMask_ = nullptr;
    QLabel* fieldMaximum_ = nullptr;
    QLabel* fieldDefault_ = nullptr;
    QWidget* fieldBox_ = nullptr;
    QLabel* detail_ = nullptr;
    std::optional<EditorRowView> shown_;
    // Set while a slider move writes: a move arriving during the write (a question asked by the
    // write runs the event loop) does not start a second one.
    bool sliderWriting_ = false;
};

} // namespace zi::shell
