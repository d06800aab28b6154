// The warning dialog's logic and the program's message texts.
#pragma once

#include <string_view>

namespace zi::shell {

class CIniSettings;
class ShellPrompt;

// Message ids of the string table that the shell shows.
enum MessageId : unsigned {
    kMsgCameraNotFound = 61216,
    kMsgLocateSensorData = 61217,
    kMsgKota1NeedsUsb2 = 61218,
    kMsgTransportStartError = 61219,
    kMsgSensorDataMismatch = 61220,
    kMsgRegisterReadError = 61221,
    kMsgWriteReadOnly = 61222,
    kMsgWriteOutsideMask = 61223,
    kMsgNoOutput = 61224,
    kMsgUnsupportedRegister = 61225,
    kMsgUnsupportedCombination = 61226,
    kMsgUnsupportedValue = 61227,
    kMsgRegisterWriteError = 61228,
    kMsgPlayNotPossible = 61229,
    kMsgOpenDocumentFirst = 61230,
    kMsgRegisterPoking = 61231,
    kMsgCameraAlreadyOpen = 61242,
    kMsgOlderSensor = 61248,
    kMsgSocOnKota1 = 61249,
    kMsgFramesDropped = 61252,
};

// Kind 0 messages always show; kind 1 messages can be suppressed for good by the user.
enum WarningKind : unsigned {
    kWarningAlwaysShown = 0,
    kWarningSuppressible = 1,
};

// The text of a message id; empty for an id without one.
std::string_view MessageText(unsigned messageId);

// Asks the message as a Yes/No question; true for Yes. A suppressible question the user
// suppressed answers what the user answered then, without showing anything. `lead`, when not
// empty, is said first (what led to the question).
bool ShowWarning(CIniSettings& settings, ShellPrompt& prompt, unsigned kind, unsigned messageId,
                 std::string_view lead = {});
// Shows the message with an OK button only, as a notice (ShellPrompt::showNotice) that does
// not wait for the user.
void ShowWarningNoResult(CIniSettings& settings, ShellPrompt& prompt, unsigned kind,
                         unsigned messageId);

} // namespace zi::shell
