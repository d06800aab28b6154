// "White Balance": the software pipeline's white balance (off, automatic, manual between two
// reference illuminants with relative gains, or a typed custom matrix) and the final
// colour-correction matrix it gives. Every control is a colour-pipe parameter; no register.
#pragma once

#include "sensor_control_page.h"
#include "value_entry_dlg.h"

#include <array>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

namespace zi::pages {

// Holds the controls and the handlers that connect them to the pipe's parameters. It keeps no copy
// of the settings, so they can be changed elsewhere and picked up by OnSetActive or, for the
// manual part, OnRefresh.
class CSC_WhiteBalance : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2116;

    explicit CSC_WhiteBalance(QWidget* parent = nullptr);

    // False when the base class refuses the context or colours are not processed in software.
    bool Init(const shell::SensorControlContext* context);
    bool OnSetActive() override;
    void OnRefresh() override;
    // The runner gets the edited field and its stored text and returns the entered text, or
    // nothing. An empty runner counts as nothing entered.
    void SetValueEntryRunner(ValueEntryRunner runner) { runEntry_ = std::move(runner); }

    QCheckBox* colorCorrectionBox() const { return colorCorrection_; }
    // The mode is 0 to 3, in the order disabled, automatic, manual, custom; the index is not
    // checked.
    QRadioButton* modeButton(int mode) const { return modes_[static_cast<size_t>(mode)]; }
    QCheckBox* adjustGainBox() const { return adjustGain_; }
    QComboBox* leftCombo() const { return left_; }
    QComboBox* rightCombo() const { return right_; }
    QSlider* positionSlider() const { return position_; }
    QSlider* redSlider() const { return red_; }
    QSlider* blueSlider() const { return blue_; }
    QLabel* redText() const { return redText_; }
    QLabel* blueText() const { return blueText_; }
    // The index is 0 to 8, row by row, so 3 is the first field of the second row.
    QLineEdit* customEdit(int index) const { return custom_[static_cast<size_t>(index)]; }
    QLabel* currentText(int index) const { return current_[static_cast<size_t>(index)]; }
    QPushButton* copyCurrentButton() const { return copyCurrent_; }
    QCheckBox* macbethOverlayBox() const { return macbethOverlay_; }
    QCheckBox* zoneOverlayBox() const { return zoneOverlay_; }

protected:
    bool OnInitDialog() override;

private:
    void buildControls();
    // The final matrix row by row; nothing while the pipe has no colour-correction object.
    std::optional<std::array<float, 9>> finalMatrix() const;
    void showFinalMatrix();
    void showCustomMatrix();
    // Call it with an UpdatingGuard held, because setting a slider fires its handler.
    void updateManualControls();
    void enableControls();
    void onModeClicked();
    void onSliderMoved();
    void onIlluminantChosen(QComboBox* combo, int id);
    void onCoefficientEdited(int index);
    void onCopyCurrent();

    ValueEntryRunner runEntry_;
    // The controls are null until buildControls creates them; Qt's parent widgets own and delete
    // them.
    QCheckBox* colorCorrection_ = nullptr;
    std::array<QRadioButton*, 4> modes_{};
    QCheckBox* adjustGain_ = nullptr;
    QComboBox* left_ = nullptr;
    QComboBox* right_ = nullptr;
    QSlider* position_ = nullptr;
    QSlider* red_ = nullptr;
    QSlider* blue_ = nullptr;
    QLabel* redLabel_ = nullptr;
    QLabel* blueLabel_ = nullptr;
    QLabel* redText_ = nullptr;
    QLabel* blueText_ = nullptr;
    // Typed coefficients, in the order of the parameter ids from WbCustomFirst.
    std::array<QLineEdit*, 9> custom_{};
    // Labels for the final matrix, in the same order as custom_.
    std::array<QLabel*, 9> current_{};
    QPushButton* copyCurrent_ = nullptr;
    QCheckBox* macbethOverlay_ = nullptr;
    QCheckBox* zoneOverlay_ = nullptr;
};

} // namespace zi::pages
