// The "Capture::Video" page: the settings with which the Record command records: an AVI file or
// numbered raw files, the file name, whether the name advances from one recording to the next,
// and whether the recording is a plain screen capture. The first three live in the display's
// capture settings, the last is a colour-pipe parameter.
#pragma once

#include "save_file_chooser.h"
#include "sensor_control_page.h"

#include "pages/video_file_rules.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace zi::shell {
class CStillCapture;
}

namespace zi::pages {

class CSC_VideoCap : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2131;

    explicit CSC_VideoCap(QWidget* parent = nullptr);

    // Shown for every sensor; without a capture object its controls stay disabled.
    bool Init(const shell::SensorControlContext* context, shell::CStillCapture* capture);
    bool OnSetActive() override;
    void SetFileChooser(SaveFileChooser chooser) { chooseFile_ = std::move(chooser); }

    // The controls, for tests.
    QCheckBox* screenCaptureBox() const { return screenCapture_; }
    QComboBox* formatList() const { return format_; }
    QLineEdit* fileNameEdit() const { return fileName_; }
    QPushButton* browseButton() const { return browse_; }
    QCheckBox* autoAdvanceBox() const { return autoAdvance_; }

protected:
    bool OnInitDialog() override;

private:
    void buildControls();
    // The fields to the controls and back (the page's data exchange).
    void showFields();
    void takeFields();
    void onNameEdited();
    void onAutoAdvanceClicked(bool checked);
    void onFormatChosen(int index);
    void onScreenCaptureClicked(bool checked);
    void onBrowse();

    shell::CStillCapture* capture_ = nullptr;
    VideoPageFields fields_;
    SaveFileChooser chooseFile_;

    QCheckBox* screenCapture_ = nullptr;
    QComboBox* format_ = nullptr;
    QLineEdit* fileName_ = nullptr;
    QPushButton* browse_ = nullptr;
    QCheckBox* autoAdvance_ = nullptr;
};

} // namespace zi::pages
