// What the Qt-free shell asks of the user. The Qt layer shows real dialogs; tests script the
// answers.
#pragma once

#include "zidlib.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zi::shell {

// Results of the warning dialog, as stored under "Warning[%d]".
inline constexpr int kWarningYes = 1; // also OK
inline constexpr int kWarningNo = 7;

struct WarningRequest {
    unsigned messageId = 0;
    std::string text;
    std::string title;             // the window's title; empty: the dialog's own
    bool question = false;         // Yes and No instead of OK
    bool offerSuppression = false; // show "Display this warning message next time"
};

struct WarningAnswer {
    int result = kWarningYes; // kWarningYes or kWarningNo
    bool showAgain = true;    // the check box, checked at start
};

class ShellPrompt {
public:
    virtual ~ShellPrompt() = default;
    // The modal warning dialog.
    virtual WarningAnswer showWarning(const WarningRequest& request) = 0;
    // A message that needs no answer (OK only). `suppress` runs when the user asks not to see
    // it again (offered with offerSuppression). Here it is the warning dialog; the program
    // instead gathers the notices of one operation in one window that does not wait for the
    // user, so a burst of failures is never a cascade of boxes.
    virtual void showNotice(const WarningRequest& request, std::function<void()> suppress) {
        if (!showWarning(request).showAgain && suppress)
            suppress();
    }
    // The program is about to end: notices not shown yet are shown, and the call returns once
    // the user has read them.
    virtual void flushNotices() {}
    // The open-file dialog for a sensor description (*.sdat, any case), starting in the
    // folder given; nullopt when cancelled.
    virtual std::optional<std::string> chooseSensorDataFile(const std::string& initialFolder) = 0;
    // The camera chooser: the index chosen among the opened cameras (in their order), or a
    // negative value when cancelled.
    virtual int chooseCamera(const std::vector<const _zi_camera_t*>& cameras) = 0;
};

} // namespace zi::shell
