// The module object of the camera DLL: every listed camera, the demosaic engine, the shared
// work buffers and the settings common to all cameras. Created on first use; its teardown at
// unload disconnects every camera.
#pragma once

#include "aligned_block.h"
#include "camera_record.h"
#include "clock.h"
#include "demosaic_engine.h"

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

    // Lists a record under `index` (kept in ascending order). False when the index is taken.
    bool addCamera(uint16_t index, std::shared_ptr<CameraRecord> record);
    // Disconnects nothing; drops every record (their worker threads end with them).
    void dropAllCameras();
    std::vector<uint16_t> cameraIndices() const;
    // Every listed record in ascending index order.
    std::vector<std::shared_ptr<CameraRecord>> allCameras() const;
    // Disconnects every listed camera and closes the device library when this module opened it.
    // Refused on a worker thread (from a callback), which could not end itself.
    void disconnectAllCameras();
    bool onAnyWorkerThread() const;

    // Set while the cameras of a search are open in the device library.
    std::atomic<bool> deviceLibraryOpen{false};

    // Position in cameraIndices of tvn_SelectCameraFirst / tvn_SelectCameraNext; -1 for none.
    int selectCursor = -1;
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

    // Searching and disconnecting all cameras must not overlap other calls (the interface's
    // rule); the lock only keeps the containers themselves consistent.
    mutable std::mutex registryLock_; // guards cameraIndices_, cameraMap_
    std::vector<uint16_t> cameraIndices_;
    std::unordered_map<uint16_t, std::shared_ptr<CameraRecord>> cameraMap_;

    BayerDemosaicEngine demosaic_;
    mutable std::mutex colourSourceLock_; // guards colourSource_, colourMatrixCopy_
    std::weak_ptr<CameraRecord> colourSource_;
    std::array<int, 12> colourMatrixCopy_{};
    mutable std::mutex clockLock_; // guards clock_
    std::shared_ptr<Clock> clock_;
};

// The module object, created on first use.
CCameraDllApp& theApp();

// The sensor's current image type, 0 without a sensor.
int cameraImageType(const CameraRecord& record);

} // namespace ravicam
