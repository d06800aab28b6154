#include "tool_dialog.h"

#include <QCloseEvent>

namespace zi::shell {

CToolDialog::CToolDialog(QWidget* parent) : QDialog(parent) {
    setModal(false);
}

void CToolDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
    emit closedByUser();
}

void CToolDialog::reject() {
    hide();
    emit closedByUser();
}

} // namespace zi::shell
