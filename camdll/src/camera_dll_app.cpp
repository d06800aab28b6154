#include "camera_dll_app.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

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
    disconnectAllCameras();
    dropAllCameras();
    std::lock_guard lock(workLock);
    workBuffer1.reset();
    workBuffer2.reset();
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
    return it != cameraMap_.end() && it->second ? it->second->key : nullptr;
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

// Set when the module object is torn down; trivially destructible, so it can still be read by
// a call that comes later in the process's exit.
constinit std::atomic<bool> moduleGone{false};

struct ModuleUnloaded {};

// The module object's teardown runs when the process exits (or the library is unloaded), at the
// latest among the statics that Ravicam itself builds. Every camera it disconnects is still
// there then: the device library keeps its cameras until it is unloaded itself, after every
// library that uses it. The threads are joined before anything else of the module goes.
struct ModuleHolder {
    std::mutex lock; // guards app
    std::unique_ptr<CCameraDllApp> app;
    ~ModuleHolder() {
        // Calls from the application's callbacks while the threads end are refused, never
        // served by a second module object.
        moduleGone = true;
        CCameraDllApp* exiting = nullptr;
        {
            std::lock_guard guard(lock);
            exiting = app.get();
        }
        if (exiting != nullptr)
            exiting->ExitInstance();
    }
};

ModuleHolder& moduleHolder() {
    static ModuleHolder holder;
    return holder;
}

} // namespace

CCameraDllApp& theApp() {
    if (moduleGone.load())
        throw ModuleUnloaded{}; // every export answers its failure value
    ModuleHolder& holder = moduleHolder();
    std::lock_guard lock(holder.lock);
    if (!holder.app) {
        holder.app = std::make_unique<CCameraDllApp>();
        holder.app->InitInstance();
    }
    return *holder.app;
}

} // namespace ravicam
