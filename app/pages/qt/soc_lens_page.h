// "Lens Correction" of the family-6 system-on-chip sensor: the enable bit, the lens centre and
// the left, right and vertical correction factors per colour, each a slider that writes as it
// moves; three lock boxes make one slider carry others (pages/soc_lens_correction.h).
#pragma once

#include "sensor_control_page.h"

#include "pages/soc_lens_correction.h"

#include <array>

class QCheckBox;
class QSlider;

namespace zi::pages {

class CSC_SOC_LensCorrection : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2105;

    explicit CSC_SOC_LensCorrection(QWidget* parent = nullptr);

    bool Init(const shell::SensorControlContext* context);
    bool OnSetActive() override;

    QSlider* slider(LensSlider which) const { return sliders_[static_cast<size_t>(which)]; }
    QCheckBox* enableBox() const { return enable_; }
    QCheckBox* lockLeftRightBox() const { return lockLeftRight_; }
    QCheckBox* lockHorizontalRgbBox() const { return lockHorizontalRgb_; }
    QCheckBox* lockVerticalRgbBox() const { return lockVerticalRgb_; }

protected:
    bool OnInitDialog() override;

private:
    void onSliderMoved(LensSlider which, int value);

    std::array<QSlider*, kLensSliderCount> sliders_{};
    QCheckBox* enable_ = nullptr;
    QCheckBox* lockLeftRight_ = nullptr;
    QCheckBox* lockHorizontalRgb_ = nullptr;
    QCheckBox* lockVerticalRgb_ = nullptr;
};

} // namespace zi::pages
