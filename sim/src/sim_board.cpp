/*
 * Simulates a camera board behind a USB driver interface: control requests read and write sensor
 * registers, bus devices and board memories, and bulk reads stream frames rendered from that
 * state. A bulk read waits until a frame is due, snapshots the registers, renders and encodes the
 * frame, then copies it out piece by piece. streamMutex_ guards the stream, controlMutex_ the
 * registers and fault counts, and waitMutex_ the waits; where they nest, they are taken in that
 * order. Unplugging wakes the waits on the board. BoardSet maps board numbers to boards and hands
 * out device handles that share them.
 */
#include "sim/sim_board.h"

#include "board_requests.h"
#include "colour_response.h"
#include "dark_target.h"
#include "frame_encoding.h"
#include "output_models.h"
#include "register_file.h"
#include "sdat_parser.h"
#include "sensor_output.h"
#include "sensor_timing.h"
#include "sim/scene_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace zi::sim {

namespace {

// One entry for every value of an 8-bit register number, so fpga_ can be indexed without a range
// check.
constexpr size_t kFpgaRegisters = 256;
constexpr uint8_t kFpgaVersionRegister = 5;
constexpr uint16_t kFirstMemoryRelease = 6; // board memories
constexpr uint16_t kFirstBurstRelease = 10; // bursts, lists and status

constexpr int kFamilyS101 = 1;
constexpr int kFamilyS103 = 13;
constexpr int kFamilyS108Soc = 8;
constexpr int kFamilyS104Soc = 10;
constexpr int kFamilyS108 = 11;

bool isDeviceToHost(const usbdrv::VendorRequest& r) {
    return r.direction == usbdrv::Direction::DeviceToHost;
}

// Low byte first, for the frame format answers; sensor register values go to the host high byte
// first and do not use this.
void putLittleEndian16(uint8_t* data, uint16_t value) {
    data[0] = static_cast<uint8_t>(value & 0xFF);
    data[1] = static_cast<uint8_t>(value >> 8);
}

// Whether the board sends 10- and 12-bit pixels in the packed byte order of the board's
// parallel bus (which the host rewrites) rather than as plain little-endian words.
bool boardSwizzles(const BoardConfig& config, int family, int sensorVersion) {
    // The answer is a default fixed at creation; layoutLocked applies it to raw pixels of two
    // bytes and to nothing else.
    switch (config.productId) {
    case kProductKota1:
    case kProductKota1A:
        return true;
    case kProductTundra:
        return family != kFamilyS103;
    case kProductKota2:
        // Version 160 still swizzles for every family; from 161 on, the family and, for family 11,
        // the sensor version decide.
        if (config.productVersion <= 160) {
            return true;
        }
        return family == kFamilyS108Soc || family == kFamilyS104Soc ||
               (family == kFamilyS108 && sensorVersion == 1);
    default:
        return false;
    }
}

// A gain register's gain in its own units: the linear value field, doubled for every set
// doubling bit. Registers without fields count as linear codes.
double registerGain(const RegisterFile& regs, const char* name) {
    auto fields = regs.fieldValues(name);
    std::optional<uint16_t> whole = regs.value(name);
    if (!whole) {
        return 0;
    }
    if (fields.empty()) {
        return *whole;
    }
    // Negative means that no value field has been met yet, since a field itself cannot be below 0.
    // A value field of 32 with one of two doubling bits set gives 32 * 2 = 64.
    double linear = -1;
    double doubling = 1;
    for (const auto& [fieldName, value] : fields) {
        std::string upper = fieldName;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        // Fields are told apart by name, in any letter case. A name holding both words counts as a
        // doubling bit, and of several value fields the first one wins.
        if (upper.find("DOUBLE") != std::string::npos) {
            doubling *= value != 0 ? 2.0 : 1.0;
        } else if (upper.find("VALUE") != std::string::npos && linear < 0) {
            linear = value;
        }
    }
    return (linear < 0 ? *whole : linear) * doubling;
}

// The high register counts units of 65536 rows: 1 there and 100 in INTEG_TIME_REG make 65636 rows.
// A sensor without either register contributes 0 for it.
double exposureRows(const RegisterFile& regs) {
    double rows = regs.value("INTEG_TIME_REG").value_or(0);
    rows += 65536.0 * regs.value("SHUTTER_WIDTH_HI").value_or(0);
    return rows;
}

// A nominal value of 0 gives the neutral factor 1 instead of a division by zero. Otherwise twice
// the nominal gives 2.0, and the cap of 64 bounds extreme register settings.
double ratio(double now, double nominal) {
    if (nominal <= 0) {
        return 1.0;
    }
    return std::clamp(now / nominal, 0.0, 64.0);
}

// The handle a driver holds for an open board. It shares ownership, so the board outlives its
// replacement in the BoardSet for as long as the handle exists.
class SimBoardDevice final : public usbdrv::BoardDevice {
public:
    explicit SimBoardDevice(std::shared_ptr<SimBoard> board) : board_(std::move(board)) {
        // Drops what is left of a frame from an earlier handle, so the first read through this one
        // begins at the start of a frame.
        board_->deviceOpened();
    }
    bool readDeviceDescriptor(usbdrv::DeviceDescriptor& out) override {
        return board_->readDeviceDescriptor(out);
    }
    usbdrv::RequestOutcome controlRequest(const usbdrv::VendorRequest& request, uint8_t* data,
                                          uint32_t length, uint32_t& transferred) override {
        return board_->controlRequest(request, data, length, transferred);
    }
    bool bulkRead(uint8_t* data, uint32_t length, uint32_t& transferred,
                  std::chrono::milliseconds timeout) override {
        // This time-out counts until setTimeout has been called on the board; after that the
        // board's own one takes its place.
        return board_->bulkRead(data, length, transferred, timeout);
    }

private:
    std::shared_ptr<SimBoard> board_;
};

} // namespace

// Everything one frame needs from the register state, copied under controlMutex_ in
// buildNextFrame. Rendering and encoding then work from this copy, so a request arriving meanwhile
// cannot mix old and new settings within a frame.
struct SimBoard::Snapshot {
    StreamLayout layout;
    SceneGeometry geometry;
    SceneExposure exposure;
    FrameFormat format;
    bool shortFrame = false;
    bool badSignature = false;
    uint16_t frameNumber = 0;
    std::optional<OutputFrame> modelled; // the frame of a sensor with an output model
    std::optional<OnChipColour> colour;  // its colour stage, for a processed frame
};

// ---------------------------------------------------------------- creation

std::shared_ptr<SimBoard> SimBoard::create(const BoardConfig& config, std::string& error) {
    // A description given as text takes precedence over the path. A parser result of 0 without a
    // sensor is treated as a failure as well.
    ParsedSensor parsed;
    int code = config.sdatText.empty() ? parseSdatFile(config.sdatPath, parsed)
                                       : parseSdatText(config.sdatText, parsed);
    if (code != 0 || !parsed.sensor) {
        error = "cannot read the sensor description '" +
                (config.sdatText.empty() ? config.sdatPath : std::string("(text)")) + "' (result " +
                std::to_string(code) + ")";
        return nullptr;
    }
    const zi_sensor_t& sensor = *parsed.sensor;
    auto registers = std::make_unique<RegisterFile>(sensor);
    std::shared_ptr<SimBoard> board(new SimBoard(config, std::move(registers)));
    board->family_ = sensor.sensorType;
    const TimedSensor timed = timedSensorOf(sensor);
    board->newerHeader_ = timed.newerHeader;
    board->plainReadOut_ = timed.plainReadOut;
    // The Quintar cameras clock their sensors at 48 MHz whatever family the description names.
    board->sensorClockHz_ = isQuintarPart(sensor)
                                ? kDefaultSensorClockHz
                                : zi::sim::sensorClockHz(sensor.sensorType, config.productId,
                                                         sensor.sensorVersion != 0);
    board->describedWidth_ = sensor.width;
    board->describedHeight_ = sensor.height;
    // A description without an array size is taken to show the whole array, which keeps the scene
    // geometry from working with a size of 0.
    board->fullWidth_ = sensor.fullWidth != 0 ? sensor.fullWidth : sensor.width;
    board->fullHeight_ = sensor.fullHeight != 0 ? sensor.fullHeight : sensor.height;
    board->ycbcr_ = sensor.imageType == ZI_YCBCR;
    // One pixel may take several clocks: 8 bits in 2 clocks make 16, which the clamp below cuts to
    // 12, while 10 bits in 1 clock stay 10. A clock count of 0 is read as 1.
    unsigned bits = static_cast<unsigned>(parsed.transport.bitsPerClock) *
                    std::max<unsigned>(1, parsed.transport.clocksPerPixel);
    board->sampleBits_ = board->ycbcr_ ? 8u : std::clamp(bits, 8u, 12u);
    // The starting width of the bus; the host can change it later with kPixelWidth.
    board->bytesPerClock_ = static_cast<uint8_t>(parsed.transport.bitsPerClock > 8 ? 2 : 1);
    board->clocksPerPixel_ = std::max<uint8_t>(1, parsed.transport.clocksPerPixel);
    board->swizzleDefault_ = boardSwizzles(config, sensor.sensorType, sensor.sensorVersion);
    // May yield no model. The frame then follows computeSensorOutput alone, which is why the uses
    // of outputModel_ below test it first.
    board->outputModel_ = makeOutputModel(sensor, *board->registers_, *board->defaults_);
    std::vector<DefectPixel> defects;
    // A configured list is used as it is, even when empty, which gives a board without defects.
    // Without a list the defects are drawn from the seed.
    if (config.defects) {
        defects = *config.defects;
    } else {
        SensorDescriptionBasics basics;
        basics.family = board->family_;
        basics.width = board->describedWidth_;
        basics.height = board->describedHeight_;
        basics.fullWidth = board->fullWidth_;
        basics.fullHeight = board->fullHeight_;
        basics.ycbcr = board->ycbcr_;
        basics.sampleBits = board->sampleBits_;
        // The registers are at their power-up values: the frame a user first sees.
        const SensorOutput output = computeSensorOutput(basics, *board->registers_);
        SceneGeometry shown;
        shown.width = output.width;
        shown.height = output.height;
        shown.ycbcr = output.ycbcr;
        shown.darkColumns = output.darkColumns;
        shown.darkRows = output.darkRows;
        shown.arrayLeft = output.arrayLeft;
        shown.arrayTop = output.arrayTop;
        shown.arrayWidth = output.arrayWidth;
        shown.arrayHeight = output.arrayHeight;
        if (board->outputModel_ && board->ycbcr_ && board->outputModel_->defectBuffer()) {
            // A processed picture from a sensor that corrects its defects on chip: they lie in
            // the part of the array the picture shows.
            shown = board->outputModel_->output().scene;
        }
        defects = randomDefectPixels(shown, config.seed);
    }
    // Must come before setDefects, which moves the list away; the model would otherwise be given
    // an emptied vector.
    if (board->outputModel_) {
        board->outputModel_->plantDefects(defects);
    }
    board->renderer_->setDefects(std::move(defects));
    board->renderer_->setContent(config.scene);
    board->renderer_->setNoise(config.noise);
    return board;
}

SimBoard::SimBoard(const BoardConfig& config, std::unique_ptr<RegisterFile> registers)
    : config_(config), registers_(std::move(registers)),
      renderer_(std::make_unique<SceneRenderer>(config.seed)) {
    // The two large memories cover every 16-bit address. The third holds 256 bytes, so longer
    // addresses wrap round in it.
    fpga_.assign(kFpgaRegisters, 0);
    memory1_.assign(0x10000, 0);
    memory2_.assign(0x10000, 0);
    memory3_.assign(0x100, 0);
    // Copied from the member because the parameter has already been moved from. No request has
    // reached the registers yet, so this keeps the power-up values that exposure and gain are
    // later measured against.
    defaults_ = std::make_unique<RegisterFile>(*registers_);
}

SimBoard::~SimBoard() = default;

// ---------------------------------------------------------------- control requests

bool SimBoard::readDeviceDescriptor(usbdrv::DeviceDescriptor& out) {
    if (!present()) {
        return false;
    }
    out = usbdrv::makeDeviceDescriptor(config_.vendorId, config_.productId, config_.release);
    return true;
}

// A request without an entry has no fault. Entries stay in the map at 0 once used up. The caller
// holds controlMutex_.
bool SimBoard::consume(std::map<uint8_t, int>& faults, uint8_t request) {
    auto it = faults.find(request);
    return it != faults.end() && consume(it->second);
}

// Takes one use from a fault count: 0 means no fault, a positive count runs down, and a negative
// one never does. A count of 2 gives true, true, then false.
bool SimBoard::consume(int& count) {
    if (count == 0) {
        return false;
    }
    if (count > 0) {
        --count;
    }
    return true;
}

// Returns true as soon as the board is unplugged, at once if it already is, and false when the
// full time has passed.
bool SimBoard::waitOrUnplugged(std::chrono::milliseconds timeout) {
    std::unique_lock lock(waitMutex_);
    return waitSignal_.wait_for(lock, timeout, [this] { return unplugged_.load(); });
}

usbdrv::RequestOutcome SimBoard::controlRequest(const usbdrv::VendorRequest& request,
                                                uint8_t* data, uint32_t length,
                                                uint32_t& transferred) {
    using usbdrv::RequestOutcome;
    // The checks run in a fixed order: presence, log, gate, injected failure, hang, request table,
    // and then the handler. A request that is refused or hangs is therefore still logged.
    transferred = 0;
    if (!present()) {
        return RequestOutcome::Refused;
    }
    {
        // Logged as it reaches the board, before the gate may hold it.
        std::lock_guard lock(controlMutex_);
        if (logging_) {
            log_.push_back(
                {request.request, request.direction, request.value, request.index, length});
        }
    }
    // Waits without controlMutex_, so other requests and the frame stream go on while this request
    // is held.
    if (!passRequestGate(request.request)) {
        return RequestOutcome::Refused;
    }
    bool hang = false;
    std::chrono::milliseconds timeout;
    {
        std::lock_guard lock(controlMutex_);
        if (consume(failFaults_, request.request)) {
            return RequestOutcome::Refused;
        }
        // The injected count is used up first; the planned hangs are looked at when it has none
        // left. A hanging request skips the table check, so even a malformed one runs into the
        // time-out.
        hang = consume(hangFaults_, request.request) || hangsNow(request.request);
        // Copied here because the wait for a hanging request takes place after the lock is
        // released, leaving the board open to other threads.
        timeout = controlTimeout_;
        if (!hang && !requestMatchesTable(request, length, config_.frameFormat)) {
            return RequestOutcome::Refused;
        }
        if (!hang) {
            const bool handled = handleRequest(request, data, length, transferred);
            if (handled) {
                // Handled reads count as changes too, which costs no more than a wake-up: a
                // waiting bulk read looks at the model again and waits on if nothing is being
                // sent. This takes waitMutex_ inside controlMutex_, so the opposite nesting would
                // risk a deadlock.
                sensorChanged();
            }
            return handled ? RequestOutcome::Done : RequestOutcome::Refused;
        }
    }
    // A board pulled out while the request waited is gone, not silent.
    return waitOrUnplugged(timeout) ? RequestOutcome::Refused : RequestOutcome::TimedOut;
}

bool SimBoard::passRequestGate(uint8_t request) {
    std::unique_lock lock(waitMutex_);
    if (gate_.armedFor != request) {
        return true;
    }
    // Disarmed before the wait, so one arming holds one request and a second of the same kind
    // passes straight through.
    gate_.armedFor.reset();
    gate_.holding = true;
    gate_.released = false;
    ++gate_.held;
    // Wakes waitForHeldRequest, which watches for the holding flag.
    waitSignal_.notify_all();
    waitSignal_.wait(lock, [this] { return gate_.released || unplugged_.load(); });
    gate_.holding = false;
    gate_.released = false;
    waitSignal_.notify_all();
    // A board unplugged during the hold refuses the request instead of carrying it out.
    return !unplugged_.load();
}

void SimBoard::holdNextRequest(uint8_t request) {
    std::lock_guard lock(waitMutex_);
    // One request code can be armed at a time; a further call replaces the earlier one. A request
    // already held stays held.
    gate_.armedFor = request;
}

bool SimBoard::waitForHeldRequest(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(waitMutex_);
    // Returns true at once if a request is held already, and false if none arrives by the
    // deadline.
    return waitSignal_.wait_until(lock, deadline, [this] { return gate_.holding; });
}

void SimBoard::releaseHeldRequest() {
    {
        std::lock_guard lock(waitMutex_);
        // Also disarms a gate that no request has reached. The released flag is set just for a
        // request being held, since a leftover flag would otherwise describe a hold that is not
        // there.
        gate_.armedFor.reset();
        if (gate_.holding) {
            gate_.released = true;
        }
    }
    waitSignal_.notify_all();
}

uint64_t SimBoard::heldRequestCount() const {
    std::lock_guard lock(waitMutex_);
    return gate_.held;
}

// Planned hangs start once the given number of frames has been built and do not end, because the
// frame count never falls. An afterFrames of 0 makes the request hang from the start.
bool SimBoard::hangsNow(uint8_t request) {
    const uint64_t sent = framesSent_.load();
    return std::any_of(
        config_.faults.hangs.begin(), config_.faults.hangs.end(),
        [&](const FaultPlan::Hang& h) { return h.request == request && sent >= h.afterFrames; });
}

// Looks for the addressed device in turn: the sensor, the FPGA of a KOTA2 board, then the devices
// of the output model. False means that nobody answered, and the request is refused.
bool SimBoard::readBusRegister(uint8_t busAddress, uint8_t reg, uint16_t& value) {
    if (busAddress == registers_->busAddress()) {
        if (config_.productId == kProductNetEye && !netEyeReady_) {
            return false; // the sensor is not powered until the host says so
        }
        // The model is told before the value is fetched, so a change it makes to the register at
        // this point reaches the host in the same read.
        if (outputModel_) {
            outputModel_->registerRead(reg);
        }
        value = registers_->read(reg);
        return true;
    }
    if (config_.productId == kProductKota2 && busAddress == kFpgaBusAddress) {
        // The version comes from the configuration. A write to this register is stored in fpga_
        // but does not alter what the bus read returns.
        value = reg == kFpgaVersionRegister ? config_.productVersion : fpga_[reg];
        return true;
    }
    // The sensor's other devices on the bus (an event log, for example).
    return outputModel_ && outputModel_->readDevice(busAddress, reg, value);
}

bool SimBoard::writeBusRegister(uint8_t busAddress, uint8_t reg, uint16_t value) {
    if (busAddress == registers_->busAddress()) {
        if (config_.productId == kProductNetEye && !netEyeReady_) {
            return false;
        }
        // The register file is updated first, so the model finds the new value there when it is
        // told of the write.
        registers_->write(reg, value);
        if (outputModel_) {
            outputModel_->registerWritten(reg, value);
        }
        return true;
    }
    if (config_.productId == kProductKota2 && busAddress == kFpgaBusAddress) {
        fpga_[reg] = value;
        return true;
    }
    return outputModel_ && outputModel_->writeDevice(busAddress, reg, value);
}

void SimBoard::runQueuedList() {
    // Commands of four bytes: {1, select register, page high, page low} selects a page,
    // {0, register, 0, 0} reads a register into the results.
    for (size_t i = 0; i + 4 <= listCommands_.size(); i += 4) {
        const uint8_t* command = &listCommands_[i];
        if (command[0] == 1) {
            writeBusRegister(listBusAddress_, command[1],
                             static_cast<uint16_t>(command[2] << 8 | command[3]));
        } else if (command[0] == 0 && results_.size() + 2 <= kResultBufferSize) {
            // A read that nobody answers leaves 0 here, so each command carried out still adds its
            // two bytes and later results keep their places. Reads that find the result buffer
            // full are dropped.
            uint16_t value = 0;
            readBusRegister(listBusAddress_, command[1], value);
            results_.push_back(static_cast<uint8_t>(value >> 8));
            results_.push_back(static_cast<uint8_t>(value & 0xFF));
        }
    }
    // A list runs once. An incomplete command at its end is discarded with the rest.
    listCommands_.clear();
}

bool SimBoard::handleRequest(const usbdrv::VendorRequest& r, uint8_t* data, uint32_t length,
                             uint32_t& transferred) {
    // Runs with controlMutex_ held by controlRequest. Returning false refuses the request, and
    // transferred must be set for each request that moves data.
    const bool in = isDeviceToHost(r);
    auto answer = [&](const uint8_t* bytes, uint32_t count) {
        // An answer is given whole or not at all: a host buffer shorter than the answer refuses
        // the request instead of cutting the data.
        if (!in || data == nullptr || length < count) {
            return false;
        }
        std::memcpy(data, bytes, count);
        transferred = count;
        return true;
    };
    auto answer16 = [&](uint16_t value) {
        uint8_t bytes[2];
        putLittleEndian16(bytes, value);
        return answer(bytes, 2);
    };
    const FrameFormat& format = config_.frameFormat;
    // The request's value carries both parts of a bus address: 0x4810 means device 0x48, register
    // 0x10.
    const uint8_t busAddress = static_cast<uint8_t>(r.value >> 8);
    const uint8_t firstRegister = static_cast<uint8_t>(r.value & 0xFF);

    switch (r.request) {
    case kFrameFormatVersion:
        return answer(&format.version, 1);
    case kPacketSize:
        return answer16(format.packetSize);
    case kTrailerSize:
        return answer16(format.trailerSize);
    case kSignatureLength:
        return answer16(static_cast<uint16_t>(format.signature.size()));
    case kSignature: {
        // Unlike the fixed answers, the signature is cut to the host's buffer, so a short length
        // yields its first bytes.
        uint32_t count = std::min<uint32_t>(length, static_cast<uint32_t>(format.signature.size()));
        return in && answer(format.signature.data(), count);
    }
    case kReadRegister: {
        uint16_t value = 0;
        if (!in || !readBusRegister(busAddress, firstRegister, value)) {
            return false;
        }
        // High byte first, the opposite of the frame format answers: 0x1234 goes out as 0x12,
        // 0x34.
        uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
        return answer(bytes, 2);
    }
    case kWriteRegister:
        // The new value travels in the request's index, so the data buffer is not looked at and
        // the host's length is reported back unchanged.
        if (in || !writeBusRegister(busAddress, firstRegister, r.index)) {
            return false;
        }
        transferred = length;
        return true;
    case kReadRegisters: {
        if (!in || config_.release < kFirstBurstRelease) {
            return false;
        }
        // The index carries two things: the low byte is the number of bytes wanted, and a non-zero
        // high byte asks for the result to be kept for a later fetch as well.
        uint32_t byteCount = r.index & 0xFF;
        bool sync = (r.index >> 8) != 0;
        std::vector<uint8_t> bytes;
        bool wide = registers_->wideRegisters();
        for (uint32_t i = 0; bytes.size() < byteCount; ++i) {
            uint16_t value = 0;
            // The cast wraps the register number from 255 to 0. One register that nobody answers
            // fails the whole burst.
            if (!readBusRegister(busAddress, static_cast<uint8_t>(firstRegister + i), value)) {
                return false;
            }
            if (wide) {
                bytes.push_back(static_cast<uint8_t>(value >> 8));
            }
            bytes.push_back(static_cast<uint8_t>(value & 0xFF));
        }
        // Wide registers add two bytes at a time, so an odd count overshoots: for 5 bytes three
        // registers are read and the sixth byte is cut off here.
        bytes.resize(byteCount);
        if (sync) {
            // The answer also waits in the result memory, which holds 128 bytes.
            results_.assign(bytes.begin(), bytes.begin() + static_cast<long>(std::min<size_t>(
                                                               bytes.size(), kResultBufferSize)));
            busyPollsLeft_ = statusBusyPolls_;
        }
        return answer(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    case kWriteRegisters: {
        if (in || config_.release < kFirstBurstRelease || (length > 0 && data == nullptr)) {
            return false;
        }
        bool wide = registers_->wideRegisters();
        uint32_t step = wide ? 2 : 1;
        // A last byte without its partner is ignored for wide registers: 5 bytes write two
        // registers.
        for (uint32_t i = 0; i + step <= length; i += step) {
            uint16_t value = wide ? static_cast<uint16_t>(data[i] << 8 | data[i + 1]) : data[i];
            if (!writeBusRegister(busAddress, static_cast<uint8_t>(firstRegister + i / step),
                                  value)) {
                // Registers written before the refused one keep their new values.
                return false;
            }
        }
        transferred = length;
        return true;
    }
    case kQueueListRead:
        if (in || config_.release < kFirstBurstRelease || length > 64 ||
            (length > 0 && data == nullptr)) {
            return false;
        }
        // Several requests add to one list of up to 16 commands each, but there is a single bus
        // address: the latest one applies to the whole list when it runs.
        listBusAddress_ = busAddress;
        listCommands_.insert(listCommands_.end(), data, data + length);
        transferred = length;
        return true;
    case kTransferStatus: {
        if (!in || config_.release < kFirstBurstRelease) {
            return false;
        }
        if (r.index == kStatusReset) {
            listCommands_.clear();
            results_.clear();
            busyPollsLeft_ = 0;
        } else if (r.value != 0 && !listCommands_.empty()) {
            // The whole list runs inside this one status request; the busy count merely makes the
            // host poll as if it took time. Results are added behind those not yet fetched. A
            // value of 0 asks for the status without starting anything.
            runQueuedList();
            // Without synchronisation (wValue 1) the host reads the results at once.
            busyPollsLeft_ = r.value == 1 ? 0 : statusBusyPolls_;
        }
        // With a count of 2, two polls report busy and the third reports ready. A negative count
        // stays busy until a reset or a new transfer replaces it.
        uint8_t busy = busyPollsLeft_ != 0 ? 1 : 0;
        if (busyPollsLeft_ > 0) {
            --busyPollsLeft_;
        }
        uint8_t status[5] = {busy, 0, 0, 0, busy};
        return answer(status, 5);
    }
    case kResults: {
        if (!in || config_.release < kFirstBurstRelease) {
            return false;
        }
        // Fetching removes the bytes, so a host with a small buffer reads on where it stopped: 128
        // waiting bytes go out in two requests of 64. With nothing waiting the request succeeds
        // with 0 bytes.
        uint32_t count = std::min<uint32_t>(length, static_cast<uint32_t>(results_.size()));
        if (count > 0 && data == nullptr) {
            return false;
        }
        if (count > 0) {
            std::memcpy(data, results_.data(), count);
        }
        results_.erase(results_.begin(), results_.begin() + count);
        transferred = count;
        return true;
    }
    case kPixelWidth: {
        if (in) {
            return false;
        }
        // Bytes per clock x 2048, or the bus width in bits (8 or 16).
        unsigned bytes = r.value >= 2048 ? r.value / 2048u : (r.value + 7u) / 8u;
        // 4096 gives 2 and 2048 gives 1; as bus widths, 10 rounds up to 2 and 8 gives 1. A value
        // of 0, or more than two bytes, is refused and leaves the old width in place.
        if (bytes < 1 || bytes > 2) {
            return false;
        }
        bytesPerClock_ = static_cast<uint8_t>(bytes);
        return true;
    }
    case kPolarity:
        if (in) {
            return false;
        }
        polarity_ = static_cast<uint8_t>(r.value);
        return true;
    case kNetEyeStart:
        if (in) {
            return false;
        }
        // Any value other than 1 switches the sensor off again, after which a NetEye board refuses
        // access to its registers.
        netEyeReady_ = r.value == 1;
        return true;
    case kReadMemory1:
    case kReadMemory2:
    case kReadMemory3: {
        if (config_.release < kFirstMemoryRelease) {
            return false;
        }
        std::vector<uint8_t>& memory = r.request == kReadMemory1   ? memory1_
                                       : r.request == kReadMemory2 ? memory2_
                                                                   : memory3_;
        // The address wraps at the size of the memory: 0x0123 reads byte 0x23 of the 256-byte one.
        uint8_t byte = memory[r.value % memory.size()];
        return answer(&byte, 1);
    }
    case kTundraReset: {
        // Only the Tundra firmware knows the request; it answers a zero status byte.
        if (config_.productId != kProductTundra) {
            return false;
        }
        const uint8_t status = 0;
        return answer(&status, 1);
    }
    case kWriteMemory1:
    case kWriteMemory2:
    case kWriteMemory3: {
        if (in || config_.release < kFirstMemoryRelease) {
            return false;
        }
        std::vector<uint8_t>& memory = r.request == kWriteMemory1   ? memory1_
                                       : r.request == kWriteMemory2 ? memory2_
                                                                    : memory3_;
        // The byte to store is the low half of the index, not the data buffer, and its address
        // wraps as it does for reading.
        memory[r.value % memory.size()] = static_cast<uint8_t>(r.index & 0xFF);
        transferred = std::min<uint32_t>(length, 1);
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------- frame stream

SensorDescriptionBasics SimBoard::basicsLocked() const {
    // The callers of this and the other methods ending in Locked hold controlMutex_, because
    // registers_ and the output model may change under them otherwise.
    SensorDescriptionBasics basics;
    basics.family = family_;
    basics.width = describedWidth_;
    basics.height = describedHeight_;
    basics.fullWidth = fullWidth_;
    basics.fullHeight = fullHeight_;
    basics.ycbcr = ycbcr_;
    basics.sampleBits = sampleBits_;
    return basics;
}

void SimBoard::calibrationOffsetsLocked(unsigned sampleBits, SceneExposure& exposure) const {
    // Bit 0 of CAL_CTRL turns the offsets on; without it, or without the register, the exposure is
    // left untouched.
    if ((registers_->value("CAL_CTRL").value_or(0) & 1) == 0)
        return;
    // Each register holds a 9-bit two's-complement offset in codes of the samples the sensor
    // delivers: on an 8-bit bus, codes of its eight high bits.
    const double scale =
        bytesPerClock_ == 1 && sampleBits > 8 ? std::ldexp(1.0, int(sampleBits) - 8) : 1.0;
    static constexpr const char* kChannels[4] = {"CAL_R", "CAL_G1", "CAL_G2", "CAL_B"};
    for (int channel = 0; channel < 4; ++channel) {
        const std::optional<uint16_t> value = registers_->value(kChannels[channel]);
        if (!value)
            continue;
        // 0x1FE is 510 with its sign bit set, so 510 - 512 = -2. For 10-bit samples on an 8-bit
        // bus the scale is 4, which makes the offset -8.
        const int bits = *value & 0x1FF;
        exposure.blackOffset[channel] = ((bits & 0x100) != 0 ? bits - 512 : bits) * scale;
    }
}

StreamLayout SimBoard::layoutLocked() const {
    if (outputModel_) {
        return streamLayoutOf(outputModel_->output(), bytesPerClock_, swizzleDefault_);
    }
    SensorOutput output = computeSensorOutput(basicsLocked(), *registers_);
    StreamLayout layout;
    layout.width = output.width;
    layout.height = output.height;
    layout.ycbcr = output.ycbcr;
    layout.sampleBits = output.sampleBits;
    // YCbCr takes two bytes a pixel whatever the bus width, while a raw pixel takes the bytes of
    // one clock.
    layout.bytesPerPixel = ycbcr_ ? 2u : bytesPerClock_;
    layout.swizzled = !ycbcr_ && layout.bytesPerPixel == 2 && swizzleDefault_;
    // Widened before the multiplication, so that a large frame cannot overflow 32 bits.
    layout.pixelBytes = static_cast<uint64_t>(layout.width) * layout.height * layout.bytesPerPixel;
    return layout;
}

SensorOutput SimBoard::timedOutputLocked() const {
    SensorOutput output = computeSensorOutput(basicsLocked(), *registers_);
    if (outputModel_) {
        const OutputFrame frame = outputModel_->output();
        // A model with an empty frame, while it sends nothing for instance, leaves the size from
        // the registers in place, so the timing still has columns and rows to count.
        if (frame.width > 0 && frame.height > 0) {
            output.width = frame.width;
            output.height = frame.height;
        }
    }
    return output;
}

std::chrono::nanoseconds SimBoard::sensorFrameTimeLocked() const {
    TimedSensor timed;
    timed.family = family_;
    timed.newerHeader = newerHeader_;
    timed.plainReadOut = plainReadOut_;
    // For example, 1,600,000 clocks in a frame last about 33.3 ms at 48 MHz.
    return computeSensorTiming(timed, timedOutputLocked(), clocksPerPixel_, *registers_)
        .frameTime(sensorClockHz_);
}

// The longer of the two periods wins: at 30 frames per second a sensor needing 20 ms is held to
// 33.3 ms, while one needing 50 ms keeps its 50 ms. Zero means that frames follow without a pause.
std::chrono::nanoseconds SimBoard::framePeriodLocked() const {
    std::chrono::nanoseconds period{0};
    if (config_.sensorPaced) {
        period = sensorFrameTimeLocked();
    }
    if (config_.framesPerSecond > 0) {
        const auto cap = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(1.0 / config_.framesPerSecond));
        period = std::max(period, cap);
    }
    return period;
}

// Called from bulkRead with streamMutex_ held, which guards samples_, frame_ and the read
// position. It takes controlMutex_ for the snapshot, renders without it, and encodes the result
// into frame_ for the reads that follow.
void SimBoard::buildNextFrame() {
    Snapshot snap;
    const uint64_t number = framesSent_.load() + 1; // counts every frame, unlike the 16-bit one
    const FaultPlan& plan = config_.faults;
    // A plan of every 3 hits frames 3, 6, 9 and so on; 0 turns it off.
    auto planned = [number](uint32_t every) { return every != 0 && number % every == 0; };
    {
        std::lock_guard lock(controlMutex_);
        // Layout, geometry and exposure are read under one lock, so the encoded size fits the
        // picture even if the host is changing registers.
        snap.layout = layoutLocked();
        SensorOutput output = computeSensorOutput(basicsLocked(), *registers_);
        SceneGeometry& g = snap.geometry;
        g.width = output.width;
        g.height = output.height;
        g.ycbcr = output.ycbcr;
        g.sampleBits = output.sampleBits;
        g.bayerPhase = config_.bayerPhase;
        g.darkColumns = output.darkColumns;
        g.darkRows = output.darkRows;
        g.arrayLeft = output.arrayLeft;
        g.arrayTop = output.arrayTop;
        g.arrayWidth = output.arrayWidth;
        g.arrayHeight = output.arrayHeight;
        g.fullWidth = std::max<double>(1, fullWidth_);
        g.fullHeight = std::max<double>(1, fullHeight_);
        if (outputModel_) {
            // The frame and its colour stage are copied before frameStarted, so this frame keeps
            // the values from before that call.
            snap.modelled = outputModel_->output();
            snap.modelled->sensorClockHz = sensorClockHz_;
            if (snap.modelled->scene.ycbcr) {
                snap.colour = outputModel_->onChipColour();
            }
            outputModel_->frameStarted();
            // Replaces the whole geometry worked out above, including the Bayer phase, which
            // therefore has to be set again from the configuration.
            g = snap.modelled->scene;
            g.bayerPhase = config_.bayerPhase;
        }
        // Raw sensors: their own colour response, and the wall the family's white balance is
        // tuned to (colour_response.h).
        ColourRatios response;
        if (!ycbcr_) {
            response = channelResponseOfFamily(family_);
            const ColourRatios wall = wallColourOfFamily(family_);
            g.wallRed = wall.red;
            g.wallBlue = wall.blue;
        }

        // Exposure enters as a factor of the power-up exposure: twice the rows double the
        // brightness of every channel.
        const double exposure = ratio(exposureRows(*registers_), exposureRows(*defaults_));
        // Each gain against the green channel's power-up gain, so that the channels' gains
        // compare as the sensor applies them.
        const char* nominal =
            defaults_->has("GREEN1_GAIN_REG") ? "GREEN1_GAIN_REG" : "GLOBAL_GAIN_REG";
        const double nominalGain = registerGain(*defaults_, nominal);
        auto channelGain = [&](const char* name) {
            // A channel uses its own gain register if there is one, else the global gain, else 1.
            // With a nominal green gain of 32, a red gain of 48 gives 1.5.
            if (registers_->has(name)) {
                return ratio(registerGain(*registers_, name), nominalGain);
            }
            if (registers_->has("GLOBAL_GAIN_REG")) {
                return ratio(registerGain(*registers_, "GLOBAL_GAIN_REG"), nominalGain);
            }
            return 1.0;
        };
        snap.exposure.red = exposure * channelGain("RED_GAIN_REG") * response.red;
        snap.exposure.green1 = exposure * channelGain("GREEN1_GAIN_REG");
        snap.exposure.green2 = exposure * channelGain("GREEN2_GAIN_REG");
        snap.exposure.blue = exposure * channelGain("BLUE_GAIN_REG") * response.blue;
        snap.exposure.black = sensorBlack(*registers_, g.sampleBits);
        calibrationOffsetsLocked(g.sampleBits, snap.exposure);
        // Comes last, so the model adjusts an exposure in which the gains, the black level and the
        // calibration offsets are already in place.
        if (outputModel_) {
            outputModel_->adjustExposure(snap.exposure);
        }
        snap.format = config_.frameFormat;
        // An injected fault is used up first, even on a frame that the plan would have spoiled
        // anyway.
        snap.shortFrame = consume(shortFrames_) || planned(plan.shortFrameEvery);
        snap.badSignature = consume(badSignatures_) || planned(plan.badTrailerEvery);
    }
    // The number sent with the frame has 16 bits and goes from 65535 back to 0, which is why the
    // plans count with framesSent_ instead.
    snap.frameNumber = static_cast<uint16_t>(frameNumber_.load() + 1);

    // controlMutex_ is free here, so requests are answered while the picture is drawn.
    renderer_->render(snap.geometry, snap.exposure, snap.frameNumber, samples_,
                      snap.colour ? &*snap.colour : nullptr);
    // Later on-chip stages of a processed frame act on samples_ from here on.
    if (snap.modelled) {
        // The sensor's own statistics of the frame it sends.
        std::lock_guard lock(controlMutex_);
        // Its statistics see the picture before the stages after the colour stage (defect
        // correction, effects), as the chip measures it.
        outputModel_->frameRendered(*snap.modelled, samples_);
        outputModel_->processFrame(*snap.modelled, samples_);
    }

    FrameEncoding encoding;
    encoding.layout = snap.layout;
    encoding.format = snap.format;
    encoding.frameNumber = snap.frameNumber;
    // Two bytes a pixel spread over two clocks give 1 byte a clock. One byte over two clocks would
    // divide to 0 and is raised to 1.
    encoding.clockBytes =
        std::max(1u, snap.layout.bytesPerPixel / std::max<unsigned>(1, clocksPerPixel_));
    // The first KOTA board starts every frame one pixel clock late (except for the ZI-S101).
    encoding.dropLeadingClock = config_.productId == kProductKota1 && family_ != kFamilyS101;
    // The early KOTA1A firmware (release 3) counts the last pixel packet in clocks.
    encoding.lastPacketInClocks = config_.productId == kProductKota1A && config_.release == 3;
    encoding.shortFrame = snap.shortFrame;
    encoding.badSignature = snap.badSignature;
    encoding.modelled = snap.modelled ? &*snap.modelled : nullptr;
    encodeFrame(encoding, samples_, frame_);

    const uint64_t packet = std::max<uint64_t>(1, snap.format.packetSize);
    framePosition_ = 0;
    // With packets of 512 bytes, a frame of 1,310,736 bytes ends in a short packet of 16, and one
    // of 1,310,720 does not. In the second case bulkRead runs on into the next frame.
    frameEndsShort_ = frame_.size() % packet != 0;
    stallArmed_ = planned(plan.stallEvery);
    frameNumber_.store(snap.frameNumber);
    // Counted once the frame is built, before the host has read a byte of it; planned hangs and
    // the planned unplugging go by this count.
    framesSent_.fetch_add(1);
}

bool SimBoard::waitUntilOrUnplugged(std::chrono::steady_clock::time_point when) {
    std::unique_lock lock(waitMutex_);
    // True means unplugged, false that the moment was reached.
    return waitSignal_.wait_until(lock, when, [this] { return unplugged_.load(); });
}

void SimBoard::sensorChanged() {
    {
        std::lock_guard lock(waitMutex_);
        // A counter, not a flag: a reader that noted the earlier number sees the change even if it
        // happened before its wait began.
        ++sensorChanges_;
    }
    waitSignal_.notify_all();
}

bool SimBoard::waitForSensorChange(uint64_t seen, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(waitMutex_);
    // Returns true just for a change on a board that is still present; the deadline and unplugging
    // both give false.
    return waitSignal_.wait_until(lock, deadline, [&] {
        return unplugged_.load() || sensorChanges_ != seen;
    }) && !unplugged_.load();
}

bool SimBoard::waitForNextFrame(std::chrono::steady_clock::time_point deadline) {
    std::chrono::nanoseconds period;
    for (;;) {
        uint64_t seen = 0;
        {
            std::lock_guard lock(waitMutex_);
            // Noted before the model is asked. A change that falls between the two steps then ends
            // the wait below at once instead of being missed until the deadline.
            seen = sensorChanges_;
        }
        bool sending = true;
        {
            std::lock_guard lock(controlMutex_);
            sending = !outputModel_ || outputModel_->output().sending;
            // Worked out afresh on each pass, so registers written during the wait set the pace of
            // the frame they release.
            period = framePeriodLocked();
        }
        if (sending) {
            break;
        }
        // Nothing leaves the sensor (reset, standby, snapshot mode without a trigger) until a
        // register write or a trigger lets it; otherwise the read runs into the time-out.
        if (!waitForSensorChange(seen, deadline)) {
            return false;
        }
    }
    const auto now = std::chrono::steady_clock::now();
    const auto due =
        lastFrameAt_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
    if (due > now) {
        if (due > deadline) {
            // Not within the time-out: the read gives up; the frame comes to a later read.
            waitUntilOrUnplugged(deadline);
            return false;
        }
        // The moment is settled by now: a register written during this wait does not shift it, but
        // the frame is built afterwards and shows the new value.
        if (waitUntilOrUnplugged(due)) {
            return false;
        }
    }
    if (!present()) {
        return false;
    }
    // A host that reads late gets the next frame at once; the sensor's pace starts from there.
    lastFrameAt_ = std::max(due, now);
    const FaultPlan& plan = config_.faults;
    // Tested when a further frame is due: a limit of 5 lets five frames out and unplugs the board
    // in place of the sixth. A limit of 0 turns this off.
    if (plan.unplugAfterFrames != 0 && framesSent_.load() >= plan.unplugAfterFrames) {
        unplug();
        return false;
    }
    // Adds up the periods, not the time that really passed: three frames of 20 ms make 60 ms
    // however late the host reads them.
    timeOfLastFrameNs_.fetch_add(period.count());
    return true;
}

bool SimBoard::stallThisRead(uint32_t length) {
    bool stall = false;
    {
        std::lock_guard lock(controlMutex_);
        // An injected stall is taken first and leaves a planned one armed for a later read.
        stall = consume(stalledReads_);
    }
    // A planned stall takes the frame's second read, or its only one when the host reads the
    // frame whole.
    if (!stall && stallArmed_ && (framePosition_ > 0 || length >= frame_.size())) {
        // Disarmed at once, so a planned stall costs one read and the next one gets the frame's
        // data.
        stallArmed_ = false;
        stall = true;
    }
    if (stall)
        readsStalled_.fetch_add(1);
    return stall;
}

bool SimBoard::bulkRead(uint8_t* data, uint32_t length, uint32_t& transferred) {
    return bulkRead(data, length, transferred, std::nullopt);
}

bool SimBoard::bulkRead(uint8_t* data, uint32_t length, uint32_t& transferred,
                        std::optional<std::chrono::milliseconds> hostTimeout) {
    transferred = 0;
    if (!present() || data == nullptr) {
        return false;
    }
    std::chrono::milliseconds timeout;
    {
        std::lock_guard lock(controlMutex_);
        // A time-out from setTimeout beats the one the host passes; without either, the board's
        // default applies.
        timeout = timeoutSet_ || !hostTimeout ? bulkTimeout_ : *hostTimeout;
    }
    // One deadline covers the whole transfer, including the wait for streamMutex_ and for each
    // frame the read runs into.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock streamLock(streamMutex_);
    uint64_t moved = 0;
    while (moved < length) {
        if (framePosition_ >= frame_.size()) {
            // A short packet ended the frame, and with it the transfer.
            if (moved > 0 && frameEndsShort_) {
                break;
            }
            // When time runs out after some bytes have moved, the read succeeds with that part,
            // unless the board was unplugged. With no bytes moved it fails.
            if (!waitForNextFrame(deadline)) {
                transferred = static_cast<uint32_t>(moved);
                return moved > 0 && present();
            }
            buildNextFrame();
        }
        // Asked at the start of a read alone, so a stall cannot throw away bytes already copied to
        // the host.
        if (moved == 0 && stallThisRead(length)) {
            // The board sends nothing until the host gives up; what it holds stays queued.
            streamLock.unlock();
            // The stream lock is released before this wait, so that opening the board or another
            // read is not held up by the stall.
            waitOrUnplugged(timeout);
            return false;
        }
        uint64_t count = std::min<uint64_t>(length - moved, frame_.size() - framePosition_);
        bool vanish = false;
        {
            std::lock_guard lock(controlMutex_);
            // With 1000 bytes streamed and a limit of 1500, a piece of 800 is cut to 500 and the
            // board vanishes after it. The limit is cleared, so it does not strike again after a
            // replug.
            if (unplugAfterBytes_ && streamedBytes_ + count >= *unplugAfterBytes_) {
                count =
                    *unplugAfterBytes_ > streamedBytes_ ? *unplugAfterBytes_ - streamedBytes_ : 0;
                vanish = true;
                unplugAfterBytes_.reset();
            }
        }
        std::memcpy(data + moved, frame_.data() + framePosition_, count);
        framePosition_ += count;
        streamedBytes_ += count;
        moved += count;
        if (vanish) {
            // The read fails, yet the bytes that arrived before the board vanished are still
            // reported.
            transferred = static_cast<uint32_t>(moved);
            unplug();
            return false;
        }
    }
    transferred = static_cast<uint32_t>(moved);
    return true;
}

void SimBoard::deviceOpened() {
    // Just the unread frame and its stall are dropped; frame numbers and the streamed byte count
    // carry on from one opening to the next.
    std::lock_guard lock(streamMutex_);
    frame_.clear();
    framePosition_ = 0;
    stallArmed_ = false;
}

// ---------------------------------------------------------------- faults and observation

void SimBoard::injectShortFrames(int count) {
    std::lock_guard lock(controlMutex_);
    // Replaces what is left of an earlier count and does not add to it. 0 ends the fault and a
    // negative count keeps it until the next call; the other injected faults below work the same
    // way.
    shortFrames_ = count;
}
void SimBoard::injectBadSignatures(int count) {
    std::lock_guard lock(controlMutex_);
    badSignatures_ = count;
}
void SimBoard::failRequests(uint8_t request, int count) {
    std::lock_guard lock(controlMutex_);
    // Failures are looked at before hangs, so a request with both counts set is refused until its
    // failures are used up.
    failFaults_[request] = count;
}
void SimBoard::hangRequests(uint8_t request, int count) {
    std::lock_guard lock(controlMutex_);
    hangFaults_[request] = count;
}
void SimBoard::stallBulkReads(int count) {
    std::lock_guard lock(controlMutex_);
    stalledReads_ = count;
}
void SimBoard::setStatusBusyPolls(int polls) {
    std::lock_guard lock(controlMutex_);
    // Counts from the next transfer; one already reporting busy keeps the polls it has left.
    statusBusyPolls_ = polls;
}
void SimBoard::unplug() {
    {
        std::lock_guard lock(waitMutex_);
        // Set under waitMutex_ although it is atomic: otherwise a waiter that had just tested the
        // flag, but was not yet asleep, would miss the wake-up.
        unplugged_.store(true);
    }
    waitSignal_.notify_all();
}
void SimBoard::replug() {
    // Nothing else is reset: registers, memories and counters are as they were before the board
    // was unplugged.
    unplugged_.store(false);
}
void SimBoard::unplugAfterStreamBytes(uint64_t bytes) {
    // Both locks in the order bulkRead takes them, since the reverse could deadlock. The call
    // waits for a running bulk read, and the limit counts from the bytes streamed by then.
    std::lock_guard streamLock(streamMutex_);
    std::lock_guard lock(controlMutex_);
    unplugAfterBytes_ = streamedBytes_ + bytes;
}
void SimBoard::setTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(controlMutex_);
    controlTimeout_ = timeout;
    bulkTimeout_ = timeout;
    // From here on the host's own bulk time-out is ignored. Waits already running keep the time
    // they started with.
    timeoutSet_ = true;
}
void SimBoard::startRequestLog() {
    std::lock_guard lock(controlMutex_);
    logging_ = true;
    log_.clear();
}
std::vector<LoggedRequest> SimBoard::takeRequestLog() {
    std::lock_guard lock(controlMutex_);
    std::vector<LoggedRequest> taken;
    // Leaves an empty log behind while logging goes on, so each call returns the requests since
    // the last one.
    taken.swap(log_);
    return taken;
}
StreamLayout SimBoard::streamLayout() const {
    std::lock_guard lock(controlMutex_);
    return layoutLocked();
}
uint64_t SimBoard::frameTransferBytes() const {
    const StreamLayout layout = streamLayout();
    const uint64_t packet = std::max<uint64_t>(1, config_.frameFormat.packetSize);
    // The pixel data is rounded up to whole packets: 1000 bytes in packets of 512 become 1024, and
    // a trailer of 16 makes 1040. A packet size of 0 counts as 1.
    return (layout.pixelBytes + packet - 1) / packet * packet + config_.frameFormat.trailerSize;
}
double SimBoard::rawBlackLevel() const {
    std::lock_guard lock(controlMutex_);
    unsigned bits = computeSensorOutput(basicsLocked(), *registers_).sampleBits;
    // A model may send another sample depth than the description names, and the black level has to
    // be in codes of the samples sent.
    if (outputModel_) {
        bits = outputModel_->output().scene.sampleBits;
    }
    return sensorBlack(*registers_, bits);
}
double SimBoard::sensorClockHz() const {
    // Read without a lock, because the clock is set during creation and stays the same.
    return sensorClockHz_;
}
std::chrono::nanoseconds SimBoard::sensorFrameTime() const {
    std::lock_guard lock(controlMutex_);
    return sensorFrameTimeLocked();
}
uint16_t SimBoard::lastFrameNumber() const {
    return frameNumber_.load();
}
uint64_t SimBoard::framesSent() const {
    return framesSent_.load();
}
std::chrono::nanoseconds SimBoard::timeOfLastFrame() const {
    return std::chrono::nanoseconds(timeOfLastFrameNs_.load());
}
std::vector<DefectPixel> SimBoard::defectPixels() const {
    // Rendering uses the renderer under this same lock, so the call waits for a bulk read in
    // progress.
    std::lock_guard lock(streamMutex_);
    return renderer_->defects();
}

uint16_t SimBoard::sensorRegister(const std::string& name) const {
    std::lock_guard lock(controlMutex_);
    // An unknown name also gives 0 and cannot be told from a register that holds 0.
    return registers_->value(name).value_or(0);
}
bool SimBoard::setSensorRegister(const std::string& name, uint16_t value) {
    bool set = false;
    {
        std::lock_guard lock(controlMutex_);
        // Writes to the register file directly, without the registerWritten call that a write over
        // the bus makes to the output model.
        set = registers_->setValue(name, value);
    }
    // Called after controlMutex_ is released, so a woken reader can take that lock straight away.
    sensorChanged();
    return set;
}
uint16_t SimBoard::fpgaRegister(uint8_t index) const {
    std::lock_guard lock(controlMutex_);
    return fpga_[index];
}
uint8_t SimBoard::boardMemory(int which, uint16_t address) const {
    std::lock_guard lock(controlMutex_);
    // Any number other than 1 or 2 selects the third memory, and the address wraps as it does for
    // the host.
    const std::vector<uint8_t>& memory = which == 1 ? memory1_ : which == 2 ? memory2_ : memory3_;
    return memory[address % memory.size()];
}
uint8_t SimBoard::bytesPerClock() const {
    std::lock_guard lock(controlMutex_);
    return bytesPerClock_;
}
uint8_t SimBoard::pixelClockPolarity() const {
    std::lock_guard lock(controlMutex_);
    return polarity_;
}
bool SimBoard::withOutputModel(const std::function<void(OutputModel&)>& use) {
    {
        std::lock_guard lock(controlMutex_);
        if (!outputModel_) {
            return false;
        }
        // Runs with controlMutex_ held, so the callback must not call methods of this board that
        // take the same lock.
        use(*outputModel_);
    }
    sensorChanged(); // a trigger, perhaps, for a read that waits
    return true;
}

// ---------------------------------------------------------------- the board set

void BoardSet::install(int boardNumber, std::shared_ptr<SimBoard> board) {
    if (boardNumber < 0 || boardNumber >= usbdrv::kMaxBoards) {
        return;
    }
    std::lock_guard lock(mutex_);
    // Replaces the board in that slot, and a null pointer empties it. Handles already open keep
    // the former board alive.
    boards_[boardNumber] = std::move(board);
}

std::shared_ptr<SimBoard> BoardSet::board(int boardNumber) const {
    if (boardNumber < 0 || boardNumber >= usbdrv::kMaxBoards) {
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    // The returned pointer is a share taken under the lock, so the board stays valid even if its
    // slot is filled anew right after.
    return boards_[boardNumber];
}

std::unique_ptr<usbdrv::BoardDevice> BoardSet::openBoard(int boardNumber) {
    std::shared_ptr<SimBoard> chosen = board(boardNumber);
    if (!chosen || !chosen->present()) {
        return nullptr;
    }
    // Creating the handle resets the stream, so opening a board a second time also discards the
    // frame that the first handle was reading.
    return std::make_unique<SimBoardDevice>(std::move(chosen));
}

std::unique_ptr<BoardSet> BoardSet::fromSpec(const std::string& setting, std::string& error) {
    std::optional<std::vector<BoardSpecEntry>> entries = parseBoardSpec(setting, error);
    if (!entries) {
        return nullptr;
    }
    auto set = std::make_unique<BoardSet>();
    for (const BoardSpecEntry& entry : *entries) {
        std::string problem;
        std::shared_ptr<SimBoard> board = SimBoard::create(entry.config, problem);
        if (!board) {
            // One bad entry discards the whole set, including boards created before it, and the
            // message names the board number.
            error = "bad entry for board " + std::to_string(entry.boardNumber) + ": " + problem;
            return nullptr;
        }
        // If two entries carry the same number, the later one takes the slot.
        set->install(entry.boardNumber, std::move(board));
    }
    return set;
}

} // namespace zi::sim
