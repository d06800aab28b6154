// Register traffic: the sensor-register operations (through pages and the register cache),
// the direct two-wire bus operations, and the status words of continuous reads.
//
// Every register request sequence that must not interleave with another (a page select and its
// access, a burst and its result fetch, a list read) runs under the transport lock. The status
// words, which the grab reads in continuous mode, have a lock of their own.
#include <algorithm>
#include <optional>
#include <vector>

#include "name_compare.h"
#include "register_ops.h"
#include "transport.h"

namespace zi {

namespace {

// The byte count of a burst read shares a 16-bit word with readSync, which takes the high byte, so
// a count above 255 would spill into it.
constexpr uint32_t kMaxBurstBytes = 254;     // one burst request
constexpr uint32_t kResultBufferBytes = 128; // the board's result memory (0xEE)
// List commands are four bytes long, so 252 bytes hold 63 of them: on a single page, one select
// and 62 reads. The 124 result bytes of those reads still fit the 128 of the result memory.
constexpr uint32_t kMaxListCommandBytes = 252;
// A multiple of the four-byte command, so no command is split between two queue requests.
constexpr uint32_t kListPieceBytes = 64;
constexpr uint16_t kStatusReset = 255;
// First byte of a list command. The register number follows, then two value bytes, high byte
// first, which a read command leaves at zero.
constexpr uint8_t kListSelectPage = 1;
constexpr uint8_t kListReadRegister = 0;

// Dereferences without a check: the op functions test cam->transport before they come here, while
// readStatusWords leaves that test to its caller.
zi_transport_t& transportOf(_zi_camera_t* cam) {
    return *cam->transport;
}

// Decides whether a page number means anything: for an unpaged sensor cacheSlot ignores the page
// and selectPage sends nothing.
bool isPaged(const zi_sensor_t* sensor) {
    return sensor != nullptr && sensor->addr_space != nullptr;
}

// The cache slot of a sensor register, or -1 when the description has none there.
int cacheSlot(const _zi_camera_t* cam, uint16_t page, uint8_t reg) {
    // Slot i of the cache belongs to entry i of the sensor's register description. The search is
    // linear, and if two entries have the same address and page, the earlier one is taken.
    const zi_sensor_t* sensor = cam->sensor;
    if (sensor == nullptr || sensor->regs == nullptr) {
        return -1;
    }
    const bool paged = isPaged(sensor);
    // Bounded by the shorter of the two arrays, so the index is valid in both even when the cache
    // has fewer slots than the description has registers.
    const size_t slots = std::min<size_t>(sensor->num_regs, cam->transport->regCache.size());
    for (size_t i = 0; i < slots; ++i) {
        const zi_reg_t& r = sensor->regs[i];
        if (r.reg_addr == reg && (!paged || r.reg_space == page)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The slot of the page-select register, or -1 when the sensor is unpaged or has none.
int pageSelectSlot(const _zi_camera_t* cam) {
    const zi_sensor_t* sensor = cam->sensor;
    if (!isPaged(sensor) || sensor->regs == nullptr) {
        return -1;
    }
    const size_t slots = std::min<size_t>(sensor->num_regs, cam->transport->regCache.size());
    for (size_t i = 0; i < slots; ++i) {
        // The entry is recognised by its name, while the select itself is written to
        // addr_space->reg_addr. The slot found here is where the selected page is remembered.
        if (namesEqualIgnoringCase(sensor->regs[i].unique_desc, "ADDR_SPACE_SEL")) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Records what a transfer left in a register: its value, or unknown when `value` is empty. A slot
// of -1 is ignored, so callers can pass the result of cacheSlot straight in. Values are recorded
// with useRegCache at 0 too.
void storeSlot(_zi_camera_t* cam, int slot, std::optional<uint16_t> value) {
    std::vector<int32_t>& cache = cam->transport->regCache;
    if (slot >= 0 && static_cast<size_t>(slot) < cache.size()) {
        cache[static_cast<size_t>(slot)] = value ? *value : ZI_REG_CACHE_UNKNOWN;
    }
}

// Empty for a slot of -1, one beyond the cache or one marked unknown. It does not look at
// useRegCache; whether the cache may answer is up to the caller.
std::optional<uint16_t> cachedValue(const _zi_camera_t* cam, int slot) {
    const std::vector<int32_t>& cache = cam->transport->regCache;
    if (slot < 0 || static_cast<size_t>(slot) >= cache.size() ||
        cache[static_cast<size_t>(slot)] == ZI_REG_CACHE_UNKNOWN) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(cache[static_cast<size_t>(slot)]);
}

// Device address in the high byte, register in the low one: address 0x20 and register 0x05 give
// 0x2005.
uint16_t busAddressWord(uint8_t shipAddr, uint8_t reg) {
    return static_cast<uint16_t>(shipAddr << 8 | reg);
}

// 0xFB: the value travels in wIndex; the request carries the one data byte of the request
// table all the same (the value's low byte, as the board-memory writes send theirs).
uint16_t writeRegisterRequest(zi_transport_t& t, uint8_t shipAddr, uint8_t reg, uint16_t value) {
    const uint8_t data = static_cast<uint8_t>(value & 0xFF);
    return vendorRequestOut(t, kReqWriteRegister, busAddressWord(shipAddr, reg), value, 1, &data);
}

// Selects the page before a sensor access; caller holds the lock. A failed select leaves the
// slot unknown so the next access selects again.
uint16_t selectPage(_zi_camera_t* cam, uint16_t page) {
    const int slot = pageSelectSlot(cam);
    if (slot < 0) {
        return ZI_CAMERA_SUCCESS;
    }
    // Remembering the page saves a bus write for repeated accesses to the same page, and this
    // works even with useRegCache at 0. After zi_InvalidateRegCache the slot is unknown, so the
    // next access writes the page again.
    if (std::optional<uint16_t> current = cachedValue(cam, slot); current && *current == page) {
        return ZI_CAMERA_SUCCESS;
    }
    const zi_sensor_t* sensor = cam->sensor;
    uint16_t result = writeRegisterRequest(transportOf(cam), sensor->shipAddr,
                                           sensor->addr_space->reg_addr, page);
    storeSlot(cam, slot, result == 0 ? std::optional<uint16_t>(page) : std::nullopt);
    return result;
}

// With either mode on, the single-register requests are not used: readOneSensorRegister turns to a
// burst of one register, and the other functions that ask here return an error.
bool readsBlocked(const zi_transport_t& t) {
    return t.readSync != 0 || t.continuousRead != 0;
}

// One burst read at a bus address into `bytes`; caller holds the lock. Reads synchronised
// through the result memory go in pieces that fit it.
uint16_t burstRead(_zi_camera_t* cam, uint8_t shipAddr, uint8_t firstReg, uint32_t byteCount,
                   uint32_t bytesPerRegister, std::vector<uint8_t>& bytes, bool& pending) {
    zi_transport_t& t = transportOf(cam);
    pending = false;
    bytes.assign(byteCount, 0);
    const uint8_t readSync = t.readSync;
    if (t.continuousRead != 0) {
        // The results come later through getTransportStatus.
        uint16_t result = vendorRequestIn(t, kReqReadRegisters, busAddressWord(shipAddr, firstReg),
                                          static_cast<uint16_t>(byteCount | readSync << 8),
                                          byteCount, bytes.data());
        // readState 0 marks a burst whose results are still outstanding, one of the states in
        // which readStatusWords agrees to fetch them.
        if (result == 0) {
            t.readState = 0;
            pending = true;
        }
        return result;
    }
    // Without readSync the register data comes back in the request itself, so one transfer is
    // enough.
    if (readSync == 0) {
        return vendorRequestIn(t, kReqReadRegisters, busAddressWord(shipAddr, firstReg),
                               static_cast<uint16_t>(byteCount), byteCount, bytes.data());
    }
    // Rounded down to whole registers so that none is split between two pieces. A read of 200
    // bytes at two per register goes as 128 and 72 bytes, the second piece starting 64 registers
    // after firstReg.
    const uint32_t pieceBytes = kResultBufferBytes / bytesPerRegister * bytesPerRegister;
    for (uint32_t done = 0; done < byteCount; done += pieceBytes) {
        const uint32_t piece = std::min(pieceBytes, byteCount - done);
        const uint8_t reg = static_cast<uint8_t>(firstReg + done / bytesPerRegister);
        // The data of the first request lands in scratch and is dropped; the bytes that count are
        // fetched with kReqResults after pollTransferStatus has succeeded. The three calls depend
        // on this order, and the first failure ends the whole read.
        std::vector<uint8_t> scratch(piece);
        if (vendorRequestIn(t, kReqReadRegisters, busAddressWord(shipAddr, reg),
                            static_cast<uint16_t>(piece | readSync << 8), piece,
                            scratch.data()) != 0 ||
            pollTransferStatus(t, 0, 0) != 0 ||
            vendorRequestIn(t, kReqResults, 0, 0, piece, bytes.data() + done) != 0) {
            return ZI_CAMERA_ERROR;
        }
    }
    return ZI_CAMERA_SUCCESS;
}

// Two-byte registers arrive high byte first: 0x01 0x2C becomes 300. The caller must supply at
// least count * bytesPerRegister bytes, as no size is checked here.
void decodeRegisters(const std::vector<uint8_t>& bytes, uint32_t bytesPerRegister, uint16_t count,
                     uint16_t* values) {
    for (uint16_t i = 0; i < count; ++i) {
        values[i] = bytesPerRegister == 2
                        ? static_cast<uint16_t>(bytes[2u * i] << 8 | bytes[2u * i + 1])
                        : bytes[i];
    }
}

// The reverse of decodeRegisters: 300 becomes 0x01 0x2C in two-byte mode. In one-byte mode just
// the low byte is sent.
std::vector<uint8_t> encodeRegisters(const uint16_t* values, uint16_t count,
                                     uint32_t bytesPerRegister) {
    std::vector<uint8_t> bytes;
    bytes.reserve(count * bytesPerRegister);
    for (uint16_t i = 0; i < count; ++i) {
        if (bytesPerRegister == 2) {
            bytes.push_back(static_cast<uint8_t>(values[i] >> 8));
        }
        bytes.push_back(static_cast<uint8_t>(values[i] & 0xFF));
    }
    return bytes;
}

} // namespace

// ---------------------------------------------------------------- sensor registers

namespace {

// `allowCache`: whether the cache may answer (when useRegCache is set).
uint16_t readOneSensorRegister(_zi_camera_t* cam, uint16_t page, uint8_t reg, uint16_t& value,
                               bool allowCache) {
    zi_transport_t& t = transportOf(cam);
    // opReadSensorRegisters calls this function with the lock already held, and is itself called
    // from below, so the transport lock has to let the same thread take it again.
    TransportLock guard(t.lock);
    const int slot = cacheSlot(cam, page, reg);
    if (allowCache && t.useRegCache != 0) {
        if (std::optional<uint16_t> cached = cachedValue(cam, slot)) {
            value = *cached;
            return ZI_CAMERA_SUCCESS;
        }
    }
    if (readsBlocked(t)) {
        if (firmwareLevel(cam) < kFirmwareBurst) {
            return ZI_CAMERA_ERROR;
        }
        // This cannot recurse endlessly: one register is two bytes at most and the firmware level
        // has just been tested, so the call does not come back through the one-by-one loop.
        return opReadSensorRegisters(cam, page, reg, 1, &value);
    }
    // The lock taken above stays held over the select and the read; otherwise another thread could
    // change the page between the two.
    if (selectPage(cam, page) != 0) {
        return ZI_CAMERA_ERROR;
    }
    uint8_t bytes[2] = {};
    uint16_t result = vendorRequestIn(t, kReqReadRegister,
                                      busAddressWord(cam->sensor->shipAddr, reg), 0, 2, bytes);
    if (result == 0) {
        value = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    }
    // A failed read marks the slot unknown, so a later cached read goes to the device instead of
    // returning the old value.
    storeSlot(cam, slot, result == 0 ? std::optional<uint16_t>(value) : std::nullopt);
    return result;
}

uint16_t writeOneSensorRegister(_zi_camera_t* cam, uint16_t page, uint8_t reg, uint16_t value) {
    zi_transport_t& t = transportOf(cam);
    if (readsBlocked(t)) {
        return ZI_CAMERA_ERROR;
    }
    TransportLock guard(t.lock);
    if (selectPage(cam, page) != 0) {
        return ZI_CAMERA_ERROR;
    }
    uint16_t result = writeRegisterRequest(t, cam->sensor->shipAddr, reg, value);
    // After a failed write the register may hold the old value or the new one, so the slot becomes
    // unknown rather than claiming either.
    storeSlot(cam, cacheSlot(cam, page, reg),
              result == 0 ? std::optional<uint16_t>(value) : std::nullopt);
    return result;
}

} // namespace

// Tries three ways in turn: the cache if it knows the whole range, single reads if the firmware
// level or the size rules out a burst, and otherwise one burst. In continuous mode the burst
// returns success with `values` untouched.
uint16_t opReadSensorRegisters(_zi_camera_t* cam, uint16_t page, uint8_t firstReg, uint16_t count,
                               uint16_t* values) {
    if (cam == nullptr || cam->transport == nullptr || cam->sensor == nullptr ||
        (count > 0 && values == nullptr)) {
        return ZI_CAMERA_ERROR;
    }
    zi_transport_t& t = transportOf(cam);
    TransportLock guard(t.lock);
    if (t.useRegCache != 0) {
        std::vector<uint16_t> cached(count);
        bool allKnown = true;
        // All or nothing: one unknown register sends the whole range to the device. Collecting
        // into a separate array keeps `values` unchanged until the last register is known.
        for (uint16_t i = 0; i < count && allKnown; ++i) {
            std::optional<uint16_t> v =
                cachedValue(cam, cacheSlot(cam, page, static_cast<uint8_t>(firstReg + i)));
            allKnown = v.has_value();
            cached[i] = v.value_or(0);
        }
        if (allKnown) {
            std::copy(cached.begin(), cached.end(), values);
            return ZI_CAMERA_SUCCESS;
        }
    }
    const uint32_t bytesPerRegister = t.readRegSize == 16 ? 2 : 1;
    const uint32_t byteCount = count * bytesPerRegister;
    // 127 two-byte registers make 254 bytes and go as a burst; 128 make 256 and are read singly.
    // If a single read fails midway, the values before it have already been stored.
    if (firmwareLevel(cam) < kFirmwareBurst || byteCount > kMaxBurstBytes) {
        // One by one from the device (the cache could not answer them all).
        for (uint16_t i = 0; i < count; ++i) {
            if (readOneSensorRegister(cam, page, static_cast<uint8_t>(firstReg + i), values[i],
                                      false) != 0) {
                return ZI_CAMERA_ERROR;
            }
        }
        return ZI_CAMERA_SUCCESS;
    }
    if (count == 0) {
        return ZI_CAMERA_SUCCESS;
    }
    // A continuous read whose results are outstanding has set readState to 0 (burst) or 4 (list).
    // A new burst is refused until it is back at 1.
    if (t.readState != 1) {
        return ZI_CAMERA_ERROR;
    }
    if (selectPage(cam, page) != 0) {
        return ZI_CAMERA_ERROR;
    }
    std::vector<uint8_t> bytes;
    bool pending = false;
    uint16_t result = burstRead(cam, cam->sensor->shipAddr, firstReg, byteCount, bytesPerRegister,
                                bytes, pending);
    // The values are still to come, so neither the caller's array nor the cache may be filled from
    // `bytes`.
    if (pending) {
        return result;
    }
    if (result == 0) {
        decodeRegisters(bytes, bytesPerRegister, count, values);
    }
    // One result covers the whole burst, so a failure marks the slots of the entire range unknown.
    for (uint16_t i = 0; i < count; ++i) {
        storeSlot(cam, cacheSlot(cam, page, static_cast<uint8_t>(firstReg + i)),
                  result == 0 ? std::optional<uint16_t>(values[i]) : std::nullopt);
    }
    return result;
}

// Chooses between single writes and a burst as the read side does, but without the cache check.
// Single writes take the lock one at a time, so other register traffic may run between two of
// them; the burst holds it from the page select to the cache update.
uint16_t opWriteSensorRegisters(_zi_camera_t* cam, uint16_t page, uint8_t firstReg, uint16_t count,
                                const uint16_t* values) {
    if (cam == nullptr || cam->transport == nullptr || cam->sensor == nullptr ||
        (count > 0 && values == nullptr)) {
        return ZI_CAMERA_ERROR;
    }
    zi_transport_t& t = transportOf(cam);
    const uint32_t bytesPerRegister = t.writeRegSize == 16 ? 2 : 1;
    const uint32_t byteCount = count * bytesPerRegister;
    if (firmwareLevel(cam) < kFirmwareBurst || byteCount > kMaxBurstBytes) {
        // The first failure is the result; later registers are not written after it.
        for (uint16_t i = 0; i < count; ++i) {
            if (writeOneSensorRegister(cam, page, static_cast<uint8_t>(firstReg + i), values[i]) !=
                0) {
                return ZI_CAMERA_ERROR;
            }
        }
        return ZI_CAMERA_SUCCESS;
    }
    if (count == 0) {
        return ZI_CAMERA_SUCCESS;
    }
    // Encoding does not touch the transport, so it is done before the lock is taken.
    std::vector<uint8_t> bytes = encodeRegisters(values, count, bytesPerRegister);
    TransportLock guard(t.lock);
    if (selectPage(cam, page) != 0) {
        return ZI_CAMERA_ERROR;
    }
    // Unlike in a read, the word with the sync setting in its high byte carries no byte count; the
    // length goes with the transfer alone.
    uint16_t result =
        vendorRequestOut(t, kReqWriteRegisters, busAddressWord(cam->sensor->shipAddr, firstReg),
                         static_cast<uint16_t>(t.writeSync << 8), byteCount, bytes.data());
    // The cache takes over the written values without reading them back from the sensor.
    for (uint16_t i = 0; i < count; ++i) {
        storeSlot(cam, cacheSlot(cam, page, static_cast<uint8_t>(firstReg + i)),
                  result == 0 ? std::optional<uint16_t>(values[i]) : std::nullopt);
    }
    return result;
}

// Reads registers scattered over several pages in one go: page selects and reads are queued on the
// board as commands, and the results are fetched together. Those results are two bytes per
// register, so an 8-bit read size is turned away. The call is also refused while the register
// cache is in use.
uint16_t opReadSensorRegisterList(_zi_camera_t* cam, uint16_t count, uint16_t* pages, uint8_t* regs,
                                  uint16_t* values) {
    if (cam == nullptr || cam->transport == nullptr || cam->sensor == nullptr ||
        (count > 0 && (regs == nullptr || values == nullptr))) {
        return ZI_CAMERA_ERROR;
    }
    zi_transport_t& t = transportOf(cam);
    const bool paged = isPaged(cam->sensor);
    // Without pages the entries of a paged sensor would be read in whatever page is selected.
    if (t.readRegSize == 8 || t.readState != 1 || t.useRegCache != 0 ||
        (paged && pages == nullptr && count > 0)) {
        return ZI_CAMERA_ERROR;
    }
    // Page 0 stands in when no pages are given, which the test above lets through for an unpaged
    // sensor or an empty list.
    auto pageOf = [pages](uint16_t i) { return pages != nullptr ? pages[i] : uint16_t{0}; };
    TransportLock guard(t.lock);
    // Below the burst firmware level the registers are read singly, all under the one lock, with
    // each read selecting its page if needed.
    if (firmwareLevel(cam) < kFirmwareBurst) {
        for (uint16_t i = 0; i < count; ++i) {
            if (readOneSensorRegister(cam, pageOf(i), regs[i], values[i], false) != 0) {
                return ZI_CAMERA_ERROR;
            }
        }
        return ZI_CAMERA_SUCCESS;
    }
    if (count == 0) {
        return ZI_CAMERA_SUCCESS;
    }
    const int selectSlot = pageSelectSlot(cam);
    std::vector<uint8_t> commands;
    std::optional<uint16_t> lastPage;
    // A select is added just where the page changes. Pages 0, 0, 1 give select, read, read,
    // select, read: five commands, 20 bytes. Entries grouped by page therefore keep the list
    // short. lastPage starts empty, so on a sensor with a select slot the first entry gets a
    // select whatever page the cache remembers.
    for (uint16_t i = 0; i < count; ++i) {
        if (selectSlot >= 0 && (!lastPage || *lastPage != pageOf(i))) {
            lastPage = pageOf(i);
            commands.insert(commands.end(), {kListSelectPage, cam->sensor->addr_space->reg_addr,
                                             static_cast<uint8_t>(*lastPage >> 8),
                                             static_cast<uint8_t>(*lastPage & 0xFF)});
        }
        commands.insert(commands.end(), {kListReadRegister, regs[i], 0, 0});
    }
    // Tested before anything is sent, so a list that is too long leaves the sensor's page as it
    // was.
    if (commands.size() > kMaxListCommandBytes) {
        return ZI_CAMERA_ERROR;
    }
    uint8_t status[5] = {};
    // Comes before the queue requests: if it fails, no command has been queued and the remembered
    // page still holds.
    if (vendorRequestIn(t, kReqTransferStatus, 0, kStatusReset, sizeof status, status) != 0) {
        return ZI_CAMERA_ERROR;
    }
    t.readState = 1;
    const uint16_t busWord = busAddressWord(cam->sensor->shipAddr, 0);
    for (size_t sent = 0; sent < commands.size(); sent += kListPieceBytes) {
        // A full list of 252 bytes goes out as 64, 64, 64 and 60.
        const uint32_t piece =
            static_cast<uint32_t>(std::min<size_t>(kListPieceBytes, commands.size() - sent));
        if (vendorRequestOut(t, kReqQueueListRead, busWord, 0, piece, commands.data() + sent) !=
            0) {
            // Some of the page commands may already have reached the board, so the selected page
            // is no longer known.
            storeSlot(cam, selectSlot, std::nullopt);
            return ZI_CAMERA_ERROR;
        }
    }
    // The list's page commands leave the sensor in the last page it selected.
    if (lastPage) {
        storeSlot(cam, selectSlot, lastPage);
    }
    // State 4 tells readStatusWords that list results are outstanding. The call succeeds here
    // although `values` has not been filled.
    if (t.continuousRead != 0) {
        t.readState = 4;
        return ZI_CAMERA_SUCCESS;
    }
    const uint8_t readSync = t.readSync;
    const uint16_t start = readSync == 1 ? 512 : readSync != 0 ? 256 : 1;
    // With readSync the word goes through pollTransferStatus. Without it a single status request
    // carries it, and just the request's result counts: the five status bytes are not examined.
    uint16_t result = readSync != 0
                          ? pollTransferStatus(t, start, 0)
                          : vendorRequestIn(t, kReqTransferStatus, start, 0, sizeof status, status);
    std::vector<uint8_t> bytes(count * 2u);
    if (result == 0) {
        result = vendorRequestIn(t, kReqResults, 0, 0, static_cast<uint32_t>(bytes.size()),
                                 bytes.data());
    }
    if (result == 0) {
        decodeRegisters(bytes, 2, count, values);
    }
    // This closing request is sent after a failure too, and readState returns to 1 so that the
    // next burst or list is accepted. An earlier error takes precedence over one from this
    // request.
    uint16_t finish = vendorRequestIn(t, kReqTransferStatus, 0, 0, sizeof status, status);
    t.readState = 1;
    return result != 0 ? result : finish;
}

// ---------------------------------------------------------------- any device on the bus

uint16_t opReadRegister(_zi_camera_t* cam, uint8_t shipAddr, uint8_t reg, uint16_t* value) {
    // Goes straight to the given bus address, without page select or cache, so on a paged device
    // the caller has to see to the page. On failure *value is left alone.
    if (cam == nullptr || cam->transport == nullptr || value == nullptr) {
        return ZI_CAMERA_ERROR;
    }
    zi_transport_t& t = transportOf(cam);
    if (readsBlocked(t)) {
        return ZI_CAMERA_ERROR;
    }
    TransportLock guard(t.lock);
    uint8_t bytes[2] = {};
    if (vendorRequestIn(t, kReqReadRegister, busAddressWord(shipAddr, reg), 0, 2, bytes) != 0) {
        return ZI_CAMERA_ERROR;
    }
    *value = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    return ZI_CAMERA_SUCCESS;
}

uint16_t opWriteRegister(_zi_camera_t* cam, uint8_t shipAddr, uint8_t reg, uint16_t value) {
    if (cam == nullptr || cam->transport == nullptr) {
        return ZI_CAMERA_ERROR;
    }
    zi_transport_t& t = transportOf(cam);
    if (readsBlocked(t)) {
        return ZI_CAMERA_ERROR;
    }
    // A single request, yet it needs the lock: otherwise it could fall between another thread's
    // page select and the access that relies on it.
    TransportLock guard(t.lock);
    return writeRegisterRequest(t, shipAddr, reg, value);
}

uint16_t opReadRegisters(_zi_camera_t* cam, uint8_t shipAddr, uint8_t firstReg, uint16_t count,
                         uint16_t* values) {
    if (cam == nullptr || cam->transport == nullptr || (count > 0 && values == nullptr)) {
        return ZI_CAMERA_ERROR;
    }
    zi_transport_t& t = transportOf(cam);
    TransportLock guard(t.lock);
    const uint32_t bytesPerRegister = t.readRegSize == 16 ? 2 : 1;
    const uint32_t byteCount = count * bytesPerRegister;
    // opReadRegister takes the lock again inside the one held here. Holding it over the loop keeps
    // other register traffic out of the range.
    if (firmwareLevel(cam) < kFirmwareBurst || byteCount > kMaxBurstBytes) {
        for (uint16_t i = 0; i < count; ++i) {
            if (opReadRegister(cam, shipAddr, static_cast<uint8_t>(firstReg + i), &values[i]) !=
                0) {
                return ZI_CAMERA_ERROR;
            }
        }
        return ZI_CAMERA_SUCCESS;
    }
    if (count == 0) {
        return ZI_CAMERA_SUCCESS;
    }
    if (t.readState != 1) {
        return ZI_CAMERA_ERROR;
    }
    std::vector<uint8_t> bytes;
    bool pending = false;
    uint16_t result =
        burstRead(cam, shipAddr, firstReg, byteCount, bytesPerRegister, bytes, pending);
    // A pending burst returns success as well, so a caller in continuous mode must not take
    // success to mean that `values` is filled.
    if (result == 0 && !pending) {
        decodeRegisters(bytes, bytesPerRegister, count, values);
    }
    return result;
}

uint16_t opWriteRegisters(_zi_camera_t* cam, uint8_t shipAddr, uint8_t firstReg, uint16_t count,
                          const uint16_t* values) {
    if (cam == nullptr || cam->transport == nullptr || (count > 0 && values == nullptr)) {
        return ZI_CAMERA_ERROR;
    }
    zi_transport_t& t = transportOf(cam);
    TransportLock guard(t.lock);
    const uint32_t bytesPerRegister = t.writeRegSize == 16 ? 2 : 1;
    const uint32_t byteCount = count * bytesPerRegister;
    // If a single write fails midway, the registers before it stay written, and the result does
    // not tell how many there were.
    if (firmwareLevel(cam) < kFirmwareBurst || byteCount > kMaxBurstBytes) {
        for (uint16_t i = 0; i < count; ++i) {
            if (opWriteRegister(cam, shipAddr, static_cast<uint8_t>(firstReg + i), values[i]) !=
                0) {
                return ZI_CAMERA_ERROR;
            }
        }
        return ZI_CAMERA_SUCCESS;
    }
    if (count == 0) {
        return ZI_CAMERA_SUCCESS;
    }
    std::vector<uint8_t> bytes = encodeRegisters(values, count, bytesPerRegister);
    return vendorRequestOut(t, kReqWriteRegisters, busAddressWord(shipAddr, firstReg),
                            static_cast<uint16_t>(t.writeSync << 8), byteCount, bytes.data());
}

// ---------------------------------------------------------------- status words

uint16_t readStatusWords(_zi_camera_t* cam) {
    // Fetches what a continuous burst or list read left on the board and publishes it as the
    // transport's status words. The order is poll, fetch, then copy, and a failure in the first
    // two leaves the previous words in place.
    zi_transport_t& t = transportOf(cam);
    // Part of the grab in continuous mode: it must not wait behind register traffic, so it
    // takes only its own lock.
    std::lock_guard readGuard(t.statusReadLock);
    // Copied once, because register traffic under the transport lock may change it meanwhile; the
    // test and the poll then work with the same state.
    const uint8_t readState = t.readState;
    if (firmwareLevel(cam) < kFirmwareStatusWords || readState == 1 || readState > 4) {
        return ZI_CAMERA_ERROR;
    }
    const uint16_t value = t.readSync == 1 ? 512 : 256;
    if (pollTransferStatus(t, value, readState) != 0) {
        return ZI_CAMERA_ERROR;
    }
    // The length of the outstanding read is not passed in, so the full result memory is requested
    // and `returned` tells how much of it came.
    uint8_t bytes[kResultBufferBytes] = {};
    uint32_t returned = 0;
    if (vendorRequest(t, kReqResults, kDirIn, 0, 0, sizeof bytes, bytes, &returned) != 0) {
        return ZI_CAMERA_ERROR;
    }
    returned = std::min<uint32_t>(returned, sizeof bytes);
    // Taken after the USB requests, so it is held for the copy alone. Words and count change under
    // this one lock, so a reader that holds it sees a matching pair.
    FrameStateLock guard(t.frameStateLock);
    uint32_t count = 0;
    if (t.readRegSize == 16) {
        // An odd last byte is dropped: 7 bytes give 3 words.
        count = returned / 2;
        for (uint32_t i = 0; i < count; ++i) {
            t.status[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        }
    } else {
        count = returned;
        for (uint32_t i = 0; i < count; ++i) {
            t.status[i] = bytes[i];
        }
    }
    t.statusCount = count;
    return ZI_CAMERA_SUCCESS;
}

} // namespace zi
