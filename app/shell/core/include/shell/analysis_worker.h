// The analysis graph's live side: the copy of the shown picture that the display thread fills
// while an analysis runs, and the worker thread that measures and draws each new copy. The copy
// is shared: the display thread takes it only for the length of one fill, under the tap's lock,
// so once the tap has let go (CDisplay::DetachAnalysis returns) no fill is under way or to come,
// and the worker may end and the copy go whatever the display thread does.
#pragma once

#include "shell/analysis_math.h"
#include "shell/worker_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zi::shell {

class AnalysisFrameCopy {
public:
    // Display thread: the picture as shown (ZI_RGB32), counted.
    void Fill(const uint8_t* pixels, int width, int height);
    // Frames filled so far.
    uint64_t FrameCount() const;
    // Waits up to `bound` for a frame after `lastSeen`, or for Wake; true when one is there.
    bool WaitForFrame(uint64_t lastSeen, std::chrono::milliseconds bound);
    void Wake();
    // The newest frame into `pixels` (resized); its number, 0 while nothing was filled.
    uint64_t Take(std::vector<uint8_t>& pixels, int& width, int& height) const;

private:
    mutable std::mutex lock_; // guards pixels_, width_, height_, frames_, woken_
    std::condition_variable filled_;
    std::vector<uint8_t> pixels_;
    int width_ = 0;
    int height_ = 0;
    uint64_t frames_ = 0;
    bool woken_ = false;
};

// What the graph shows, set from the user-interface thread at any time and taken whole by the
// worker once per frame.
struct AnalysisSettings {
    AnalysisTab tab = AnalysisTab::Histogram;
    AnalysisSelection selection;
    bool luminance = false;
};

// One measured frame, handed to the drawing on the worker thread.
struct AnalysisFrame {
    Picture picture;
    uint64_t number = 0;
    AnalysisSettings settings;     // the selection clamped to the picture
    bool selectionChanged = false; // mode or corners differ from the last frame's
};

class AnalysisWorker {
public:
    // How long Stop waits for the worker at most.
    static constexpr std::chrono::milliseconds kStopWait{5000};

    using Render = std::function<void(const AnalysisFrame& frame)>;

    AnalysisWorker() = default;
    ~AnalysisWorker();
    AnalysisWorker(const AnalysisWorker&) = delete;
    AnalysisWorker& operator=(const AnalysisWorker&) = delete;

    // Starts the worker on the copy; `render` runs on the worker for each new frame. False
    // while it runs or a worker of an earlier start has not ended.
    bool Start(std::shared_ptr<AnalysisFrameCopy> copy, Render render);
    // Ends the worker; false when it did not end within the bound (it is joined later).
    bool Stop(std::chrono::milliseconds bound = kStopWait);
    bool Running() const { return running_.load(); }

    void SetSettings(const AnalysisSettings& settings);
    AnalysisSettings Settings() const;
    uint64_t FramesMeasured() const { return measured_.load(); }

private:
    void Loop(std::shared_ptr<AnalysisFrameCopy> copy, Render render);

    std::atomic<bool> running_{false};
    std::atomic<uint64_t> measured_{0};
    mutable std::mutex settingsLock_; // guards settings_
    AnalysisSettings settings_;
    std::shared_ptr<AnalysisFrameCopy> copy_; // user-interface thread only
    WorkerThread thread_;
};

} // namespace zi::shell
