// The module object of the camera DLL: every listed camera, the demosaic engine, the shared
// work buffers and the settings common to all cameras. Created on first use and never destroyed
// (a worker thread may use it to the process's last moment); its teardown at the process's end
// (or the library's unload) ends every camera first (ExitInstance).
#pragma once

#include "aligned_block.h"
#include "camera_life.h"
#include "camera_reaper.h"
#include "camera_record.h"
#include "clock.h"
#include "demosaic_engine.h"
#include "operation_turn.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace ravicam {

inline constexpr size_t kInitialWorkBufferSize = 0xC00000;
// How long a search or a disconnect of all cameras waits for another one to end (each waits
// for every camera's calls in flight).
inline constexpr uint32_t kModuleChangeWaitMs = 180000;
// How long a search or a disconnect of all cameras waits for the ends it or an earlier call
// handed to the reaper before it closes the device library's cameras.
inline constexpr uint32_t kReapedEndsWaitMs = 10000;
// The reaper's waits for what it ends: no bound of a call (it is no caller's thread), only one
// that no stuck callback outlives in practice (some 49 days).
inline constexpr uint32_t kReaperWaitMs = 0xFFFFFFFF;

class CCameraDllApp {
public:
    CCameraDllApp();
    ~CCameraDllApp();
    CCameraDllApp(const CCameraDllApp&) = delete;
    CCameraDllApp& operator=(const CCameraDllApp&) = delete;

    void InitInstance();
    void ExitInstance();

    struct ListedCamera {
        uint16_t index = 0;
        std::shared_ptr<CameraRecord> record;
    };
    // The one rule by which every export finds its camera: the first listed camera, in
    // ascending index order, whose key equals `key` byte for byte; none for a null key.
    std::optional<ListedCamera> findListedCamera(const char* key) const;
    // The record of findListedCamera, or null.
    std::shared_ptr<CameraRecord> findCamera(const char* key) const;
    // A hold on the record of findListedCamera for the length of a call: empty for an unknown
    // key and while the camera connects or disconnects (the call then answers its failure
    // value at once).
    CameraHold holdCamera(const char* key) const;

    // Lists a record under `index` (kept in ascending order). False when the index is taken.
    bool addCamera(uint16_t index, std::shared_ptr<CameraRecord> record);
    // Disconnects nothing; drops every record (for records made by tests: their connections
    // have ended before).
    void dropAllCameras();
    // Takes every listed record out of the list (from now on no call finds them) into the
    // records being retired, where a disconnect still finds them (it returns once their
    // retirement has ended).
    std::vector<std::shared_ptr<CameraRecord>> takeAllCameras();
    // A record being retired whose key is `key` (the latest), or null.
    std::shared_ptr<CameraRecord> findRetiringCamera(const char* key) const;
    // The retirement of `record` has ended (or was given up).
    void retirementEnded(const std::shared_ptr<CameraRecord>& record);
    std::vector<uint16_t> cameraIndices() const;
    // Every listed record in ascending index order.
    std::vector<std::shared_ptr<CameraRecord>> allCameras() const;
    // Retires every listed camera (its calls in flight end first), disconnects it, drops the
    // records and closes the device library when this module opened it. On a worker thread
    // (from a callback) the records are retired and dropped at once and their ends handed to
    // the reaper.
    void disconnectAllCameras();
    // A search: every record goes as with disconnectAllCameras, then the boards are opened
    // again and listed. Returns 1 when a camera is listed. On a worker thread it ends every
    // camera as disconnectAllCameras does there and lists none (returns 0): the boards open
    // again only once the callback's own camera has ended.
    int searchCameras(int useIdTable);
    bool onAnyWorkerThread() const { return CameraRecord::onAnyWorkerThread(); }

    // Set while the cameras of a search are open in the device library.
    std::atomic<bool> deviceLibraryOpen{false};
    // Counts the openings of the device library by searches; records carry the one that made
    // their camera.
    uint64_t deviceOpening() const { return deviceOpening_.load(); }

    Reaper& reaper() { return reaper_; }
    // Runs `use` of the device library's camera of `record` unless the process's end has
    // closed the device library to the reaper, or a later search opened the boards again
    // (the board then belongs to a newer camera). False when it did not run.
    bool withDeviceCamera(const CameraRecord& record, const std::function<void()>& use);
    // A record whose workers did not leave by the process's end: kept (never freed), as is.
    void keepForGood(std::shared_ptr<CameraRecord> record);
    // An end of a retired record under way on the reaper: searches and disconnects of all
    // cameras wait for it before they close the device library.
    void addRetirement(std::shared_ptr<ReapTicket> ticket);

    // tvn_SelectCameraFirst / tvn_SelectCameraNext: the key of the first or next listed camera,
    // null when none is left.
    char* selectCamera(bool first);
    std::shared_ptr<CameraRecord> cameraAt(uint16_t index) const;

    // The colour settings of the most recently connected camera, which the raw conversions
    // follow; every colour step is off while no connected camera is listed. The colour matrix
    // is the one the camera had when it was connected (a copy made then).
    void setColourSource(const std::shared_ptr<CameraRecord>& record);
    ColourSettings colourSourceSettings() const;

    // Conversion front-ends; each returns true when it converted. A camera's frame converts as
    // it was grabbed (`format`), at the camera's demosaic quality.
    bool ConvertCameraFrame32(const CameraRecord& record, const FrameFormat& format,
                              const uint8_t* src, uint8_t* dst) const;
    bool ConvertCameraFrame24(const CameraRecord& record, const FrameFormat& format,
                              const uint8_t* src, uint8_t* dst, bool flip) const;
    bool ConvertRawFormat32(const uint8_t* src, uint8_t* dst, int width, int height, int code,
                            int quality) const;
    bool ConvertRawFormat24(const uint8_t* src, uint8_t* dst, int width, int height, int code,
                            int quality, bool flip) const;

    std::shared_ptr<Clock> clock() const;
    // Tests run the camera protocol in virtual time.
    void setClock(std::shared_ptr<Clock> clock);

    uint8_t cpuCount = 0;
    std::atomic<bool> displaySuspended{false};

    // Work buffers of the raw conversions; guarded by workLock.
    std::mutex workLock;
    size_t workBufferSize = 0;
    AlignedBuffer workBuffer1, workBuffer2;
    // Makes both work buffers hold width x height pixels of 4 bytes (with workLock held); a
    // growth that fails keeps the old buffers and answers false.
    bool growWorkBuffers(int width, int height);

    // Serialises the sensor start-up of all cameras.
    std::mutex startupLock;

    const BayerDemosaicEngine& demosaic() const { return demosaic_; }

private:
    bool demosaicFrame(const uint8_t* src, uint8_t* dst, int width, int height, int depth,
                       int outBpp, bool flip, int quality) const;

    // The disconnect of all cameras, with the module's lifeTurn_ taken by the caller.
    void disconnectAllLocked();
    // The disconnect of all cameras on a worker thread: retired at once, ended by the reaper.
    void retireAllOnReaper();
    // Waits (bounded) for the retirements under way on the reaper; true when none is left.
    bool waitRetirements(uint32_t ms);

    std::atomic<bool> ending_{false}; // the process's end has begun
    std::atomic<uint64_t> deviceOpening_{0};
    Reaper reaper_;
    // Device-library work of the reaper's ends (shared) against the process's end (exclusive).
    std::shared_mutex deviceGate_;
    bool deviceClosedToReaper_ = false; // guarded by deviceGate_
    std::mutex retirementsLock_;        // guards retirements_, keptForGood_
    std::vector<std::shared_ptr<ReapTicket>> retirements_;
    std::vector<std::shared_ptr<CameraRecord>> keptForGood_;

    // Searches and disconnects of all cameras, one at a time (bounded waits).
    OperationTurn lifeTurn_;
    mutable std::mutex registryLock_; // guards cameraIndices_, cameraMap_, selectCursor_,
                                      // retiring_
    std::vector<std::shared_ptr<CameraRecord>> retiring_;
    std::vector<uint16_t> cameraIndices_;
    std::unordered_map<uint16_t, std::shared_ptr<CameraRecord>> cameraMap_;
    // Position in cameraIndices_ of tvn_SelectCameraFirst / tvn_SelectCameraNext; -1 for none.
    int selectCursor_ = -1;

    BayerDemosaicEngine demosaic_;
    mutable std::mutex colourSourceLock_; // guards colourSource_, colourMatrixCopy_
    std::weak_ptr<CameraRecord> colourSource_;
    std::array<int, 12> colourMatrixCopy_{};
    mutable std::mutex clockLock_; // guards clock_
    std::shared_ptr<Clock> clock_;
};

// The module object, created on first use and never destroyed. Throws (every export then answers
// its failure value) once the process's end has begun.
CCameraDllApp& theApp();
// The key text `key` at an address that stays valid for the process's life (the same text at
// the same address): the key pointers of tvn_SelectCameraFirst / Next.
char* lastingKey(const char* key);

} // namespace ravicam
