/*
 * Sends the board reset as a vendor request and words the outcomes of that request and of
 * event-log commands for display. Both text functions work from result codes alone and touch no
 * camera.
 */
#include "pages/tundra_debug.h"

#include <filesystem>
#include <system_error>

namespace zi::pages {

uint16_t SendTundraReset(_zi_camera_t* cam) {
    // The chain is tested left to right, so a missing camera, board table or callback returns an
    // error before it is dereferenced.
    if (cam == nullptr || cam->boardOps == nullptr || cam->boardOps->vendorRequest == nullptr)
        return ZI_CAMERA_ERROR;
    uint8_t data = 0;
    uint32_t returned = 0;
    return cam->boardOps->vendorRequest(cam, kTundraResetRequest, 1, 0, 0, 1, &data, &returned);
}

std::string EventLogResultText(uint8_t command, SocLogStatus status) {
    std::string path = kBoardLogFile;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(kBoardLogFile, error);
    // If the absolute path cannot be worked out, the message falls back to kBoardLogFile as it
    // stands.
    if (!error)
        path = absolute.string();
    switch (status) {
    case SocLogStatus::Ok:
        return command == 1 ? "Event log started." : "Event log written to " + path + ".";
    case SocLogStatus::NoCamera:
        return "No camera is open.";
    case SocLogStatus::FileError:
        return "The event log could not be written to " + path + ".";
    case SocLogStatus::DeviceError:
        return command == 1 ? "The event log did not answer: it was not started."
                            : "The event log stopped answering; what was read is in " + path + ".";
    case SocLogStatus::NoEnd:
        return "The event log gave no end; the entries read are in " + path + ".";
    case SocLogStatus::UnknownCommand:
        return "Unknown event-log command.";
    }
    // Reached when status holds a value outside the enumerators handled above.
    return "Unknown event-log result.";
}

std::string TundraResetResultText(uint16_t result) {
    if (result == 0)
        return "VR_RESET sent: the board answered.";
    return "VR_RESET failed (error " + std::to_string(result) + ").";
}

} // namespace zi::pages
