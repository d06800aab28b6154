// The warning dialog: a message, OK (or Yes and No for a question) and, for a warning the user
// may suppress, the check box "Display this warning message next time".
#pragma once

#include "single_end.h"

#include "shell/shell_prompt.h"

#include <QDialog>

class QCheckBox;

namespace zi::shell {

// Its first answer stands: a click on No queued behind one on Yes changes nothing.
class CWarningDlg : public SingleEnd<QDialog> {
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
