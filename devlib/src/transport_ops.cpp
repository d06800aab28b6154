// Transport operations: start and stop, frame size, transport initialisation, modes and
// status; and the tables of camera and board operations.
#include <algorithm>
#include <cstring>

#include "board_ops.h"
#include "frame_ops.h"
#include "register_ops.h"
#include "sdat_parser.h"
#include "transport.h"
#include "usbdrv/board_driver.h"

namespace zi {

namespace {

constexpr uint8_t kFpgaFormatRegister = 2;
constexpr uint16_t kFpgaUnpack10Bit = 3;
constexpr uint16_t kPixelWidthPerByte = 2048; // 0xF7 wValue: bytes per clock x 2048
constexpr uint16_t kKota2NewBoardVersion = 160;

bool isBayerType(int32_t type) {
    return (type >= ZI_BAYER_8 && type <= ZI_BAYER_10_ZOOM4) || type == ZI_BAYER_12;
}

int32_t imageTypeForDepth(int32_t type, uint32_t pixelBits) {
    switch (type) {
    case ZI_BAYER_8:
    case ZI_BAYER_10:
    case ZI_BAYER_12:
        return pixelBits == 8 ? ZI_BAYER_8 : pixelBits == 12 ? ZI_BAYER_12 : ZI_BAYER_10;
    case ZI_BAYER_8_ZOOM2:
    case ZI_BAYER_10_ZOOM2:
        return pixelBits == 8 ? ZI_BAYER_8_ZOOM2 : ZI_BAYER_10_ZOOM2;
    case ZI_BAYER_8_ZOOM4:
    case ZI_BAYER_10_ZOOM4:
        return pixelBits == 8 ? ZI_BAYER_8_ZOOM4 : ZI_BAYER_10_ZOOM4;
    default:
        return type;
    }
}

const zi_chip_t* fpgaChip(const _zi_camera_t* cam) {
    for (uint16_t i = 0; cam->chip != nullptr && i < cam->num_chips; ++i) {
        if (cam->chip[i].chipType == ZI_FPGA) {
            return &cam->chip[i];
        }
    }
    return nullptr;
}

} // namespace

bool transportStarted(const _zi_camera_t* cam) {
    return currentDevice(*cam->transport) != nullptr;
}

int swizzleDefault(const _zi_camera_t* cam) {
    const int family = cam->sensor != nullptr ? cam->sensor->sensorType : ZI_UNKNOWN_SENSOR;
    switch (cam->productID) {
    case ZI_KOTA_1:
    case ZI_KOTA_1A:
        return 1;
    case ZI_TUNDRA:
        return family == ZI_S103 ? 0 : 1;
    case ZI_KOTA_2:
        if (cam->productVersion <= kKota2NewBoardVersion) {
            return 1;
        }
        return family == ZI_S108_SOC || family == ZI_S104_SOC ||
                       (family == ZI_S108 && cam->sensor->sensorVersion == 1)
                   ? 1
                   : 0;
    default:
        return 0;
    }
}

uint16_t opStartTransport(_zi_camera_t* cam) {
    if (cam == nullptr || cam->transport == nullptr) {
        return ZI_CAMERA_ERROR;
    }
    zi_transport_t& t = *cam->transport;
    // Under the register lock, so that register traffic of other threads never finds the board
    // closed between the two steps, and no register request still holds the old handle while
    // the new one opens (a real board refuses a second claim of its interface). The grab takes
    // no part in this: it reaches the device through its own small lock.
    // Unlike the plain lock the operations were specified with, a restart goes before every
    // register request that waits: it waits for the request in flight (one request time-out at
    // most on a board that does not answer), never behind requests asked after it.
    TransportRestartLock guard(t.lock);
    // Opening again replaces the handle: the earlier one is closed first (the board drops the
    // frame in flight on a new open), never leaked.
    replaceDevice(t, nullptr);
    std::unique_ptr<usbdrv::BoardDevice> device = usbdrv::openBoard(t.connection.deviceName);
    if (!device) {
        return ZI_CAMERA_ERROR;
    }
    replaceDevice(t, std::move(device));
    return ZI_CAMERA_SUCCESS;
}

uint16_t opStopTransport(_zi_camera_t* cam) {
    if (cam == nullptr || cam->transport == nullptr) {
        return ZI_CAMERA_ERROR;
    }
    // After the register request in flight, which holds the handle until it ends; before any
    // that waits (as a start does).
    TransportRestartLock guard(cam->transport->lock);
    replaceDevice(*cam->transport, nullptr);
    return ZI_CAMERA_SUCCESS;
}

uint16_t opUpdateFrameSize(_zi_camera_t* cam, uint32_t width, uint32_t height, uint8_t bitsPerClock,
                           uint8_t clocksPerPixel) {
    if (cam == nullptr || cam->transport == nullptr || !transportStarted(cam)) {
        return ZI_CAMERA_ERROR;
    }
    zi_transport_t& t = *cam->transport;
    if (cam->sensor == nullptr) {
        cam->sensor = makeEmptySensor().release();
        if (cam->sensor == nullptr) {
            return ZI_CAMERA_ERROR;
        }
    }
    zi_sensor_t& s = *cam->sensor;
    const unsigned bytesPerClock = (bitsPerClock + 7u) / 8u;
    if (bitsPerClock != 0 && bytesPerClock != 1 && bytesPerClock != 2) {
        return ZI_CAMERA_ERROR;
    }
    // Work out the new geometry first; nothing changes when it cannot be carried.
    const uint8_t newClocks = clocksPerPixel != 0 ? clocksPerPixel : t.clocksPerPixel.load();
    const uint8_t newBits = bitsPerClock != 0 ? bitsPerClock : t.bitsPerClock.load();
    const uint32_t newPixelBits =
        (bitsPerClock != 0 || clocksPerPixel != 0) ? uint32_t{newClocks} * newBits : s.pixelBits;
    zi_sensor_t trial = s;
    trial.width = width != 0 ? width : s.width;
    trial.height = height != 0 ? height : s.height;
    trial.pixelBits = newPixelBits;
    trial.pixelBytes = static_cast<int32_t>((newPixelBits + 7) / 8);
    const uint8_t clocks = std::max<uint8_t>(newClocks, 1);
    std::optional<FrameGeometry> geometry = computeFrameGeometry(
        cam, trial, clocks, t.connection.pixelOffset, t.connection.pixelOffsetSet != 0);
    if (!geometry) {
        return ZI_CAMERA_ERROR;
    }
    // The board's bus width first: frames are expected in the new shape only once the board
    // has taken it, so a request it refuses or leaves unanswered changes nothing here.
    if (bitsPerClock != 0 &&
        vendorRequestOut(t, kReqPixelWidth,
                         static_cast<uint16_t>(bytesPerClock * kPixelWidthPerByte), 0, 0,
                         nullptr) != 0) {
        return ZI_CAMERA_ERROR;
    }
    {
        FrameStateLock guard(t.frameStateLock);
        s.width = trial.width;
        s.height = trial.height;
        s.pixelBits = trial.pixelBits;
        s.pixelBytes = trial.pixelBytes;
        s.bufferSize = geometry->bufferSize;
        s.imageType = imageTypeForDepth(s.imageType, trial.pixelBits);
        t.connection.pixelOffset = geometry->pixelOffset;
        t.clocksPerPixel = clocks;
        t.bitsPerClock = newBits;
    }
    if ((bitsPerClock == 0 && clocksPerPixel == 0) || cam->productID != ZI_KOTA_2) {
        return ZI_CAMERA_SUCCESS;
    }
    const zi_chip_t* fpga = fpgaChip(cam);
    if (fpga == nullptr) {
        return ZI_CAMERA_ERROR;
    }
    const bool unpackOnBoard = isBayerType(s.imageType) && swizzleDefault(cam) == 0 &&
                               (s.imageType == ZI_BAYER_10 || s.imageType == ZI_BAYER_10_ZOOM2 ||
                                s.imageType == ZI_BAYER_10_ZOOM4);
    return opWriteRegister(cam, fpga->shipAddr, kFpgaFormatRegister,
                           unpackOnBoard ? kFpgaUnpack10Bit : 0);
}

uint16_t opInitTransport(_zi_camera_t* cam, uint8_t bitsPerClock, uint8_t clocksPerPixel,
                         uint8_t polarity, uint8_t pixelOffset, uint8_t noFirmwareCalls) {
    if (cam == nullptr || cam->transport == nullptr || !transportStarted(cam)) {
        return ZI_CAMERA_ERROR;
    }
    zi_transport_t& t = *cam->transport;
    // Validate before anything changes: the bus is 8 or 16 bits wide, a pixel takes at least
    // one clock.
    if ((bitsPerClock != 8 && bitsPerClock != 16) || clocksPerPixel == 0) {
        return ZI_CAMERA_ERROR;
    }
    zi_sensor_t* sensor = cam->sensor;
    const bool offsetSet = pixelOffset != 0 || t.connection.pixelOffsetSet != 0;
    std::optional<FrameGeometry> geometry;
    if (sensor != nullptr) {
        // The pixel depth per clock stays; only the number of clocks per pixel changes it.
        zi_sensor_t trial = *sensor;
        trial.pixelBits = uint32_t{clocksPerPixel} * t.bitsPerClock;
        trial.pixelBytes = static_cast<int32_t>((trial.pixelBits + 7) / 8);
        geometry = computeFrameGeometry(cam, trial, clocksPerPixel, pixelOffset, offsetSet);
        if (!geometry) {
            return ZI_CAMERA_ERROR;
        }
    }
    // The board's bus width first: what the host expects changes only once the board has taken
    // it, so a request it refuses or leaves unanswered changes nothing here.
    if (noFirmwareCalls == 0 &&
        vendorRequestOut(t, kReqPixelWidth, bitsPerClock, 0, 0, nullptr) != 0) {
        return ZI_CAMERA_ERROR;
    }
    {
        FrameStateLock guard(t.frameStateLock);
        t.clocksPerPixel = clocksPerPixel;
        t.connection.pixelOffsetSet = offsetSet ? 1 : 0;
        t.connection.pixelOffset = pixelOffset;
        if (sensor != nullptr) {
            if (clocksPerPixel != 0 &&
                sensor->pixelBits != uint32_t{clocksPerPixel} * t.bitsPerClock) {
                sensor->pixelBits = uint32_t{clocksPerPixel} * t.bitsPerClock;
                sensor->pixelBytes = static_cast<int32_t>((sensor->pixelBits + 7) / 8);
            }
            t.connection.pixelOffset = geometry->pixelOffset;
            sensor->bufferSize = geometry->bufferSize;
        }
    }
    // The bus width is the board's business; the sensor's pixel depth (pixelBits) stays what
    // the description or updateFrameSize made it, so a 10-bit sensor on a 16-bit bus is still
    // unpacked as 10-bit pixels.
    t.defaultBitsPerClock = bitsPerClock;
    if (noFirmwareCalls == 0 && vendorRequestOut(t, kReqPolarity, polarity, 0, 0, nullptr) != 0) {
        return ZI_CAMERA_ERROR;
    }
    t.pixelClockPolarity = polarity;
    return ZI_CAMERA_SUCCESS;
}

uint16_t opSetMode(_zi_camera_t* cam, zi_modes mode, int32_t value) {
    if (cam == nullptr || cam->transport == nullptr) {
        return ZI_CAMERA_ERROR;
    }
    zi_transport_t& t = *cam->transport;
    if (mode == ZI_CONTINUOUS_READ && value == 0 && t.continuousRead != 0) {
        TransportLock guard(t.lock);
        uint8_t status[5] = {};
        vendorRequestIn(t, kReqTransferStatus, 0, 0, sizeof status, status);
        t.readState = 1;
    }
    const uint8_t stored = static_cast<uint8_t>(value);
    switch (mode) {
    case ZI_SWIZZLE_MODE:
        t.swizzle = stored;
        return ZI_CAMERA_SUCCESS;
    case ZI_ERROR_CHECK_MODE:
        t.errorCheck = stored;
        return ZI_CAMERA_SUCCESS;
    case ZI_READ_SYNC:
        t.readSync = stored;
        return ZI_CAMERA_SUCCESS;
    case ZI_WRITE_SYNC:
        t.writeSync = stored;
        return ZI_CAMERA_SUCCESS;
    case ZI_USE_REG_CACHE:
        t.useRegCache = stored;
        return ZI_CAMERA_SUCCESS;
    case ZI_READ_REG_SIZE:
    case ZI_WRITE_REG_SIZE:
        if (value != 8 && value != 16) {
            return ZI_CAMERA_ERROR;
        }
        (mode == ZI_READ_REG_SIZE ? t.readRegSize : t.writeRegSize) = stored;
        return ZI_CAMERA_SUCCESS;
    case ZI_CONTINUOUS_READ:
        t.continuousRead = stored;
        t.readState = 1;
        return ZI_CAMERA_SUCCESS;
    default:
        return ZI_CAMERA_ERROR;
    }
}

uint16_t opGetMode(_zi_camera_t* cam, zi_modes mode, int32_t* value) {
    if (cam == nullptr || cam->transport == nullptr || value == nullptr) {
        return ZI_CAMERA_ERROR;
    }
    const zi_transport_t& t = *cam->transport;
    switch (mode) {
    case ZI_SWIZZLE_MODE:
        *value = t.swizzle;
        return ZI_CAMERA_SUCCESS;
    case ZI_ERROR_CHECK_MODE:
        *value = t.errorCheck;
        return ZI_CAMERA_SUCCESS;
    case ZI_READ_SYNC:
        *value = t.readSync;
        return ZI_CAMERA_SUCCESS;
    case ZI_WRITE_SYNC:
        *value = t.writeSync;
        return ZI_CAMERA_SUCCESS;
    case ZI_READ_REG_SIZE:
        *value = t.readRegSize;
        return ZI_CAMERA_SUCCESS;
    case ZI_WRITE_REG_SIZE:
        *value = t.writeRegSize;
        return ZI_CAMERA_SUCCESS;
    case ZI_CONTINUOUS_READ:
        *value = t.continuousRead;
        return ZI_CAMERA_SUCCESS;
    case ZI_USE_REG_CACHE:
        *value = t.useRegCache;
        return ZI_CAMERA_SUCCESS;
    case ZI_SWIZZLE_DEFAULT:
        *value = swizzleDefault(cam);
        return ZI_CAMERA_SUCCESS;
    default:
        return ZI_CAMERA_ERROR;
    }
}

uint16_t opGetTransportStatus(_zi_camera_t* cam, zi_transportStatus_t* status) {
    if (cam == nullptr || cam->transport == nullptr || status == nullptr) {
        return ZI_CAMERA_ERROR;
    }
    zi_transport_t& t = *cam->transport;
    bool noNewFrame = false;
    {
        FrameStateLock guard(t.frameStateLock);
        noNewFrame = t.frameNumber == t.lastFrameNumber;
    }
    if (noNewFrame && t.continuousRead != 0 && t.readSync != 0) {
        readStatusWords(cam);
    }
    FrameStateLock guard(t.frameStateLock);
    status->frameNumber = t.frameNumber;
    status->expectedBytes = t.expectedBytes;
    status->receivedBytes = t.receivedBytes;
    status->statusCount = std::min<uint32_t>(t.statusCount, ZI_MAX_STATUS_WORDS);
    std::copy_n(t.status.begin(), status->statusCount, status->status);
    return ZI_CAMERA_SUCCESS;
}

void installCameraOperations(_zi_camera_t* cam) {
    cam->startTransport = opStartTransport;
    cam->stopTransport = opStopTransport;
    cam->readSensorRegisters = opReadSensorRegisters;
    cam->writeSensorRegisters = opWriteSensorRegisters;
    cam->readSensorRegisterList = opReadSensorRegisterList;
    cam->readRegister = opReadRegister;
    cam->writeRegister = opWriteRegister;
    cam->readRegisters = opReadRegisters;
    cam->writeRegisters = opWriteRegisters;
    cam->grabFrame = opGrabFrame;
    cam->getTransportStatus = opGetTransportStatus;
    cam->updateFrameSize = opUpdateFrameSize;
    cam->setMode = opSetMode;
    cam->getMode = opGetMode;
    cam->initTransport = opInitTransport;
}

} // namespace zi
