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

DisplayThread::~DisplayThread() { end(); }

bool DisplayThread::start(bool held) {
    if (thread_.joinable())
        return true;
    park.setHeld(held);
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void DisplayThread::end() {
    if (!thread_.joinable())
        return;
    park.cancel();
    {
        std::lock_guard lock(signalMutex_);
        quit_ = true;
    }
    signalled_.notify_all();
    {
        std::unique_lock lock(finishedMutex_);
        record_.clock->waitFor(finishedChanged_, lock, 10000, [this] { return finished_; });
    }
    if (std::this_thread::get_id() == thread_.get_id()) {
        thread_.detach();
        return;
    }
    thread_.join();
}

void DisplayThread::signalFrame() {
    {
        std::lock_guard lock(signalMutex_);
        frameReady_ = true;
    }
    signalled_.notify_all();
}

void DisplayThread::signalStop() {
    {
        std::lock_guard lock(signalMutex_);
        ++stops_;
    }
    signalled_.notify_all();
}

void DisplayThread::requestPause(uint64_t ticket) {
    {
        std::lock_guard lock(signalMutex_);
        pauseTicket_ = ticket;
    }
    signalled_.notify_all();
}

void DisplayThread::wake() { signalled_.notify_all(); }

void DisplayThread::run() {
    for (;;) {
        park.waitWhileHeld();
        bool quit = false, stop = false, frame = false;
        std::optional<uint64_t> pause;
        {
            std::unique_lock lock(signalMutex_);
            signalled_.wait(lock, [this] {
                return quit_ || pauseTicket_ || stops_ > 0 || frameReady_ || park.held();
            });
            quit = quit_;
            if (!quit) {
                // Quit first, then pause, then the end of a recording, then a frame.
                if (pauseTicket_) {
                    pause = pauseTicket_;
                    pauseTicket_.reset();
                } else if (stops_ > 0) {
                    --stops_;
                    stop = true;
                } else if (frameReady_) {
                    frameReady_ = false;
                    frame = true;
                }
            }
        }
        if (quit)
            break;
        if (pause)
            park.parkIfCurrent(*pause);
        else if (stop)
            endMovie();
        else if (frame)
            processFrame();
    }
    local32_.reset();
    {
        std::lock_guard lock(finishedMutex_);
        finished_ = true;
    }
    finishedChanged_.notify_all();
}

void DisplayThread::endMovie() {
    const MovieCallbackSettings movie = record_.movieCallbackSettings();
    if (movie.callback != nullptr)
        movie.callback(record_.key, 0, nullptr, 0, 0, nullptr, movie.user);
    local32_.reset();
    previousPixels_ = -1;
    throttleCounter_ = -1;
    lastDrawTick_ = 0;
}

void DisplayThread::processFrame() {
    if (record_.SwapLatestFrame(record_.displayCell, 2) == 0)
        return;
    int width = 0, height = 0;
    record_.frameSize(width, height);
    if (width < 1 || height < 1)
        return;
    const int pixels = width * height;
    if (pixels != previousPixels_)
        local32_.reset();
    previousPixels_ = pixels;

    const MovieCallbackSettings movie = record_.movieCallbackSettings();
    const bool movieActive = movie.callback != nullptr && record_.recording.load();
    const ColourSettings colour = record_.colourSettings();
    const bool colourSteps = colour.gammaOn || colour.colorOn;
    const uint8_t* raw = record_.displayCell->buffer.get();
    if (raw == nullptr)
        return;

    TVN_HWND window;
    {
        std::lock_guard lock(record_.surfaceLock);
        window = record_.window;
    }
    const int bpp = record_.surfaceBpp.load();
    uint8_t* movieFrame = nullptr;
    uint8_t* rgb = record_.rgbBuffer.get();

    if (window != 0) {
        if (rgb == nullptr)
            return;
        const bool direct24 = bpp == 24 && !colourSteps && !movieActive &&
                              cameraImageType(record_) != ZI_YCBCR;
        if (bpp == 32) {
            if (!app_.ConvertCameraFrame32(record_, raw, rgb, width, height))
                return;
            runColourChain(rgb, width, height, colour);
            movieFrame = rgb;
        } else if (direct24) {
            if (!app_.ConvertCameraFrame24(record_, raw, rgb, width, height, false))
                return;
            padRowsInPlace(rgb, width * 3, surfaceStride(width, 24), height);
        } else {
            if (!local32_)
                local32_ = allocateBuffer(static_cast<size_t>(pixels) * 4);
            if (!local32_ || !app_.ConvertCameraFrame32(record_, raw, local32_.get(), width, height))
                return;
            runColourChain(local32_.get(), width, height, colour);
            PackPixels(local32_.get(), rgb, width, height, bpp, surfaceStride(width, bpp));
            movieFrame = local32_.get();
        }
    } else if (movieActive) {
        if (!local32_)
            local32_ = allocateBuffer(static_cast<size_t>(pixels) * 4);
        if (!local32_ || !app_.ConvertCameraFrame32(record_, raw, local32_.get(), width, height))
            return;
        runColourChain(local32_.get(), width, height, colour);
        movieFrame = local32_.get();
    } else {
        record_.displayRate.countFrame(record_.clock->tickMs());
        return;
    }

    if (movieActive && movieFrame != nullptr) {
        char stamp[64];
        const time_t grabTime = record_.displayCell->grabTime;
        struct tm local {};
        localtime_r(&grabTime, &local);
        std::snprintf(stamp, sizeof stamp, "%d/%d/%d %d:%02d:%02d", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        movie.callback(record_.key, 1, movieFrame, pixels * 4, record_.displayCell->grabTick,
                       stamp, movie.user);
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
