// "Diagnostics::Noise Measurement": runs the colour pipe's noise measurement over the frames of
// the live stream (the view's rectangle, or the whole frame without one), shows its progress and
// the result table, and saves the table as a text file.
#pragma once

#include "message_box_runner.h"
#include "save_file_chooser.h"
#include "sensor_control_page.h"

#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace zi::pages {

struct NoiseSourceItem;

class CSC_NoiseMeasure : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2145;
    // The report's room, as the engine is asked for it.
    static constexpr int kReportSize = 20000;

    explicit CSC_NoiseMeasure(QWidget* parent = nullptr);

    // Shown for every sensor.
    bool Init(const shell::SensorControlContext* context);
    bool OnSetActive() override;
    // The view calls it when the run's progress (175) or state (190) changes: fetches the report
    // of a run this page started once it has ended, and shows the state and the progress.
    void OnRefresh() override;
    void SetFileChooser(SaveFileChooser chooser) { chooseFile_ = std::move(chooser); }
    void SetMessageBoxRunner(MessageBoxRunner runner) { showMessage_ = std::move(runner); }

    bool ResultPending() const { return resultPending_; }
    bool ResultShown() const { return resultShown_; }
    // The report last fetched, as the engine wrote it (lines end in CR LF).
    const std::string& Report() const { return report_; }

    // The controls, for tests.
    QLineEdit* framesEdit() const { return frames_; }
    QComboBox* sourceCombo() const { return source_; }
    QPushButton* goButton() const { return go_; }
    QProgressBar* progressBar() const { return progress_; }
    QPlainTextEdit* resultsBox() const { return results_; }
    QPushButton* saveButton() const { return save_; }

protected:
    bool OnInitDialog() override;

private:
    void buildControls();
    void UpdateControls();
    void FillSourceList();
    void ShowResults();
    void showProgress();
    void showFrameCount();
    void onGoStop();
    void onSaveAs();
    void onSourceActivated(int index);
    void onFramesEdited(int frames);
    bool busy() const;

    SaveFileChooser chooseFile_;
    MessageBoxRunner showMessage_;
    int frameCount_ = 0;
    bool resultPending_ = false; // a run started here has not had its report fetched
    bool resultShown_ = false;   // the results box holds a report
    std::string report_;

    QGroupBox* inputGroup_ = nullptr;
    QLabel* framesLabel_ = nullptr;
    QLineEdit* frames_ = nullptr;
    QLabel* sourceLabel_ = nullptr;
    QComboBox* source_ = nullptr;
    QPushButton* go_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPlainTextEdit* results_ = nullptr;
    QLabel* scale_ = nullptr;     // what the report's figures are in
    QPushButton* save_ = nullptr;
    QLabel* hint_ = nullptr;
};

} // namespace zi::pages
