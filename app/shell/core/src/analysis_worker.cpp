/*
 * Measures camera frames on a thread of its own, so that whoever delivers them only pays for a
 * copy. Fill overwrites the one stored picture and raises a frame count; the worker's loop waits
 * for a higher count, takes the picture, adds the current settings and calls render. Frames that
 * arrive during a render replace each other, and only the latest is measured.
 */
#include "shell/analysis_worker.h"

#include <cstring>

namespace zi::shell {
namespace {

// How long the worker sleeps at most before it looks at its run flag again.
constexpr std::chrono::milliseconds kIdleWait{50};

} // namespace

// Unusable input is dropped without raising the count, so no waiter wakes for it. Pixels take four
// bytes, rows without gaps.
void AnalysisFrameCopy::Fill(const uint8_t* pixels, int width, int height) {
    if (pixels == nullptr || width <= 0 || height <= 0)
        return;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    {
        std::lock_guard guard(lock_);
        pixels_.resize(bytes);
        std::memcpy(pixels_.data(), pixels, bytes);
        width_ = width;
        height_ = height;
        ++frames_;
    }
    filled_.notify_all();
}

uint64_t AnalysisFrameCopy::FrameCount() const {
    std::lock_guard guard(lock_);
    return frames_;
}

// The wake flag is kept until a wait consumes it, so a Wake that comes just before the wait is not
// lost.
bool AnalysisFrameCopy::WaitForFrame(uint64_t lastSeen, std::chrono::milliseconds bound) {
    std::unique_lock guard(lock_);
    filled_.wait_for(guard, bound, [&] { return frames_ > lastSeen || woken_; });
    woken_ = false;
    return frames_ > lastSeen;
}

void AnalysisFrameCopy::Wake() {
    {
        std::lock_guard guard(lock_);
        woken_ = true;
    }
    filled_.notify_all();
}

// The count is read under the same lock as the pixels, so it belongs to exactly this picture.
uint64_t AnalysisFrameCopy::Take(std::vector<uint8_t>& pixels, int& width, int& height) const {
    std::lock_guard guard(lock_);
    pixels = pixels_;
    width = width_;
    height = height_;
    return frames_;
}

AnalysisWorker::~AnalysisWorker() {
    Stop();
}

bool AnalysisWorker::Start(std::shared_ptr<AnalysisFrameCopy> copy, Render render) {
    // A worker that outlived its Stop must not see the run flag come back.
    if (running_.load() || copy == nullptr || !render || thread_.Alive())
        return false;
    // Set before the thread starts, as Loop ends at once when it finds the flag false.
    running_ = true;
    copy_ = copy;
    if (!thread_.Start([this, copy, render = std::move(render)] { Loop(copy, render); })) {
        running_ = false;
        copy_.reset();
        return false;
    }
    return true;
}

// The flag goes down before the wake, so the woken loop sees it. The thread holds its own
// reference to the copy, which therefore outlives the reset even when the join times out and this
// returns false.
bool AnalysisWorker::Stop(std::chrono::milliseconds bound) {
    running_ = false;
    if (copy_ != nullptr)
        copy_->Wake();
    copy_.reset();
    return thread_.Join(bound);
}

void AnalysisWorker::SetSettings(const AnalysisSettings& settings) {
    std::lock_guard guard(settingsLock_);
    settings_ = settings;
}

AnalysisSettings AnalysisWorker::Settings() const {
    std::lock_guard guard(settingsLock_);
    return settings_;
}

void AnalysisWorker::Loop(std::shared_ptr<AnalysisFrameCopy> copy, Render render) {
    std::vector<uint8_t> pixels;
    uint64_t last = 0;
    AnalysisSelection previous;
    bool first = true;
    while (running_.load()) {
        if (!copy->WaitForFrame(last, kIdleWait))
            continue;
        if (!running_.load())
            break;
        AnalysisFrame frame;
        frame.number = copy->Take(pixels, frame.picture.width, frame.picture.height);
        if (frame.number <= last || pixels.empty())
            continue;
        last = frame.number;
        frame.picture.pixels = pixels.data();
        frame.settings = Settings();
        frame.settings.selection =
            ClampSelection(frame.settings.selection, frame.picture.width, frame.picture.height);
        // Compared after clamping: a corner moved from 700 to 800 in a picture 640 wide is no
        // change.
        frame.selectionChanged = first || !(frame.settings.selection == previous);
        previous = frame.settings.selection;
        first = false;
        render(frame);
        ++measured_;
    }
}

} // namespace zi::shell
