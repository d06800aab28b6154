#include "camera_dll_app.h"

#include "camera_lifecycle.h"
#include "worker_thread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace ravicam {

CCameraDllApp::CCameraDllApp() : clock_(makeSteadyClock()) {}

CCameraDllApp::~CCameraDllApp() = default;

void CCameraDllApp::InitInstance() {
    const char* processors = std::getenv("NUMBER_OF_PROCESSORS");
    cpuCount = processors != nullptr ? static_cast<uint8_t>(std::atoi(processors)) : 0;
    std::lock_guard lock(workLock);
    workBufferSize = kInitialWorkBufferSize;
    workBuffer1 = allocateBuffer(workBufferSize);
    workBuffer2 = allocateBuffer(workBufferSize);
}

void CCameraDllApp::ExitInstance() {
    // The process ends (or the library is unloaded), possibly on a worker thread (exit() in a
    // callback, whose thread never comes back) and possibly with application threads still
    // calling. Every camera ends within one bound: its calls in flight leave, its workers leave
    // (the exiting thread's own worker counts as gone: it cannot wait for itself), then its
    // connection ends. What does not end in time is kept as it is, never freed: nothing a
    // worker thread still uses is destroyed.
    ending_ = true;
    lifeTurn_.wakeWaiters(); // the reaper's closing of the boards gives up its wait for the turn
    // exit() inside a callback: whoever ends this thread's camera (this teardown, a disconnect
    // of another thread, the reaper) lets the thread go instead of waiting for it.
    CameraRecord::abandonThisWorker();
    Clock& clock = *this->clock();
    const uint32_t start = clock.tickMs();
    const auto left = [&clock, start](uint32_t bound) {
        const uint32_t elapsed = clock.tickMs() - start;
        return elapsed < bound ? bound - elapsed : 0;
    };
    // After a search or disconnect of all cameras under way (bounded); no new one begins.
    const TurnHold turn(lifeTurn_, lifeTurn_.take(clock, kCallsLeaveWaitMs, [] { return false; }));
    std::vector<std::shared_ptr<CameraRecord>> records = takeAllCameras();
    for (const auto& record : records) {
        record->life.retireNow();
        record->operationTurn.wakeWaiters(); // the rest wakes when the change begins
    }
    struct Ending {
        std::shared_ptr<CameraRecord> record;
        std::unique_ptr<LifeChange> change;
    };
    std::vector<Ending> endings;
    bool allEnded = true;
    for (const auto& record : records) {
        auto change = std::make_unique<LifeChange>(*record, ChangeKind::Retire,
                                                   left(kCallsLeaveWaitMs), left(kCallsLeaveWaitMs));
        if (!change->owns()) {
            // Still in use by a call (or by an end under way elsewhere): left as it is.
            allEnded = false;
            if (change->begun())
                reportLine(std::string(record->key) +
                           ": calls of the camera were still running at the process's end");
            keepForGood(record);
            continue;
        }
        if (record->connected.load()) {
            record->stopRequest = true;
            record->askWorkersToLeave();
        }
        endings.push_back({record, std::move(change)});
    }
    const uint32_t workersStart = clock.tickMs();
    for (Ending& ending : endings) {
        CameraRecord& record = *ending.record;
        const uint32_t elapsed = clock.tickMs() - workersStart;
        const uint32_t wait = elapsed < kThreadEndWaitMs ? kThreadEndWaitMs - elapsed : 0;
        if (!record.connected.load() || record.waitWorkersLeft(wait)) {
            finishConnectionEnd(*this, record);
            ending.change.reset();
            retirementEnded(ending.record);
            continue;
        }
        allEnded = false;
        reportLine(std::string(record.key) + ": a callback of the camera had not returned " +
                   std::to_string(kThreadEndWaitMs / 1000) +
                   " s after the process's end began; the camera is left as it is");
        keepForGood(ending.record); // retired: no call uses it again
    }
    endings.clear();
    // Ends handed to the reaper before: waited for within the same bound, then the reaper
    // leaves the device library alone.
    if (!reaper_.waitIdle(clock, left(kThreadEndWaitMs))) {
        allEnded = false;
        reportLine("an end of a camera under way was still waiting for a callback at the "
                   "process's end; that camera is left as it is");
    }
    reaper_.stop();
    {
        std::unique_lock gate(deviceGate_);
        deviceClosedToReaper_ = true;
    }
    // The device library closes its cameras itself when it is unloaded; closed here when every
    // camera ended, as a disconnect of all cameras does (no settling pause: no open follows).
    if (allEnded && deviceLibraryOpen.exchange(false))
        zi_CloseCameras();
    std::lock_guard lock(workLock);
    workBuffer1.reset();
    workBuffer2.reset();
}

std::vector<std::shared_ptr<CameraRecord>> CCameraDllApp::takeAllCameras() {
    std::vector<std::shared_ptr<CameraRecord>> records;
    std::lock_guard lock(registryLock_);
    for (const uint16_t index : cameraIndices_) {
        auto it = cameraMap_.find(index);
        if (it != cameraMap_.end() && it->second)
            records.push_back(it->second);
    }
    cameraMap_.clear();
    cameraIndices_.clear();
    selectCursor_ = -1;
    retiring_.insert(retiring_.end(), records.begin(), records.end());
    return records;
}

std::shared_ptr<CameraRecord> CCameraDllApp::findRetiringCamera(const char* key) const {
    if (key == nullptr)
        return nullptr;
    std::lock_guard lock(registryLock_);
    for (auto it = retiring_.rbegin(); it != retiring_.rend(); ++it)
        if (std::strncmp((*it)->key, key, sizeof (*it)->key) == 0)
            return *it;
    return nullptr;
}

void CCameraDllApp::retirementEnded(const std::shared_ptr<CameraRecord>& record) {
    std::lock_guard lock(registryLock_);
    std::erase(retiring_, record);
}

bool CCameraDllApp::withDeviceCamera(const CameraRecord& record,
                                     const std::function<void()>& use) {
    std::shared_lock gate(deviceGate_);
    if (record.deviceOpening != deviceOpening_.load())
        return false; // a later search opened the boards again: the board is a newer camera's
    if (deviceClosedToReaper_)
        return false;
    use();
    return true;
}

void CCameraDllApp::keepForGood(std::shared_ptr<CameraRecord> record) {
    std::lock_guard lock(retirementsLock_);
    keptForGood_.push_back(std::move(record));
}

void CCameraDllApp::addRetirement(std::shared_ptr<ReapTicket> ticket) {
    if (!ticket)
        return;
    std::lock_guard lock(retirementsLock_);
    std::erase_if(retirements_, [](const auto& earlier) { return earlier->done(); });
    retirements_.push_back(std::move(ticket));
}

bool CCameraDllApp::waitRetirements(uint32_t ms) {
    std::vector<std::shared_ptr<ReapTicket>> pending;
    {
        std::lock_guard lock(retirementsLock_);
        pending = retirements_;
    }
    Clock& clock = *this->clock();
    const uint32_t start = clock.tickMs();
    for (const auto& ticket : pending) {
        const uint32_t elapsed = clock.tickMs() - start;
        if (!ticket->wait(clock, elapsed < ms ? ms - elapsed : 0))
            return false;
    }
    return true;
}

std::optional<CCameraDllApp::ListedCamera> CCameraDllApp::findListedCamera(const char* key) const {
    if (key == nullptr)
        return std::nullopt;
    std::lock_guard lock(registryLock_);
    for (const uint16_t index : cameraIndices_) {
        auto it = cameraMap_.find(index);
        // A record's key is terminated within its 32 bytes, so comparing up to that length also
        // compares the terminator: a longer argument never matches.
        if (it != cameraMap_.end() && it->second &&
            std::strncmp(it->second->key, key, sizeof it->second->key) == 0)
            return ListedCamera{index, it->second};
    }
    return std::nullopt;
}

std::shared_ptr<CameraRecord> CCameraDllApp::findCamera(const char* key) const {
    std::optional<ListedCamera> listed = findListedCamera(key);
    return listed ? std::move(listed->record) : nullptr;
}

CameraHold CCameraDllApp::holdCamera(const char* key) const {
    return CameraHold(findCamera(key));
}

bool CCameraDllApp::addCamera(uint16_t index, std::shared_ptr<CameraRecord> record) {
    std::lock_guard lock(registryLock_);
    if (cameraMap_.count(index) != 0)
        return false;
    cameraMap_.emplace(index, std::move(record));
    cameraIndices_.insert(std::upper_bound(cameraIndices_.begin(), cameraIndices_.end(), index),
                          index);
    return true;
}

void CCameraDllApp::dropAllCameras() {
    std::unordered_map<uint16_t, std::shared_ptr<CameraRecord>> dropped;
    {
        std::lock_guard lock(registryLock_);
        dropped.swap(cameraMap_);
        cameraIndices_.clear();
        selectCursor_ = -1;
    }
    // The records end their worker threads as the last references go, outside the lock.
    dropped.clear();
}

std::vector<uint16_t> CCameraDllApp::cameraIndices() const {
    std::lock_guard lock(registryLock_);
    return cameraIndices_;
}

std::vector<std::shared_ptr<CameraRecord>> CCameraDllApp::allCameras() const {
    std::lock_guard lock(registryLock_);
    std::vector<std::shared_ptr<CameraRecord>> records;
    for (const uint16_t index : cameraIndices_) {
        auto it = cameraMap_.find(index);
        if (it != cameraMap_.end())
            records.push_back(it->second);
    }
    return records;
}

char* CCameraDllApp::selectCamera(bool first) {
    std::lock_guard lock(registryLock_);
    const int count = static_cast<int>(cameraIndices_.size());
    if (first) {
        selectCursor_ = count == 0 ? -1 : 0;
    } else {
        if (selectCursor_ < 0 || count == 0)
            return nullptr;
        if (selectCursor_ + 1 >= count) {
            selectCursor_ = count - 1;
            return nullptr;
        }
        ++selectCursor_;
    }
    if (selectCursor_ < 0)
        return nullptr;
    auto it = cameraMap_.find(cameraIndices_[static_cast<size_t>(selectCursor_)]);
    // A key that stays readable after a search or disconnect of all cameras drops the record.
    return it != cameraMap_.end() && it->second ? lastingKey(it->second->key) : nullptr;
}

std::shared_ptr<CameraRecord> CCameraDllApp::cameraAt(uint16_t index) const {
    std::lock_guard lock(registryLock_);
    auto it = cameraMap_.find(index);
    return it == cameraMap_.end() ? nullptr : it->second;
}

void CCameraDllApp::setColourSource(const std::shared_ptr<CameraRecord>& record) {
    const std::array<int, 12> matrix =
        record ? record->colourSettings().colorMatrix : std::array<int, 12>{};
    std::lock_guard lock(colourSourceLock_);
    colourSource_ = record;
    colourMatrixCopy_ = matrix;
}

ColourSettings CCameraDllApp::colourSourceSettings() const {
    std::shared_ptr<CameraRecord> source;
    std::array<int, 12> matrix;
    {
        std::lock_guard lock(colourSourceLock_);
        source = colourSource_.lock();
        matrix = colourMatrixCopy_;
    }
    if (!source) {
        ColourSettings off;
        off.gammaOn = false;
        off.colorOn = false;
        return off;
    }
    ColourSettings settings = source->colourSettings();
    settings.colorMatrix = matrix;
    return settings;
}

bool CCameraDllApp::growWorkBuffers(int width, int height) {
    if (width < 1 || height < 1)
        return false;
    const uint64_t needed =
        uint64_t{static_cast<uint32_t>(width)} * uint64_t{static_cast<uint32_t>(height)} * 4;
    if (needed <= workBufferSize && workBuffer1 && workBuffer2)
        return true;
    const size_t size = static_cast<size_t>(std::max<uint64_t>(needed, workBufferSize));
    // The new buffers first: a failed growth keeps the old ones and their size.
    AlignedBuffer first = allocateBuffer(size);
    AlignedBuffer second = allocateBuffer(size);
    if (!first || !second)
        return false;
    workBuffer1 = std::move(first);
    workBuffer2 = std::move(second);
    workBufferSize = size;
    return true;
}

std::shared_ptr<Clock> CCameraDllApp::clock() const {
    std::lock_guard lock(clockLock_);
    return clock_;
}

void CCameraDllApp::setClock(std::shared_ptr<Clock> newClock) {
    std::lock_guard lock(clockLock_);
    clock_ = std::move(newClock);
}

namespace {

// Set when the process's end begins; trivially destructible, so it can still be read by a call
// that comes later in the process's exit.
constinit std::atomic<bool> moduleGone{false};
// Set when the teardown has ended every camera (or given up on one).
constinit std::atomic<bool> teardownOver{false};

// Wakes the calls that wait for the teardown's end. Never destroyed: calls of the application's
// threads may wait on it while the process's exit handlers run.
struct TeardownEnd {
    std::mutex mutex; // with ended: orders teardownOver against the waiters
    std::condition_variable ended;
};
TeardownEnd& teardownEnd() {
    static TeardownEnd* const end = new TeardownEnd;
    return *end;
}
// How long a call made while the teardown runs waits for it before it answers its failure
// value: the teardown's own bound (the calls in flight, then the workers) with room to spare.
constexpr auto kTeardownWait = std::chrono::seconds(60);

struct ModuleUnloaded {};

CCameraDllApp& module();

// The teardown of the module at the process's end (or at the library's unload): a static built
// right after the module, so its destructor runs among the process's exit handlers while every
// library Ravicam uses is still there (the device library closes its cameras only when it is
// unloaded itself, after every library that uses it). The module object itself is never
// destroyed: a worker thread that has not left by then (a callback that never returns, or the
// thread that exits inside a callback) may use it to the process's last moment.
struct ModuleTeardown {
    ModuleTeardown() = default;
    ModuleTeardown(const ModuleTeardown&) = delete;
    ModuleTeardown& operator=(const ModuleTeardown&) = delete;
    ~ModuleTeardown() {
        // Calls from then on (the application's threads, its callbacks, its own static
        // destructors) are refused; calls in flight are waited for.
        moduleGone = true;
        try {
            module().ExitInstance();
        } catch (...) {
        }
        {
            std::lock_guard lock(teardownEnd().mutex);
            teardownOver = true;
        }
        teardownEnd().ended.notify_all();
    }
};

CCameraDllApp* makeModule() {
    auto* app = new CCameraDllApp; // never deleted (see ModuleTeardown)
    app->InitInstance();
    static ModuleTeardown teardown;
    return app;
}

CCameraDllApp& module() {
    static CCameraDllApp* const app = makeModule();
    return *app;
}

} // namespace

CCameraDllApp& theApp() {
    if (moduleGone.load()) {
        // A call of an application thread made while the teardown runs returns once the
        // teardown has ended the cameras (bounded), so that a disconnect that returns means, as
        // ever, that the camera's streams have ended. A callback's call does not wait: the
        // teardown waits for its thread.
        if (!teardownOver.load() && !CameraRecord::onAnyWorkerThread()) {
            std::unique_lock lock(teardownEnd().mutex);
            teardownEnd().ended.wait_for(lock, kTeardownWait,
                                         [] { return teardownOver.load(); });
        }
        throw ModuleUnloaded{}; // every export answers its failure value
    }
    return module();
}

char* lastingKey(const char* key) {
    // Never destroyed: a key pointer may be read to the process's last moment. Keys are formed
    // from three kinds and at most 20 boards, so the table stays small.
    static std::mutex* const lock = new std::mutex;
    static auto* const keys = new std::map<std::string, char*>;
    std::lock_guard guard(*lock);
    auto [it, added] = keys->try_emplace(key, nullptr);
    if (added) {
        it->second = new char[32]{};
        std::strncpy(it->second, key, 31);
    }
    return it->second;
}

} // namespace ravicam
