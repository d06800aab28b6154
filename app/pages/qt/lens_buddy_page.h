// The "Lens Correction::Lens Buddy" page of the SOC families 8, 10 and 14: the on-chip lens
// registers knee by knee, five knees at a time, each with a slider, up and down buttons and its
// value, and the correction's scale and corner factors.
#pragma once

#include "sensor_control_page.h"

#include "pages/lens_buddy.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QScrollBar;
class QSlider;
class QToolButton;

namespace zi::pages {

// The page keeps no knee values in fields of its own: they belong to buddy_ and layout_, while the
// widgets sit in arrays indexed by slot. A slot is a place on the screen, so the same slot shows
// another knee once the page has scrolled. Keep slot numbers and knee numbers apart when changing
// the handlers.
class CSC_LensBuddy : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2151;

    explicit CSC_LensBuddy(QWidget* parent = nullptr);

    bool Init(const shell::SensorControlContext* context);
    bool OnSetActive() override;
    void OnRefresh() override;

    // Gives -1 until a first knee has been set, so a caller must not use it as an index unchecked.
    int FirstKnee() const { return firstKnee_; }
    int KneeCount() const;
    QCheckBox* enableBox() const { return enable_; }
    QComboBox* scaleCombo() const { return scale_; }
    QComboBox* cornerCombo() const { return corner_; }
    QRadioButton* horizontalRadio() const { return horizontal_; }
    QRadioButton* verticalRadio() const { return vertical_; }
    // channel must be 0 to 2; the array is read without a bounds check.
    QCheckBox* colourBox(int channel) const { return colours_[channel]; }
    QScrollBar* scrollBar() const { return scroll_; }
    // This and the other slot accessors take 0 to kLensBuddySlots - 1, unchecked, and give null
    // until the controls exist.
    QSlider* slider(int slot) const { return sliders_[slot]; }
    QLabel* valueLabel(int slot) const { return values_[slot]; }
    QLabel* kneeLabel(int slot) const { return labels_[slot]; }
    QToolButton* upButton(int slot) const { return ups_[slot]; }
    QToolButton* downButton(int slot) const { return downs_[slot]; }

protected:
    bool OnInitDialog() override;
    void OnRegisterChanged(uint32_t id, uint16_t value) override;

private:
    void buildControls();
    void layOutKnees();
    void showKnees();
    void setCombos();
    void enableControls();
    void onSlider(int slot, int position);
    void onStep(int slot, int step);
    void onScrollAction(int action);

    LensBuddy buddy_;
    // Empty until a layout is assigned, so test it before reading through it.
    std::optional<LensBuddyLayout> layout_;
    int firstKnee_ = -1;

    QCheckBox* enable_ = nullptr;
    QComboBox* scale_ = nullptr;
    QComboBox* corner_ = nullptr;
    QRadioButton* horizontal_ = nullptr;
    QRadioButton* vertical_ = nullptr;
    QCheckBox* colours_[3] = {};
    QScrollBar* scroll_ = nullptr;
    // These five arrays run in parallel: one slot index picks the slider, value, label and buttons
    // of the same knee.
    QSlider* sliders_[kLensBuddySlots] = {};
    QLabel* values_[kLensBuddySlots] = {};
    QLabel* labels_[kLensBuddySlots] = {};
    QToolButton* ups_[kLensBuddySlots] = {};
    QToolButton* downs_[kLensBuddySlots] = {};
};

} // namespace zi::pages
