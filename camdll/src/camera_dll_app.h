// The module object of the camera DLL: every listed camera, the demosaic engine, the shared
// work buffers and the settings common to all cameras. Created on first use; its teardown at
// unload disconnects every camera.
#pragma once

#include "aligned_block.h"
#include "camera_life.h"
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
#include <unordered_map>
#include <vector>

namespace ravicam {

inline constexpr size_t kInitialWorkBufferSize = 0xC00000;
// How long a search or a disconnect of all cameras waits for another one to end (each waits
// for every camera's calls in flight).
inline constexpr uint32_t kModuleChangeWaitMs = 180000;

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
    // Disconnects nothing; drops every record (their worker threads end with them).
    void dropAllCameras();
    std::vector<uint16_t> cameraIndices() const;
    // Every listed record in ascending index order.
    std::vector<std::shared_ptr<CameraRecord>> allCameras() const;
    // Retires every listed camera (its calls in flight end first), disconnects it, drops the
    // records and closes the device library when this module opened it. Refused on a worker
    // thread (from a callback), which could not end itself.
    void disconnectAllCameras();
    // A search: every record goes as with disconnectAllCameras, then the boards are opened
    // again and listed. Returns 1 when a camera is listed.
    int searchCameras(int useIdTable);
    bool onAnyWorkerThread() const { return CameraRecord::onAnyWorkerThread(); }

    // Set while the cameras of a search are open in the device library.
    std::atomic<bool> deviceLibraryOpen{false};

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

    // Searches and disconnects of all cameras, one at a time (bounded waits).
    OperationTurn lifeTurn_;
    mutable std::mutex registryLock_; // guards cameraIndices_, cameraMap_, selectCursor_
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

// The module object, created on first use.
CCameraDllApp& theApp();

} // namespace ravicam
