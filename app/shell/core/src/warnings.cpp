/*
 * Shows numbered warnings through the prompt and remembers the answer to those the user chose not
 * to see again. Both public functions go through runWarning, which first looks for a stored answer
 * in the settings, then builds the text and shows either a question or a notice. A question waits
 * for its answer, while a notice counts as yes at once and saves its suppression later through a
 * callback.
 */
#include "shell/warnings.h"

#include "shell/ini_settings.h"
#include "shell/shell_prompt.h"
#include "shell/text_helpers.h"

namespace zi::shell {
namespace {

struct MessageEntry {
    unsigned id;
    std::string_view text;
};

// Searched from the front by MessageText, so with a duplicate id the first entry would win. An id
// used in a warning needs an entry here, or its own text is empty.
constexpr MessageEntry kMessages[] = {
    {kMsgCameraNotFound,
     "Camera not found.\nPossible causes:\n- Camera cables are not plugged in correctly.\n- USB "
     "2.0 device is not installed, or not installed properly.\n- The camera module is not "
     "working properly."},
    {kMsgLocateSensorData,
     "Could not locate any sensor data (.sdat) files that match the current sensor.\n\nWould "
     "you like to locate them yourself?"},
    {kMsgKota1NeedsUsb2,
     "KOTA1 is not supported on USB 1.0, please plug this board into a USB 2.0 port.  If you "
     "are sure this is a USB 2.0 port, verify that the USB 2.0 drivers were installed "
     "properly."},
    {kMsgTransportStartError, "Error opening the driver and starting the transport."},
    {kMsgSensorDataMismatch,
     "The sensor data file could not be opened or did not match the sensor"},
    {kMsgRegisterReadError, "Error trying to read a register"},
    {kMsgWriteReadOnly, "Trying to write a READ-ONLY register.\n\nContinue anyway?"},
    {kMsgWriteOutsideMask, "Trying to write outside of the register mask.\n\nContinue anyway?"},
    {kMsgNoOutput,
     "The new register value doesn't support displaying any images. Playing is stopped untill "
     "the register values are set to a state in which the sensor outputs data again."},
    {kMsgUnsupportedRegister,
     "This register is not supported in this release of the software.\n\nContinue anyway?"},
    {kMsgUnsupportedCombination,
     "The current register value combination is not supported.\n\nContinue anyway?"},
    {kMsgUnsupportedValue, "The current register value is not supported.\n\nContinue anyway?"},
    {kMsgRegisterWriteError,
     "There was an error while trying to write a value to a register.\n\nContinue anyway?"},
    {kMsgPlayNotPossible,
     "The image sensor registers are currently set to a mode where playing is not "
     "possible.\n\nContinue anyway?"},
    {kMsgOpenDocumentFirst, "Please open a document (File->Open) before using this button."},
    {kMsgRegisterPoking,
     "Please be advised that register poking is only provided as a low level tool for "
     "experienced sensor developers.\n\nRegister poking might cause this program to become "
     "unstable, we advise to use the \nregister dialog (CTRL-R) to read and write register "
     "value."},
    {kMsgCameraAlreadyOpen,
     "There is already an active camera open. Please close this first before opening a new "
     "camera."},
    {kMsgOlderSensor,
     "Detected an older unsupported sensor (ZI-S112 / ZI-S113/ ZIS102SOC ES1). Please see your "
     "Zephal Imaging Representative for an updated sensor."},
    {kMsgSocOnKota1,
     "The ZI-S104SOC and ZI-S108SOC sensors are not fully supported on the KOTA1/1A boards. "
     "Please attach the sensor to a KOTA2 board for full support.\n\nContinue anyway?"},
    {kMsgFramesDropped,
     "It seems that all the frames are being dropped because of a possible USB2.0 "
     "communication issue for this data size. \n\nWould you like to switch to 8-bit bayer "
     "images to try to resolve this?"},
};

// Returns the stored answer if there is one, otherwise kWarningYes or kWarningNo. Only the
// suppressible kind reads or writes the settings; other kinds are shown each time.
int runWarning(CIniSettings& settings, ShellPrompt& prompt, unsigned kind, unsigned messageId,
               bool question, std::string_view lead) {
    const bool suppressible = kind == kWarningSuppressible;
    // One key per message: id 12 is kept under "Warning[12]". Changing an id therefore loses the
    // answer stored for it.
    const std::string key = FormatString("Warning[%u]", messageId);
    if (suppressible) {
        const int stored = settings.GetProfileIntByKey(kSectionWarningDlg, key, -1);
        // The default -1 means nothing is stored. A remembered no counts as much as a yes: the
        // question is not shown and the action stays declined.
        if (stored != -1)
            return stored;
    }
    WarningRequest request;
    request.messageId = messageId;
    request.text = std::string(lead);
    // The lead goes above the message with a blank line between; without one the text starts
    // directly with the message.
    if (!lead.empty())
        request.text += "\n\n";
    request.text += MessageText(messageId);
    request.question = question;
    request.offerSuppression = suppressible;
    // A notice has no answer to wait for, so the only value its suppression can store is yes.
    if (!question) {
        // The notice may close after the caller's store is gone: it keeps a copy (the path).
        std::function<void()> suppress;
        // The lambda is mutable because it writes through its captured store, which would
        // otherwise be const. For other kinds suppress stays an empty function.
        if (suppressible)
            suppress = [store = settings, key]() mutable {
                store.SetProfileIntByKey(kSectionWarningDlg, key, kWarningYes);
            };
        prompt.showNotice(request, std::move(suppress));
        return kWarningYes;
    }
    const WarningAnswer answer = prompt.showWarning(request);
    // Any result other than an explicit no counts as yes.
    const int result = (question && answer.result == kWarningNo) ? kWarningNo : kWarningYes;
    // Stores the answer just given, so a no with the showing turned off repeats as no from then
    // on.
    if (suppressible && !answer.showAgain)
        settings.SetProfileIntByKey(kSectionWarningDlg, key, result);
    return result;
}

} // namespace

// The view points into string literals, so it stays valid for the whole run. An unknown id gives
// an empty view.
std::string_view MessageText(unsigned messageId) {
    for (const MessageEntry& entry : kMessages) {
        if (entry.id == messageId)
            return entry.text;
    }
    return {};
}

// True only for kWarningYes, whether it was given now or stored earlier; any other stored number
// reads as a refusal.
bool ShowWarning(CIniSettings& settings, ShellPrompt& prompt, unsigned kind, unsigned messageId,
                 std::string_view lead) {
    return runWarning(settings, prompt, kind, messageId, true, lead) == kWarningYes;
}

// The result is dropped because a notice yields yes unless a stored value is returned.
void ShowWarningNoResult(CIniSettings& settings, ShellPrompt& prompt, unsigned kind,
                         unsigned messageId) {
    runWarning(settings, prompt, kind, messageId, false, {});
}

} // namespace zi::shell
