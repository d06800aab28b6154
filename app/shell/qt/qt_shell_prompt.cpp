#include "qt_shell_prompt.h"

#include "warning_dialog.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QStringList>

namespace zi::shell {

WarningAnswer QtShellPrompt::showWarning(const WarningRequest& request) {
    CWarningDlg dialog(request, parent_.data());
    return dialog.run();
}

void QtShellPrompt::showNotice(const WarningRequest& request, std::function<void()> suppress) {
    notices_.post(QString::fromStdString(request.text),
                  request.offerSuppression ? std::move(suppress) : std::function<void()>());
}

void QtShellPrompt::flushNotices() {
    notices_.showNow(true);
}

std::optional<std::string> QtShellPrompt::chooseSensorDataFile(const std::string& initialFolder) {
    const QString file = QFileDialog::getOpenFileName(
        parent_.data(), QStringLiteral("Open"), QString::fromStdString(initialFolder),
        QStringLiteral("Sensor data Files (*.sdat *.SDAT);;All Files (*)"));
    if (file.isEmpty())
        return std::nullopt;
    return file.toStdString();
}

int QtShellPrompt::chooseCamera(const std::vector<std::string>& cameraNames) {
    QStringList items;
    for (const std::string& name : cameraNames)
        items << QString::fromStdString(name);
    bool chosen = false;
    const QString item = QInputDialog::getItem(parent_.data(), QStringLiteral("Select Camera"),
                                               QStringLiteral("Camera:"), items, 0, false, &chosen);
    if (!chosen)
        return -1;
    return static_cast<int>(items.indexOf(item));
}

} // namespace zi::shell
