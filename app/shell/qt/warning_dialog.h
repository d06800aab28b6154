// The warning dialog: a message, OK (or Yes and No for a question) and, for a warning the user
// may suppress, the check box "Display this warning message next time".
#pragma once

#include "shell/shell_prompt.h"

#include <QDialog>

class QCheckBox;

namespace zi::shell {

class CWarningDlg : public QDialog {
    Q_OBJECT
public:
    CWarningDlg(const WarningRequest& request, QWidget* parent = nullptr);

    // Runs the dialog modally.
    WarningAnswer run();

private:
    bool question_;
    QCheckBox* showAgain_ = nullptr;
};

} // namespace zi::shell
