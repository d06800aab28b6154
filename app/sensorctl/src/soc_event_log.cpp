/*
 * Drains the event log of a device on the board's two-wire bus into a text file.
 * SocEventLogCommand either restarts logging or stops it and calls DumpSocEventLog, which reads
 * one two-word entry after another and passes each to FormatSocLogEntry until END_LOG, a device
 * error or the entry limit. The frame number is not in the entries: the dump holds a counter that
 * the formatter advances on each NEW_FRAME tag.
 */
#include <sensorctl/soc_event_log.h>

#include <sensorctl/read_gate.h>

#include <memory>

namespace {

// The log device on the board's two-wire bus and its registers.
constexpr uint8_t kLogDevice = 0xF0;
constexpr uint8_t kLogStopReg = 0x50;
constexpr uint8_t kLogStartReg = 0x40;
constexpr uint8_t kLogFirstEntryReg = 0x60;
constexpr uint8_t kLogNextEntryReg = 0x62;

constexpr uint32_t kTagEndLog = 0;
constexpr uint32_t kTagNewFrame = 3;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The log device's requests go through the thread's gate, as the sensor's do: a board that does
// not answer keeps a dump waiting on one request, not on every entry.
bool writeLogRegister(_zi_camera_t* cam, uint8_t reg) {
    // A missing writeRegister callback counts as a failed write. The value sent is 1 for both the
    // stop and the start register.
    return cam->writeRegister != nullptr &&
           sensorctl::GatedWrite(sensorctl::BusRegisterName(kLogDevice, reg), [&] {
               return cam->writeRegister(cam, kLogDevice, reg, 1);
           }) == ZI_CAMERA_SUCCESS;
}

bool readLogRegister(_zi_camera_t* cam, uint8_t reg, uint16_t* value) {
    return cam->readRegister != nullptr &&
           sensorctl::GatedRead(sensorctl::BusRegisterName(kLogDevice, reg), false, [&] {
               return cam->readRegister(cam, kLogDevice, reg, value);
           }) == ZI_CAMERA_SUCCESS;
}

// An entry is two words, each a separate read of the same register.
bool readEntry(_zi_camera_t* cam, uint8_t reg, uint16_t* first, uint16_t* data) {
    // The && fixes the order: the tag word comes first, and the data word is requested only after
    // that read succeeded.
    return readLogRegister(cam, reg, first) && readLogRegister(cam, reg, data);
}

} // namespace

const char* SocLogPageName(uint32_t code) {
    switch (code) {
    case 0:
        return "SENSOR";
    case 1:
        return "COLORPIPE";
    case 2:
        return "CAMERACTRL";
    case 7:
        return "ANALOG";
    default:
        return "INVALID";
    }
}

const char* SocLogTagName(uint32_t code) {
    switch (code) {
    case 0:
        return "END_LOG";
    case 1:
        return "RESERVED";
    case 2:
        return "FRAME_UNCHANGED";
    case 3:
        return "NEW_FRAME";
    default:
        return "INVALID";
    }
}

const char* SocLogOpName(uint32_t code) {
    switch (code) {
    case 0:
        return "READ";
    case 1:
        return "WRITE";
    case 2:
        return "READ RETURN";
    default:
        return "INVALID";
    }
}

int FormatSocLogEntry(std::FILE* file, uint16_t firstWord, uint16_t data, int32_t* frameCounter) {
    // The first word packs tag, operation, source page, destination page and address from the top
    // bit down. 0xD120 gives tag 3, operation 1, source 0, destination 1 and address 0x20: a
    // NEW_FRAME entry for a WRITE from SENSOR to COLORPIPE.
    const uint32_t tag = (firstWord >> 14) & 3;
    const uint32_t op = (firstWord >> 12) & 3;
    const uint32_t source = (firstWord >> 10) & 3;
    const uint32_t destination = (firstWord >> 8) & 3;
    const uint32_t address = firstWord & 0xFF;
    int32_t frame = frameCounter != nullptr ? *frameCounter : 0;
    // Counted before printing, so the entry that opens a frame already carries the new number.
    if (tag == kTagNewFrame)
        ++frame;
    if (frameCounter != nullptr)
        *frameCounter = frame;
    if (file != nullptr)
        std::fprintf(file,
                     "Frame %d: Tag= %s, SrcPage= %s, OpCode= %s, DstPage= %s, Addr= 0x%x, "
                     "Data= 0x%x\n",
                     frame, SocLogTagName(tag), SocLogPageName(source), SocLogOpName(op),
                     SocLogPageName(destination), address, static_cast<unsigned>(data));
    return tag == kTagEndLog ? 1 : 0;
}

SocLogStatus DumpSocEventLog(_zi_camera_t* cam, const char* fileName) {
    if (cam == nullptr)
        return SocLogStatus::NoCamera;
    if (fileName == nullptr)
        return SocLogStatus::FileError;
    // Mode "w" empties an existing file before the device is asked for anything, so a device error
    // can leave an empty or partial dump behind.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName, "w"));
    if (!file)
        return SocLogStatus::FileError;

    int32_t frame = 0;
    SocLogStatus status = SocLogStatus::NoEnd;
    // The first entry has its own register; later ones all come from kLogNextEntryReg.
    uint8_t reg = kLogFirstEntryReg;
    // A log that never yields END_LOG (or a device that answers garbage) must not be read
    // without end.
    for (uint32_t entry = 0; entry < kSocLogMaxEntries; ++entry) {
        uint16_t first = 0;
        uint16_t data = 0;
        if (!readEntry(cam, reg, &first, &data)) {
            status = SocLogStatus::DeviceError;
            break;
        }
        // The END_LOG entry is itself written to the file before the loop ends.
        if (FormatSocLogEntry(file.get(), first, data, &frame) == 1) {
            status = SocLogStatus::Ok;
            break;
        }
        reg = kLogNextEntryReg;
    }
    // Tested while the stream is still open; a write error replaces whatever status the device
    // loop left.
    if (std::ferror(file.get()) != 0)
        status = SocLogStatus::FileError;
    // Buffered text may reach the disk only at the close, so its result counts too. Releasing the
    // pointer first prevents a second close by FileCloser.
    if (std::fclose(file.release()) != 0 && status == SocLogStatus::Ok)
        status = SocLogStatus::FileError;
    return status;
}

SocLogStatus SocEventLogCommand(_zi_camera_t* cam, uint8_t command) {
    if (cam == nullptr)
        return SocLogStatus::NoCamera;
    switch (command) {
    case 1:
        if (!writeLogRegister(cam, kLogStopReg) || !writeLogRegister(cam, kLogStartReg))
            return SocLogStatus::DeviceError;
        return SocLogStatus::Ok;
    case 2:
        // Logging is stopped before the dump so that the log is not being filled while it is read.
        if (!writeLogRegister(cam, kLogStopReg))
            return SocLogStatus::DeviceError;
        return DumpSocEventLog(cam, "boardlog.txt");
    default:
        return SocLogStatus::UnknownCommand;
    }
}
