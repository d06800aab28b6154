// Opening one board as a camera (product information, frame format, sensor description) and
// closing it again.
#include <cstdio>
#include <cstring>

#include "board_ops.h"
#include "frame_ops.h"
#include "register_ops.h"
#include "sensor_loader.h"
#include "transport.h"
#include "usbdrv/bulk_timeout.h"

namespace zi {

namespace {

constexpr uint32_t kMaxTransferNewKota2 = 0x300000; // 3,145,728 bytes
constexpr uint32_t kMaxTransferDefault = 6720000;
constexpr uint16_t kKota2NewBoardVersion = 160;
constexpr uint8_t kFpgaModeRegister = 0;
constexpr uint8_t kFpgaSensorBusRegister = 3;
constexpr uint8_t kFpgaVersionRegister = 5;
constexpr uint8_t kFpgaBusAddress = 0x64;

// Taking the field as an array reference makes the compiler check its size. Text longer than 199
// characters is cut and still terminated, and the "%s" format keeps a percent sign in the text
// literal.
void copyText(char (&field)[ZI_NAME_LEN], const char* text) {
    std::snprintf(field, ZI_NAME_LEN, "%s", text);
}

void fillChip(zi_chip_t& chip, const char* name, int32_t type, uint8_t shipAddr) {
    copyText(chip.chipName, name);
    chip.chipType = type;
    chip.shipAddr = shipAddr;
    chip.num_regs = 0;
    chip.regs = nullptr;
}

// A chip's register array is deleted only when num_regs is not 0, so the count and the pointer
// must be set together. Clearing the pointer and count afterwards makes a second call do nothing.
void freeChips(_zi_camera_t* cam) {
    for (uint16_t i = 0; cam->chip != nullptr && i < cam->num_chips; ++i) {
        if (cam->chip[i].num_regs != 0) {
            delete[] cam->chip[i].regs;
        }
    }
    delete[] cam->chip;
    cam->chip = nullptr;
    cam->num_chips = 0;
}

// Product name and chips from the product table; the KOTA2's version comes from its FPGA.
uint16_t fillProductInformation(_zi_camera_t* cam, uint16_t productId) {
    cam->productID = productId;
    cam->productVersion = 1;
    switch (productId) {
    case ZI_TUNDRA:
        copyText(cam->productName, "Zephal Imaging Tundra");
        return ZI_CAMERA_SUCCESS;
    case ZI_KOTA_1:
        copyText(cam->productName, "Zephal Imaging KOTA1");
        return ZI_CAMERA_SUCCESS;
    case ZI_KOTA_1A:
        copyText(cam->productName, "Zephal Imaging KOTA1A");
        return ZI_CAMERA_SUCCESS;
    case ZI_NETEYE:
        copyText(cam->productName, "Zephal Imaging NetEye");
        return ZI_CAMERA_SUCCESS;
    case ZI_KOTA_2: {
        copyText(cam->productName, "Zephal Imaging KOTA2");
        // The chip record is attached before the FPGA is asked for its version, so if that fails
        // openCamera still finds the record and frees it. configureKota2ForSensor later takes the
        // bus address from it.
        cam->chip = new zi_chip_t[1]{};
        cam->num_chips = 1;
        fillChip(cam->chip[0], "Xilinx Spartan", ZI_FPGA, kFpgaBusAddress);
        uint16_t version = 0;
        if (opWriteRegister(cam, kFpgaBusAddress, kFpgaVersionRegister, 1) != 0 ||
            opReadRegister(cam, kFpgaBusAddress, kFpgaVersionRegister, &version) != 0) {
            return ZI_CAMERA_ERROR;
        }
        cam->productVersion = version;
        return ZI_CAMERA_SUCCESS;
    }
    case ZI_BENCH_1:
        copyText(cam->productName, "Zephal Imaging Bench1");
        cam->chip = new zi_chip_t[2]{};
        cam->num_chips = 2;
        fillChip(cam->chip[0], "ADV7176", ZI_VIDEO_ENCODER, 0);
        fillChip(cam->chip[1], "XCV1000E", ZI_FPGA, 0);
        return ZI_CAMERA_SUCCESS;
    case ZI_SLOTCAM_1:
        // The table counts one chip on this board without describing it: an empty record.
        copyText(cam->productName, "Zephal Imaging SlotCam1");
        cam->chip = new zi_chip_t[1]{};
        cam->num_chips = 1;
        fillChip(cam->chip[0], "", ZI_UNKNOWN_CHIP, 0);
        return ZI_CAMERA_SUCCESS;
    // An unlisted product id is no error: the board opens under a generic name, with version 1 and
    // no chips.
    default:
        copyText(cam->productName, "Zephal Imaging Unknown Product");
        return ZI_CAMERA_SUCCESS;
    }
}

// What the sensor loader needs of the transport while it identifies and installs.
class CameraLoadTarget final : public SensorLoadTarget {
public:
    explicit CameraLoadTarget(_zi_camera_t* cam) : cam_(cam), t_(*cam->transport) {}
    // Takes over the transport values of a description and starts a new register cache with one
    // slot per register, all unknown. Values cached under an earlier description are thereby
    // dropped. recordCachedValue ignores an index beyond this size, so with 10 registers index 10
    // is not stored.
    void useDescription(const SdatTransportValues& values, uint16_t numRegs) override {
        TransportLock guard(t_.lock);
        t_.defaultBitsPerClock = values.bitsPerClock;
        t_.bitsPerClock = values.bitsPerClock;
        t_.clocksPerPixel = values.clocksPerPixel;
        t_.pixelClockPolarity = values.pixelClockPolarity;
        t_.extraDescReg = values.extraDescReg;
        t_.regCache.assign(numRegs, ZI_REG_CACHE_UNKNOWN);
    }
    void recordCachedValue(uint16_t regIndex, uint16_t value) override {
        TransportLock guard(t_.lock);
        if (regIndex < t_.regCache.size()) {
            t_.regCache[regIndex] = value;
        }
    }
    std::string boardName() const override {
        return std::string(cam_->productName, strnlen(cam_->productName, ZI_NAME_LEN)) + " (" +
               t_.connection.deviceName + ")";
    }
    std::string lastUnansweredRequest() const override {
        // Zero means that no failed request is recorded and gives an empty text.
        const uint8_t request = t_.lastFailedRequest;
        return request != 0 ? describeRequest(request) : std::string();
    }

private:
    _zi_camera_t* cam_;
    zi_transport_t& t_;
};

// Needs a loaded sensor and the chip record of the KOTA2, so it can only run after loadSensorData.
// An S107 gets 2 in register 0 and then 0 in register 3, an S109 only the 0 in register 3, and any
// other sensor only a 1 there.
uint16_t configureKota2ForSensor(_zi_camera_t* cam) {
    const int family = cam->sensor->sensorType;
    const uint8_t fpga = cam->chip[0].shipAddr;
    if (family == ZI_S107 && opWriteRegister(cam, fpga, kFpgaModeRegister, 2) != 0) {
        return ZI_CAMERA_ERROR;
    }
    const uint16_t sensorBus = (family == ZI_S107 || family == ZI_S109) ? 0 : 1;
    return opWriteRegister(cam, fpga, kFpgaSensorBusRegister, sensorBus);
}

// Does the open in order and stops at the first failure, leaving the record half filled for
// openCamera to clean up. The transport must already exist.
int openCameraSteps(_zi_camera_t* cam, std::unique_ptr<usbdrv::BoardDevice> device,
                    const std::string& deviceName, const char* sensorData) {
    zi_transport_t& t = *cam->transport;
    t.connection.kind = kConnectionBoardDevice;
    t.connection.deviceName = deviceName;
    replaceDevice(t, std::move(device));
    // An empty path opens the board without a sensor: the frame format query and everything after
    // the transport name are skipped, and cam->sensor stays null.
    const bool withSensor = sensorData[0] != '\0';
    if (withSensor && queryFrameFormat(t) != 0) {
        return ZI_CAMERA_ERROR;
    }
    uint16_t vendorId = 0, productId = 0;
    uint32_t deviceId = 0;
    if (deviceInformation(t, vendorId, productId, deviceId) != 0 ||
        vendorId != usbdrv::kBoardVendorId) {
        return ZI_CAMERA_ERROR;
    }
    t.connection.deviceId = deviceId;
    cam->firmwareVersion = deviceId;
    if (fillProductInformation(cam, productId) != 0) {
        return ZI_CAMERA_ERROR;
    }
    // Uses the version that fillProductInformation has just read, so it can't move ahead of that
    // call. A KOTA2 of version 160 gets 3,145,728 bytes, one of version 159 gets 6,720,000.
    t.maxTransfer = (cam->productID == ZI_KOTA_2 && cam->productVersion >= kKota2NewBoardVersion)
                        ? kMaxTransferNewKota2
                        : kMaxTransferDefault;
    t.connection.maxTransfer = static_cast<int32_t>(t.maxTransfer);
    std::snprintf(cam->transportName, ZI_NAME_LEN, "%s USB 2.0", deviceName.c_str());
    if (!withSensor) {
        cam->sensor = nullptr;
        return ZI_CAMERA_SUCCESS;
    }
    // Only the NetEye gets this request, and it goes out before the loader starts to work with the
    // sensor.
    if (cam->productID == ZI_NETEYE &&
        vendorRequestOut(t, kReqNetEyeStart, 1, 0, 0, nullptr) != 0) {
        return ZI_CAMERA_ERROR;
    }
    CameraLoadTarget target(cam);
    const int loaded = loadSensorData(cam, sensorData, target);
    // The loader's code is passed on unchanged, so the caller can tell, for example,
    // ZI_SENSOR_NOT_FOUND from ZI_SDAT_KEY_ERROR.
    if (loaded != 0) {
        return loaded;
    }
    if (cam->productID == ZI_KOTA_2 && configureKota2ForSensor(cam) != 0) {
        return ZI_CAMERA_ERROR;
    }
    // Polarity, bits per clock and clocks per pixel were put into the transport by useDescription
    // during the load, and the frame size comes from the loaded sensor, so this has to follow a
    // successful load.
    if (vendorRequestOut(t, kReqPolarity, t.pixelClockPolarity, 0, 0, nullptr) != 0 ||
        opUpdateFrameSize(cam, cam->sensor->width, cam->sensor->height, t.bitsPerClock,
                          t.clocksPerPixel) != 0) {
        return ZI_CAMERA_ERROR;
    }
    return opSetMode(cam, ZI_SWIZZLE_MODE, swizzleDefault(cam));
}

} // namespace

// Returns 0 or a result code. On failure the caller keeps cam, with its sensor, chips and
// transport released and set to null. The device is taken over in either case, and a null
// sensorData counts as an empty path.
int openCamera(_zi_camera_t* cam, std::unique_ptr<usbdrv::BoardDevice> device,
               const std::string& deviceName, const char* sensorData) {
    if (cam == nullptr || !device) {
        return ZI_CAMERA_ERROR;
    }
    cam->transport = new zi_transport_t;
    installCameraOperations(cam);
    const int result = openCameraSteps(cam, std::move(device), deviceName,
                                       sensorData != nullptr ? sensorData : "");
    if (result != 0) {
        // Release everything the open took; the caller frees the record itself.
        SensorDeleter{}(cam->sensor);
        cam->sensor = nullptr;
        freeChips(cam);
        delete cam->transport;
        cam->transport = nullptr;
    }
    return result;
}

// Unlike a failed openCamera, this also deletes the record itself, so no pointer to cam may be
// used afterwards. Null is accepted and ignored.
void closeCamera(_zi_camera_t* cam) {
    if (cam == nullptr) {
        return;
    }
    SensorDeleter{}(cam->sensor);
    cam->sensor = nullptr;
    freeChips(cam);
    // The device name lives in the transport, so this step has to come before the transport is
    // deleted.
    if (cam->transport != nullptr) {
        // The next camera on this board starts without this sensor's frame time.
        usbdrv::setBoardFrameTime(cam->transport->connection.deviceName, {});
    }
    delete cam->transport; // closes the device when it is still open
    cam->transport = nullptr;
    delete cam->boardOps;
    cam->boardOps = nullptr;
    delete cam;
}

} // namespace zi
