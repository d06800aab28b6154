// "Color Correction Matrix": the base and delta matrices the chip blends between its two
// illuminants, with the red-rich and blue-rich matrices derived from them; any of the 36 numbers
// can be typed, is quantised into the chip's sign, scale and magnitude form and written. The
// on-chip white-balance switches and state are shown beside it.
#pragma once

#include "sensor_control_page.h"
#include "value_entry_dlg.h"

#include "pages/soc_colour_math.h"

#include <array>
#include <cstdint>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zi::pages {

enum class MatrixGroup { Base, Delta, RedRich, BlueRich };

class CSC_MatrixPage : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2111;

    explicit CSC_MatrixPage(QWidget* parent = nullptr);

    bool Init(const shell::SensorControlContext* context);
    bool OnSetActive() override;
    void SetValueEntryRunner(ValueEntryRunner runner) { runEntry_ = std::move(runner); }

    // k is 1..9, row by row.
    QLineEdit* edit(MatrixGroup group, int k) const;
    QCheckBox* autoWhiteBalanceBox() const { return autoWhiteBalance_; }
    QCheckBox* matrixControlBox() const { return matrixControl_; }
    QCheckBox* manualWhiteBalanceBox() const { return manualWhiteBalance_; }
    QLabel* positionLabel() const { return position_; }
    QLabel* redGainLabel() const { return redGain_; }
    QLabel* blueGainLabel() const { return blueGain_; }
    QPushButton* defaultButton() const { return default_; }

protected:
    bool OnInitDialog() override;

private:
    void buildControls();
    bool hasBaseSign(int k) const;
    void trackMatrixRegisters();
    void loadCoefficient(int k);
    void showCoefficient(int k);
    void onEdited(MatrixGroup group, int k);
    void writeCoefficient(int k, const MatrixRegisterForm& form);
    void onModeClicked(QCheckBox* box, const char* bitfield);
    void onDefault();

    std::array<MatrixRegisterForm, kMatrixCoefficients + 1> forms_{};
    std::array<MatrixValues, kMatrixCoefficients + 1> values_{};
    ValueEntryRunner runEntry_;

    std::array<std::array<QLineEdit*, kMatrixCoefficients + 1>, 4> edits_{};
    QCheckBox* autoWhiteBalance_ = nullptr;
    QCheckBox* matrixControl_ = nullptr;
    QCheckBox* manualWhiteBalance_ = nullptr;
    QLabel* position_ = nullptr;
    QLabel* redGain_ = nullptr;
    QLabel* blueGain_ = nullptr;
    QPushButton* default_ = nullptr;
};

} // namespace zi::pages
