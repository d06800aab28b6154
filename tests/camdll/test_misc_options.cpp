// The options of tvn_SetMiscOption / tvn_GetMiscOption, the frame rates and the version text.
#include "Ravicam.h"
#include "misc_options.h"
#include "sim_camera.h"
#include "xwindow/xwindow.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace ravicam {
namespace {

using test::eventually;
using test::SimCamera;
using test::smallQuintar;

// The zoom options take a float by its bit pattern inside the integer argument, so 1.5f travels as
// 0x3FC00000 and not as 1. The copy through memcpy keeps the bits without breaking the aliasing
// rules.
unsigned long floatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The gamma and matrix options take the address of their floats instead. The pointed-to values
// must stay alive for the length of the call.
unsigned long pointer(const void* p) {
    return reinterpret_cast<unsigned long>(p);
}

TEST(MiscOptions, StoreTheirValuesOrRefuseThemAsTheTableSays) {
    SimCamera cam(smallQuintar("ZS1M200", 64, 48));
    ASSERT_TRUE(cam.record);
    CameraRecord& r = *cam.record;
    char* key = cam.key();
    const float zero = 0.0f, tiny = 1e-7f, two = 2.0f, gamma = 2.2f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each row must return 0. The rows mix the two ways of passing a float: zoom values go in as
    // bits, gamma values as addresses, where 0 stands for a null pointer.
    const struct {
        int option;
        unsigned long value;
    } refusals[] = {
        {TVN_OPT_SENSOR_TYPE, 1},
        {20, 0},
        {44, 0},
        {TVN_OPT_ZOOM_X, floatBits(0.0f)},
        {TVN_OPT_ZOOM_X, floatBits(-1.0f)},
        {TVN_OPT_ZOOM_Y, floatBits(nan)},
        {TVN_OPT_ZOOM_Y, floatBits(inf)},
        {TVN_OPT_GAMMA, 0},
        {TVN_OPT_GAMMA, pointer(&zero)},
        {TVN_OPT_GAMMA, pointer(&tiny)},
        {TVN_OPT_GAMMA, pointer(&nan)},
        {TVN_OPT_GAMMA_INVERSE, pointer(&zero)},
        {TVN_OPT_COLOR_MATRIX, 0},
        {TVN_OPT_ZOOM_TO_WIDTH, 0},
        {TVN_OPT_ZOOM_TO_HEIGHT, static_cast<unsigned int>(-3)},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(testing::Message() << "option " << c.option);
        EXPECT_EQ(tvn_SetMiscOption(key, c.option, c.value), 0);
    }
    // Checked before the first accepted call, so these are still the starting values and show that
    // no refused row was stored on its way out.
    EXPECT_EQ(r.zoomX.load(), 1.0f);
    EXPECT_EQ(r.zoomY.load(), 1.0f);
    EXPECT_EQ(r.colourSettings().gamma, 1.0f);

    EXPECT_EQ(tvn_SetMiscOption(key, TVN_OPT_ZOOM_X, floatBits(1.5f)), 1);
    EXPECT_EQ(r.zoomX.load(), 1.5f);
    // The cast makes -5 the 32-bit value 0xFFFFFFFB, which widens to unsigned long without its
    // sign. Getting -5 back shows that the option reads the low 32 bits as a signed int.
    EXPECT_EQ(tvn_SetMiscOption(key, TVN_OPT_SCROLL_X, static_cast<unsigned int>(-5)), 1);
    EXPECT_EQ(r.scrollX.load(), -5);
    EXPECT_EQ(tvn_SetMiscOption(key, TVN_OPT_GAMMA, pointer(&two)), 1);
    EXPECT_EQ(r.colourSettings().gamma, 2.0f);
    // The inverse option stores 1 / 2.2 = 0.4545 in the same gamma field, replacing the 2.0 set
    // just before.
    EXPECT_EQ(tvn_SetMiscOption(key, TVN_OPT_GAMMA_INVERSE, pointer(&gamma)), 1);
    EXPECT_NEAR(r.colourSettings().gamma, 0.4545f, 1e-4);
    EXPECT_EQ(tvn_SetMiscOption(key, TVN_OPT_GAMMA_ON, 1), 1);
    EXPECT_EQ(tvn_SetMiscOption(key, TVN_OPT_COLOR_ON, 1), 1);
    EXPECT_EQ(tvn_SetMiscOption(key, TVN_OPT_COLOR_MODE, 1), 1);
    EXPECT_TRUE(r.colourSettings().gammaOn && r.colourSettings().colorOn);
    EXPECT_EQ(r.colourSettings().colorMode, 1);

    // 1280 pixels for a 64-pixel-wide frame; the other factor stays.
    EXPECT_EQ(tvn_SetMiscOption(key, TVN_OPT_ZOOM_TO_WIDTH, 1280), 1);
    EXPECT_EQ(r.zoomX.load(), 20.0f);
    EXPECT_EQ(r.zoomY.load(), 1.0f);
    // 72 rows over the frame's 48 give a factor of 1.5.
    EXPECT_EQ(tvn_SetMiscOption(key, TVN_OPT_ZOOM_TO_HEIGHT, 72), 1);
    EXPECT_EQ(r.zoomY.load(), 1.5f);

    // The option number alone picks the quality here; the value passed is 0 in all three cases.
    for (const auto& [option, quality] :
         {std::pair{TVN_OPT_DEMOSAIC_FAST, 0}, std::pair{TVN_OPT_DEMOSAIC_NORMAL, 1},
          std::pair{TVN_OPT_DEMOSAIC_BEST, 2}}) {
        EXPECT_EQ(tvn_SetMiscOption(key, option, 0), 1);
        EXPECT_EQ(r.demosaicQuality.load(), quality);
    }
    EXPECT_EQ(tvn_SetMiscOption(key, TVN_OPT_TRIGGER_WAIT, 1), 1);
    EXPECT_EQ(tvn_SetMiscOption(key, TVN_OPT_SHUTTER_SNAPSHOT, 1), 1);
    EXPECT_EQ(tvn_SetMiscOption(key, TVN_OPT_FIXED_SNAPSHOT_TIMING, 1), 1);
    // Three flags of 1 add up to 3, so a single one left unset fails the check.
    EXPECT_EQ(r.triggerWait.load() + r.shutterSnapshot.load() + r.fixedSnapshotTiming.load(), 3);

    unsigned int value = 0;
    EXPECT_EQ(tvn_GetMiscOption(key, TVN_OPT_SENSOR_TYPE, &value), 1);
    EXPECT_EQ(value, 1u);
    // This option can be set, as above, but not read back.
    EXPECT_EQ(tvn_GetMiscOption(key, TVN_OPT_GAMMA_ON, &value), 0);
    EXPECT_EQ(tvn_GetMiscOption(key, TVN_OPT_SENSOR_TYPE, nullptr), 0);
    char unknown[] = "TVNQT1M001[4]";
    EXPECT_EQ(tvn_SetMiscOption(unknown, TVN_OPT_SCROLL_X, 1), 0);
}

// The gains of the matrix in units of 1/1024, truncated and held within an int; the offsets of
// each row stay; a matrix with a value that is no number changes nothing.
TEST(MiscOptions, TheColourMatrixKeepsItsOffsetsAndClampsItsGains) {
    SimCamera cam(smallQuintar("ZS1M200", 64, 48));
    ASSERT_TRUE(cam.record);
    {
        // The colour settings are written directly, so the lock is needed; the block releases it
        // before the option calls below. Entries 4, 8 and 12 (7, 8 and 9) are the row offsets that
        // must survive, since the caller passes only nine gains for the twelve places.
        std::lock_guard lock(cam.record->settingsLock);
        cam.record->colour.colorMatrix = {1, 2, 3, 7, 4, 5, 6, 8, 7, 8, 9, 9};
    }
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    ASSERT_EQ(tvn_SetMiscOption(cam.key(), TVN_OPT_COLOR_MATRIX, pointer(identity)), 1);
    EXPECT_EQ(cam.record->colourSettings().colorMatrix,
              (std::array<int, 12>{1024, 0, 0, 7, 0, 1024, 0, 8, 0, 0, 1024, 9}));
    // 1e10 * 1024 is past the int range and is clamped. -0.0009 * 1024 = -0.92 becomes 0 and
    // 1.0009 * 1024 = 1024.92 becomes 1024, which tells truncation toward zero from both rounding
    // and flooring.
    const float wild[9] = {1e10f, -1e10f, 0.5f, -0.0009f, 1.0009f, 0, 0, 0, 1};
    ASSERT_EQ(tvn_SetMiscOption(cam.key(), TVN_OPT_COLOR_MATRIX, pointer(wild)), 1);
    EXPECT_EQ(cam.record->colourSettings().colorMatrix,
              (std::array<int, 12>{INT_MAX, INT_MIN, 512, 7, 0, 1024, 0, 8, 0, 0, 1024, 9}));
    // Infinity is refused, not clamped like 1e10. The bad value comes fifth, so a first gain still
    // at INT_MAX instead of 1024 shows that nothing was written before the refusal.
    const float broken[9] = {1, 0, 0, 0, std::numeric_limits<float>::infinity(), 0, 0, 0, 1};
    EXPECT_EQ(tvn_SetMiscOption(cam.key(), TVN_OPT_COLOR_MATRIX, pointer(broken)), 0);
    EXPECT_EQ(cam.record->colourSettings().colorMatrix[0], INT_MAX);
}

// Collects what the stream callback reports. The mutex lets the test read the list while frames
// are still arriving.
struct RawLog {
    std::mutex mutex;
    std::vector<std::pair<int, int>> frames; // bytes, raw format code
    // Static, so that it fits a plain function pointer; the log comes back through the user
    // pointer given at the start of the stream.
    static void record(char*, int, unsigned char*, int bytes, int code, void* user) {
        auto* log = static_cast<RawLog*>(user);
        std::lock_guard lock(log->mutex);
        log->frames.emplace_back(bytes, code);
    }
    size_t size() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    // Needs at least one recorded frame, as back() on an empty vector is undefined.
    std::pair<int, int> last() {
        std::lock_guard lock(mutex);
        return frames.back();
    }
};

// 8-bit mode makes the board send one byte a sample (code 81), 10-bit mode two (82); a stream
// into the application's buffers keeps the depth its buffers were sized for.
TEST(MiscOptions, EightBitModeSwitchesTheCodeAndTheBoardsBytesPerPixel) {
    // Declared before the camera and so destroyed after it, which keeps the callback's target
    // alive for as long as the camera exists.
    RawLog log;
    SimCamera cam(smallQuintar("ZS2M200", 64, 48), "TVNQT2M001[1]", 2);
    ASSERT_TRUE(cam.record);
    constexpr int kPixels = 64 * 48;
    auto streamAFewFrames = [&] {
        ASSERT_EQ(tvn_StartVideoStream3(cam.key(), 0, RawLog::record, TVN_OUT_RAW, &log), 1);
        // Frames from an earlier run stay in the log, so the wait counts two more from here and
        // last() then describes the current mode.
        const size_t before = log.size();
        ASSERT_TRUE(eventually([&] { return log.size() >= before + 2; }));
        ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
    };
    EXPECT_EQ(cam.board->bytesPerClock(), 2);
    ASSERT_EQ(tvn_SetMiscOption(cam.key(), TVN_OPT_8BIT_MODE, 1), 1);
    unsigned int eightBit = 0;
    ASSERT_EQ(tvn_GetMiscOption(cam.key(), TVN_OPT_8BIT_MODE, &eightBit), 1);
    EXPECT_EQ(eightBit, 1u);
    EXPECT_EQ(cam.board->bytesPerClock(), 1);
    streamAFewFrames();
    EXPECT_EQ(log.last(), std::make_pair(kPixels, TVN_RAW_BAYER8));

    // Room for 3072 bytes, one for each pixel. A 10-bit frame takes 6144 and would run past the
    // end, hence the refused mode switch below.
    std::vector<uint8_t> buffer(kPixels);
    const int event = eventfd(0, EFD_NONBLOCK);
    unsigned int code = 0;
    ASSERT_EQ(tvn_StartVideoStream2(cam.key(), 0, &code, buffer.data(), event, nullptr, 0), 1);
    EXPECT_EQ(code, static_cast<unsigned int>(TVN_RAW_BAYER8));
    // The refusal only means something once the stream is really running.
    ASSERT_TRUE(eventually([&] { return cam.record->streaming.load(); }));
    EXPECT_EQ(tvn_SetMiscOption(cam.key(), TVN_OPT_8BIT_MODE, 0), 0);
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
    // Closed only after the stop, because the stream was given this descriptor.
    close(event);
    EXPECT_TRUE(cam.record->eightBitData.load());

    // The same call that was refused during the stream succeeds after the stop.
    ASSERT_EQ(tvn_SetMiscOption(cam.key(), TVN_OPT_8BIT_MODE, 0), 1);
    EXPECT_EQ(cam.board->bytesPerClock(), 2);
    streamAFewFrames();
    EXPECT_EQ(log.last(), std::make_pair(2 * kPixels, TVN_RAW_BAYER10));
    // Clearing the flag by hand imitates a lost connection; it is set again before the camera
    // object is torn down.
    cam.record->connected = false;
    EXPECT_EQ(tvn_SetMiscOption(cam.key(), TVN_OPT_8BIT_MODE, 1), 0);
    cam.record->connected = true;
}

TEST(FrameRates, AreMeasuredWhileStreamingAndZeroAfterAStop) {
    SimCamera cam(smallQuintar("ZS1M200", 64, 48));
    ASSERT_TRUE(cam.record);
    const TVN_HWND window = zi::xwindow::createMemoryWindow(64, 48, 32);
    ASSERT_EQ(tvn_StartVideoStream(cam.key(), window), 1);
    double fps = -1;
    // A rate needs more than a second of frames.
    ASSERT_TRUE(eventually([&] {
        // Each poll moves the simulated clock on by 100, so the measuring time does not have to
        // pass in real time. Both rates must be above zero in the same poll.
        cam.clock->advance(100);
        return tvn_GetFPS(cam.key(), TVN_FPS_CAPTURE, &fps) == 1 && fps > 0 &&
               tvn_GetFPS(cam.key(), TVN_FPS_DISPLAY, &fps) == 1 && fps > 0;
    }));
    EXPECT_EQ(tvn_GetFPS(cam.key(), 70, &fps), 0);
    EXPECT_EQ(tvn_GetFPS(cam.key(), TVN_FPS_CAPTURE, nullptr), 0);
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
    // After a stop the query still succeeds and reports zero, rather than failing.
    ASSERT_EQ(tvn_GetFPS(cam.key(), TVN_FPS_CAPTURE, &fps), 1);
    EXPECT_EQ(fps, 0.0);
    ASSERT_EQ(tvn_GetFPS(cam.key(), TVN_FPS_DISPLAY, &fps), 1);
    EXPECT_EQ(fps, 0.0);
    // Looks at the stored rate itself, under its own lock, to show that the stop cleared it.
    std::lock_guard lock(cam.record->captureRate.lock);
    EXPECT_EQ(cam.record->captureRate.fps, 0.0f);
    zi::xwindow::destroyMemoryWindow(window);
}

TEST(VersionText, PrintsTheProductAndTheSignedLowHalf) {
    // The high half 0x0123 gives the text before the dot and the low half 0x0045 the text after
    // it, in hexadecimal without leading zeros.
    EXPECT_EQ(firmwareVersionText(0x01230045), "123.45");
    // Only the lower twelve bits of the high half are printed, so 0x1007 becomes 7. The low half
    // 0x8000 is negative as a 16-bit number and widens to FFFF8000.
    EXPECT_EQ(firmwareVersionText(0x10078000), "7.FFFF8000");
    EXPECT_EQ(firmwareVersionText(0xFFFFFFFF), "FFF.FFFFFFFF"); // 12 characters and the end
}

} // namespace
} // namespace ravicam
