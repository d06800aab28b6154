// Frame geometry and the grab: a frame is read in whole packets straight into the caller's
// buffer, its trailer checked, and 10- or 12-bit pixels unpacked in place.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>

#include "frame_ops.h"
#include "transport.h"
#include "usbdrv/board_driver.h"
#include "usbdrv/bulk_timeout.h"

namespace zi {

namespace {

constexpr uint32_t kKota1A10BitDeviceId = 0x10040003; // a KOTA1A firmware that counts clocks

uint64_t ceilDiv(uint64_t a, uint64_t b) {
    return (a + b - 1) / b;
}

uint64_t framePixelBytes(const zi_sensor_t& s) {
    return static_cast<uint64_t>(s.width) * s.height *
           static_cast<uint64_t>(std::max(0, s.pixelBytes));
}

} // namespace

uint64_t frameTransferBytes(const DriverConnection& c, uint64_t pixelBytes) {
    const uint64_t packet = std::max<uint32_t>(c.packetSize, 1);
    return c.pixelOffset + packet * (ceilDiv(c.trailerSize, packet) + ceilDiv(pixelBytes, packet));
}

std::optional<FrameGeometry> computeFrameGeometry(const _zi_camera_t* cam, const zi_sensor_t& s,
                                                  uint8_t clocksPerPixel, uint8_t pixelOffset,
                                                  bool pixelOffsetSet) {
    uint8_t offset = pixelOffset;
    // The first KOTA board delivers the frame one pixel late; the data go that far in.
    if (cam->productID == ZI_KOTA_1 && !pixelOffsetSet && s.sensorType != ZI_S101) {
        offset =
            static_cast<uint8_t>(std::max(0, s.pixelBytes) / std::max<uint8_t>(1, clocksPerPixel));
    }
    DriverConnection probe;
    probe.packetSize = cam->transport->connection.packetSize;
    probe.trailerSize = cam->transport->connection.trailerSize;
    probe.pixelOffset = offset;
    const uint64_t bytes = frameTransferBytes(probe, framePixelBytes(s));
    if (bytes > std::numeric_limits<uint32_t>::max()) {
        return std::nullopt;
    }
    return FrameGeometry{offset, static_cast<uint32_t>(bytes)};
}

bool recomputeFrameGeometry(_zi_camera_t* cam) {
    zi_sensor_t* s = cam->sensor;
    zi_transport_t& t = *cam->transport;
    if (s == nullptr) {
        return true;
    }
    std::optional<FrameGeometry> g = computeFrameGeometry(
        cam, *s, t.clocksPerPixel, t.connection.pixelOffset, t.connection.pixelOffsetSet != 0);
    if (!g) {
        return false;
    }
    t.connection.pixelOffset = g->pixelOffset;
    s->bufferSize = g->bufferSize;
    return true;
}

void swizzleFrame(uint8_t* data, uint64_t bytes, uint32_t pixelBits) {
    if (pixelBits == 10) {
        for (uint64_t i = 0; i + 1 < bytes; i += 2) {
            const unsigned value = data[i] * 4u + (data[i + 1] & 3u);
            data[i] = static_cast<uint8_t>(value & 0xFF);
            data[i + 1] = static_cast<uint8_t>(value >> 8);
        }
    } else if (pixelBits == 12) {
        for (uint64_t i = 0; i + 1 < bytes; i += 2) {
            const unsigned b1 = data[i + 1];
            const unsigned value = data[i] * 16u + (b1 & 3u) * 4u + ((b1 >> 2) & 3u);
            data[i] = static_cast<uint8_t>(value & 0xFF);
            data[i + 1] = static_cast<uint8_t>(value >> 8);
        }
    }
}

namespace {

// The bulk reads of one stretch of the stream, in chunks of whole packets of at most
// maxTransfer bytes. Stops at the first failed read (the stream is then out of step: nothing
// says how much of the failed chunk the board gave away) and at a short transfer (the board
// ended a frame there).
struct StreamRead {
    bool ok = true;
    uint64_t received = 0;
    bool endedShort = false;
};

// `firstReadTimeout`, when given, replaces the driver's bulk time-out for the first read.
StreamRead readStream(usbdrv::BoardDevice& device, uint8_t* data, uint64_t length,
                      uint64_t maxChunk,
                      std::optional<std::chrono::milliseconds> firstReadTimeout = std::nullopt) {
    StreamRead read;
    while (read.received < length) {
        const uint64_t chunk = std::min(maxChunk, length - read.received);
        uint32_t got = 0;
        const uint32_t input = 0;
        if (firstReadTimeout && read.received == 0) {
            read.ok = device.bulkRead(data, static_cast<uint32_t>(chunk), got, *firstReadTimeout);
        } else {
            read.ok = usbdrv::ioControl(device, usbdrv::IOCTL_ZIUSB_BULK_READ, &input, sizeof input,
                                        data + read.received, static_cast<uint32_t>(chunk), &got);
        }
        read.received += std::min<uint64_t>(got, chunk);
        if (!read.ok) {
            return read;
        }
        if (got < chunk) {
            read.endedShort = true;
            return read;
        }
    }
    return read;
}

// What the trailer of one frame looks like: its signature at a packet boundary and, in its
// last two bytes, the byte count of the frame's last pixel packet.
struct TrailerShape {
    const uint8_t* signature;
    size_t signatureLength;
    uint64_t trailerSize;
    unsigned lastPacketCount;
};

bool isTrailerAt(const uint8_t* packetStart, const TrailerShape& shape) {
    return std::memcmp(packetStart, shape.signature, shape.signatureLength) == 0 &&
           static_cast<unsigned>(packetStart[shape.trailerSize - 2] << 8 |
                                 packetStart[shape.trailerSize - 1]) == shape.lastPacketCount;
}

// The byte count the trailer reports for the last pixel packet of a frame of pixelBytes.
unsigned lastPacketCount(const zi_sensor_t& s, const zi_transport_t& t, uint64_t pixelBytes,
                         uint64_t packet) {
    uint64_t remainder = pixelBytes % packet;
    if (t.connection.deviceId == kKota1A10BitDeviceId && remainder != 0) {
        remainder /= std::max(1, s.pixelBytes / std::max<uint8_t>(1, t.clocksPerPixel));
    }
    return static_cast<unsigned>(remainder);
}

// Brings the stream back to a frame boundary after a grab read a whole frame's length that did
// not end as a frame ends. The board marks the end of every frame with its trailer, so that
// window (in data) holds exactly one trailer: find it, and read on to the end of the frame that
// follows it. Then the next read starts a frame. Without a trailer signature there is no mark
// to find: the transport is opened again, which makes the board start over with its next frame.
// Uses the caller's buffer; drops at most one more frame.
uint16_t realignStream(_zi_camera_t* cam, std::shared_ptr<usbdrv::BoardDevice>& device,
                       uint8_t* data, uint64_t frameBytes, uint64_t maxChunk,
                       const TrailerShape& shape) {
    if (shape.signatureLength == 0) {
        if (opStartTransport(cam) != ZI_CAMERA_SUCCESS) {
            return ZI_CAMERA_ERROR;
        }
        device = currentDevice(*cam->transport);
        return device ? ZI_CAMERA_SUCCESS : ZI_CAMERA_ERROR;
    }
    const uint64_t packet = std::max<uint32_t>(cam->transport->connection.packetSize, 1);
    for (uint64_t at = 0; at + shape.trailerSize <= frameBytes; at += packet) {
        if (!isTrailerAt(data + at, shape)) {
            continue;
        }
        // The bytes after the trailer's packet already belong to the next frame.
        const uint64_t ahead = frameBytes - (at + packet);
        if (ahead == 0) {
            return ZI_CAMERA_SUCCESS;
        }
        const uint64_t rest = frameBytes - ahead;
        StreamRead tail = readStream(*device, data, rest, maxChunk);
        if (!tail.ok) {
            return ZI_GRAB_READ_ERROR;
        }
        if (tail.endedShort || isTrailerAt(data + rest - packet, shape)) {
            return ZI_CAMERA_SUCCESS;
        }
        return ZI_GRAB_CHECK_ERROR;
    }
    return ZI_GRAB_CHECK_ERROR;
}

// How long a grab whose read found no data may wait once more. A sensor with a long exposure
// delivers a frame less often than the driver's bulk time-out comes round, and a program that
// cannot tell the driver the sensor's frame time (the shared library exports no such call)
// would otherwise see every other grab time out on a sensor that is still integrating. The
// sensor's pace is measured between the last two whole frames, leaving out the time the
// program took between its grabs (from the first read after the earlier frame to the later
// one): only a sensor that kept the reads waiting longer than the driver's time-out earns a
// second wait, of at most that long. Held to kLongestSecondWait, so a board that stops after
// slow frames is reported soon all the same; one that never sent two whole frames, or sends
// its frames faster than the time-out (then a read that gets nothing is a stall), gets no
// second wait at all.
constexpr std::chrono::milliseconds kLongestSecondWait{10000};

std::optional<std::chrono::milliseconds> secondWait(zi_transport_t& t,
                                                    const usbdrv::BoardDevice& device) {
    std::chrono::steady_clock::duration pace{};
    {
        FrameStateLock guard(t.frameStateLock);
        pace = t.lastFrameWait;
    }
    if (pace <= usbdrv::boardBulkTimeout(device.boardNumber())) {
        return std::nullopt;
    }
    return std::min(std::chrono::ceil<std::chrono::milliseconds>(pace), kLongestSecondWait);
}

// Marks the start of the wait for the next frame, unless a read already waits for it. The
// wait for the stream's first frame measures no interval between frames: it is not counted.
void noteReadStart(zi_transport_t& t, std::chrono::steady_clock::time_point start) {
    FrameStateLock guard(t.frameStateLock);
    if (!t.waitingForFrameSince && t.frameSeen) {
        t.waitingForFrameSince = start;
    }
}

// After the grab: a whole frame ends the wait and measures it; a grab that got some data but
// no good frame ends it unmeasured; one that got nothing leaves the wait going on.
void noteGrabEnd(zi_transport_t& t, bool wholeFrame, bool anyData) {
    const auto now = std::chrono::steady_clock::now();
    FrameStateLock guard(t.frameStateLock);
    if (wholeFrame && t.waitingForFrameSince) {
        t.lastFrameWait = now - *t.waitingForFrameSince;
    }
    if (wholeFrame || anyData) {
        t.waitingForFrameSince.reset();
        t.frameSeen = true;
    }
}

} // namespace

uint16_t opGrabFrame(_zi_camera_t* cam, uint8_t* buffer, uint32_t length) {
    if (cam == nullptr || cam->transport == nullptr) {
        return ZI_CAMERA_ERROR;
    }
    if (cam->sensor == nullptr) {
        return ZI_GRAB_NO_SENSOR;
    }
    zi_sensor_t& s = *cam->sensor;
    zi_transport_t& t = *cam->transport;
    if (length < s.bufferSize) {
        return ZI_GRAB_BUFFER_TOO_SMALL;
    }
    // The grab takes no lock that register traffic takes: a register request that hangs on
    // another thread never holds up the stream. (Only bringing a stream without a trailer
    // signature back into step opens the transport again, which waits for register requests
    // in flight.)
    std::shared_ptr<usbdrv::BoardDevice> device = currentDevice(t);
    if (!device || buffer == nullptr) {
        return ZI_CAMERA_ERROR;
    }
    if (s.pixelBits == 10 && t.connection.deviceId == kKota1A10BitDeviceId) {
        opUpdateFrameSize(cam, 0, 0, 10, 0);
    }
    const DriverConnection& c = t.connection;
    const uint64_t packet = std::max<uint32_t>(c.packetSize, 1);
    const uint64_t pixelBytes = framePixelBytes(s);
    const uint64_t total = frameTransferBytes(c, pixelBytes);
    // The size may have changed behind bufferSize (fields written directly): never read past
    // the caller's buffer.
    if (total > length) {
        return ZI_GRAB_BUFFER_TOO_SMALL;
    }
    // The bytes before the frame are never delivered (the first KOTA board starts its frames
    // one clock late): they read as 0, not as whatever the buffer held.
    std::memset(buffer, 0, c.pixelOffset);
    uint8_t* data = buffer + c.pixelOffset;
    const uint64_t remaining = total - c.pixelOffset;
    const bool hasSignature = c.signatureLength != 0;
    const uint64_t trailerStart = remaining - packet;
    // Chunks of whole packets, so no read ends inside a packet and none runs past the buffer.
    const uint64_t maxChunk =
        std::max<uint64_t>(packet, static_cast<uint64_t>(t.maxTransfer) / packet * packet);
    const TrailerShape shape{c.signature.data(),
                             static_cast<size_t>(std::max(0, c.signatureLength)), c.trailerSize,
                             lastPacketCount(s, t, pixelBytes, packet)};

    uint64_t expected = remaining;
    const auto clearTrailer = [&] {
        if (hasSignature) {
            std::memset(data + trailerStart, 0, static_cast<size_t>(c.signatureLength));
            std::memset(data + trailerStart + c.trailerSize - 2, 0, 2);
        }
    };
    if (hasSignature) {
        expected = remaining - packet + c.trailerSize;
    }
    clearTrailer();
    noteReadStart(t, std::chrono::steady_clock::now());
    StreamRead read = readStream(*device, data, remaining, maxChunk);
    if (!read.ok && read.received == 0) {
        // Nothing came: a stall, or a sensor still integrating a frame longer than the read
        // waited (the stream is in step either way, nothing of a frame was taken).
        if (std::optional<std::chrono::milliseconds> again = secondWait(t, *device)) {
            read = readStream(*device, data, remaining, maxChunk, *again);
        }
    }

    // A grab that went wrong may have left the stream inside a frame. Often it did not (a read
    // that timed out before the board sent anything, a snapshot sensor waiting for its
    // restart): a whole frame that ends with its trailer where it belongs is taken as it is,
    // and a read the board ended short stopped at a frame's end. Only a stream that runs on
    // past where the frame should have ended is brought back to a frame boundary first.
    if (t.streamOutOfStep.load() && read.ok && !read.endedShort &&
        !(read.received == expected && hasSignature && isTrailerAt(data + trailerStart, shape))) {
        const uint16_t realigned = realignStream(cam, device, data, remaining, maxChunk, shape);
        if (realigned != ZI_CAMERA_SUCCESS) {
            return realigned;
        }
        clearTrailer();
        read = readStream(*device, data, remaining, maxChunk);
    }
    const uint64_t received = read.received;
    uint16_t result = ZI_CAMERA_SUCCESS;
    if (!read.ok) {
        result = ZI_GRAB_READ_ERROR;
    } else if (received != expected) {
        result = ZI_GRAB_SHORT_FRAME;
    }

    if (t.continuousRead != 0 && t.readSync != 0) {
        readStatusWords(cam);
    }
    {
        FrameStateLock guard(t.frameStateLock);
        t.expectedBytes = static_cast<uint32_t>(expected);
        t.receivedBytes = static_cast<uint32_t>(received);
        t.lastFrameNumber = t.frameNumber;
        if (firmwareLevel(cam) > 9) {
            const uint8_t* number = data + trailerStart + kTrailerFrameNumberOffset;
            t.frameNumber = static_cast<uint32_t>(number[0] << 8 | number[1]);
        } else {
            t.frameNumber = t.frameNumber + 1;
        }
    }

    if (t.errorCheck != 0 && result == 0 && hasSignature &&
        !isTrailerAt(data + trailerStart, shape)) {
        result = ZI_GRAB_CHECK_ERROR;
    }
    // A frame without a pixel is never a good one: neither a geometry that holds none nor a read
    // whose first packet is already a trailer (a sensor sending empty frames, read on and on).
    if (result == ZI_CAMERA_SUCCESS &&
        (pixelBytes == 0 ||
         (hasSignature && std::memcmp(data, shape.signature, shape.signatureLength) == 0))) {
        result = ZI_GRAB_SHORT_FRAME;
    }
    // A read the board ended short stopped at a frame's end, so the stream is in step whatever
    // the frame held; otherwise the board's frames and ours may no longer line up.
    t.streamOutOfStep = result != ZI_CAMERA_SUCCESS && !read.endedShort;
    noteGrabEnd(t, result == ZI_CAMERA_SUCCESS, read.received > 0);
    // Unpack whatever arrived, also frames that failed their check (callers may show them).
    if (t.swizzle != 0 && result != ZI_GRAB_READ_ERROR) {
        swizzleFrame(buffer, pixelBytes, s.pixelBits);
    }
    return result;
}

} // namespace zi
