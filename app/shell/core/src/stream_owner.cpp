#include "shell/stream_owner.h"

#include "shell/display_surface.h"

#include <algorithm>
#include <cstdio>

namespace zi::shell {

StreamOwner::StreamOwner(StreamEnvironment& environment) : environment_(environment) {
    grabber_.reportSilence = [this](const std::string& text) {
        environment_.streamNoticeFromWorker(text);
    };
    grabber_.reportMisfit = [this](const std::string& text, uint16_t result) {
        environment_.framesMisfitFromWorker(text, result);
    };
    const auto workerEnded = [this] {
        if (--workersRunning_ == 0 && workersLate_.load())
            environment_.workersEndedFromWorker();
    };
    grabber_.threadEnded = workerEnded;
    display_.threadEnded = workerEnded;
}

StreamOwner::~StreamOwner() {
    // Nobody is told any more: the observers may be half taken apart by now.
    observers_.clear();
    flags_.running = false;
    grabber_.Wake();
    display_.Wake();
    grabber_.Join(kStopWait);
    display_.Join(kStopWait);
}

bool StreamOwner::WaitForWorkers(std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    const bool grabEnded = grabber_.Join(bound);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(until - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{}));
    return display_.Join(left) && grabEnded;
}

StreamState StreamOwner::State() const {
    StreamState state;
    state.running = Running();
    // A pause flag left over while stopped shows nowhere: the title and the buttons say stopped.
    state.paused = state.running && Paused();
    state.outputEnabled = OutputEnabled();
    return state;
}

void StreamOwner::AddObserver(StreamObserver& observer) {
    if (std::find(observers_.begin(), observers_.end(), &observer) == observers_.end())
        observers_.push_back(&observer);
}

void StreamOwner::RemoveObserver(StreamObserver& observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), &observer),
                     observers_.end());
}

void StreamOwner::Publish() {
    const StreamState state = State();
    if (state == published_)
        return;
    published_ = state;
    // An observer may add or remove observers while it is told: a copy is walked.
    const std::vector<StreamObserver*> observers = observers_;
    for (StreamObserver* observer : observers) {
        if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end())
            observer->streamChanged(state);
    }
}

bool StreamOwner::PrepareBuffers(_zi_camera_t* camera) {
    const size_t bufferSize = camera->sensor ? camera->sensor->bufferSize : 0;
    if (!formatChangePending_ && buffersReady_ && bufferSize <= buffersFor_)
        return true;
    buffersReady_ = exchange_.Allocate(bufferSize);
    buffersFor_ = buffersReady_ ? bufferSize : 0;
    if (!buffersReady_) {
        environment_.streamNotice("Failed to create nescecary buffers to display the image.");
        return false;
    }
    environment_.buffersRebuilt();
    formatChangePending_ = false;
    return true;
}

bool StreamOwner::StartWorkers(bool askWithoutOutput) {
    _zi_camera_t* camera = environment_.streamCamera();
    if (camera == nullptr)
        return false;
    flags_.paused = false;
    grabber_.grabHold = false;
    grabber_.Wake(); // it may sleep, paused
    if (Running())
        return true;
    // A worker of the last run that did not stop in time still uses the buffers: nothing is
    // freed or started beside it (the board's read time-out ends it).
    if (grabber_.ThreadAlive() || display_.ThreadAlive()) {
        environment_.streamNotice("The previous stream has not ended yet; try again shortly.");
        return false;
    }
    if (!OutputEnabled() && (!askWithoutOutput || !environment_.confirmStartWithoutOutput()))
        return false;
    if (!PrepareBuffers(camera))
        return false;
    exchange_.Restart();

    display_.frameTimer.Reset();
    grabber_.frameTimer.Reset();
    grabber_.errorTimer.Reset();
    grabber_.failedGrabTimer.Reset();
    flags_.running = true;

    workersLate_ = false;
    workersRunning_ = 2;
    const bool grabStarted = grabber_.Start(camera, exchange_, flags_, cameraLock_);
    if (!grabStarted)
        --workersRunning_;
    CDisplay::StartArgs args;
    args.exchange = &exchange_;
    args.flags = &flags_;
    args.cameraLock = &cameraLock_;
    args.registerRoad = environment_.registerRoad();
    args.grabHold = &grabber_.grabHold;
    args.surface = environment_.surface();
    args.unanswered = environment_.unansweredBoard();
    args.tellFromThread = [this](const std::string& text) {
        environment_.streamNoticeFromWorker(text);
    };
    const bool displayStarted = grabStarted && display_.Start(args);
    if (!displayStarted)
        --workersRunning_;
    if (!displayStarted) {
        flags_.running = false;
        grabber_.Wake();
        grabber_.Join(kStopWait);
        environment_.streamNotice("The streaming threads could not be started.");
        return false;
    }
    return true;
}

bool StreamOwner::StopWorkers() {
    if (!Running())
        return true;
    flags_.running = false;
    grabber_.Wake(); // it may sleep, paused
    display_.Wake(); // it sleeps until a frame comes
    const bool grabEnded = grabber_.Join(kStopWait);
    const bool displayEnded = display_.Join(kStopWait);
    if (!grabEnded || !displayEnded) {
        // The last of them to end tells the window (unless it has ended meanwhile).
        workersLate_ = true;
        if (workersRunning_.load() == 0)
            environment_.workersEndedFromWorker();
        std::fprintf(stderr, "Vistrel: the %s thread did not stop within %lld ms\n",
                     grabEnded ? "display" : "grab", static_cast<long long>(kStopWait.count()));
        environment_.streamNotice("The camera did not stop in time. Streaming can start again "
                                  "once the camera has answered.");
    }
    return grabEnded && displayEnded;
}

bool StreamOwner::Start() {
    // The user decides now: a stream that waited for the sensor's output waits no more.
    resumeWhenOutputReturns_ = false;
    const bool running = StartWorkers(true);
    Publish();
    return running;
}

bool StreamOwner::Stop() {
    resumeWhenOutputReturns_ = false;
    startWhenWorkersEnd_ = false;
    const bool stopped = StopWorkers();
    Publish();
    return stopped;
}

void StreamOwner::TogglePause() {
    SetPaused(!Paused());
}

void StreamOwner::SetPaused(bool paused) {
    flags_.paused = paused;
    grabber_.Wake();
    Publish();
}

void StreamOwner::SetOutputEnabled(bool enabled) {
    if (enabled == OutputEnabled())
        return;
    grabber_.outputEnabled = enabled;
    grabber_.Wake();
    if (!enabled) {
        if (Running()) {
            resumeWhenOutputReturns_ = true;
            StopWorkers();
        }
    } else if (resumeWhenOutputReturns_ && holds_.empty()) {
        // With holds left, the one that saved the running stream starts it when it goes.
        resumeWhenOutputReturns_ = false;
        StartWorkersOrWait(false);
    }
    Publish();
}

bool StreamOwner::pushStreamingState(HoldMode mode) {
    if (holds_.size() >= kMaxHolds)
        return false;
    // A start owed for the end of late workers is the new hold's to make.
    holds_.push_back({Running() || resumeWhenOutputReturns_ || startWhenWorkersEnd_,
                      startWhenWorkersEnd_ ? startPaused_ : Paused()});
    startWhenWorkersEnd_ = false;
    if (mode == HoldMode::Pause) {
        if (!Paused())
            flags_.paused = true;
    } else if (mode == HoldMode::Stop) {
        StopWorkers();
    }
    Publish();
    return true;
}

void StreamOwner::popStreamingState() {
    if (holds_.empty())
        return;
    const Saved saved = holds_.back();
    holds_.pop_back();
    if (saved.wantRunning && !Running()) {
        if (OutputEnabled())
            StartWorkersOrWait(saved.paused);
        else
            resumeWhenOutputReturns_ = true; // started by the write that brings the output back
    } else if (!saved.wantRunning) {
        resumeWhenOutputReturns_ = false;
        startWhenWorkersEnd_ = false;
        if (Running())
            StopWorkers();
    }
    if (saved.paused != Paused()) {
        flags_.paused = saved.paused;
        grabber_.Wake();
    }
    if (holds_.empty() && resumeWhenOutputReturns_ && OutputEnabled()) {
        resumeWhenOutputReturns_ = false;
        StartWorkersOrWait(false);
    }
    Publish();
}

void StreamOwner::StartWorkersOrWait(bool paused) {
    if (grabber_.ThreadAlive() || display_.ThreadAlive()) {
        // The stop said the camera did not stop in time; the stream comes back by itself.
        startWhenWorkersEnd_ = true;
        startPaused_ = paused;
        return;
    }
    StartWorkers(true);
}

void StreamOwner::WorkersEnded() {
    // Their bodies have returned: this wait is for the last instructions of the threads.
    if (!WaitForWorkers(kStopWait))
        return;
    workersLate_ = false;
    if (!startWhenWorkersEnd_ || Running())
        return;
    startWhenWorkersEnd_ = false;
    if (OutputEnabled() && StartWorkers(true) && startPaused_) {
        flags_.paused = true;
        grabber_.Wake();
    }
    Publish();
}

void StreamOwner::PopAll() {
    while (!holds_.empty())
        popStreamingState();
}

void StreamOwner::DropHolds() {
    holds_.clear();
    resumeWhenOutputReturns_ = false;
    startWhenWorkersEnd_ = false;
}

} // namespace zi::shell
