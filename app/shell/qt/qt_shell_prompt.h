// The shell's questions as Qt dialogs.
#pragma once

#include "notice_board.h"
#include "shell/shell_prompt.h"

#include <QPointer>
#include <QWidget>

namespace zi::shell {

class QtShellPrompt : public ShellPrompt {
public:
    // Dialogs and notices are parented to this window while it exists.
    void setParentWindow(QWidget* parent) {
        parent_ = parent;
        notices_.setParentWindow(parent);
    }

    WarningAnswer showWarning(const WarningRequest& request) override;
    // Gathered on the notice board: one window per operation, not modal.
    void showNotice(const WarningRequest& request, std::function<void()> suppress) override;
    void flushNotices() override;
    NoticeBoard& noticeBoard() { return notices_; }
    std::optional<std::string> chooseSensorDataFile(const std::string& initialFolder) override;
    int chooseCamera(const std::vector<const _zi_camera_t*>& cameras) override;

private:
    QPointer<QWidget> parent_;
    NoticeBoard notices_;
};

} // namespace zi::shell
