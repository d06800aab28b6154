// Frame geometry and the grab: a frame is read in whole packets straight into the caller's
// buffer, its trailer checked, and 10- or 12-bit pixels unpacked in place.
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "frame_ops.h"
#include "transport.h"
#include "usbdrv/board_driver.h"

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
    std::shared_ptr<usbdrv::BoardDevice> device;
    {
        TransportLock guard(t.lock);
        device = t.connection.device;
    }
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
    uint8_t* data = buffer + c.pixelOffset;
    const uint64_t remaining = total - c.pixelOffset;
    const bool hasSignature = c.signatureLength != 0;
    const uint64_t trailerStart = remaining - packet;
    uint64_t expected = remaining;
    if (hasSignature) {
        std::memset(data + trailerStart, 0, static_cast<size_t>(c.signatureLength));
        std::memset(data + trailerStart + c.trailerSize - 2, 0, 2);
        expected = remaining - packet + c.trailerSize;
    }

    // Chunks of whole packets, so no read ends inside a packet and none runs past the buffer.
    const uint64_t maxChunk =
        std::max<uint64_t>(packet, static_cast<uint64_t>(t.maxTransfer) / packet * packet);
    uint16_t result = ZI_CAMERA_SUCCESS;
    uint64_t received = 0;
    uint64_t requested = 0;
    while (requested < remaining) {
        const uint64_t chunk = std::min(maxChunk, remaining - requested);
        uint32_t got = 0;
        const uint32_t input = 0;
        const bool ok =
            usbdrv::ioControl(*device, usbdrv::IOCTL_ZIUSB_BULK_READ, &input, sizeof input,
                              data + requested, static_cast<uint32_t>(chunk), &got);
        received += std::min<uint64_t>(got, chunk);
        requested += chunk;
        if (!ok) {
            // Keep draining the board's frame; each read is bounded by the driver's time-out.
            result = ZI_GRAB_READ_ERROR;
            continue;
        }
        if (got < chunk) {
            // A short transfer: the board has ended its frame.
            if (result == 0 && received != expected) {
                result = ZI_GRAB_SHORT_FRAME;
            }
            break;
        }
    }
    if (result == 0 && received != expected) {
        result = ZI_GRAB_SHORT_FRAME;
    }

    if (t.continuousRead != 0 && t.readSync != 0) {
        readStatusWords(cam);
    }
    {
        TransportLock guard(t.lock);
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

    if (t.errorCheck != 0 && result == 0 && hasSignature) {
        const uint8_t* trailer = data + trailerStart;
        uint64_t remainder = pixelBytes % packet;
        if (c.deviceId == kKota1A10BitDeviceId && remainder != 0) {
            remainder /= std::max(1, s.pixelBytes / std::max<uint8_t>(1, t.clocksPerPixel));
        }
        const unsigned reported =
            static_cast<unsigned>(trailer[c.trailerSize - 2] << 8 | trailer[c.trailerSize - 1]);
        if (std::memcmp(trailer, c.signature.data(), static_cast<size_t>(c.signatureLength)) != 0 ||
            reported != remainder) {
            result = ZI_GRAB_CHECK_ERROR;
        }
    }
    // Unpack whatever arrived, also frames that failed their check (callers may show them).
    if (t.swizzle != 0 && result != ZI_GRAB_READ_ERROR) {
        swizzleFrame(buffer, pixelBytes, s.pixelBits);
    }
    return result;
}

} // namespace zi
