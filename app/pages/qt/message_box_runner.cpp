/*
 * Blocks the caller until the user dismisses the warning; an empty caption becomes the
 * application's name.
 */
#include "message_box_runner.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace zi::pages {

void RunWarningBox(QWidget* parent, const MessageBoxRequest& request) {
    const QString caption =
        request.caption.isEmpty() ? QCoreApplication::applicationName() : request.caption;
    QMessageBox::warning(parent, caption, request.text);
}

} // namespace zi::pages
