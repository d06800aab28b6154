// The Tundra board's debug operations: the sensor's on-chip event log and the board's reset
// request, with texts that say what became of each.
#pragma once

#include "sensorctl/soc_event_log.h"

#include <string>

namespace zi::pages {

inline constexpr uint8_t kTundraResetRequest = 0xF0;
inline constexpr const char* kBoardLogFile = "boardlog.txt";

// The reset vendor request (in, value 0, index 0, one byte); the board's result code.
uint16_t SendTundraReset(_zi_camera_t* cam);

// "Event log started.", "... written to <absolute path of boardlog.txt>", or what failed.
std::string EventLogResultText(uint8_t command, SocLogStatus status);
std::string TundraResetResultText(uint16_t result);

} // namespace zi::pages
