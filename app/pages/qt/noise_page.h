// "Noise Reduction Settings" of the family-6 system-on-chip sensor: the noise-reduction and
// automatic-saturation switches and three limit pairs, each two sliders with an edit beside each
// (pages/noise_reduction.h). A slider writes its pair as it moves; a typed value is taken in the
// value-entry box, as on the exposure page.
#pragma once

#include "sensor_control_page.h"
#include "value_entry_dlg.h"

#include "pages/noise_reduction.h"
#include "pages/typed_entry.h"

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace zi::pages {

class CSC_NoisePage : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2103;

    explicit CSC_NoisePage(QWidget* parent = nullptr);

    bool Init(const shell::SensorControlContext* context);
    void SetValueEntryRunner(ValueEntryRunner runner) { runEntry_ = std::move(runner); }
    bool OnSetActive() override;

    // Pair p (kNoisePairs), side 0 first, 1 second.
    QSlider* slider(size_t pair, int side) const { return sliders_[pair][side]; }
    QLineEdit* edit(size_t pair, int side) const { return edits_[pair][side]; }
    QCheckBox* noiseReductionBox() const { return noiseReduction_; }
    QCheckBox* autoSaturationBox() const { return autoSaturation_; }
    QLabel* note() const { return note_; }

protected:
    bool OnInitDialog() override;

private:
    void writePair(size_t pair);
    void onEdited(size_t pair, int side);
    void showEdits(size_t pair);

    std::array<std::array<QSlider*, 2>, kNoisePairs.size()> sliders_{};
    std::array<std::array<QLineEdit*, 2>, kNoisePairs.size()> edits_{};
    QCheckBox* noiseReduction_ = nullptr;
    QCheckBox* autoSaturation_ = nullptr;
    QLabel* note_ = nullptr;
    ValueEntryRunner runEntry_;
};

} // namespace zi::pages
