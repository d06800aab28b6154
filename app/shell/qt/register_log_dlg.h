// "Register Log": every register write of the document while "Enable Log" is checked, one line
// per register with the last value written and how often it was written, in the form of a
// preset file's register lines. The lines are rebuilt at each write while the window is shown.
#pragma once

#include "tool_dialog.h"

#include "shell/register_log.h"

#include "zidlib.h"

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace zi::shell {

class CRegisterLogDlg : public CToolDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 233;

    explicit CRegisterLogDlg(QWidget* parent = nullptr);

    // After every write of the document to the camera, whether it succeeded or not.
    void AddEntry(_zi_camera_t* camera, const zi_reg_t& reg, uint16_t value, uint16_t mask);

    const RegisterLog& Log() const { return log_; }
    QString Text() const;
    QCheckBox* EnableBox() const { return enable_; }
    QPushButton* ResetButton() const { return reset_; }

private:
    void onReset();

    RegisterLog log_;
    QPlainTextEdit* text_ = nullptr;
    QCheckBox* enable_ = nullptr;
    QPushButton* reset_ = nullptr;
};

} // namespace zi::shell
