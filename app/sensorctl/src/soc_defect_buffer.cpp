// The on-chip defect buffer of the two-context system-on-chip sensors, exchanged two entries at a
// time through three 16-bit ports and a request/acknowledge handshake.
#include <sensorctl/family_s108soc.h>
#include <sensorctl/register_access.h>

#include <algorithm>

namespace {

constexpr const char* kRequestRegister = "DEFECT_BUF_RDWR_REQUEST";
constexpr const char* kAckRegister = "DEFECT_BUF_RDWR_ACK";
constexpr const char* kReadPorts[3] = {"DEFECT_BUF_READ_PORT0", "DEFECT_BUF_READ_PORT1",
                                       "DEFECT_BUF_READ_PORT2"};
constexpr const char* kWritePorts[3] = {"DEFECT_BUF_WRITE_PORT0", "DEFECT_BUF_WRITE_PORT1",
                                        "DEFECT_BUF_WRITE_PORT2"};
constexpr int kAckPolls = 21;
constexpr int kMaxReadRequests = 64;
// A coordinate of all ones marks an empty half of a pair.
constexpr uint16_t kEmptyCoordinate = 0x7FF;
constexpr uint16_t kWrittenKind = 3;
constexpr int kEntryBits = 24;

// An entry: first coordinate in bits 0-10, second in 11-21, kind in 22-23.
uint64_t entryBits(uint16_t first, uint16_t second, uint16_t kind) {
    return static_cast<uint64_t>(first & kEmptyCoordinate) |
           static_cast<uint64_t>(second & kEmptyCoordinate) << 11 |
           static_cast<uint64_t>(kind & 3u) << 22;
}

// The loop has no delay of its own, so the time allowed is that of 21 register reads.
bool acknowledged(_zi_camera_t* cam, const char* field) {
    for (int poll = 0; poll < kAckPolls; ++poll) {
        if (GetBitfieldValue(cam, kAckRegister, field, false) != 0)
            return true;
    }
    return false;
}

} // namespace

void S108SOC_ReadDefectBuffer(_zi_camera_t* cam, uint16_t* count, uint16_t* first, uint16_t* second,
                              uint16_t* kind) {
    // The count is cleared before the other pointers are checked, so a caller that passes it reads
    // 0 after an early return.
    if (count == nullptr)
        return;
    *count = 0;
    if (cam == nullptr || first == nullptr || second == nullptr || kind == nullptr)
        return;
    // The clamp bounds what is stored: each output array needs room for kSocDefectBufferEntries
    // entries at most.
    const uint16_t wanted =
        std::min(GetBitfieldValue(cam, "DEFECT_BUF_DEFECT_COUNT", "DEFECT_COUNT", false),
                 kSocDefectBufferEntries);
    uint16_t taken = 0;
    // Missed acknowledgements and empty halves use up requests without adding entries, so the
    // request limit is what ends the loop when the sensor reports more defects than it delivers.
    for (int request = 0; request < kMaxReadRequests && taken < wanted; ++request) {
        SetBitfieldByName(cam, kRequestRegister, "READ_REQ", 1);
        const bool ack = acknowledged(cam, "READ_ACK");
        uint64_t word = 0;
        for (int port = 0; ack && port < 3; ++port)
            word |= uint64_t{GetBitfieldValue(cam, kReadPorts[port], "", false)} << (16 * port);
        // Withdrawn after a missed acknowledgement too: a request left standing would be taken
        // for the next one.
        SetBitfieldByName(cam, kRequestRegister, "READ_REQ", 0);
        if (!ack)
            continue;
        // The three ports make 48 bits, two entries of 24: half 0 starts at bit 0 and half 1 at
        // bit 24. The test on taken drops the second half when an odd count is already complete.
        for (int half = 0; half < 2 && taken < wanted; ++half) {
            const uint64_t entry = word >> (kEntryBits * half);
            const uint16_t a = static_cast<uint16_t>(entry & kEmptyCoordinate);
            const uint16_t b = static_cast<uint16_t>((entry >> 11) & kEmptyCoordinate);
            if (a == kEmptyCoordinate || b == kEmptyCoordinate)
                continue;
            first[taken] = a;
            second[taken] = b;
            kind[taken] = static_cast<uint16_t>((entry >> 22) & 3);
            ++taken;
        }
    }
    *count = taken;
}

// Returns the number of entries in acknowledged pairs, and a missed pair does not stop the later
// ones. With count 3, two pairs are sent: both acknowledged give 3, the first alone 2, the second
// alone 1.
uint16_t S108SOC_WriteDefectBuffer(_zi_camera_t* cam, uint16_t count, const uint16_t* first,
                                   const uint16_t* second) {
    if (cam == nullptr || first == nullptr || second == nullptr)
        return 0;
    const uint16_t entries = std::min(count, kSocDefectBufferEntries);
    uint16_t taken = 0;
    for (uint16_t i = 0; i < entries; i += 2) {
        uint64_t word = entryBits(first[i], second[i], kWrittenKind);
        uint16_t inPair = 1;
        if (i + 1 < entries) {
            word |= entryBits(first[i + 1], second[i + 1], kWrittenKind) << kEntryBits;
            inPair = 2;
        } else {
            // An odd last entry is paired with an all-ones half, which S108SOC_ReadDefectBuffer
            // skips when reading back.
            word |= entryBits(kEmptyCoordinate, kEmptyCoordinate, 0) << kEntryBits;
        }
        // The ports are loaded before WRITE_REQ is raised, so the request finds the whole pair in
        // place.
        for (int port = 0; port < 3; ++port)
            SetBitfieldByName(cam, kWritePorts[port], "",
                              static_cast<uint16_t>(word >> (16 * port)));
        SetBitfieldByName(cam, kRequestRegister, "WRITE_REQ", 1);
        const bool ack = acknowledged(cam, "WRITE_ACK");
        SetBitfieldByName(cam, kRequestRegister, "WRITE_REQ", 0);
        if (ack)
            taken = static_cast<uint16_t>(taken + inPair);
    }
    return taken;
}
