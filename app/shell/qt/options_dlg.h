// "Options": the program's settings that act at once (no OK or Cancel), the board's master clock,
// the sensor's output size, the register dialog's auto refresh and number formats, the
// register-read speed test, and a list of every numbered option beside the controls.
#pragma once

#include "tool_dialog.h"

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace zi::shell {

class CImageDoc;
class CImageView;
class CIniSettings;
class CRegisterDlg;

class COptionsDlg : public CToolDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 137;

    struct Services {
        CImageDoc* document = nullptr;
        CImageView* view = nullptr;
        CIniSettings* settings = nullptr;
        // The main frame's refresh of its dialogs.
        std::function<void()> refreshDialogs;
        // Option 19 changed: the colour-pipe dialog shows (true) or hides.
        std::function<void(bool shown)> showColorPipe;
        // The register dialog, for its auto refresh; null while there is none.
        std::function<CRegisterDlg*()> registerDialog;
    };

    explicit COptionsDlg(const Services& services, QWidget* parent = nullptr);

    // Every control from the settings and the engine.
    void UpdateControls();
    // The clock and size fields only (after the master clock parameter changed).
    void UpdateSensorValues();
    // The number format radios and the option list from the settings (after the register
    // dialog's headers changed a format).
    void UpdateNumberFormats();

    void OnApplyClock();
    void OnApplySize();
    void OnTestRegisterReads();
    void OnResetWarnings();
    void OnResetAll();
    void OnAutoRefresh();
    // ">>>": the option list shows or hides.
    void ToggleWide();
    bool IsWide() const { return wide_; }

    QLineEdit* ClockEdit() const { return clock_; }
    QPushButton* ClockApply() const { return clockApply_; }
    QLineEdit* WidthEdit() const { return width_; }
    QLineEdit* HeightEdit() const { return height_; }
    QPushButton* SizeApply() const { return sizeApply_; }
    QCheckBox* DebugModeBox() const { return debugMode_; }
    QCheckBox* PlayOnStartBox() const { return playOnStart_; }
    QCheckBox* DirectDrawBox() const { return directDraw_; }
    QLabel* DirectDrawNote() const { return directDrawNote_; }
    QCheckBox* ColorPipeBox() const { return colorPipe_; }
    QCheckBox* SaveLastSessionBox() const { return saveLastSession_; }
    QCheckBox* BadSequenceBox() const { return badSequence_; }
    QCheckBox* AutoRefreshBox() const { return autoRefresh_; }
    QLineEdit* AutoRefreshEdit() const { return refreshSeconds_; }
    QRadioButton* AddressHex() const { return addressHex_; }
    QRadioButton* AddressDec() const { return addressDec_; }
    QRadioButton* ValueHex() const { return valueHex_; }
    QRadioButton* ValueDec() const { return valueDec_; }
    QPushButton* TestReadsButton() const { return testReads_; }
    QLabel* ReadRateLabel() const { return readRate_; }
    QPushButton* ResetWarningsButton() const { return resetWarnings_; }
    QPushButton* ResetAllButton() const { return resetAll_; }
    QPushButton* WideButton() const { return wideButton_; }
    QTreeWidget* OptionList() const { return options_; }

private:
    void showNumberFormats();
    void fillOptionList();
    void setOptionFromBox(int option, QCheckBox* box);
    void setFormat(int option, int format);
    void notify(const std::string& text);

    Services services_;
    bool wide_ = false;
    QLineEdit* clock_ = nullptr;
    QPushButton* clockApply_ = nullptr;
    QLineEdit* width_ = nullptr;
    QLineEdit* height_ = nullptr;
    QPushButton* sizeApply_ = nullptr;
    QCheckBox* debugMode_ = nullptr;
    QCheckBox* playOnStart_ = nullptr;
    QCheckBox* directDraw_ = nullptr;
    QLabel* directDrawNote_ = nullptr;
    QCheckBox* colorPipe_ = nullptr;
    QCheckBox* saveLastSession_ = nullptr;
    QCheckBox* badSequence_ = nullptr;
    QCheckBox* autoRefresh_ = nullptr;
    QLineEdit* refreshSeconds_ = nullptr;
    QRadioButton* addressHex_ = nullptr;
    QRadioButton* addressDec_ = nullptr;
    QRadioButton* valueHex_ = nullptr;
    QRadioButton* valueDec_ = nullptr;
    QPushButton* testReads_ = nullptr;
    QLabel* readRate_ = nullptr;
    QPushButton* resetWarnings_ = nullptr;
    QPushButton* resetAll_ = nullptr;
    QPushButton* wideButton_ = nullptr;
    QTreeWidget* options_ = nullptr;
    QWidget* controls_ = nullptr;
};

} // namespace zi::shell
