// The shell's questions as Qt dialogs.
#pragma once

#include "shell/shell_prompt.h"

#include <QPointer>
#include <QWidget>

namespace zi::shell {

class QtShellPrompt : public ShellPrompt {
public:
    // Dialogs are parented to this window while it exists.
    void setParentWindow(QWidget* parent) { parent_ = parent; }

    WarningAnswer showWarning(const WarningRequest& request) override;
    std::optional<std::string> chooseSensorDataFile(const std::string& initialFolder) override;
    int chooseCamera(const std::vector<std::string>& cameraNames) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace zi::shell
