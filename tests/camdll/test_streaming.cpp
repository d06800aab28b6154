// The capture and display threads against a simulated board, through the stream exports.
#include "Ravicam.h"
#include "capture_thread.h"
#include "display_thread.h"
#include "sim_camera.h"
#include "xwindow/xwindow.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include <cstring>
#include <mutex>
#include <vector>

namespace ravicam {
namespace {

using test::capturedFrames;
using test::eventually;
using test::SimCamera;
using test::tinySensor;

constexpr int kWidth = 64, kHeight = 48;

struct CallbackLog {
    std::mutex mutex;
    std::vector<int> bytes, formats, codes;
    size_t size() {
        std::lock_guard lock(mutex);
        return bytes.size();
    }
    static void record(char*, int format, unsigned char* buffer, int bytes, int code, void* user) {
        auto* log = static_cast<CallbackLog*>(user);
        std::lock_guard lock(log->mutex);
        log->bytes.push_back(buffer != nullptr ? bytes : -1);
        log->formats.push_back(format);
        log->codes.push_back(code);
    }
};

// Parks the capture thread: every message posted before has then been handled.
class ParkedCapture {
public:
    explicit ParkedCapture(CameraRecord& record) : capture_(*record.captureThread), clock_(*record.clock) {
        capture_.park.requestPark();
        capture_.post(CAM_MSG_PAUSE);
        parked = capture_.park.waitParked(clock_, 60000);
    }
    ~ParkedCapture() { capture_.park.release(); }
    bool parked = false;

private:
    CaptureThread& capture_;
    Clock& clock_;
};

struct FormatCase {
    const char* name;
    const char* imageType;
    int bits, clocks, outFormat, expectedCode, expectedBytes;
};

class CallbackFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(CallbackFormats, DeliverTheirByteCountsAndRawCode) {
    const FormatCase c = GetParam();
    CallbackLog log;
    SimCamera cam(tinySensor(c.name, c.imageType, c.bits, c.clocks, kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    ASSERT_EQ(tvn_StartVideoStream3(cam.key(), 0, CallbackLog::record, c.outFormat, &log), 1);
    ASSERT_TRUE(eventually([&] { return log.size() >= 3; }));
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
    std::lock_guard lock(log.mutex);
    for (size_t i = 0; i < log.bytes.size(); ++i) {
        EXPECT_EQ(log.bytes[i], c.expectedBytes);
        EXPECT_EQ(log.formats[i], c.outFormat);
        EXPECT_EQ(log.codes[i], c.expectedCode);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CallbackFormats,
    ::testing::Values(FormatCase{"ZI-S101", "BAYER", 8, 1, TVN_OUT_RAW, 81, kWidth * kHeight},
                      FormatCase{"ZI-S101", "BAYER", 8, 1, TVN_OUT_RGB32, 81, kWidth * kHeight * 4},
                      FormatCase{"ZI-S102", "BAYER", 10, 1, TVN_OUT_RAW, 82, 2 * kWidth * kHeight},
                      FormatCase{"ZI-S102", "BAYER", 10, 1, TVN_OUT_RGB32, 82, kWidth * kHeight * 4},
                      FormatCase{"ZI-S101SOC", "YCBCR", 8, 2, TVN_OUT_RAW, 83, 2 * kWidth * kHeight},
                      FormatCase{"ZI-S101SOC", "YCBCR", 8, 2, TVN_OUT_RGB32, 83, kWidth * kHeight * 4}));

TEST(Streaming, StartThreeWithAnUnknownFormatKeepsThePreviousCallback) {
    CallbackLog log;
    SimCamera cam(tinySensor("ZI-S101", "BAYER", 8, 1, kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    ASSERT_EQ(tvn_StartVideoStream3(cam.key(), 0, CallbackLog::record, TVN_OUT_RAW, &log), 1);
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
    ASSERT_EQ(tvn_StartVideoStream3(cam.key(), 0, CallbackLog::record, 90, nullptr), 1);
    ASSERT_TRUE(eventually([&] { return log.size() >= 2; }));
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
    EXPECT_EQ(tvn_StartVideoStream3(nullptr, 0, CallbackLog::record, TVN_OUT_RAW, &log), 0);
    char unknown[] = "TVNQT1M001[9]";
    EXPECT_EQ(tvn_StartVideoStream(unknown, 0), 0);
    EXPECT_EQ(tvn_StopVideoStream(unknown), 0);
}

struct EventCounter {
    int fd = eventfd(0, EFD_NONBLOCK);
    ~EventCounter() { close(fd); }
    uint64_t take() {
        eventfd_t value = 0;
        return eventfd_read(fd, &value) == 0 ? value : 0;
    }
};

TEST(Streaming, TwoStreamBuffersAlternateStartingWithTheFirst) {
    std::vector<uint8_t> buffer1(kWidth * kHeight), buffer2(kWidth * kHeight);
    EventCounter event1, event2;
    SimCamera cam(tinySensor("ZI-S101", "BAYER", 8, 1, kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    unsigned int rawFormat = 0;
    ASSERT_EQ(tvn_StartVideoStream2(cam.key(), 0, &rawFormat, buffer1.data(), event1.fd,
                                    buffer2.data(), event2.fd), 1);
    EXPECT_EQ(rawFormat, 81u);
    ASSERT_TRUE(eventually([&] { return capturedFrames(*cam.record) >= 7; }));
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
    const uint64_t frames = capturedFrames(*cam.record);
    const uint64_t first = event1.take(), second = event2.take();
    EXPECT_EQ(first + second, frames);
    EXPECT_TRUE(first == second || first == second + 1) << first << " / " << second;
}

// The stream buffers belong to the stream of tvn_StartVideoStream2 that was given them: a later
// stream of the other exports leaves them alone (the application may have freed them).
TEST(Streaming, OnlyTheStreamGivenTheBuffersFillsThem) {
    std::vector<uint8_t> buffer(kWidth * kHeight);
    EventCounter event;
    CallbackLog log;
    SimCamera cam(tinySensor("ZI-S101", "BAYER", 8, 1, kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    ASSERT_EQ(tvn_StartVideoStream2(cam.key(), 0, nullptr, buffer.data(), event.fd, nullptr, 0), 1);
    ASSERT_TRUE(eventually([&] { return capturedFrames(*cam.record) >= 2; }));
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
    EXPECT_EQ(event.take(), capturedFrames(*cam.record));
    ASSERT_EQ(tvn_StartVideoStream3(cam.key(), 0, CallbackLog::record, TVN_OUT_RAW, &log), 1);
    ASSERT_TRUE(eventually([&] { return log.size() >= 3; }));
    ASSERT_EQ(tvn_StartVideoStream(cam.key(), 0), 1);
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
    EXPECT_EQ(event.take(), 0u);
}

int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// The application closes its eventfd while the stream runs, and the number is given to a file:
// the stream signals a duplicate of its own, so the file stays empty; the duplicate closes when
// the stream ends.
TEST(Streaming, AFileGivenTheNumberOfAClosedEventStaysEmpty) {
    std::vector<uint8_t> buffer(kWidth * kHeight);
    SimCamera cam(tinySensor("ZI-S101", "BAYER", 8, 1, kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    const int openBefore = openDescriptors();
    const int event = eventfd(0, EFD_NONBLOCK);
    ASSERT_GT(event, 0);
    ASSERT_EQ(tvn_StartVideoStream2(cam.key(), 0, nullptr, buffer.data(), event, nullptr, 0), 1);
    ASSERT_TRUE(eventually([&] { return capturedFrames(*cam.record) >= 2; }));
    eventfd_t signalled = 0;
    EXPECT_EQ(eventfd_read(event, &signalled), 0);
    EXPECT_GE(signalled, 1u);

    close(event);
    const std::string path = ::testing::TempDir() + "ravicam_reused_" + std::to_string(getpid());
    const int file = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    if (file != event) {
        ASSERT_EQ(dup2(file, event), event);
        close(file);
    }
    const uint32_t frames = capturedFrames(*cam.record);
    ASSERT_TRUE(eventually([&] { return capturedFrames(*cam.record) >= frames + 3; }));
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
    struct stat info {};
    ASSERT_EQ(fstat(event, &info), 0);
    EXPECT_EQ(info.st_size, 0);
    close(event);
    unlink(path.c_str());
    EXPECT_EQ(openDescriptors(), openBefore);
}

TEST(Streaming, OneStreamBufferTakesEveryFrame) {
    std::vector<uint8_t> buffer1(kWidth * kHeight, 0), buffer2(kWidth * kHeight, 0);
    EventCounter event1;
    SimCamera cam(tinySensor("ZI-S101", "BAYER", 8, 1, kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    // The second buffer comes without an event and is not used.
    ASSERT_EQ(tvn_StartVideoStream2(cam.key(), 0, nullptr, buffer1.data(), event1.fd,
                                    buffer2.data(), 0), 1);
    ASSERT_TRUE(eventually([&] { return capturedFrames(*cam.record) >= 4; }));
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
    EXPECT_EQ(event1.take(), capturedFrames(*cam.record));
    EXPECT_EQ(std::count(buffer2.begin(), buffer2.end(), 0), kWidth * kHeight);
    EXPECT_NE(std::count(buffer1.begin(), buffer1.end(), 0), kWidth * kHeight);
}

// 51 failed grabs in a row end the stream by itself, with a 10 ms pause after each of the
// first 50 (virtual time).
TEST(Streaming, StopsAfterFiftyOneFailedGrabs) {
    CallbackLog log;
    SimCamera cam(tinySensor("ZI-S101", "BAYER", 8, 1, kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    cam.board->injectShortFrames(-1);
    ASSERT_EQ(tvn_StartVideoStream3(cam.key(), 0, CallbackLog::record, TVN_OUT_RAW, &log), 1);
    ASSERT_TRUE(eventually([&] {
        return cam.clock->sleepsOf(10) >= 50 && !cam.record->streaming.load();
    }));
    ParkedCapture parked(*cam.record);
    ASSERT_TRUE(parked.parked);
    EXPECT_EQ(cam.clock->sleepsOf(10), 50);
    EXPECT_TRUE(cam.record->stopRequest.load());
    EXPECT_EQ(log.size(), 0u);
    EXPECT_EQ(cam.record->captureThread->queuedMessages(CAM_MSG_GRAB_NEXT), 0u);
}

// A board whose reads stall seven times in a row: each failed grab counts as a dropped frame,
// every third one in a row restarts the transport, and the stream carries on with whole frames
// once the board delivers again.
TEST(Streaming, FailedGrabsRestartTheTransportAndTheStreamCarriesOn) {
    CallbackLog log;
    SimCamera cam(tinySensor("ZI-S101", "BAYER", 8, 1, kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    cam.board->setTimeout(std::chrono::milliseconds(1));
    cam.board->stallBulkReads(7);
    ASSERT_EQ(tvn_StartVideoStream3(cam.key(), 0, CallbackLog::record, TVN_OUT_RAW, &log), 1);
    ASSERT_TRUE(eventually([&] { return log.size() >= 3; }));
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
    const CaptureThread& capture = *cam.record->captureThread;
    EXPECT_EQ(capture.droppedFrames(), 7u);
    EXPECT_EQ(capture.transportRestarts(), 2u);
    EXPECT_EQ(cam.clock->sleepsOf(10), 7);
    std::lock_guard lock(log.mutex);
    for (int bytes : log.bytes)
        EXPECT_EQ(bytes, kWidth * kHeight);
}

// Stop returns once the stream has ended; a second start runs one grab loop, never two.
TEST(Streaming, StopThenStartRunsExactlyOneGrabLoop) {
    CallbackLog log;
    SimCamera cam(tinySensor("ZI-S101", "BAYER", 8, 1, kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    ASSERT_EQ(tvn_StartVideoStream3(cam.key(), 0, CallbackLog::record, TVN_OUT_RAW, &log), 1);
    ASSERT_TRUE(eventually([&] { return log.size() >= 2; }));
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
    EXPECT_FALSE(cam.record->streaming.load());
    const size_t afterStop = log.size();
    {
        ParkedCapture parked(*cam.record);
        ASSERT_TRUE(parked.parked);
        EXPECT_EQ(log.size(), afterStop);
    }
    // Two starts before the thread has taken the first: both are answered, one loop runs.
    ASSERT_EQ(tvn_StartVideoStream3(cam.key(), 0, CallbackLog::record, TVN_OUT_RAW, &log), 1);
    ASSERT_EQ(tvn_StartVideoStream3(cam.key(), 0, CallbackLog::record, TVN_OUT_RAW, &log), 1);
    ASSERT_TRUE(eventually([&] { return log.size() >= afterStop + 3; }));
    {
        ParkedCapture parked(*cam.record);
        ASSERT_TRUE(parked.parked);
        EXPECT_EQ(cam.record->captureThread->queuedMessages(CAM_MSG_GRAB_NEXT), 1u);
    }
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
}

void stopFromCallback(char* key, int, unsigned char*, int, int, void* user) {
    auto* calls = static_cast<std::atomic<int>*>(user);
    if (++*calls == 2)
        tvn_StopVideoStream(key); // on the capture thread: must not wait for itself
}

TEST(Streaming, TheCallbackMayStopItsOwnStream) {
    std::atomic<int> calls{0};
    SimCamera cam(tinySensor("ZI-S101", "BAYER", 8, 1, kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    ASSERT_EQ(tvn_StartVideoStream3(cam.key(), 0, stopFromCallback, TVN_OUT_RAW, &calls), 1);
    ASSERT_TRUE(eventually([&] { return calls.load() >= 2 && !cam.record->streaming.load(); }));
    EXPECT_EQ(calls.load(), 2);
}

struct DisconnectFromCallback {
    std::atomic<int> calls{0};
    std::atomic<bool> returned{false};
    static void onFrame(char* key, int, unsigned char*, int, int, void* user) {
        auto* self = static_cast<DisconnectFromCallback*>(user);
        if (++self->calls != 1)
            return;
        tvn_DisconnectCamera(key); // on the capture thread: handed to the reaper
        self->returned = true;
    }
};

// The callback disconnects its own camera: the call returns at once (the capture thread cannot
// wait for itself), the camera is gone for every later call, and its workers end once the
// callback has returned.
TEST(Streaming, ACallbackMayDisconnectItsOwnCamera) {
    DisconnectFromCallback probe;
    SimCamera cam(tinySensor("ZI-S101", "BAYER", 8, 1, kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    ASSERT_EQ(tvn_StartVideoStream3(cam.key(), 0, DisconnectFromCallback::onFrame, TVN_OUT_RAW,
                                    &probe),
              1);
    ASSERT_TRUE(eventually([&] { return probe.returned.load(); }));
    // Later calls wait for the end under way and then find the camera disconnected.
    EXPECT_EQ(tvn_StartVideoStream(cam.key(), 0), 0);
    EXPECT_FALSE(cam.record->connected.load());
    EXPECT_EQ(cam.record->captureThread, nullptr);
    EXPECT_EQ(probe.calls.load(), 1);
}

struct MovieLog {
    std::mutex mutex;
    std::vector<int> frameBytes;
    int endCalls = 0;
    static void record(char*, int kind, unsigned char*, int bytes, uint32_t, char*, void* user) {
        auto* log = static_cast<MovieLog*>(user);
        std::lock_guard lock(log->mutex);
        if (kind == 1)
            log->frameBytes.push_back(bytes);
        else
            ++log->endCalls;
    }
};

class WindowDepths : public ::testing::TestWithParam<int> {};

// Frames reach an in-memory window at each depth; the movie hand-off always gets 4 bytes per
// pixel; a stop makes exactly one end call.
TEST_P(WindowDepths, StreamDrawsIntoAMemoryWindowAndFeedsTheMovie) {
    const int bpp = GetParam();
    SimCamera cam(tinySensor("ZI-S101", "BAYER", 8, 1, kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    const TVN_HWND window = zi::xwindow::createMemoryWindow(kWidth + 6, kHeight + 2, bpp);
    MovieLog movie;
    EXPECT_EQ(tvn_RecordMovieOn(cam.key(), MovieLog::record, &movie), 0); // no stream yet
    ASSERT_EQ(tvn_StartVideoStream(cam.key(), window), 1);
    ASSERT_TRUE(eventually([&] { return zi::xwindow::memoryWindowDrawCount(window) >= 2; }));
    ASSERT_EQ(tvn_RecordMovieOn(cam.key(), MovieLog::record, &movie), 1);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(movie.mutex);
        return movie.frameBytes.size() >= 2;
    }));
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(movie.mutex);
        return movie.endCalls >= 1;
    }));
    DisplayThread& display = *cam.record->displayThread;
    display.park.requestPark();
    display.wake();
    ASSERT_TRUE(display.park.waitParked(*cam.clock, 60000));
    {
        std::lock_guard lock(movie.mutex);
        EXPECT_EQ(movie.endCalls, 1);
        for (const int bytes : movie.frameBytes)
            EXPECT_EQ(bytes, kWidth * kHeight * 4);
    }
    display.park.release();

    zi::xwindow::Picture picture;
    ASSERT_TRUE(zi::xwindow::readMemoryWindow(window, picture));
    const int pixelBytes = bpp / 8;
    size_t lit = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth * pixelBytes; ++x)
            lit += picture.pixels[static_cast<size_t>(y) * picture.stride + x] != 0;
    EXPECT_GT(lit, static_cast<size_t>(kWidth * kHeight * pixelBytes / 2));
    for (int x = 0; x < (kWidth + 6) * pixelBytes; ++x)
        EXPECT_EQ(picture.pixels[static_cast<size_t>(kHeight + 1) * picture.stride + x], 0);
    zi::xwindow::destroyMemoryWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Depths, WindowDepths, ::testing::Values(16, 24, 32));

// Each recording ends with one end call: tvn_RecordMovieOff makes it and the stop of the stream
// that follows makes none; a recording that the stop of its stream ends gets its own.
TEST(Movie, EachRecordingEndsWithOneEndCall) {
    SimCamera cam(tinySensor("ZI-S101", "BAYER", 8, 1, kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    const TVN_HWND window = zi::xwindow::createMemoryWindow(kWidth, kHeight, 32);
    MovieLog movie;
    auto frames = [&] {
        std::lock_guard lock(movie.mutex);
        return movie.frameBytes.size();
    };
    auto endCalls = [&] {
        std::lock_guard lock(movie.mutex);
        return movie.endCalls;
    };
    // Stops and frames go before a redraw: once it is drawn, every earlier end call was made.
    auto settled = [&] {
        const uint64_t drawn = zi::xwindow::memoryWindowDrawCount(window);
        EXPECT_EQ(tvn_SetMiscOption(cam.key(), TVN_OPT_REDRAW, 0), 1);
        return eventually([&] { return zi::xwindow::memoryWindowDrawCount(window) > drawn; });
    };
    for (int recording = 1; recording <= 2; ++recording) {
        SCOPED_TRACE(recording);
        ASSERT_EQ(tvn_StartVideoStream(cam.key(), window), 1);
        ASSERT_TRUE(eventually([&] { return cam.record->streaming.load(); }));
        ASSERT_EQ(tvn_RecordMovieOn(cam.key(), MovieLog::record, &movie), 1);
        const size_t before = frames();
        ASSERT_TRUE(eventually([&] { return frames() >= before + 2; }));
        if (recording == 1) {
            tvn_RecordMovieOff(cam.key());
            ASSERT_TRUE(eventually([&] { return endCalls() == 1; }));
        }
        ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
        ASSERT_TRUE(settled());
        EXPECT_EQ(endCalls(), recording);
    }
    tvn_RecordMovieOff(cam.key()); // after its end: nothing more
    ASSERT_TRUE(settled());
    EXPECT_EQ(endCalls(), 2);
    zi::xwindow::destroyMemoryWindow(window);
}

TEST(RawBuffers, HoldOneGrabOfTheSensorAndAreAligned) {
    SimCamera cam(tinySensor("ZI-S102", "BAYER", 10, 1, kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    const uint32_t bufferSize = cam.camera->sensor->bufferSize;
    unsigned char* buffer = tvn_AllocRAWBuffer(cam.key());
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 128, 0u);
    int distance = 0;
    std::memcpy(&distance, buffer - 4, sizeof distance);
    ASSERT_GE(distance, 4);
    ASSERT_LE(distance, 131);
    EXPECT_GE(malloc_usable_size(buffer - distance), bufferSize + static_cast<size_t>(distance));
    std::memset(buffer, 0xAB, bufferSize); // the sanitizer build checks every byte is the block's
    tvn_FreeRAWBuffer(buffer);
    tvn_FreeRAWBuffer(nullptr);
    char unknown[] = "TVNQT1M001[5]";
    EXPECT_EQ(tvn_AllocRAWBuffer(unknown), nullptr);
}

// A YCbCr camera has no 24-bit conversion; it still shows a picture on a 24-bit window.
TEST(Streaming, YcbcrCameraShowsOnATwentyFourBitWindow) {
    SimCamera cam(tinySensor("ZI-S101SOC", "YCBCR", 8, 2, kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    const TVN_HWND window = zi::xwindow::createMemoryWindow(kWidth, kHeight, 24);
    ASSERT_EQ(tvn_StartVideoStream(cam.key(), window), 1);
    ASSERT_TRUE(eventually([&] { return zi::xwindow::memoryWindowDrawCount(window) >= 1; }));
    ASSERT_EQ(tvn_StopVideoStream(cam.key()), 1);
    zi::xwindow::Picture picture;
    ASSERT_TRUE(zi::xwindow::readMemoryWindow(window, picture));
    EXPECT_GT(std::count_if(picture.pixels.begin(), picture.pixels.end(), [](uint8_t b) { return b != 0; }),
              kWidth * kHeight);
    zi::xwindow::destroyMemoryWindow(window);
}

TEST(Streaming, AWindowThatDoesNotExistIsRefused) {
    SimCamera cam(tinySensor("ZI-S101", "BAYER", 8, 1, kWidth, kHeight));
    ASSERT_TRUE(cam.record);
    const TVN_HWND gone = zi::xwindow::createMemoryWindow(8, 8, 32);
    zi::xwindow::destroyMemoryWindow(gone);
    EXPECT_EQ(tvn_StartVideoStream(cam.key(), gone), 0);
    EXPECT_FALSE(cam.record->streaming.load());
}

} // namespace
} // namespace ravicam
