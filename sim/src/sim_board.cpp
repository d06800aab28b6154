#include "sim/sim_board.h"

#include "output_models.h"
#include "register_file.h"
#include "sdat_parser.h"
#include "sensor_output.h"
#include "sim/scene_renderer.h"

#include <algorithm>
#include <cstring>

namespace zi::sim {

namespace {

// Vendor requests of the board protocol.
enum Request : uint8_t {
    kFrameFormatVersion = 0xFE,
    kPacketSize = 0xFD,
    kTrailerSize = 0xFA,
    kSignatureLength = 0xF9,
    kSignature = 0xF8,
    kReadRegister = 0xFC,
    kWriteRegister = 0xFB,
    kReadRegisters = 0xF2,
    kWriteRegisters = 0xF1,
    kQueueListRead = 0xE7,
    kTransferStatus = 0xEF,
    kResults = 0xEE,
    kPixelWidth = 0xF7,
    kPolarity = 0xF4,
    kNetEyeStart = 0xF3,
    kReadMemory1 = 0xED,
    kWriteMemory1 = 0xEC,
    kReadMemory2 = 0xEB,
    kWriteMemory2 = 0xEA,
    kReadMemory3 = 0xE9,
    kWriteMemory3 = 0xE8,
};

constexpr uint16_t kStatusReset = 255;
constexpr size_t kResultBufferSize = 128; // the board's result memory for 0xEE
constexpr size_t kFpgaRegisters = 256;
constexpr uint8_t kFpgaVersionRegister = 5;
constexpr uint16_t kFirstMemoryRelease = 6; // board memories
constexpr uint16_t kFirstBurstRelease = 10; // bursts, lists and status

constexpr int kFamilyS103 = 13;
constexpr int kFamilyS108Soc = 8;
constexpr int kFamilyS104Soc = 10;
constexpr int kFamilyS108 = 11;

bool isDeviceToHost(const usbdrv::VendorRequest& r) {
    return r.direction == usbdrv::Direction::DeviceToHost;
}

void putLittleEndian16(uint8_t* data, uint16_t value) {
    data[0] = static_cast<uint8_t>(value & 0xFF);
    data[1] = static_cast<uint8_t>(value >> 8);
}

// Whether the board sends 10- and 12-bit pixels in the packed byte order of the board's
// parallel bus (which the host rewrites) rather than as plain little-endian words.
bool boardSwizzles(const BoardConfig& config, int family, int sensorVersion) {
    switch (config.productId) {
    case kProductKota1:
    case kProductKota1A:
        return true;
    case kProductTundra:
        return family != kFamilyS103;
    case kProductKota2:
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
    double linear = -1;
    double doubling = 1;
    for (const auto& [fieldName, value] : fields) {
        std::string upper = fieldName;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (upper.find("DOUBLE") != std::string::npos) {
            doubling *= value != 0 ? 2.0 : 1.0;
        } else if (upper.find("VALUE") != std::string::npos && linear < 0) {
            linear = value;
        }
    }
    return (linear < 0 ? *whole : linear) * doubling;
}

double exposureRows(const RegisterFile& regs) {
    double rows = regs.value("INTEG_TIME_REG").value_or(0);
    rows += 65536.0 * regs.value("SHUTTER_WIDTH_HI").value_or(0);
    return rows;
}

double ratio(double now, double nominal) {
    if (nominal <= 0) {
        return 1.0;
    }
    return std::clamp(now / nominal, 0.0, 64.0);
}

class SimBoardDevice final : public usbdrv::BoardDevice {
public:
    explicit SimBoardDevice(std::shared_ptr<SimBoard> board) : board_(std::move(board)) {
        board_->deviceOpened();
    }
    bool readDeviceDescriptor(usbdrv::DeviceDescriptor& out) override {
        return board_->readDeviceDescriptor(out);
    }
    bool vendorRequest(const usbdrv::VendorRequest& request, uint8_t* data, uint32_t length,
                       uint32_t& transferred) override {
        return board_->vendorRequest(request, data, length, transferred);
    }
    bool bulkRead(uint8_t* data, uint32_t length, uint32_t& transferred) override {
        return board_->bulkRead(data, length, transferred);
    }

private:
    std::shared_ptr<SimBoard> board_;
};

} // namespace

struct SimBoard::Snapshot {
    StreamLayout layout;
    SceneGeometry geometry;
    SceneExposure exposure;
    FrameFormat format;
    bool shortFrame = false;
    bool badSignature = false;
    uint16_t frameNumber = 0;
    std::optional<OutputFrame> modelled; // the frame of a sensor with an output model
};

// ---------------------------------------------------------------- creation

std::shared_ptr<SimBoard> SimBoard::create(const BoardConfig& config, std::string& error) {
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
    board->describedWidth_ = sensor.width;
    board->describedHeight_ = sensor.height;
    board->fullWidth_ = sensor.fullWidth != 0 ? sensor.fullWidth : sensor.width;
    board->fullHeight_ = sensor.fullHeight != 0 ? sensor.fullHeight : sensor.height;
    board->ycbcr_ = sensor.imageType == ZI_YCBCR;
    unsigned bits = static_cast<unsigned>(parsed.transport.bitsPerClock) *
                    std::max<unsigned>(1, parsed.transport.clocksPerPixel);
    board->sampleBits_ = board->ycbcr_ ? 8u : std::clamp(bits, 8u, 12u);
    board->bytesPerClock_ = static_cast<uint8_t>(parsed.transport.bitsPerClock > 8 ? 2 : 1);
    board->clocksPerPixel_ = std::max<uint8_t>(1, parsed.transport.clocksPerPixel);
    board->swizzleDefault_ = boardSwizzles(config, sensor.sensorType, sensor.sensorVersion);
    board->outputModel_ = makeOutputModel(sensor, *board->registers_, *board->defaults_);
    return board;
}

SimBoard::SimBoard(const BoardConfig& config, std::unique_ptr<RegisterFile> registers)
    : config_(config), registers_(std::move(registers)),
      renderer_(std::make_unique<SceneRenderer>(config.seed)) {
    fpga_.assign(kFpgaRegisters, 0);
    memory1_.assign(0x10000, 0);
    memory2_.assign(0x10000, 0);
    memory3_.assign(0x100, 0);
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

bool SimBoard::consume(std::map<uint8_t, int>& faults, uint8_t request) {
    auto it = faults.find(request);
    return it != faults.end() && consume(it->second);
}

bool SimBoard::consume(int& count) {
    if (count == 0) {
        return false;
    }
    if (count > 0) {
        --count;
    }
    return true;
}

bool SimBoard::waitOrUnplugged(std::chrono::milliseconds timeout) {
    std::unique_lock lock(waitMutex_);
    return waitSignal_.wait_for(lock, timeout, [this] { return unplugged_.load(); });
}

bool SimBoard::vendorRequest(const usbdrv::VendorRequest& request, uint8_t* data, uint32_t length,
                             uint32_t& transferred) {
    transferred = 0;
    if (!present()) {
        return false;
    }
    bool hang = false;
    std::chrono::milliseconds timeout;
    {
        std::lock_guard lock(controlMutex_);
        if (logging_) {
            log_.push_back(
                {request.request, request.direction, request.value, request.index, length});
        }
        if (consume(failFaults_, request.request)) {
            return false;
        }
        hang = consume(hangFaults_, request.request);
        timeout = timeout_;
        if (!hang) {
            return handleRequest(request, data, length, transferred);
        }
    }
    waitOrUnplugged(timeout);
    return false;
}

bool SimBoard::readBusRegister(uint8_t busAddress, uint8_t reg, uint16_t& value) {
    if (busAddress == registers_->busAddress()) {
        if (config_.productId == kProductNetEye && !netEyeReady_) {
            return false; // the sensor is not powered until the host says so
        }
        if (outputModel_) {
            outputModel_->registerRead(reg);
        }
        value = registers_->read(reg);
        return true;
    }
    if (config_.productId == kProductKota2 && busAddress == kFpgaBusAddress) {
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
            uint16_t value = 0;
            readBusRegister(listBusAddress_, command[1], value);
            results_.push_back(static_cast<uint8_t>(value >> 8));
            results_.push_back(static_cast<uint8_t>(value & 0xFF));
        }
    }
    listCommands_.clear();
}

bool SimBoard::handleRequest(const usbdrv::VendorRequest& r, uint8_t* data, uint32_t length,
                             uint32_t& transferred) {
    const bool in = isDeviceToHost(r);
    auto answer = [&](const uint8_t* bytes, uint32_t count) {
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
        uint32_t count = std::min<uint32_t>(length, static_cast<uint32_t>(format.signature.size()));
        return in && answer(format.signature.data(), count);
    }
    case kReadRegister: {
        uint16_t value = 0;
        if (!in || !readBusRegister(busAddress, firstRegister, value)) {
            return false;
        }
        uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
        return answer(bytes, 2);
    }
    case kWriteRegister:
        if (in || !writeBusRegister(busAddress, firstRegister, r.index)) {
            return false;
        }
        transferred = std::min<uint32_t>(length, 1);
        return true;
    case kReadRegisters: {
        if (!in || config_.release < kFirstBurstRelease) {
            return false;
        }
        uint32_t byteCount = r.index & 0xFF;
        bool sync = (r.index >> 8) != 0;
        std::vector<uint8_t> bytes;
        bool wide = registers_->wideRegisters();
        for (uint32_t i = 0; bytes.size() < byteCount; ++i) {
            uint16_t value = 0;
            if (!readBusRegister(busAddress, static_cast<uint8_t>(firstRegister + i), value)) {
                return false;
            }
            if (wide) {
                bytes.push_back(static_cast<uint8_t>(value >> 8));
            }
            bytes.push_back(static_cast<uint8_t>(value & 0xFF));
        }
        bytes.resize(byteCount);
        if (sync) {
            // The answer also waits in the result memory, which holds 128 bytes.
            results_.assign(bytes.begin(), bytes.begin() + static_cast<long>(std::min(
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
        for (uint32_t i = 0; i + step <= length; i += step) {
            uint16_t value = wide ? static_cast<uint16_t>(data[i] << 8 | data[i + 1]) : data[i];
            if (!writeBusRegister(busAddress, static_cast<uint8_t>(firstRegister + i / step),
                                  value)) {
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
            runQueuedList();
            // Without synchronisation (wValue 1) the host reads the results at once.
            busyPollsLeft_ = r.value == 1 ? 0 : statusBusyPolls_;
        }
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
        uint8_t byte = memory[r.value % memory.size()];
        return answer(&byte, 1);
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
        memory[r.value % memory.size()] = static_cast<uint8_t>(r.index & 0xFF);
        transferred = std::min<uint32_t>(length, 1);
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------- frame stream

StreamLayout SimBoard::layoutLocked() const {
    if (outputModel_) {
        return streamLayoutOf(outputModel_->output(), bytesPerClock_, swizzleDefault_);
    }
    SensorDescriptionBasics basics;
    basics.family = family_;
    basics.width = describedWidth_;
    basics.height = describedHeight_;
    basics.fullWidth = fullWidth_;
    basics.fullHeight = fullHeight_;
    basics.ycbcr = ycbcr_;
    basics.sampleBits = sampleBits_;
    SensorOutput output = computeSensorOutput(basics, *registers_);
    StreamLayout layout;
    layout.width = output.width;
    layout.height = output.height;
    layout.ycbcr = output.ycbcr;
    layout.sampleBits = output.sampleBits;
    layout.bytesPerPixel = ycbcr_ ? 2u : bytesPerClock_;
    layout.swizzled = !ycbcr_ && layout.bytesPerPixel == 2 && swizzleDefault_;
    layout.pixelBytes = static_cast<uint64_t>(layout.width) * layout.height * layout.bytesPerPixel;
    return layout;
}

void SimBoard::buildNextFrame() {
    Snapshot snap;
    {
        std::lock_guard lock(controlMutex_);
        snap.layout = layoutLocked();
        SensorDescriptionBasics basics;
        basics.family = family_;
        basics.width = describedWidth_;
        basics.height = describedHeight_;
        basics.fullWidth = fullWidth_;
        basics.fullHeight = fullHeight_;
        basics.ycbcr = ycbcr_;
        basics.sampleBits = sampleBits_;
        SensorOutput output = computeSensorOutput(basics, *registers_);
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
            snap.modelled = outputModel_->output();
            outputModel_->frameStarted();
            g = snap.modelled->scene;
            g.bayerPhase = config_.bayerPhase;
        }

        double exposure = ratio(exposureRows(*registers_), exposureRows(*defaults_));
        auto channelGain = [&](const char* name) {
            if (registers_->has(name)) {
                return ratio(registerGain(*registers_, name), registerGain(*defaults_, name));
            }
            if (registers_->has("GLOBAL_GAIN_REG")) {
                return ratio(registerGain(*registers_, "GLOBAL_GAIN_REG"),
                             registerGain(*defaults_, "GLOBAL_GAIN_REG"));
            }
            return 1.0;
        };
        snap.exposure.red = exposure * channelGain("RED_GAIN_REG");
        snap.exposure.green1 = exposure * channelGain("GREEN1_GAIN_REG");
        snap.exposure.green2 = exposure * channelGain("GREEN2_GAIN_REG");
        snap.exposure.blue = exposure * channelGain("BLUE_GAIN_REG");
        snap.format = config_.frameFormat;
        snap.shortFrame = consume(shortFrames_);
        snap.badSignature = consume(badSignatures_);
    }
    snap.frameNumber = static_cast<uint16_t>(frameNumber_.load() + 1);

    renderer_->render(snap.geometry, snap.exposure, snap.frameNumber, samples_);
    if (snap.modelled) {
        // The sensor's own statistics of the frame it sends.
        std::lock_guard lock(controlMutex_);
        outputModel_->frameRendered(*snap.modelled, samples_);
    }

    const StreamLayout& layout = snap.layout;
    const uint64_t packet = std::max<uint64_t>(1, snap.format.packetSize);
    const uint64_t trailerSize = snap.format.trailerSize;
    const uint64_t pixelBytes = layout.pixelBytes;
    const uint64_t padded = (pixelBytes + packet - 1) / packet * packet;
    frame_.assign(padded + trailerSize, 0);

    uint8_t* out = frame_.data();
    const uint16_t* samples = samples_.data();
    const size_t sampleCount = std::min<size_t>(samples_.size(), pixelBytes);
    if (snap.modelled) {
        packFrame(*snap.modelled, layout, samples_, out);
    } else if (layout.ycbcr) {
        for (size_t i = 0; i < sampleCount; ++i) {
            out[i] = static_cast<uint8_t>(samples[i]);
        }
    } else if (layout.bytesPerPixel == 1) {
        unsigned shift = layout.sampleBits - 8;
        for (size_t i = 0; i < sampleCount; ++i) {
            out[i] = static_cast<uint8_t>(samples[i] >> shift);
        }
    } else {
        unsigned wireBits = std::max(layout.sampleBits, 10u);
        unsigned up = wireBits - layout.sampleBits;
        size_t pixels = std::min<size_t>(samples_.size(), pixelBytes / 2);
        for (size_t i = 0; i < pixels; ++i) {
            unsigned v = static_cast<unsigned>(samples[i]) << up;
            uint8_t* pair = out + 2 * i;
            if (!layout.swizzled) {
                pair[0] = static_cast<uint8_t>(v & 0xFF);
                pair[1] = static_cast<uint8_t>(v >> 8);
            } else if (wireBits == 10) {
                // The bus's top eight bits first, the two low bits in the next byte.
                pair[0] = static_cast<uint8_t>(v >> 2);
                pair[1] = static_cast<uint8_t>(v & 3);
            } else {
                unsigned low = v & 15;
                pair[0] = static_cast<uint8_t>(v >> 4);
                pair[1] = static_cast<uint8_t>((low >> 2) | ((low & 3) << 2));
            }
        }
    }

    // The trailer: signature, frame number (big-endian, bytes 14-15), and the bytes of the
    // last pixel packet (big-endian, last two bytes).
    uint8_t* trailer = out + padded;
    size_t signatureBytes = std::min<size_t>(snap.format.signature.size(), trailerSize);
    std::copy_n(snap.format.signature.begin(), signatureBytes, trailer);
    if (snap.badSignature && signatureBytes > 0) {
        trailer[0] ^= 0xFF;
    }
    if (trailerSize >= 16) {
        trailer[14] = static_cast<uint8_t>(snap.frameNumber >> 8);
        trailer[15] = static_cast<uint8_t>(snap.frameNumber & 0xFF);
    }
    if (trailerSize >= 2) {
        uint64_t remainder = pixelBytes % packet;
        // The early KOTA1A firmware (release 3) counts the last packet in clocks.
        if (config_.productId == kProductKota1A && config_.release == 3 && remainder != 0) {
            unsigned bytesPerClock = std::max(1u, layout.bytesPerPixel / clocksPerPixel_);
            remainder /= bytesPerClock;
        }
        trailer[trailerSize - 2] = static_cast<uint8_t>((remainder >> 8) & 0xFF);
        trailer[trailerSize - 1] = static_cast<uint8_t>(remainder & 0xFF);
    }
    if (snap.shortFrame && padded >= packet) {
        frame_.erase(frame_.begin() + static_cast<long>(padded - packet),
                     frame_.begin() + static_cast<long>(padded));
    }
    framePosition_ = 0;
    frameNumber_.store(snap.frameNumber);
    framesSent_.fetch_add(1);
}

bool SimBoard::bulkRead(uint8_t* data, uint32_t length, uint32_t& transferred) {
    transferred = 0;
    if (!present() || data == nullptr) {
        return false;
    }
    bool stall = false;
    std::chrono::milliseconds timeout;
    {
        std::lock_guard lock(controlMutex_);
        stall = consume(stalledReads_);
        timeout = timeout_;
    }
    if (stall) {
        waitOrUnplugged(timeout);
        return false;
    }
    std::unique_lock streamLock(streamMutex_);
    if (framePosition_ >= frame_.size()) {
        if (!sensorSending()) {
            // Nothing leaves the sensor (reset, standby, snapshot mode without a trigger): the
            // read runs into the driver's time-out.
            streamLock.unlock();
            waitOrUnplugged(timeout);
            return false;
        }
        if (config_.framesPerSecond > 0) {
            // The sensor delivers its frames at its own pace: wait for the next one.
            const auto now = std::chrono::steady_clock::now();
            const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(1.0 / config_.framesPerSecond));
            if (nextFrameDue_ > now) {
                std::unique_lock lock(waitMutex_);
                if (waitSignal_.wait_until(lock, nextFrameDue_,
                                           [this] { return unplugged_.load(); })) {
                    return false;
                }
            }
            nextFrameDue_ = std::max(now, nextFrameDue_) + period;
        }
        buildNextFrame();
    }
    uint64_t count = std::min<uint64_t>(length, frame_.size() - framePosition_);
    bool vanish = false;
    {
        std::lock_guard lock(controlMutex_);
        if (unplugAfterBytes_ && streamedBytes_ + count >= *unplugAfterBytes_) {
            count = *unplugAfterBytes_ > streamedBytes_ ? *unplugAfterBytes_ - streamedBytes_ : 0;
            vanish = true;
            unplugAfterBytes_.reset();
        }
    }
    std::memcpy(data, frame_.data() + framePosition_, count);
    framePosition_ += count;
    streamedBytes_ += count;
    transferred = static_cast<uint32_t>(count);
    if (vanish) {
        unplug();
        return false;
    }
    return true;
}

void SimBoard::deviceOpened() {
    std::lock_guard lock(streamMutex_);
    frame_.clear();
    framePosition_ = 0;
}

// ---------------------------------------------------------------- faults and observation

void SimBoard::injectShortFrames(int count) {
    std::lock_guard lock(controlMutex_);
    shortFrames_ = count;
}
void SimBoard::injectBadSignatures(int count) {
    std::lock_guard lock(controlMutex_);
    badSignatures_ = count;
}
void SimBoard::failRequests(uint8_t request, int count) {
    std::lock_guard lock(controlMutex_);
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
    statusBusyPolls_ = polls;
}
void SimBoard::unplug() {
    {
        std::lock_guard lock(waitMutex_);
        unplugged_.store(true);
    }
    waitSignal_.notify_all();
}
void SimBoard::replug() {
    unplugged_.store(false);
}
void SimBoard::unplugAfterStreamBytes(uint64_t bytes) {
    std::lock_guard streamLock(streamMutex_);
    std::lock_guard lock(controlMutex_);
    unplugAfterBytes_ = streamedBytes_ + bytes;
}
void SimBoard::setTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(controlMutex_);
    timeout_ = timeout;
}
void SimBoard::startRequestLog() {
    std::lock_guard lock(controlMutex_);
    logging_ = true;
    log_.clear();
}
std::vector<LoggedRequest> SimBoard::takeRequestLog() {
    std::lock_guard lock(controlMutex_);
    std::vector<LoggedRequest> taken;
    taken.swap(log_);
    return taken;
}
StreamLayout SimBoard::streamLayout() const {
    std::lock_guard lock(controlMutex_);
    return layoutLocked();
}
uint16_t SimBoard::lastFrameNumber() const {
    return frameNumber_.load();
}
uint64_t SimBoard::framesSent() const {
    return framesSent_.load();
}
uint16_t SimBoard::sensorRegister(const std::string& name) const {
    std::lock_guard lock(controlMutex_);
    return registers_->value(name).value_or(0);
}
bool SimBoard::setSensorRegister(const std::string& name, uint16_t value) {
    std::lock_guard lock(controlMutex_);
    return registers_->setValue(name, value);
}
uint16_t SimBoard::fpgaRegister(uint8_t index) const {
    std::lock_guard lock(controlMutex_);
    return fpga_[index];
}
uint8_t SimBoard::boardMemory(int which, uint16_t address) const {
    std::lock_guard lock(controlMutex_);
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
    std::lock_guard lock(controlMutex_);
    if (!outputModel_) {
        return false;
    }
    use(*outputModel_);
    return true;
}
bool SimBoard::sensorSending() const {
    std::lock_guard lock(controlMutex_);
    return !outputModel_ || outputModel_->output().sending;
}

// ---------------------------------------------------------------- the board set

void BoardSet::install(int boardNumber, std::shared_ptr<SimBoard> board) {
    if (boardNumber < 0 || boardNumber >= usbdrv::kMaxBoards) {
        return;
    }
    std::lock_guard lock(mutex_);
    boards_[boardNumber] = std::move(board);
}

std::shared_ptr<SimBoard> BoardSet::board(int boardNumber) const {
    if (boardNumber < 0 || boardNumber >= usbdrv::kMaxBoards) {
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    return boards_[boardNumber];
}

std::unique_ptr<usbdrv::BoardDevice> BoardSet::openBoard(int boardNumber) {
    std::shared_ptr<SimBoard> chosen = board(boardNumber);
    if (!chosen || !chosen->present()) {
        return nullptr;
    }
    return std::make_unique<SimBoardDevice>(std::move(chosen));
}

std::shared_ptr<BoardSet> BoardSet::fromSpec(const std::string& setting, std::string& error) {
    std::optional<std::vector<BoardSpecEntry>> entries = parseBoardSpec(setting, error);
    if (!entries) {
        return nullptr;
    }
    auto set = std::make_shared<BoardSet>();
    for (const BoardSpecEntry& entry : *entries) {
        std::string problem;
        std::shared_ptr<SimBoard> board = SimBoard::create(entry.config, problem);
        if (!board) {
            error = "bad entry for board " + std::to_string(entry.boardNumber) + ": " + problem;
            return nullptr;
        }
        set->install(entry.boardNumber, std::move(board));
    }
    return set;
}

} // namespace zi::sim

namespace zi::usbdrv {

std::shared_ptr<BoardBackend> makeSimulatedBackend(const std::string& setting, std::string& error) {
    return sim::BoardSet::fromSpec(setting, error);
}

} // namespace zi::usbdrv
