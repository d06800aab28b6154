// The "Lens Correction::Curve Fit" page: the lens's relative-illumination curve typed or pasted
// as pairs of radial position and illumination, turned by "Make Lens Curve" into the correction
// of all three channels, which the "Lens Correction" page then shows (and writes to the sensor
// where it works in sensor mode).
#pragma once

#include "sensor_control_page.h"

#include <QPointer>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zi::pages {

class CSC_LensCorrection;

class CSC_LensCurve : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2146;

    explicit CSC_LensCurve(QWidget* parent = nullptr);

    // The lens correction page whose curves this page sets; false without one.
    bool Init(const shell::SensorControlContext* context, CSC_LensCorrection* lensPage);
    bool OnSetActive() override;
    // "Make Lens Curve": false, with the reason on the page, when nothing was made.
    bool MakeLensCurve();

    QPlainTextEdit* curveEdit() const { return edit_; }
    QPushButton* makeButton() const { return make_; }
    QLabel* resultLabel() const { return result_; }

protected:
    bool OnInitDialog() override;

private:
    QPointer<CSC_LensCorrection> lensPage_;
    QPlainTextEdit* edit_ = nullptr;
    QPushButton* make_ = nullptr;
    QLabel* result_ = nullptr;
};

} // namespace zi::pages
