// A simulated evaluation board with its sensor: the peer of the device library at the driver
// boundary. It answers the device descriptor and every vendor request of the board protocol
// (checked against the request table first), streams frames as a USB link does, and lets tests
// inject faults and watch the requests. sim/README.md describes the model.
//
// Thread safety: control requests may arrive from one thread while another is blocked in a
// bulk read; the register state is guarded by one mutex, the frame stream by another, and a
// frame is rendered from a snapshot of the registers without holding the register mutex.
#pragma once

#include "sim/board_config.h"
#include "sim/output_model.h"
#include "usbdrv/board_device.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zi::sim {

class RegisterFile;
class SceneRenderer;
struct SensorDescriptionBasics;
struct SensorOutput;

struct LoggedRequest {
    uint8_t request = 0;
    usbdrv::Direction direction = usbdrv::Direction::DeviceToHost;
    uint16_t value = 0;
    uint16_t index = 0;
    uint32_t length = 0;
    bool operator==(const LoggedRequest&) const = default;
};

// What the board streams now, as the board itself computes it from the sensor's registers.
struct StreamLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    bool ycbcr = false;
    unsigned sampleBits = 8;
    unsigned bytesPerPixel = 1;
    bool swizzled = false;
    uint64_t pixelBytes = 0; // width x height x bytes per pixel
    // Sensors with an output model: the pixel format on the sensor's bus, its clocks per pixel,
    // the digital zoom, and whether frames leave the sensor at all.
    WireFormat format = WireFormat::Bayer;
    unsigned clocksPerPixel = 1;
    unsigned zoom = 1;
    bool sending = true;
};

class SimBoard {
public:
    // Null with `error` set when the sensor description cannot be read.
    static std::shared_ptr<SimBoard> create(const BoardConfig& config, std::string& error);
    ~SimBoard();
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    // --- the driver boundary (called through the board devices) ---
    bool present() const { return !unplugged_.load(); }
    bool readDeviceDescriptor(usbdrv::DeviceDescriptor& out);
    // Fails a request whose setup the request table does not give, without acting on it.
    // A request the board does not answer (a hang fault) lets the caller's time-out run out.
    usbdrv::RequestOutcome controlRequest(const usbdrv::VendorRequest& request, uint8_t* data,
                                          uint32_t length, uint32_t& transferred);
    bool vendorRequest(const usbdrv::VendorRequest& request, uint8_t* data, uint32_t length,
                       uint32_t& transferred) {
        return controlRequest(request, data, length, transferred) ==
               usbdrv::RequestOutcome::Done;
    }
    // The stream as a USB bulk transfer delivers it: up to `length` bytes, ending early only at
    // a short packet. A frame whose last packet is full does not end a transfer: the read runs
    // on into the next frame. A read that finds no data within the time-out fails; one that got
    // some by then returns what came.
    bool bulkRead(uint8_t* data, uint32_t length, uint32_t& transferred);
    // The same with the host's bulk time-out for this board (the driver layer's, which follows
    // the sensor's frame time), unless a test set its own with setTimeout.
    bool bulkRead(uint8_t* data, uint32_t length, uint32_t& transferred,
                  std::optional<std::chrono::milliseconds> hostTimeout);
    // A new open of the device: the board drops what is left of the frame in flight and starts
    // with its next frame.
    void deviceOpened();

    // --- fault injection (counts are consumed one per frame or request; -1 means always) ---
    void injectShortFrames(int count);   // frames that end one packet early
    void injectBadSignatures(int count); // frames whose trailer signature is wrong
    void failRequests(uint8_t request, int count);
    void hangRequests(uint8_t request, int count); // no answer until the time-out
    void stallBulkReads(int count);                // no data until the time-out, nothing lost
    uint64_t readsStalled() const { return readsStalled_.load(); } // stalls served so far
    void
    setStatusBusyPolls(int polls); // 0xEF answers busy this often before ready (-1 never ready)
    void unplug();                 // the board disappears
    void replug();
    void unplugAfterStreamBytes(uint64_t bytes); // disappears mid-stream
    // How long a hanging request, a stalled read or a read that waits for a frame takes to fail
    // (the driver's time-outs; by default those of the driver layer, and for reads through the
    // driver layer the bulk time-out it gives each read). Once set, it holds for every read.
    void setTimeout(std::chrono::milliseconds timeout);
    // A gate for tests that need a request in flight at a known moment: the next request with
    // this code that arrives is held unanswered (past any time-out) until released, and is then
    // answered as usual. Other requests and the stream go on meanwhile. An unplug fails a held
    // request.
    void holdNextRequest(uint8_t request);
    // Waits until the armed request arrived and is being held; false when the deadline passed
    // first (a safety net for a test that would otherwise hang, not a measure of speed).
    bool waitForHeldRequest(std::chrono::steady_clock::time_point deadline);
    // Answers the held request, or disarms the gate when none arrived yet.
    void releaseHeldRequest();
    // How many requests the gate held so far.
    uint64_t heldRequestCount() const;

    // --- observation ---
    void startRequestLog();
    std::vector<LoggedRequest> takeRequestLog();
    StreamLayout streamLayout() const;
    // Bytes one frame takes on the wire now: the pixels padded to whole packets, then the
    // trailer.
    uint64_t frameTransferBytes() const;
    // The black level the sensor draws its Bayer samples at now (before its calibration
    // offsets), in codes of the sample depth it renders: where its dark-target register puts it,
    // 0 on a sensor without one.
    double rawBlackLevel() const;
    // The master clock the board drives its sensor with (by the sensor's family and the board).
    double sensorClockHz() const;
    // How long the sensor takes for a frame with its registers as they stand.
    std::chrono::nanoseconds sensorFrameTime() const;
    uint16_t lastFrameNumber() const;
    uint64_t framesSent() const;
    // The board's own time when the last frame it sent was read out: the periods of the frames
    // sent so far added up (each the sensor's frame time for its registers then, or the frame
    // rate cap's period where that is longer). A host that reads late stretches none of them, so
    // tests take frame times from here that no load on the machine changes. Zero on a board
    // without pacing.
    std::chrono::nanoseconds timeOfLastFrame() const;
    uint16_t sensorRegister(const std::string& name) const; // 0 when absent
    // The array's defective pixels (positions on the pixel array, hot or cold).
    std::vector<DefectPixel> defectPixels() const;
    bool setSensorRegister(const std::string& name, uint16_t value);
    uint16_t fpgaRegister(uint8_t index) const;
    uint8_t boardMemory(int which, uint16_t address) const;
    uint8_t bytesPerClock() const;
    uint8_t pixelClockPolarity() const;
    // Runs `use` on the sensor's output model under the register lock; false when the sensor's
    // family has none (sim/output_model.h).
    bool withOutputModel(const std::function<void(OutputModel&)>& use);
    const BoardConfig& config() const { return config_; }
    bool swizzleDefault() const { return swizzleDefault_; }

private:
    SimBoard(const BoardConfig& config, std::unique_ptr<RegisterFile> registers);

    struct Snapshot;
    bool handleRequest(const usbdrv::VendorRequest& request, uint8_t* data, uint32_t length,
                       uint32_t& transferred);
    bool hangsNow(uint8_t request);
    bool readBusRegister(uint8_t busAddress, uint8_t reg, uint16_t& value);
    bool writeBusRegister(uint8_t busAddress, uint8_t reg, uint16_t value);
    void runQueuedList();
    StreamLayout layoutLocked() const;
    SensorDescriptionBasics basicsLocked() const;
    // The black-level shifts of CAL_G1, CAL_G2, CAL_R and CAL_B while CAL_CTRL selects them.
    void calibrationOffsetsLocked(unsigned sampleBits, SceneExposure& exposure) const;
    // The output whose rows and columns the sensor takes time for: its model's frame, where it
    // has a model.
    SensorOutput timedOutputLocked() const;
    std::chrono::nanoseconds sensorFrameTimeLocked() const;
    std::chrono::nanoseconds framePeriodLocked() const;
    // Stream helpers; the caller holds streamMutex_.
    bool waitForNextFrame(std::chrono::steady_clock::time_point deadline);
    void buildNextFrame();
    bool stallThisRead(uint32_t length);
    bool waitOrUnplugged(std::chrono::milliseconds timeout);
    // Holds a request that the gate is armed for until it is released; false when the board
    // was unplugged meanwhile.
    bool passRequestGate(uint8_t request);
    bool waitUntilOrUnplugged(std::chrono::steady_clock::time_point when);
    // The sensor may send again: a register changed, or a test triggered it.
    void sensorChanged();
    // Waits for a change after `seen` changes; false at the deadline or when unplugged.
    bool waitForSensorChange(uint64_t seen, std::chrono::steady_clock::time_point deadline);
    static bool consume(std::map<uint8_t, int>& faults, uint8_t request);
    static bool consume(int& count);

    const BoardConfig config_;
    std::atomic<bool> unplugged_{false};
    bool swizzleDefault_ = true;

    // Guards everything below up to the stream members: registers, FPGA, memories, the list
    // engine, faults and the log.
    mutable std::mutex controlMutex_;
    std::unique_ptr<RegisterFile> registers_;
    std::unique_ptr<RegisterFile> defaults_;   // the registers at power-up: nominal exposure
    std::unique_ptr<OutputModel> outputModel_; // null: the description's size and format
    int family_ = 0;
    bool newerHeader_ = false;  // the description's newer header (sensorVersion not 0)
    bool plainReadOut_ = false; // a Quintar camera's sensor: its own read-out, not its family's
    double sensorClockHz_ = 0;  // set once at creation
    uint32_t describedWidth_ = 0, describedHeight_ = 0, fullWidth_ = 0, fullHeight_ = 0;
    bool ycbcr_ = false;
    unsigned sampleBits_ = 8;
    uint8_t bytesPerClock_ = 1;
    uint8_t clocksPerPixel_ = 1;
    uint8_t polarity_ = 1;
    bool netEyeReady_ = false;
    std::vector<uint16_t> fpga_;
    std::vector<uint8_t> memory1_, memory2_, memory3_;
    std::vector<uint8_t> listCommands_;
    uint8_t listBusAddress_ = 0;
    std::vector<uint8_t> results_; // answers waiting for 0xEE
    int busyPollsLeft_ = 0;
    int statusBusyPolls_ = 1;
    std::map<uint8_t, int> failFaults_, hangFaults_;
    int shortFrames_ = 0, badSignatures_ = 0, stalledReads_ = 0;
    std::optional<uint64_t> unplugAfterBytes_;
    bool logging_ = false;
    std::vector<LoggedRequest> log_;
    std::chrono::milliseconds controlTimeout_{usbdrv::kControlTimeoutMs};
    std::chrono::milliseconds bulkTimeout_{usbdrv::kBulkTimeoutMs};
    bool timeoutSet_ = false; // a test chose the time-outs: they win over the host's

    mutable std::mutex waitMutex_; // with waitSignal_: guards sensorChanges_ and the request
                                   // gate; wakes waits when the board is unplugged, the
                                   // sensor's registers change or the gate moves
    std::condition_variable waitSignal_;
    uint64_t sensorChanges_ = 0;
    struct RequestGate {
        std::optional<uint8_t> armedFor; // the code whose next request will be held
        bool holding = false;            // a request is held now
        bool released = false;           // the test let the held request go
        uint64_t held = 0;               // requests held so far
    } gate_;

    // Guards the frame stream.
    mutable std::mutex streamMutex_;
    std::unique_ptr<SceneRenderer> renderer_;
    std::vector<uint16_t> samples_;
    std::vector<uint8_t> frame_;
    size_t framePosition_ = 0;
    bool frameEndsShort_ = false; // its last packet is short: a transfer ends with it
    bool stallArmed_ = false;     // a planned stall waits for a read of this frame
    uint64_t streamedBytes_ = 0;
    std::chrono::steady_clock::time_point lastFrameAt_{};
    std::atomic<uint16_t> frameNumber_{0};
    std::atomic<uint64_t> framesSent_{0};
    std::atomic<uint64_t> readsStalled_{0};
    std::atomic<int64_t> timeOfLastFrameNs_{0};
};

// The 32 board slots of a simulated machine; a backend of the driver layer.
class BoardSet final : public usbdrv::BoardBackend {
public:
    void install(int boardNumber, std::shared_ptr<SimBoard> board);
    std::shared_ptr<SimBoard> board(int boardNumber) const;
    std::unique_ptr<usbdrv::BoardDevice> openBoard(int boardNumber) override;

    // Builds the boards a ZIUSB_SIM value names. Null with `error` naming the bad entry.
    static std::unique_ptr<BoardSet> fromSpec(const std::string& setting, std::string& error);

private:
    mutable std::mutex mutex_; // guards boards_
    std::shared_ptr<SimBoard> boards_[usbdrv::kMaxBoards];
};

} // namespace zi::sim
