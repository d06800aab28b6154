// CStillCapture: the still capture of the display (one per camera session). It holds the capture
// settings the pages and the view edit, the frames a still grab delivered, the copy of the frame
// the user is deciding about (the picture as shown, the raw frame, the 48-bit colour image), the
// numbering of capture files, and the flash state a sensor-side still enters.
//
// Threads: the settings, CaptureStill, AllocateBuffers and the flash state belong to the
// user-interface thread; the display thread grabs stills, loads them into its frame and stores
// the capture. The buffers and the file names are handed over under one lock, the counts are
// atomic, so either side may look at any time.
#pragma once

#include "shell/capture_description.h"
#include "shell/frame_exchange.h"

#include "imaging/image_format.h"
#include "sensorctl/feature_dispatch.h"

#include "zidlib.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CColorPipe;

namespace zi::shell {

// The colour pipe's "Capture Mode" (189): the display's capture state.
enum class CaptureState : int {
    Live = 0,          // the newest frame of the stream
    Start = 1,         // the view prepares a capture
    GrabStill = 2,     // the display thread grabs the stills
    ShowStill = 3,     // the still at the current index is shown and kept for saving
    NextStill = 4,     // one still on
    PreviousStill = 5, // one still back
    Save = 6,          // the capture page saves the kept still
    Finish = 7,        // the view ends the capture and streams again
    Waiting = 8,       // a kept still waits for the user
    Failed = 9,        // the capture could not be made
};

// What one capture wrote and what failed, in words for the user.
struct CaptureResult {
    std::vector<std::string> written;
    std::vector<std::string> failures;
    // Files of this capture that could not be written while a file of that name from an
    // earlier capture stays (a file is replaced whole or not at all).
    std::vector<std::string> earlierKept;
    bool ok() const { return failures.empty(); }
};

// What the user is told of a save that did not write every file: which files were saved,
// which not and why, and which names still hold an earlier capture's file. Empty when all were
// saved.
std::string CaptureResultNotice(const CaptureResult& result);

struct CaptureSettings {
    std::string baseName = "c:\\temp\\capture";    // still files without extension ("Capture File")
    bool increment = true;                         // "Capture FileName Increment"
    uint32_t videoFormat = 0;                      // "VidCap Format": 1 a raw sequence, else AVI
    std::string videoBaseName = "c:\\temp\\video"; // "VidCap File"
    bool videoIncrement = true;                    // "VidCap FileName Increment"
};

// The files of the last capture.
struct CaptureFileNames {
    std::string raw, bmp, txt, tif, jpg;
    std::string colourTif; // the 48-bit TIFF: tif, or "<name>_rgb48.tif" beside a raw TIFF
};

class CStillCapture {
public:
    CStillCapture(_zi_camera_t* camera, CColorPipe* colorPipe);
    ~CStillCapture();
    CStillCapture(const CStillCapture&) = delete;
    CStillCapture& operator=(const CStillCapture&) = delete;

    // User-interface thread.
    CaptureSettings settings;
    // The capture time of the files (local time); replaceable for tests.
    std::function<std::time_t()> clock = [] { return std::time(nullptr); };

    // Sizes the buffers for "Num Capture Frames" frames of the sensor's current format; when one
    // cannot be had, "Capture Mode" becomes 9 and the result is false.
    bool AllocateBuffers();
    // Queues the sensor's flash still state ("Flash Lamp", its matrix and gains) into the list,
    // saving the automatic state it leaves; LeaveFlashState queues the way back, only when
    // entering queued anything.
    void EnterFlashState(zi_regList_t* list);
    void LeaveFlashState(zi_regList_t* list);
    bool FlashStateActive() const { return flashStateActive_.load(); }

    // Writes the kept still in every ticked format under the next numbered names.
    CaptureResult CaptureStill();
    CaptureFileNames LastFileNames() const;

    // Any thread: stills the grab delivered and the one shown (0-based).
    uint8_t FrameCount() const { return frameCount_.load(); }
    uint8_t GoodFrameCount() const { return goodFrameCount_.load(); }
    uint8_t CurrentIndex() const { return currentIndex_.load(); }
    // A still is kept for saving.
    bool HasCapture() const;
    // The image type of the kept still's raw frame; none while no still is kept. A save writes
    // the still in its own format, whatever the sensor reads by then.
    std::optional<uint32_t> KeptImageType() const;

    // --- Display thread ---
    // The sensor's still grab into the frame store (the caller holds the camera), the store
    // first made room for the still's frame (SensorStillFrameBytes); the result of
    // SensorGrabStillFrames. Index 0 is current afterwards.
    int32_t GrabStills(uint8_t flashMode);
    // A frame of the stream as the only still ("Still Screen Capture").
    bool TakeScreenStill(const RawFrame& frame);
    // The current still into the display's frame.
    bool LoadStill(RawFrame& into) const;
    // One still on (+1) or back (-1), kept within the stills delivered.
    void StepStill(int direction);
    // Keeps the frame as processed: the picture (before any marks are painted on it), the raw
    // frame (unpacked to 16-bit samples when the pipe asks for it) and the 48-bit image (null:
    // made from the picture).
    void StoreCapture(const imaging::FrameBuffer& picture, const RawFrame& raw,
                      const imaging::FrameBuffer* colour48);

private:
    struct Numbering {
        std::string lastFolder = "capture";
        std::string lastBaseName = "capture";
        int nextNumber = 0;
        bool searched = false; // the folder was searched for the first free number
    };

    // Under lock_.
    void WriteStill(CaptureFileNames& names, CaptureResult& result);
    // Under lock_: the store for `frames` frames of the sensor's current format, and the images
    // of one; false when they cannot be had.
    bool SizeForSensorLocked(const zi_sensor_t& sensor, size_t frames);
    // Under lock_: the store for `frames` frames of `frameBytes` each; false (no store) when it
    // cannot be had.
    bool SizeStoreLocked(size_t frameBytes, size_t frames);
    // Under lock_: the images of one frame of the sensor's current format, which the stills in
    // the store now have.
    bool SizeImagesLocked(const zi_sensor_t& sensor);

    _zi_camera_t* camera_;
    CColorPipe* colorPipe_;
    std::unique_ptr<sensorctl::SavedAutoState> savedAutoState_;
    std::atomic<bool> flashStateActive_{false};
    std::atomic<uint8_t> frameCount_{0};
    std::atomic<uint8_t> goodFrameCount_{0};
    std::atomic<uint8_t> currentIndex_{0};

    // Guards everything below.
    mutable std::mutex lock_;
    Numbering numbering_;
    CaptureFileNames names_;
    size_t frameBytes_ = 0;                // one frame of the store: the sensor's bufferSize
    imaging::FrameGeometry stillGeometry_; // of the frames in the store
    std::vector<uint8_t> frameStore_;
    // The kept still.
    bool hasCapture_ = false;
    imaging::FrameGeometry pictureGeometry_;
    std::vector<uint8_t> displayImage_; // blue, green, red, unused; top row first
    imaging::FrameGeometry rawGeometry_;
    uint32_t rawBytesPerPixel_ = 0;
    uint32_t rawBits_ = 0;
    bool rawIsBayer_ = false;
    std::vector<uint8_t> rawCopy_;
    std::vector<uint16_t> colourImage48_; // red, green, blue
};

// The one-click capture: the picture as shown, the raw frame and the description into the
// first free "capture%04d" triple (.raw, .bmp, .txt) of the "capture" folder under
// `baseDirectory`. The caller (the user-interface thread) has made sure the folder exists.
// `message` gets the text for the user: the files written, or what failed.
bool WriteSnapshotFiles(const std::string& baseDirectory, const imaging::FrameBuffer& picture,
                        const RawFrame& raw, _zi_camera_t* camera, const CColorPipe* colorPipe,
                        std::time_t when, std::string& message);

} // namespace zi::shell
