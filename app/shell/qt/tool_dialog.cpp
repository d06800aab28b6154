/*
 * Routes the window's close event into reject(), which hides the dialog and emits closedByUser
 * unless it is hidden already.
 */
#include "tool_dialog.h"

#include <QCloseEvent>

namespace zi::shell {

CToolDialog::CToolDialog(QWidget* parent) : SingleEnd<QDialog>(parent) {
    setModal(false);
}

void CToolDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    reject();
}

void CToolDialog::reject() {
    if (isHidden())
        return;
    hide();
    emit closedByUser();
}

} // namespace zi::shell
