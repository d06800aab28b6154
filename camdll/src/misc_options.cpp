// The per-camera options of tvn_SetMiscOption / tvn_GetMiscOption, the measured frame rates and
// the board's firmware version.
#include "misc_options.h"

#include "Ravicam.h"
#include "camera_dll_app.h"
#include "camera_record.h"
#include "capture_thread.h"
#include "display_thread.h"
#include "export_guard.h"
#include "pause_handshake.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace ravicam {
namespace {

// Below this a gamma (or its inverse) is taken for none.
constexpr float kMinGammaMagnitude = 1e-6f;
// Length of the sleep that follows a change of hold. It is a fixed delay, not an acknowledgement:
// holdDisplay returns after it without asking the gate whether the thread has stopped.
constexpr uint32_t kDisplayHoldSettleMs = 1;

// The caller passes a float's bit pattern in the low 32 bits, so 1.5f arrives as 0x3FC00000.
// Copying the bytes gives back 1.5, where a numeric conversion would give 1069547520.
float floatFromLowBits(unsigned long value) {
    const uint32_t bits = static_cast<uint32_t>(value);
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

// Drops the upper half of a 64-bit unsigned long, so 0xFFFFFFFF and a sign-extended -1 both give
// -1.
int intFromLowBits(unsigned long value) {
    return static_cast<int>(static_cast<uint32_t>(value));
}

// A float the caller points at, or nothing for a null pointer or a value that is no gamma.
std::optional<float> gammaAt(unsigned long value) {
    const float* pointer = reinterpret_cast<const float*>(value);
    // The magnitude test also keeps the division for TVN_OPT_GAMMA_INVERSE finite: at the limit of
    // 1e-6 the inverse is about 1e6.
    if (pointer == nullptr || !std::isfinite(*pointer) || std::fabs(*pointer) < kMinGammaMagnitude)
        return std::nullopt;
    return *pointer;
}

bool validZoom(float factor) {
    return std::isfinite(factor) && factor > 0.0f;
}

// The flag is stored on the app, while only this record's display thread is held or let go here.
// Without such a thread the flag alone changes, and the call still succeeds.
bool holdDisplay(CCameraDllApp& app, CameraRecord& record, bool hold) {
    app.displaySuspended = hold;
    if (record.displayThread) {
        // The hold is set before the wake. The display thread sleeps on its own condition
        // variable, not the gate's, so without the wake an idle thread would not notice the
        // change.
        record.displayThread->park.setHeld(hold);
        record.displayThread->wake();
        record.clock->sleepMs(kDisplayHoldSettleMs);
    }
    return true;
}

bool setOption(CCameraDllApp& app, CameraRecord& record, int option, unsigned long value) {
    switch (option) {
    case TVN_OPT_REDRAW: {
        bool bound;
        {
            std::lock_guard lock(record.surfaceLock);
            bound = record.window != 0;
        }
        // The display thread owns the converted frame, so it draws it again itself.
        if (bound && record.displayThread)
            record.displayThread->requestRedraw();
        // With no window bound or no display thread there is nothing to draw, and that counts as
        // success.
        return true;
    }
    case TVN_OPT_SCROLL_X:
        record.scrollX = intFromLowBits(value);
        return true;
    case TVN_OPT_SCROLL_Y:
        record.scrollY = intFromLowBits(value);
        return true;
    case TVN_OPT_ZOOM_X:
    case TVN_OPT_ZOOM_Y: {
        const float factor = floatFromLowBits(value);
        if (!validZoom(factor))
            return false;
        (option == TVN_OPT_ZOOM_X ? record.zoomX : record.zoomY) = factor;
        return true;
    }
    case TVN_OPT_TRIGGER_WAIT:
        record.triggerWait = intFromLowBits(value);
        return true;
    case TVN_OPT_SHUTTER_SNAPSHOT:
        record.shutterSnapshot = intFromLowBits(value);
        return true;
    case TVN_OPT_8BIT_MODE: {
        if (!record.connected.load())
            return false;
        const bool eightBit = intFromLowBits(value) != 0;
        // The flag below is written only after the board took the new depth, so a refused switch
        // leaves tvn_GetMiscOption reporting the previous one.
        if (!SetSampleDepth(record, eightBit))
            return false;
        record.eightBitData = eightBit;
        return true;
    }
    case TVN_OPT_GAMMA_ON: {
        std::lock_guard lock(record.settingsLock);
        record.colour.gammaOn = intFromLowBits(value) != 0;
        return true;
    }
    case TVN_OPT_GAMMA:
    case TVN_OPT_GAMMA_INVERSE: {
        const std::optional<float> gamma = gammaAt(value);
        if (!gamma)
            return false;
        std::lock_guard lock(record.settingsLock);
        // Both options share one stored value: an inverse of 2.0 is kept as 0.5, and the later of
        // the two calls wins.
        record.colour.gamma = option == TVN_OPT_GAMMA ? *gamma : 1.0f / *gamma;
        return true;
    }
    case TVN_OPT_COLOR_ON: {
        std::lock_guard lock(record.settingsLock);
        record.colour.colorOn = intFromLowBits(value) != 0;
        return true;
    }
    case TVN_OPT_COLOR_MODE: {
        std::lock_guard lock(record.settingsLock);
        record.colour.colorMode = intFromLowBits(value);
        return true;
    }
    case TVN_OPT_COLOR_MATRIX: {
        const float* gains = reinterpret_cast<const float*>(value);
        if (gains == nullptr)
            return false;
        // All nine gains are checked and scaled before the lock is taken, so one non-finite gain
        // leaves the stored matrix as it was.
        int scaled[9];
        for (int i = 0; i < 9; ++i) {
            if (!std::isfinite(gains[i]))
                return false;
            // Gains become fixed point with 1024 for 1.0, cut towards zero: 1.5 gives 1536 and
            // -0.3 gives -307. The clamp is done in double because converting an out-of-range
            // double to int is undefined; a gain of 3000000 ends at INT_MAX.
            const double product = std::trunc(static_cast<double>(gains[i]) * 1024.0);
            scaled[i] = static_cast<int>(std::clamp(product, double{INT_MIN}, double{INT_MAX}));
        }
        // The target has four entries a row against three in the source: gain 5 (row 1, column 2)
        // goes to index 6, and indices 3, 7 and 11 are not written.
        std::lock_guard lock(record.settingsLock);
        // Rows of three gains and an offset; the offsets stay.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                record.colour.colorMatrix[static_cast<size_t>(r * 4 + c)] = scaled[r * 3 + c];
        return true;
    }
    case TVN_OPT_DEMOSAIC_FAST:
        record.demosaicQuality = 0;
        return true;
    case TVN_OPT_DEMOSAIC_NORMAL:
        record.demosaicQuality = 1;
        return true;
    case TVN_OPT_DEMOSAIC_BEST:
        record.demosaicQuality = 2;
        return true;
    case TVN_OPT_ZOOM_TO_WIDTH:
    case TVN_OPT_ZOOM_TO_HEIGHT: {
        const int pixels = intFromLowBits(value);
        if (pixels < 1)
            return false;
        const SensorFormat format = record.format();
        const int size = option == TVN_OPT_ZOOM_TO_WIDTH ? format.width : format.height;
        if (size < 1)
            return false;
        // 640 pixels on a frame 1280 wide give 0.5. The factor is stored, not the pixel count, and
        // the other axis keeps its own zoom.
        const float factor = static_cast<float>(pixels) / static_cast<float>(size);
        (option == TVN_OPT_ZOOM_TO_WIDTH ? record.zoomX : record.zoomY) = factor;
        return true;
    }
    case TVN_OPT_FIXED_SNAPSHOT_TIMING:
        record.fixedSnapshotTiming = intFromLowBits(value);
        return true;
    case TVN_OPT_DISPLAY_RESUME:
        return holdDisplay(app, record, false);
    case TVN_OPT_DISPLAY_SUSPEND:
        return holdDisplay(app, record, true);
    default:
        return false; // 21 is read-only; others are no options
    }
}

} // namespace

// Only the capture thread is parked. The display thread may go on drawing, because each frame
// carries the format it was grabbed with.
bool SetSampleDepth(CameraRecord& record, bool eightBit) {
    // From a frame callback the capture thread is between two grabs already: the depth changes
    // there, and the next frame has it.
    StreamPause pause(record, false);
    // The stream buffers of tvn_StartVideoStream2 are sized for the depth their stream began
    // with; with the capture thread parked, no such stream can begin meanwhile, and one that a
    // stop ends takes no further frame.
    if (!pause.parked() || (record.streamBuffersInUse.load() && !record.stopRequest.load()))
        return false;
    // Taken only once the capture thread is parked: holding it during that wait could block the
    // very grab that has to finish first. It is declared after the pause, so it is also released
    // before the capture thread resumes.
    std::lock_guard lock(record.cameraLock);
    _zi_camera_t* camera = record.camera;
    if (camera == nullptr ||
        camera->updateFrameSize(camera, 0, 0, static_cast<uint8_t>(eightBit ? 8 : 10), 0) != 0)
        return false;
    // Reached only when the camera accepted the depth; on failure the published format stays.
    // Publishing before the pause ends means the next grab starts with the new format in place.
    record.publishFormat();
    return true;
}

// Bits 28 to 31 are dropped and nothing is padded with zeros: 0x10020003 gives "2.3".
std::string firmwareVersionText(uint32_t firmwareVersion) {
    // The low half is printed as a signed 16-bit value widened to int: 0x8000 and above show
    // as eight digits beginning FFFF.
    const int low = static_cast<int16_t>(firmwareVersion & 0xFFFF);
    // The longest text is three digits, a dot, eight digits and the terminator, 13 characters in
    // all.
    char text[16];
    std::snprintf(text, sizeof text, "%X.%X", (firmwareVersion >> 16) & 0xFFF,
                  static_cast<unsigned int>(low));
    return text;
}

} // namespace ravicam

using namespace ravicam;

// An unknown key, an unknown option, a refused value and an exception all answer 0, so the caller
// cannot tell them apart.
RAVICAM_EXPORT int tvn_SetMiscOption(char* key, int option, unsigned long value) {
    return guardedExport(0, [&] {
        CCameraDllApp& app = theApp();
        const CameraHold record = app.holdCamera(key);
        if (!record)
            return 0;
        return setOption(app, *record, option, value) ? 1 : 0;
    });
}

// Just two options can be read back; for the others, and on failure, *value is left untouched.
RAVICAM_EXPORT int tvn_GetMiscOption(char* key, int option, unsigned int* value) {
    return guardedExport(0, [&] {
        if (value == nullptr)
            return 0;
        const CameraHold record = theApp().holdCamera(key);
        if (!record)
            return 0;
        switch (option) {
        case TVN_OPT_SENSOR_TYPE:
            *value = static_cast<unsigned int>(record->sensorKind);
            return 1;
        case TVN_OPT_8BIT_MODE:
            *value = record->eightBitData.load() ? 1u : 0u;
            return 1;
        default:
            return 0;
        }
    });
}

RAVICAM_EXPORT int tvn_GetFPS(char* key, int which, double* fps) {
    return guardedExport(0, [&] {
        if (fps == nullptr || (which != TVN_FPS_CAPTURE && which != TVN_FPS_DISPLAY))
            return 0;
        const CameraHold record = theApp().holdCamera(key);
        if (!record)
            return 0;
        RateBlock& rate = which == TVN_FPS_CAPTURE ? record->captureRate : record->displayRate;
        std::lock_guard lock(rate.lock);
        // A stopped stream reads as 0 instead of its last measured rate. The stored rate is
        // cleared as well, under the lock of its block.
        if (!record->streaming.load())
            rate.fps = 0.0f;
        *fps = rate.fps;
        return 1;
    });
}

RAVICAM_EXPORT int tvn_QueryVersionA(char* key, char* text) {
    return guardedExport(0, [&] {
        if (key == nullptr || text == nullptr)
            return 0;
        // Emptied before the camera is looked up, so a failure past this point leaves an empty
        // string rather than old text.
        text[0] = '\0';
        const CameraHold record = theApp().holdCamera(key);
        if (!record || record->camera == nullptr)
            return 0;
        const std::string version = firmwareVersionText(record->camera->firmwareVersion);
        // No capacity is passed in, so the caller must provide room for the longest text, 13 bytes
        // with the terminator.
        std::memcpy(text, version.c_str(), version.size() + 1);
        return 1;
    });
}

RAVICAM_EXPORT int tvn_QueryVersionW(char* key, wchar_t* text) {
    return guardedExport(0, [&] {
        if (key == nullptr || text == nullptr)
            return 0;
        text[0] = L'\0';
        const CameraHold record = theApp().holdCamera(key);
        if (!record || record->camera == nullptr)
            return 0;
        const std::string version = firmwareVersionText(record->camera->firmwareVersion);
        // The bound includes the terminator at version.size(), so the wide text needs room for up
        // to 13 wchar_t.
        for (size_t i = 0; i <= version.size(); ++i)
            text[i] = static_cast<wchar_t>(static_cast<unsigned char>(version[i]));
        return 1;
    });
}
