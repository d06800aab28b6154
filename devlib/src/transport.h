// The private transport state of a camera and its driver connection: modes, frame counters,
// register cache, the lock that serialises register traffic, and the open board device.
// Every camera operation works on this state; none of it is visible outside the library.
#ifndef ZI_TRANSPORT_H
#define ZI_TRANSPORT_H

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "transport_lock.h"
#include "usbdrv/board_device.h"
#include "zidlib.h"

namespace zi {

inline constexpr uint8_t kConnectionBoardDevice = 1;
inline constexpr uint32_t kFrameFormatVersion = 2;
inline constexpr size_t kMaxSignatureLength = 1024;
// The trailer carries the frame number in bytes 14-15 and the last packet's byte count in its
// last two bytes; the signature must end before the frame number.
inline constexpr uint32_t kTrailerFrameNumberOffset = 14;
inline constexpr uint32_t kMinTrailerSize = kTrailerFrameNumberOffset + 2 + 2;

// Firmware levels (the board's release number) at which the protocol grew.
inline constexpr uint16_t kFirmwareBoardMemory = 6;
inline constexpr uint16_t kFirmwareBurst = 10;
inline constexpr uint16_t kFirmwareStatusWords = 12;

// Vendor requests of the board protocol.
enum VendorRequestCode : uint8_t {
    kReqFrameFormatVersion = 0xFE,
    kReqPacketSize = 0xFD,
    kReqTrailerSize = 0xFA,
    kReqSignatureLength = 0xF9,
    kReqSignature = 0xF8,
    kReqReadRegister = 0xFC,
    kReqWriteRegister = 0xFB,
    kReqReadRegisters = 0xF2,
    kReqWriteRegisters = 0xF1,
    kReqQueueListRead = 0xE7,
    kReqTransferStatus = 0xEF,
    kReqResults = 0xEE,
    kReqPixelWidth = 0xF7,
    kReqPolarity = 0xF4,
    kReqNetEyeStart = 0xF3,
    kReqReadMemory1 = 0xED,
    kReqWriteMemory1 = 0xEC,
    kReqReadMemory2 = 0xEB,
    kReqWriteMemory2 = 0xEA,
    kReqReadMemory3 = 0xE9,
    kReqWriteMemory3 = 0xE8,
};

inline constexpr uint8_t kDirIn = 1;  // device to host
inline constexpr uint8_t kDirOut = 0; // host to device

// The per-camera connection to its board driver.
struct DriverConnection {
    uint8_t kind = kConnectionBoardDevice;
    // The open device; shared so that a grab in flight keeps it alive across a stop.
    std::shared_ptr<usbdrv::BoardDevice> device;
    std::string deviceName;
    uint32_t frameFormat = kFrameFormatVersion;
    uint32_t packetSize = 1024;
    int32_t maxTransfer = 0;
    uint32_t trailerSize = 512;
    int32_t signatureLength = 10;
    std::array<uint8_t, kMaxSignatureLength> signature{1, 2, 3, 4, 5, 6, 7, 8, 9, 0xAA};
    uint8_t pixelOffset = 0;
    uint8_t pixelOffsetSet = 0;
    uint32_t deviceId = 0;
};

} // namespace zi

// Modes may be changed on one thread while another grabs: each is atomic.
struct zi_transport_t {
    std::atomic<uint8_t> defaultBitsPerClock{8};
    std::atomic<uint8_t> bitsPerClock{8};
    std::atomic<uint8_t> clocksPerPixel{1};
    std::atomic<uint8_t> pixelClockPolarity{1};
    std::atomic<uint8_t> swizzle{1};
    std::atomic<uint8_t> errorCheck{1};
    std::atomic<uint8_t> readSync{0};
    std::atomic<uint8_t> writeSync{0};
    std::atomic<uint8_t> continuousRead{0};
    std::atomic<uint8_t> readState{1}; // 1 ready; 0 burst pending; 4 list pending
    std::atomic<uint8_t> readRegSize{16};
    std::atomic<uint8_t> writeRegSize{16};
    std::atomic<uint8_t> useRegCache{0};
    // Set when a grab went wrong: the stream may stop inside a frame, and the next grab first
    // finds the board's next frame boundary (grab_frame.cpp).
    std::atomic<bool> streamOutOfStep{false};
    // The code of the last vendor request the board refused or left unanswered, 0 for none:
    // named when a board does not answer at open.
    std::atomic<uint8_t> lastFailedRequest{0};
    uint32_t maxTransfer = 0;
    std::string extraDescReg;

    // Guarded by `frameStateLock`: the frame counters and byte counts of the last grab, the
    // status words, and the frame geometry kept in the connection (pixel offset).
    uint32_t lastFrameNumber = 0;
    uint32_t frameNumber = 0;
    uint32_t expectedBytes = 0;
    uint32_t receivedBytes = 0;
    uint32_t statusCount = 0;
    std::array<uint16_t, ZI_MAX_STATUS_WORDS> status{};
    // The sensor's pace as the grab sees it (grab_frame.cpp): since when the reads wait for the
    // next frame (the first read after the last frame), and how long the last whole frame kept
    // them waiting.
    std::optional<std::chrono::steady_clock::time_point> waitingForFrameSince;
    std::chrono::steady_clock::duration lastFrameWait{};
    bool frameSeen = false; // a grab received data before: the next wait follows a frame
    std::mutex frameStateLock;
    // Serialises the request sequence of one status-word read (polls, then the words).
    std::mutex statusReadLock;

    // The transport lock: register traffic whose requests must not interleave (a page select
    // and its access, a burst and its result fetch) and the register cache with its
    // page-select slot. Register reads and writes take it, and starting or stopping the
    // transport (which must not pull the board from under a register request) takes it with
    // precedence over register traffic (transport_lock.h); a grab does not, so it never waits
    // behind a register request that hangs.
    std::vector<int32_t> regCache;
    zi::TransportMutex lock;

    // Guards `connection.device` alone: held only to copy or replace the pointer, never across
    // a request.
    std::mutex deviceLock;

    zi::DriverConnection connection;
};

namespace zi {

using FrameStateLock = std::lock_guard<std::mutex>;

// The open board device, or null while the transport is stopped. A caller keeps the device
// alive for the length of its requests even if another thread stops the transport meanwhile.
std::shared_ptr<usbdrv::BoardDevice> currentDevice(zi_transport_t& t);
void replaceDevice(zi_transport_t& t, std::shared_ptr<usbdrv::BoardDevice> device);

inline uint16_t firmwareLevel(const _zi_camera_t* cam) {
    return static_cast<uint16_t>(cam->firmwareVersion & 0xFFFF);
}

// --- request routines (driver_connection.cpp); 0 success, 1 failure ---
// A raw vendor request on the camera's open device. `bytesReturned` may be null.
uint16_t vendorRequest(zi_transport_t& t, uint8_t request, uint8_t direction, uint16_t value,
                       uint16_t index, uint32_t length, uint8_t* data, uint32_t* bytesReturned);
// An in request that must deliver exactly `length` bytes.
uint16_t vendorRequestIn(zi_transport_t& t, uint8_t request, uint16_t value, uint16_t index,
                         uint32_t length, uint8_t* data);
uint16_t vendorRequestOut(zi_transport_t& t, uint8_t request, uint16_t value, uint16_t index,
                          uint32_t length, const uint8_t* data);
uint16_t deviceInformation(zi_transport_t& t, uint16_t& vendorId, uint16_t& productId,
                           uint32_t& deviceId);
// A request code with what it does, as a message names it: "0xF2 (register burst read)".
std::string describeRequest(uint8_t request);
// Asks the board for its frame format and checks that the answers make a usable stream.
uint16_t queryFrameFormat(zi_transport_t& t);
// Polls 0xEF until byte `statusByte` of the answer is 0; gives up after a bounded number of
// polls.
uint16_t pollTransferStatus(zi_transport_t& t, uint16_t value, size_t statusByte);

// --- geometry and shared pieces (frame_ops.cpp) ---
struct FrameGeometry {
    uint8_t pixelOffset;
    uint32_t bufferSize;
};
// The pixel offset and bufferSize a sensor state gives; nothing when the frame would not fit
// the 32-bit sizes.
std::optional<FrameGeometry> computeFrameGeometry(const _zi_camera_t* cam, const zi_sensor_t& s,
                                                  uint8_t clocksPerPixel, uint8_t pixelOffset,
                                                  bool pixelOffsetSet);
// Recomputes the pixel offset and bufferSize; false (nothing changed) when the frame would not
// fit the 32-bit sizes.
bool recomputeFrameGeometry(_zi_camera_t* cam);
uint64_t frameTransferBytes(const DriverConnection& c, uint64_t pixelBytes);
bool transportStarted(const _zi_camera_t* cam);
int swizzleDefault(const _zi_camera_t* cam);

// --- status words (register_ops.cpp) ---
uint16_t readStatusWords(_zi_camera_t* cam);

// --- the operation table (camera_ops.cpp) ---
void installCameraOperations(_zi_camera_t* cam);
void installBoardOperations(_zi_camera_t* cam);

// --- open and close of one board (camera_open.cpp) ---
int openCamera(_zi_camera_t* cam, std::unique_ptr<usbdrv::BoardDevice> device,
               const std::string& deviceName, const char* sensorData);
void closeCamera(_zi_camera_t* cam);

} // namespace zi

#endif // ZI_TRANSPORT_H
