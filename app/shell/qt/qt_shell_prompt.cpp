/*
 * Runs each question as a modal dialog and turns its outcome into a plain return value, while
 * notices go to a board and do not block the caller.
 */
#include "qt_shell_prompt.h"

#include "camera_select_dlg.h"
#include "warning_dialog.h"

#include <QFileDialog>

namespace zi::shell {

WarningAnswer QtShellPrompt::showWarning(const WarningRequest& request) {
    CWarningDlg dialog(request, parent_.data());
    return dialog.run();
}

void QtShellPrompt::showNotice(const WarningRequest& request, std::function<void()> suppress) {
    // When suppression is not offered, an empty function is posted instead, so the caller's
    // callback is dropped unused.
    notices_.post(QString::fromStdString(request.text),
                  request.offerSuppression ? std::move(suppress) : std::function<void()>(),
                  QString::fromStdString(request.title));
}

void QtShellPrompt::flushNotices() {
    notices_.showNow(true);
}

std::optional<std::string> QtShellPrompt::chooseSensorDataFile(const std::string& initialFolder) {
    const QString file = QFileDialog::getOpenFileName(
        parent_.data(), QStringLiteral("Open"), QString::fromStdString(initialFolder),
        QStringLiteral("Sensor data Files (*.sdat *.SDAT);;All Files (*)"));
    // The file dialog returns an empty name on cancel, which becomes nullopt here.
    if (file.isEmpty())
        return std::nullopt;
    return file.toStdString();
}

int QtShellPrompt::chooseCamera(const std::vector<const _zi_camera_t*>& cameras) {
    CCameraSelectDlg dialog(cameras, parent_.data());
    // -1 stands for a cancelled choice.
    return dialog.exec() == QDialog::Accepted ? dialog.Chosen() : -1;
}

} // namespace zi::shell
