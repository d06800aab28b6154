// The "Capture::Capture Info" page: the still formats and the capture path, and, while a
// captured still waits ("Capture Mode" 8), the buttons that save it, step through the stills or
// cancel. The view calls OnRefresh after every change of the capture mode; a save asked for
// (mode 6) is carried out there, by the display's capture object.
#pragma once

#include "save_file_chooser.h"
#include "sensor_control_page.h"

#include "pages/capture_info_state.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

namespace zi::shell {
class CStillCapture;
}

namespace zi::pages {

class CSC_CapturePage : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2138;

    explicit CSC_CapturePage(QWidget* parent = nullptr);

    // Shown for every sensor; without a capture object its controls stay disabled.
    bool Init(const shell::SensorControlContext* context, shell::CStillCapture* capture);
    bool OnSetActive() override;
    void OnRefresh() override;
    void SetFileChooser(SaveFileChooser chooser) { chooseFile_ = std::move(chooser); }

    // The controls, for tests.
    QLineEdit* pathEdit() const { return path_; }
    QPushButton* browseButton() const { return browse_; }
    QCheckBox* autoIncrementBox() const { return autoIncrement_; }
    QCheckBox* bmpBox() const { return bmp_; }
    QCheckBox* bmpInfoBox() const { return bmpInfo_; }
    QCheckBox* colourTiffBox() const { return colourTiff_; }
    QCheckBox* rawBox() const { return raw_; }
    QCheckBox* rawTiffBox() const { return rawTiff_; }
    QCheckBox* textBox() const { return text_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* previousButton() const { return previous_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* counterText() const { return counter_; }
    QTextEdit* fileList() const { return files_; }

protected:
    bool OnInitDialog() override;

private:
    void buildControls();
    int param(int id);
    void setParam(int id, int value);
    void onPathEdited();
    void onBrowse();
    void onAutoIncrementClicked(bool checked);
    void onPlainFormatClicked();
    void onTiffClicked(QCheckBox* clicked);
    void onCaptureButton(CaptureInfoButton button);
    void saveCapture();

    shell::CStillCapture* capture_ = nullptr;
    CaptureFileList fileList_;
    SaveFileChooser chooseFile_;

    QLineEdit* path_ = nullptr;
    QPushButton* browse_ = nullptr;
    QCheckBox* autoIncrement_ = nullptr;
    QCheckBox* bmp_ = nullptr;
    QCheckBox* bmpInfo_ = nullptr;
    QCheckBox* colourTiff_ = nullptr;
    QCheckBox* raw_ = nullptr;
    QCheckBox* rawTiff_ = nullptr;
    QCheckBox* text_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* counter_ = nullptr;
    QTextEdit* files_ = nullptr;
};

} // namespace zi::pages
