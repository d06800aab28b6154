// "Data Interpretation": how the software pipeline turns raw frames into the picture (the
// converter, the Bayer data offset, the colour channel shown, colour or black and white), and
// the focus figure with a bar that tracks its range.
#pragma once

#include "sensor_control_page.h"

#include "pages/data_interpretation.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace zi::pages {

class CSC_Demosaicing : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2122;

    explicit CSC_Demosaicing(QWidget* parent = nullptr);

    bool Init(const shell::SensorControlContext* context);
    bool OnSetActive() override;
    void OnRefresh() override;

    QComboBox* filterCombo() const { return filter_; }
    QCheckBox* automaticBox() const { return automatic_; }
    QCheckBox* horizontalSkipBox() const { return horizontalSkip_; }
    QCheckBox* verticalSkipBox() const { return verticalSkip_; }
    QComboBox* channelCombo() const { return channel_; }
    QComboBox* colorCombo() const { return color_; }
    QCheckBox* calculateBox() const { return calculate_; }
    QLabel* focusText() const { return focusText_; }
    QProgressBar* focusBar() const { return focusBar_; }
    QPushButton* resetButton() const { return reset_; }
    bool FocusBarRising() const { return rising_; }

protected:
    bool OnInitDialog() override;

private:
    void buildControls();
    void fillFilters();
    // The figure while "Calculate" is on, "[disabled]" while it is off.
    void showFocusFigure();
    void onOffsetClicked();

    FocusRangeTracker focusRange_;
    bool rising_ = false;
    QComboBox* filter_ = nullptr;
    QGroupBox* offsetGroup_ = nullptr;
    QCheckBox* automatic_ = nullptr;
    QCheckBox* horizontalSkip_ = nullptr;
    QCheckBox* verticalSkip_ = nullptr;
    QComboBox* channel_ = nullptr;
    QComboBox* color_ = nullptr;
    QCheckBox* calculate_ = nullptr;
    QLabel* focusText_ = nullptr;
    QProgressBar* focusBar_ = nullptr;
    QPushButton* reset_ = nullptr;
};

} // namespace zi::pages
