// "Noise and Defects": the software pipeline's noise removal and defect correction, the most
// defects a detection may list, a new detection, and how many the last one found.
#pragma once

#include "pages/typed_entry.h"

#include "message_box_runner.h"
#include "sensor_control_page.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zi::pages {

class CSC_DefectPage : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2124;

    explicit CSC_DefectPage(QWidget* parent = nullptr);

    bool Init(const shell::SensorControlContext* context);
    bool OnSetActive() override;
    // The defect count only: the other controls may be in the middle of the user's work.
    void OnRefresh() override;
    void SetMessageBoxRunner(MessageBoxRunner runner) { showMessage_ = std::move(runner); }

    // The controls, for tests.
    QCheckBox* noiseRemovalBox() const { return noiseRemoval_; }
    QCheckBox* defectCorrectionBox() const { return defectCorrection_; }
    QCheckBox* autoDetectionBox() const { return autoDetection_; }
    QLineEdit* maxDefectsEdit() const { return maxDefects_; }
    QLabel* defectCountText() const { return defectCount_; }
    QPushButton* detectButton() const { return detect_; }

protected:
    bool OnInitDialog() override;

private:
    void buildControls();
    void onCorrectionOrDetect();
    void onMaxDefectsEdited(const LimitedEntry& entry);
    void showCount();

    MessageBoxRunner showMessage_;
    QCheckBox* noiseRemoval_ = nullptr;
    QCheckBox* defectCorrection_ = nullptr;
    QCheckBox* autoDetection_ = nullptr;
    QLineEdit* maxDefects_ = nullptr;
    QLabel* defectCount_ = nullptr;
    QPushButton* detect_ = nullptr;
};

} // namespace zi::pages
