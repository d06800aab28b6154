// What the Qt-free shell asks of the user. The Qt layer shows real dialogs; tests script the
// answers.
#pragma once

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
    // The open-file dialog for a sensor description (*.sdat, any case), starting in the
    // folder given; nullopt when cancelled.
    virtual std::optional<std::string> chooseSensorDataFile(const std::string& initialFolder) = 0;
    // The camera chooser: the index chosen from the boards' names, or a negative value when
    // cancelled.
    virtual int chooseCamera(const std::vector<std::string>& cameraNames) = 0;
};

} // namespace zi::shell
