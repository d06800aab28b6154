#pragma once
// The record the view hands to every sensor-control page. A page copies it at Init and from
// then on reaches the document, the view and the camera only through it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "zidlib.h"

class CColorPipe; // the colour-pipe engine (app/imaging)

namespace zi::shell {

class RegisterWatchList;

// Kinds understood by pfnGetVideoState / pfnSetVideoState.
enum VideoStateKind : int {
    VIDEO_STATE_PAUSED = 0,  // get: paused; set: pause (value != 0) or resume
    VIDEO_STATE_RUNNING = 1, // get: running; set: start streaming
    VIDEO_STATE_STOPPED = 2, // get: not running; set: stop streaming
};

struct SensorControlContext {
    _zi_camera_t* camera = nullptr;
    std::string reserved; // the sensor's preset-file path; pages do not use it
    ::CColorPipe* colorPipe = nullptr;
    RegisterWatchList* watchList = nullptr;

    // Reads a register by name, optionally answered from the register cache. Empty when the
    // name is unknown or the read failed: a failed read is never passed on as a value. While
    // the board is skipped (pfnBoardSkipped) it gives the value last known, when one is.
    std::function<std::optional<uint16_t>(const char* reg, bool cacheBracket)> pfnReadRegister;
    // Writes a register by name through the document's register road; false when the name is
    // unknown or the write failed.
    std::function<bool(const char* reg, uint16_t value)> pfnWriteRegister;
    // Adds (register, bitfield or null) to the register dump's list of touched registers.
    std::function<void(const char* reg, const char* bitfield)> pfnTrackRegister;
    std::function<int(int kind)> pfnGetVideoState;
    std::function<void(int kind, int value)> pfnSetVideoState;
    // Whether register traffic skips the board now: it did not answer a request, and the one
    // notice that names it said so. A read that fails then is no failure of the page's to tell;
    // the page shows what it showed before. Unset: never.
    std::function<bool()> pfnBoardSkipped;
};

} // namespace zi::shell
