// The eight automation classes. Each wraps one device-library record by pointer; containers
// make their children on first request and cache them by index, the caches sized from the
// record's own counts. Closing the cameras detaches a camera object and, through it, every
// object below it, so no object ever reads a record the device library has freed.
#pragma once

#include <vector>

#include "com_object.h"
#include "zidlibcom.h"

namespace zidlibcom {

class CZIBitfield final : public DualObject<CZIBitfield, IZIBitfield> {
public:
    static const IID& interfaceId() { return IID_IZIBitfield; }
    static constexpr bool kRichErrors = true;
    static constexpr bool kEventContainer = true;
    static constexpr bool kAggregatable = false;
    static constexpr zicom::MemberBinding kBindings[] = {
        {1, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIBitfield::get_id>},
        {2, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIBitfield::get_bitmask>},
        {3, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIBitfield::get_rw>},
        {4, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIBitfield::get_desc>},
        {5, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIBitfield::get_detail>},
    };

    explicit CZIBitfield(IUnknown* outer) : DualObject(outer) {}
    void attach(const zi_bitfield_t* record) { record_ = record; }
    void detach() { record_ = nullptr; }

    HRESULT get_id(BSTR* pVal) override;
    HRESULT get_bitmask(LONG* pVal) override;
    HRESULT get_rw(BYTE* pVal) override;
    HRESULT get_desc(BSTR* pVal) override;
    HRESULT get_detail(BSTR* pVal) override;

private:
    const zi_bitfield_t* record_ = nullptr;
};

class CZIReg final : public DualObject<CZIReg, IZIReg> {
public:
    static const IID& interfaceId() { return IID_IZIReg; }
    static constexpr bool kRichErrors = true;
    static constexpr bool kEventContainer = true;
    static constexpr bool kAggregatable = false;
    static constexpr zicom::MemberBinding kBindings[] = {
        {1, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIReg::get_unique_desc>},
        {2, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIReg::get_reg_addr>},
        {3, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIReg::get_reg_space>},
        {4, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIReg::get_bitmask>},
        {5, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIReg::get_default_val>},
        {6, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIReg::get_rw>},
        {7, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIReg::get_reg_desc>},
        {8, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIReg::get_detail>},
        {9, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIReg::get_num_bitfields>},
        {10, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIReg::get_bitfield>},
    };

    explicit CZIReg(IUnknown* outer) : DualObject(outer) {}
    void attach(const zi_reg_t* record);
    void detach();

    HRESULT get_unique_desc(BSTR* pVal) override;
    HRESULT get_reg_addr(BYTE* pVal) override;
    HRESULT get_reg_space(BYTE* pVal) override;
    HRESULT get_bitmask(SHORT* pVal) override;
    HRESULT get_default_val(SHORT* pVal) override;
    HRESULT get_rw(BYTE* pVal) override;
    HRESULT get_reg_desc(BSTR* pVal) override;
    HRESULT get_detail(BSTR* pVal) override;
    HRESULT get_num_bitfields(BYTE* pVal) override;
    HRESULT get_bitfield(SHORT index, IZIBitfield** pVal) override;

private:
    const zi_reg_t* record_ = nullptr;
    std::vector<ComRef<CZIBitfield>> bitfields_;
};

class CZIAddrSpaceVal final : public DualObject<CZIAddrSpaceVal, IZIAddrSpaceVal> {
public:
    static const IID& interfaceId() { return IID_IZIAddrSpaceVal; }
    static constexpr bool kRichErrors = true;
    static constexpr bool kEventContainer = true;
    static constexpr bool kAggregatable = false;
    static constexpr zicom::MemberBinding kBindings[] = {
        {1, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIAddrSpaceVal::get_name>},
        {2, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIAddrSpaceVal::get_val>},
    };

    explicit CZIAddrSpaceVal(IUnknown* outer) : DualObject(outer) {}
    void attach(const zi_addrSpaceVal_t* record) { record_ = record; }
    void detach() { record_ = nullptr; }

    HRESULT get_name(BSTR* pVal) override;
    HRESULT get_val(SHORT* pVal) override;

private:
    const zi_addrSpaceVal_t* record_ = nullptr;
};

class CZIAddrSpace final : public DualObject<CZIAddrSpace, IZIAddrSpace> {
public:
    static const IID& interfaceId() { return IID_IZIAddrSpace; }
    static constexpr bool kRichErrors = true;
    static constexpr bool kEventContainer = true;
    static constexpr bool kAggregatable = false;
    static constexpr zicom::MemberBinding kBindings[] = {
        {1, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIAddrSpace::get_reg_addr>},
        {2, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIAddrSpace::get_num_vals>},
        {3, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIAddrSpace::get_addr_space_val>},
    };

    explicit CZIAddrSpace(IUnknown* outer) : DualObject(outer) {}
    // A null record leaves the object answering E_POINTER, as an unattached object does.
    void attach(const zi_addrSpace_t* record);
    void detach();

    HRESULT get_reg_addr(BYTE* pVal) override;
    HRESULT get_num_vals(SHORT* pVal) override;
    HRESULT get_addr_space_val(SHORT index, IZIAddrSpaceVal** pVal) override;

private:
    const zi_addrSpace_t* record_ = nullptr;
    std::vector<ComRef<CZIAddrSpaceVal>> values_;
};

class CZISensor final : public DualObject<CZISensor, IZISensor> {
public:
    static const IID& interfaceId() { return IID_IZISensor; }
    static constexpr bool kRichErrors = false;
    static constexpr bool kEventContainer = false;
    static constexpr bool kAggregatable = true;
    static constexpr zicom::MemberBinding kBindings[] = {
        {1, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZISensor::get_sensorName>},
        {2, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZISensor::get_sensorType>},
        {3, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZISensor::get_fullWidth>},
        {4, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZISensor::get_fullHeight>},
        {5, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZISensor::get_width>},
        {6, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZISensor::get_height>},
        {7, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZISensor::get_zoomFactor>},
        {8, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZISensor::get_pixelBytes>},
        {9, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZISensor::get_pixelBits>},
        {10, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZISensor::get_bufferSize>},
        {11, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZISensor::get_imageType>},
        {11, INVOKE_PROPERTYPUT, &zicom::invokeMember<&IZISensor::put_imageType>},
        {12, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZISensor::get_shipAddr>},
        {13, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZISensor::get_num_regs>},
        {14, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZISensor::get_regs>},
        {17, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZISensor::get_addr_space>},
        {18, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZISensor::get_sensorFileName>},
        {19, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZISensor::get_sensorVersion>},
    };

    explicit CZISensor(IUnknown* outer) : DualObject(outer) {}
    void attach(zi_sensor_t* record);
    void detach();

    HRESULT get_sensorName(BSTR* pVal) override;
    HRESULT get_sensorType(zi_sensor_types* pVal) override;
    HRESULT get_fullWidth(LONG* pVal) override;
    HRESULT get_fullHeight(LONG* pVal) override;
    HRESULT get_width(LONG* pVal) override;
    HRESULT get_height(LONG* pVal) override;
    HRESULT get_zoomFactor(LONG* pVal) override;
    HRESULT get_pixelBytes(LONG* pVal) override;
    HRESULT get_pixelBits(LONG* pVal) override;
    HRESULT get_bufferSize(LONG* pVal) override;
    HRESULT get_imageType(zi_image_types* pVal) override;
    HRESULT put_imageType(zi_image_types newVal) override;
    HRESULT get_shipAddr(BYTE* pVal) override;
    HRESULT get_num_regs(SHORT* pVal) override;
    HRESULT get_regs(SHORT index, IZIReg** pVal) override;
    HRESULT get_addr_space(IZIAddrSpace** pVal) override;
    HRESULT get_sensorFileName(BSTR* pVal) override;
    HRESULT get_sensorVersion(LONG* pVal) override;

private:
    zi_sensor_t* record_ = nullptr;
    std::vector<ComRef<CZIReg>> regs_;
    ComRef<CZIAddrSpace> addrSpace_;
};

class CZIChip final : public DualObject<CZIChip, IZIChip> {
public:
    static const IID& interfaceId() { return IID_IZIChip; }
    static constexpr bool kRichErrors = false;
    static constexpr bool kEventContainer = false;
    static constexpr bool kAggregatable = true;
    static constexpr zicom::MemberBinding kBindings[] = {
        {1, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIChip::get_chipName>},
        {2, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIChip::get_chipType>},
        {3, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIChip::get_shipAddr>},
        {4, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIChip::get_num_regs>},
        {5, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZIChip::get_regs>},
    };

    explicit CZIChip(IUnknown* outer) : DualObject(outer) {}
    void attach(const zi_chip_t* record);
    void detach();

    HRESULT get_chipName(BSTR* pVal) override;
    HRESULT get_chipType(zi_chip_types* pVal) override;
    HRESULT get_shipAddr(BYTE* pVal) override;
    HRESULT get_num_regs(SHORT* pVal) override;
    HRESULT get_regs(INT index, IZIReg** pVal) override;

private:
    const zi_chip_t* record_ = nullptr;
    std::vector<ComRef<CZIReg>> regs_;
};

class CZICamera final : public DualObject<CZICamera, IZICamera> {
public:
    static const IID& interfaceId() { return IID_IZICamera; }
    static constexpr bool kRichErrors = true;
    static constexpr bool kEventContainer = true;
    static constexpr bool kAggregatable = false;
    static constexpr zicom::MemberBinding kBindings[] = {
        {1, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZICamera::get_productID>},
        {2, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZICamera::get_productName>},
        {3, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZICamera::get_productVersion>},
        {4, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZICamera::get_firmwareVersion>},
        {5, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZICamera::get_num_chips>},
        {6, INVOKE_FUNC, &zicom::invokeMember<&IZICamera::startTransport>},
        {7, INVOKE_FUNC, &zicom::invokeMember<&IZICamera::stopTransport>},
        {8, INVOKE_FUNC, &zicom::invokeMember<&IZICamera::readRegister>},
        {9, INVOKE_FUNC, &zicom::invokeMember<&IZICamera::writeRegister>},
        {10, INVOKE_FUNC, &zicom::invokeMember<&IZICamera::grabFrame>},
        {11, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZICamera::get_chip>},
        {12, INVOKE_FUNC, &zicom::invokeMember<&IZICamera::updateFrameSize>},
        {13, INVOKE_FUNC, &zicom::invokeMember<&IZICamera::setMode>},
        {14, INVOKE_FUNC, &zicom::invokeMember<&IZICamera::getMode>},
        {15, INVOKE_FUNC, &zicom::invokeMember<&IZICamera::initTransport>},
        {16, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZICamera::get_sensor>},
        {17, INVOKE_PROPERTYGET, &zicom::invokeMember<&IZICamera::get_transportName>},
    };

    explicit CZICamera(IUnknown* outer) : DualObject(outer) {}
    void attach(_zi_camera_t* camera);
    // The camera's records are about to be freed: forget them here and in every child.
    void detach();

    HRESULT get_productID(zi_product_ids* pVal) override;
    HRESULT get_productName(BSTR* pVal) override;
    HRESULT get_productVersion(SHORT* pVal) override;
    HRESULT get_firmwareVersion(LONG* pVal) override;
    HRESULT get_num_chips(SHORT* pVal) override;
    HRESULT startTransport() override;
    HRESULT stopTransport() override;
    HRESULT readRegister(BYTE DevAddress, BYTE Register, LONG* pVal) override;
    HRESULT writeRegister(BYTE DevAddress, BYTE Register, SHORT val) override;
    HRESULT grabFrame(VARIANT* pFrame) override;
    HRESULT get_chip(SHORT index, IZIChip** pVal) override;
    HRESULT updateFrameSize(LONG width, LONG height, BYTE nBitsPerClock,
                            BYTE nClocksPerPixel) override;
    HRESULT setMode(zi_modes mode, LONG val) override;
    HRESULT getMode(zi_modes mode, LONG* pVal) override;
    HRESULT initTransport(BYTE bitsPerClock, BYTE clocksPerPixel, BYTE polarity, BYTE pixelOffset,
                          BYTE noFWCalls) override;
    HRESULT get_sensor(IZISensor** pVal) override;
    HRESULT get_transportName(BSTR* pVal) override;

private:
    _zi_camera_t* camera_ = nullptr;
    std::vector<ComRef<CZIChip>> chips_;
    ComRef<CZISensor> sensor_;
};

class CZIDLib final : public DualObject<CZIDLib, IZIDLib> {
public:
    static const IID& interfaceId() { return IID_IZIDLib; }
    static constexpr bool kRichErrors = true;
    static constexpr bool kEventContainer = false;
    static constexpr bool kAggregatable = false;
    static constexpr zicom::MemberBinding kBindings[] = {
        {1, INVOKE_FUNC, &zicom::invokeMember<&IZIDLib::OpenCameras>},
        {2, INVOKE_FUNC, &zicom::invokeMember<&IZIDLib::CloseCameras>},
    };

    explicit CZIDLib(IUnknown* outer) : DualObject(outer) {}
    ~CZIDLib();

    HRESULT OpenCameras(BSTR SensorData, VARIANT* pCameras) override;
    HRESULT CloseCameras() override;

private:
    bool opened_ = false;
    unsigned short numCameras_ = 0;
    _zi_camera_t* cameras_[ZI_MAX_CAMERAS] = {};
    std::vector<ComRef<CZICamera>> cameraObjects_;
};

} // namespace zidlibcom
