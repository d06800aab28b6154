// The camera object: thin synchronous wrappers over the camera's operations.
#include <cstring>
#include <memory>
#include <new>

#include <sensorctl/format_refresh.h>

#include "error_report.h"
#include "objects.h"
#include "property_helpers.h"

namespace zidlibcom {

namespace {

constexpr int kGrabTries = 30;

// Puts the transport's swizzle mode back to what it was when the guard was made.
class SwizzleRestore {
public:
    SwizzleRestore(_zi_camera_t* camera, int32_t saved) : camera_(camera), saved_(saved) {}
    ~SwizzleRestore() { camera_->setMode(camera_, ZI_SWIZZLE_MODE, saved_); }
    SwizzleRestore(const SwizzleRestore&) = delete;
    SwizzleRestore& operator=(const SwizzleRestore&) = delete;

private:
    _zi_camera_t* camera_;
    int32_t saved_;
};

// Pairs as the board sends them with the swizzle off become little-endian 10-bit samples.
void unpackTenBitPairs(uint8_t* data, size_t bytes) {
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const uint8_t b0 = data[i];
        const uint8_t b1 = data[i + 1];
        data[i] = static_cast<uint8_t>((b0 * 4) | (b1 & 3));
        data[i + 1] = static_cast<uint8_t>(b0 >> 6);
    }
}

} // namespace

void CZICamera::attach(_zi_camera_t* camera) {
    detach(); // children handed out for an earlier record must not outlive it attached
    camera_ = camera;
    formatTaken_ = false;
    chips_.clear();
    sensor_.reset();
    if (camera)
        chips_.resize(camera->num_chips);
}

void CZICamera::detach() {
    camera_ = nullptr;
    detachAll(chips_);
    if (sensor_)
        sensor_->detach();
}

HRESULT CZICamera::get_productID(zi_product_ids* pVal) {
    return camera_ ? valueOut(camera_->productID, pVal) : E_POINTER;
}
HRESULT CZICamera::get_productName(BSTR* pVal) {
    return camera_ ? textOut(camera_->productName, pVal) : E_POINTER;
}
HRESULT CZICamera::get_productVersion(SHORT* pVal) {
    return camera_ ? valueOut(camera_->productVersion, pVal) : E_POINTER;
}
HRESULT CZICamera::get_firmwareVersion(LONG* pVal) {
    return camera_ ? valueOut(camera_->firmwareVersion, pVal) : E_POINTER;
}
HRESULT CZICamera::get_num_chips(SHORT* pVal) {
    return camera_ ? valueOut(camera_->num_chips, pVal) : E_POINTER;
}
HRESULT CZICamera::get_transportName(BSTR* pVal) {
    return camera_ ? textOut(camera_->transportName, pVal) : E_POINTER;
}

HRESULT CZICamera::startTransport() {
    if (!camera_)
        return E_POINTER;
    const uint16_t code = camera_->startTransport(camera_);
    if (code)
        return reportComError("Could not start Transport", code, "");
    // The sensor may hold a format other than its description's (a board left powered, or opened
    // before in this process): frames are read in the format it sends. Once per open, so that a
    // client's own updateFrameSize between a stop and a start stands.
    if (!formatTaken_) {
        formatTaken_ = true;
        SensorRefreshFormat(camera_);
    }
    return S_OK;
}

HRESULT CZICamera::stopTransport() {
    if (!camera_)
        return E_POINTER;
    const uint16_t code = camera_->stopTransport(camera_);
    return code ? reportComError("Could not stop Transport", code, "") : S_OK;
}

HRESULT CZICamera::readRegister(BYTE DevAddress, BYTE Register, LONG* pVal) {
    if (!camera_ || !pVal)
        return E_POINTER;
    uint16_t value = 0;
    const uint16_t code = camera_->readRegister(camera_, DevAddress, Register, &value);
    if (code)
        return reportComError("Could not read register", code, "");
    *pVal = value;
    return S_OK;
}

HRESULT CZICamera::writeRegister(BYTE DevAddress, BYTE Register, SHORT val) {
    if (!camera_)
        return E_POINTER;
    const uint16_t code =
        camera_->writeRegister(camera_, DevAddress, Register, static_cast<uint16_t>(val));
    return code ? reportComError("Could not write register", code, "") : S_OK;
}

HRESULT CZICamera::grabFrame(VARIANT* pFrame) {
    if (!camera_ || !pFrame)
        return E_POINTER;
    VariantInit(pFrame);
    const zi_sensor_t* sensor = camera_->sensor;
    if (!sensor)
        return reportComError("Could not grab Frame: the camera has no sensor description",
                              ZI_GRAB_NO_SENSOR, "");

    // The array is sized from the frame geometry; the element holds one pixel.
    const uint64_t width = sensor->width;
    const uint64_t height = sensor->height;
    const int32_t pixelBytes = sensor->pixelBytes;
    VARTYPE elementType;
    switch (pixelBytes) {
    case 1:
        elementType = VT_UI1;
        break;
    case 2:
        elementType = VT_I2;
        break;
    case 3:
    case 4:
        elementType = VT_I4; // wider pixels, zero-extended into 32-bit elements
        break;
    default:
        return reportError("Could not grab Frame: unsupported pixel size", E_FAIL);
    }
    const uint64_t frameBytes = width * height * uint64_t(pixelBytes);
    if (width == 0 || height == 0 || width > 0xFFFFFFFFu || height > 0xFFFFFFFFu ||
        frameBytes > sensor->bufferSize)
        return reportError("Could not grab Frame: the frame size does not fit the frame buffer",
                           E_FAIL);

    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[sensor->bufferSize]);
    if (!buffer)
        return reportError("Could not grab Frame: out of memory for the frame buffer",
                           E_OUTOFMEMORY);

    // For 10-bit data with the swizzle on, the board's own unpacking is switched off for the
    // grab and done here; the mode is put back afterwards so other clients of the camera see
    // the transport as they left it.
    std::unique_ptr<SwizzleRestore> restore;
    bool unpack = false;
    if (sensor->imageType == ZI_BAYER_10 || sensor->pixelBits == 10) {
        int32_t swizzle = 0;
        if (camera_->getMode(camera_, ZI_SWIZZLE_MODE, &swizzle) == 0 && swizzle != 0 &&
            camera_->setMode(camera_, ZI_SWIZZLE_MODE, 0) == 0) {
            restore = std::make_unique<SwizzleRestore>(camera_, swizzle);
            unpack = true;
        }
    }

    uint16_t code = 0;
    for (int attempt = 0; attempt < kGrabTries; ++attempt) {
        code = camera_->grabFrame(camera_, buffer.get(), sensor->bufferSize);
        if (code == 0)
            break;
    }
    if (code != 0)
        return reportComError("Could not grab Frame in 30 tries", code, "");
    if (unpack)
        unpackTenBitPairs(buffer.get(), size_t(frameBytes));

    const SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(width), 0},
                                      {static_cast<ULONG>(height), 0}};
    SAFEARRAY* frame = SafeArrayCreate(elementType, 2, bounds);
    if (!frame)
        return reportError("Could not grab Frame: out of memory for the frame array",
                           E_OUTOFMEMORY);
    auto* target = static_cast<uint8_t*>(frame->pvData);
    if (pixelBytes <= 2) {
        std::memcpy(target, buffer.get(), size_t(frameBytes));
    } else {
        const size_t pixels = size_t(width * height);
        for (size_t i = 0; i < pixels; ++i)
            std::memcpy(target + i * 4, buffer.get() + i * size_t(pixelBytes), size_t(pixelBytes));
    }
    pFrame->vt = static_cast<VARTYPE>(VT_ARRAY | elementType);
    pFrame->parray = frame;
    return S_OK;
}

HRESULT CZICamera::get_chip(SHORT index, IZIChip** pVal) {
    if (!camera_)
        return E_POINTER;
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    if (index < 0 || index >= SHORT(chips_.size()))
        return E_INVALIDARG;
    if (!camera_->chip)
        return reportError("The board reports a chip but has no description of it", E_FAIL);
    return childAt(chips_, camera_->chip, index, pVal);
}

HRESULT CZICamera::updateFrameSize(LONG width, LONG height, BYTE nBitsPerClock,
                                   BYTE nClocksPerPixel) {
    if (!camera_)
        return E_POINTER;
    if (width < 0 || height < 0)
        return E_INVALIDARG;
    const uint16_t code = camera_->updateFrameSize(camera_, uint32_t(width), uint32_t(height),
                                                   nBitsPerClock, nClocksPerPixel);
    return code ? E_FAIL : S_OK;
}

HRESULT CZICamera::setMode(zi_modes mode, LONG val) {
    if (!camera_)
        return E_POINTER;
    return camera_->setMode(camera_, mode, val) ? E_FAIL : S_OK;
}

HRESULT CZICamera::getMode(zi_modes mode, LONG* pVal) {
    if (!camera_ || !pVal)
        return E_POINTER;
    int32_t value = 0;
    if (camera_->getMode(camera_, mode, &value))
        return E_FAIL;
    *pVal = value;
    return S_OK;
}

HRESULT CZICamera::initTransport(BYTE bitsPerClock, BYTE clocksPerPixel, BYTE polarity,
                                 BYTE pixelOffset, BYTE noFWCalls) {
    if (!camera_)
        return E_POINTER;
    const uint16_t code = camera_->initTransport(camera_, bitsPerClock, clocksPerPixel, polarity,
                                                 pixelOffset, noFWCalls);
    return code ? E_FAIL : S_OK;
}

HRESULT CZICamera::get_sensor(IZISensor** pVal) {
    if (!camera_ || !pVal)
        return E_POINTER;
    if (!sensor_) {
        CZISensor* sensor = CZISensor::make();
        if (!sensor)
            return E_FAIL;
        // A camera opened without sensor data hands out a sensor object attached to nothing.
        sensor->attach(camera_->sensor);
        sensor_ = ComRef<CZISensor>(sensor);
    }
    IZISensor* result = sensor_->asInterface();
    result->AddRef();
    *pVal = result;
    return S_OK;
}

} // namespace zidlibcom
