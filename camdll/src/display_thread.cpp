#include "display_thread.h"

#include "camera_dll_app.h"
#include "camera_record.h"
#include "display_output.h"
#include "pixel_conversion.h"

#include <cstdio>
#include <ctime>

namespace ravicam {

DisplayThread::DisplayThread(CameraRecord& record, CCameraDllApp& app)
    : record_(record), app_(app) {}

DisplayThread::~DisplayThread() {
    askToLeave();
    release();
}

bool DisplayThread::start(bool held) {
    if (worker_.running())
        return true;
    park.setHeld(held);
    return worker_.start([this] { run(); });
}

void DisplayThread::askToLeave() {
    if (!worker_.running())
        return;
    park.cancel();
    {
        std::lock_guard lock(signalMutex_);
        quit_ = true;
    }
    signalled_.notify_all();
}

bool DisplayThread::waitLeft(uint32_t ms) {
    return worker_.waitFinished(*record_.clock, ms);
}

void DisplayThread::release() {
    worker_.release();
}

void DisplayThread::signalFrame() {
    {
        std::lock_guard lock(signalMutex_);
        frameReady_ = true;
    }
    signalled_.notify_all();
}

void DisplayThread::signalMovieEnd() {
    {
        std::lock_guard lock(signalMutex_);
        moviesEnded_ = true;
    }
    signalled_.notify_all();
}

void DisplayThread::requestRedraw() {
    {
        std::lock_guard lock(signalMutex_);
        redraw_ = true;
    }
    signalled_.notify_all();
}

void DisplayThread::wake() {
    // Through the mutex, so that a wait that just found nothing asked does not miss it.
    { std::lock_guard lock(signalMutex_); }
    signalled_.notify_all();
}

void DisplayThread::run() {
    record_.markWorkerThread(false);
    for (;;) {
        // Parked or held: nothing of the camera is touched until let go.
        park.stopWhileAsked();
        bool quit = false, stop = false, frame = false, again = false;
        {
            std::unique_lock lock(signalMutex_);
            signalled_.wait(lock, [this] {
                return quit_ || park.stopAsked() || moviesEnded_ || frameReady_ || redraw_;
            });
            quit = quit_;
            // Quit first (it makes the end calls still owed), then a park or hold (at the top
            // of the loop), then the end of a recording, then a frame, then a redraw (which a
            // new frame makes unnecessary).
            if (!quit && !park.stopAsked()) {
                if (moviesEnded_) {
                    moviesEnded_ = false;
                    stop = true;
                } else if (frameReady_) {
                    frameReady_ = false;
                    redraw_ = false;
                    frame = true;
                } else if (redraw_) {
                    redraw_ = false;
                    again = true;
                }
            }
        }
        if (quit)
            break;
        if (stop)
            endMovies();
        else if (frame)
            processFrame();
        else if (again)
            redraw();
    }
    // A recording that is still open ends with the thread that serves it: the end of a stream
    // or of the connection (a disconnect, a search, the process's end) leaves no recording
    // without its end call, whichever of the two threads leaves first.
    std::vector<MovieCallbackSettings> ends;
    {
        std::lock_guard lock(record_.settingsLock);
        record_.endRecordingLocked();
        ends.swap(record_.movieEndsOwed);
    }
    makeEndCalls(ends);
    local32_.reset();
}

void DisplayThread::redraw() {
    if (drawnWidth_ > 0 && drawnHeight_ > 0)
        DrawFrame(record_, drawnWidth_, drawnHeight_);
}

void DisplayThread::makeEndCalls(std::vector<MovieCallbackSettings>& ends) {
    for (const MovieCallbackSettings& movie : ends)
        if (movie.callback != nullptr)
            movie.callback(record_.key, 0, nullptr, 0, 0, nullptr, movie.user);
    ends.clear();
}

void DisplayThread::endMovies() {
    // Whatever ended them (tvn_RecordMovieOff, a new tvn_RecordMovieOn, the end of the stream),
    // each recording owes exactly one end call, made here in the order they ended.
    std::vector<MovieCallbackSettings> ends;
    {
        std::lock_guard lock(record_.settingsLock);
        ends.swap(record_.movieEndsOwed);
    }
    makeEndCalls(ends);
    local32_.reset();
    previousPixels_ = -1;
    throttleCounter_ = -1;
    lastDrawTick_ = 0;
}

void DisplayThread::processFrame() {
    if (record_.SwapLatestFrame(record_.displayCell, 2) == 0)
        return;
    const FrameCell& cell = *record_.displayCell;
    const FrameFormat& format = cell.format;
    const int width = format.width, height = format.height;
    const int pixels = format.pixels();
    const uint8_t* raw = cell.buffer.get();
    if (pixels < 1 || raw == nullptr)
        return;
    if (pixels != previousPixels_)
        local32_.reset();
    previousPixels_ = pixels;
    const size_t bytes32 = static_cast<size_t>(pixels) * 4;

    // The recording this frame goes to, read together with the end calls owed to those that
    // ended before it: those are made first, so no frame of a recording comes after its end
    // call, and a new recording's frames come after the end call of the one before.
    MovieCallbackSettings movie;
    bool movieActive = false;
    std::vector<MovieCallbackSettings> ends;
    {
        std::lock_guard lock(record_.settingsLock);
        ends.swap(record_.movieEndsOwed);
        movie = record_.movieCallback;
        movieActive = movie.callback != nullptr && record_.recording.load();
    }
    if (!ends.empty()) {
        makeEndCalls(ends);
        throttleCounter_ = -1;
        lastDrawTick_ = 0;
    }
    const ColourSettings colour = record_.colourSettings();
    const bool colourSteps = colour.gammaOn || colour.colorOn;

    TVN_HWND window;
    {
        std::lock_guard lock(record_.surfaceLock);
        window = record_.window;
    }
    const int bpp = record_.surfaceBpp.load();
    uint8_t* movieFrame = nullptr;
    // rgbBuffer holds a frame of the size the camera was connected with; a larger one is not
    // converted into it.
    uint8_t* rgb = record_.rgbCapacity >= bytes32 ? record_.rgbBuffer.get() : nullptr;

    if (window != 0) {
        if (rgb == nullptr)
            return;
        // rgbBuffer now holds this frame, whatever becomes of the drawing below.
        drawnWidth_ = width;
        drawnHeight_ = height;
        const bool direct24 =
            bpp == 24 && !colourSteps && !movieActive && format.imageType != ZI_YCBCR;
        if (bpp == 32) {
            if (!app_.ConvertCameraFrame32(record_, format, raw, rgb))
                return;
            runColourChain(rgb, width, height, colour);
            movieFrame = rgb;
        } else if (direct24) {
            if (!app_.ConvertCameraFrame24(record_, format, raw, rgb, false))
                return;
            padRowsInPlace(rgb, width * 3, surfaceStride(width, 24), height);
        } else {
            if (!local32_)
                local32_ = allocateBuffer(bytes32);
            if (!local32_ || !app_.ConvertCameraFrame32(record_, format, raw, local32_.get()))
                return;
            runColourChain(local32_.get(), width, height, colour);
            PackPixels(local32_.get(), rgb, width, height, bpp, surfaceStride(width, bpp));
            movieFrame = local32_.get();
        }
    } else if (movieActive) {
        if (!local32_)
            local32_ = allocateBuffer(bytes32);
        if (!local32_ || !app_.ConvertCameraFrame32(record_, format, raw, local32_.get()))
            return;
        runColourChain(local32_.get(), width, height, colour);
        movieFrame = local32_.get();
    } else {
        record_.displayRate.countFrame(record_.clock->tickMs());
        return;
    }

    if (movieActive && movieFrame != nullptr) {
        char stamp[64];
        const time_t grabTime = cell.grabTime;
        struct tm local {};
        localtime_r(&grabTime, &local);
        std::snprintf(stamp, sizeof stamp, "%d/%d/%d %d:%02d:%02d", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        movie.callback(record_.key, 1, movieFrame, pixels * 4, cell.grabTick, stamp, movie.user);
    }

    if (window != 0) {
        const uint32_t now = record_.clock->tickMs();
        if (!movieActive) {
            DrawFrame(record_, width, height);
            throttleCounter_ = -1;
            lastDrawTick_ = 0;
        } else if (throttleCounter_ == -1 || now - lastDrawTick_ > kMovieDrawIntervalMs) {
            DrawFrame(record_, width, height);
            throttleCounter_ = 0;
            lastDrawTick_ = now;
        } else {
            ++throttleCounter_;
        }
    }
    record_.displayRate.countFrame(record_.clock->tickMs());
}

} // namespace ravicam
