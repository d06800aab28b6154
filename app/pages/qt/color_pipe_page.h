// "SW Color Correction": the software colour stage's switches and strengths (colour correction
// and white balance, gamma, black correction, saturation, aperture) as colour-pipe parameters,
// and the tone curve they give.
#pragma once

#include "sensor_control_page.h"

#include <array>
#include <cstdint>
#include <optional>

class QCheckBox;
class QLabel;
class QSlider;

namespace zi::pages {

// The tone-curve graph: grid, frame and the pipeline's curve (none while it has no table).
class ToneCurveGraph : public QWidget {
    Q_OBJECT
public:
    // The minimum size is set to 90 by 90, below the 132 by 132 that sizeHint asks for, so a tight
    // layout can shrink the graph.
    explicit ToneCurveGraph(QWidget* parent = nullptr);
    // Takes a copy, so the caller's table need not outlive the call.
    void SetCurve(const std::optional<std::array<uint8_t, 256>>& curve);
    bool HasCurve() const { return curve_.has_value(); }
    QSize sizeHint() const override { return {132, 132}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // One output byte for each of 256 positions. Empty until SetCurve brings a table.
    std::optional<std::array<uint8_t, 256>> curve_;
};

// The controls are null until OnInitDialog has built them, and so are the results of the accessors
// below. OnSetActive must not get past its window check before then.
class CSC_ColorPipe : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2107;

    explicit CSC_ColorPipe(QWidget* parent = nullptr);

    // Returns false when the base refuses the context or when colour is not processed in software.
    bool Init(const shell::SensorControlContext* context);
    // Returns false without a window. Also called after a box click, so it has to bear being run
    // at any time while the page is open.
    bool OnSetActive() override;

    QCheckBox* colorCorrectionBox() const { return colorCorrection_; }
    QCheckBox* apertureBox() const { return apertureEnable_; }
    QSlider* gammaSlider() const { return gammaSlider_; }
    QSlider* blackSlider() const { return blackSlider_; }
    QSlider* saturationSlider() const { return saturationSlider_; }
    QSlider* apertureSlider() const { return apertureSlider_; }
    QLabel* gammaText() const { return gammaText_; }
    QLabel* blackText() const { return blackText_; }
    QLabel* saturationText() const { return saturationText_; }
    QLabel* apertureText() const { return apertureText_; }
    ToneCurveGraph* graph() const { return graph_; }

protected:
    bool OnInitDialog() override;

private:
    void buildControls();
    // One handler for all four sliders; the argument tells which parameter to write.
    void onSliderMoved(QSlider* slider);
    // The id is the pipe parameter that the box switches.
    void onBoxClicked(QCheckBox* box, int id);
    void showTexts();
    void redrawGraph();

    QCheckBox* colorCorrection_ = nullptr;
    ToneCurveGraph* graph_ = nullptr;
    QLabel* gammaLabel_ = nullptr;
    QLabel* gammaText_ = nullptr;
    QSlider* gammaSlider_ = nullptr;
    QLabel* blackLabel_ = nullptr;
    QLabel* blackText_ = nullptr;
    QSlider* blackSlider_ = nullptr;
    QLabel* saturationLabel_ = nullptr;
    QLabel* saturationText_ = nullptr;
    QSlider* saturationSlider_ = nullptr;
    QCheckBox* apertureEnable_ = nullptr;
    QSlider* apertureSlider_ = nullptr;
    QLabel* apertureText_ = nullptr;
};

} // namespace zi::pages
