// The eight automation classes. Each wraps one device-library record by pointer; containers
// make their children on first request and cache them by index, the caches sized from the
// record's own counts. Closing the cameras detaches a camera object and, through it, every
// object below it, so no object ever reads a record the device library has freed.
//
// Each class's late-bound calls (kBindings) and its overrides of the interface's slots come
// from the interface's member table.
#pragma once

#include <vector>

#include "com_object.h"
#include "member_tables.h"
#include "zidlibcom.h"

namespace zidlibcom {

class CZIBitfield final : public DualObject<CZIBitfield, IZIBitfield> {
public:
    static const IID& interfaceId() { return IID_IZIBitfield; }
    static constexpr bool kRichErrors = true;
    static constexpr bool kEventContainer = true;
    static constexpr bool kAggregatable = false;
    static constexpr zicom::MemberBinding kBindings[] = {
        ZIDLIBCOM_IZIBITFIELD_MEMBERS(ZIDLIBCOM_BINDING)};

    explicit CZIBitfield(IUnknown* outer) : DualObject(outer) {}
    void attach(const zi_bitfield_t* record) { record_ = record; }
    void detach() { record_ = nullptr; }

    ZIDLIBCOM_IZIBITFIELD_MEMBERS(ZIDLIBCOM_OVERRIDE_SLOT)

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
        ZIDLIBCOM_IZIREG_MEMBERS(ZIDLIBCOM_BINDING)};

    explicit CZIReg(IUnknown* outer) : DualObject(outer) {}
    void attach(const zi_reg_t* record);
    void detach();

    ZIDLIBCOM_IZIREG_MEMBERS(ZIDLIBCOM_OVERRIDE_SLOT)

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
        ZIDLIBCOM_IZIADDRSPACEVAL_MEMBERS(ZIDLIBCOM_BINDING)};

    explicit CZIAddrSpaceVal(IUnknown* outer) : DualObject(outer) {}
    void attach(const zi_addrSpaceVal_t* record) { record_ = record; }
    void detach() { record_ = nullptr; }

    ZIDLIBCOM_IZIADDRSPACEVAL_MEMBERS(ZIDLIBCOM_OVERRIDE_SLOT)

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
        ZIDLIBCOM_IZIADDRSPACE_MEMBERS(ZIDLIBCOM_BINDING)};

    explicit CZIAddrSpace(IUnknown* outer) : DualObject(outer) {}
    // A null record leaves the object answering E_POINTER, as an unattached object does.
    void attach(const zi_addrSpace_t* record);
    void detach();

    ZIDLIBCOM_IZIADDRSPACE_MEMBERS(ZIDLIBCOM_OVERRIDE_SLOT)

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
        ZIDLIBCOM_IZISENSOR_MEMBERS(ZIDLIBCOM_BINDING)};

    explicit CZISensor(IUnknown* outer) : DualObject(outer) {}
    void attach(zi_sensor_t* record);
    void detach();

    ZIDLIBCOM_IZISENSOR_MEMBERS(ZIDLIBCOM_OVERRIDE_SLOT)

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
        ZIDLIBCOM_IZICHIP_MEMBERS(ZIDLIBCOM_BINDING)};

    explicit CZIChip(IUnknown* outer) : DualObject(outer) {}
    void attach(const zi_chip_t* record);
    void detach();

    ZIDLIBCOM_IZICHIP_MEMBERS(ZIDLIBCOM_OVERRIDE_SLOT)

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
        ZIDLIBCOM_IZICAMERA_MEMBERS(ZIDLIBCOM_BINDING)};

    explicit CZICamera(IUnknown* outer) : DualObject(outer) {}
    void attach(_zi_camera_t* camera);
    // The camera's records are about to be freed: forget them here and in every child.
    void detach();

    ZIDLIBCOM_IZICAMERA_MEMBERS(ZIDLIBCOM_OVERRIDE_SLOT)

private:
    _zi_camera_t* camera_ = nullptr;
    // The format has been taken from the sensor since the record was attached: done once, at
    // the first start of its transport (the board cannot be asked before).
    bool formatTaken_ = false;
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
        ZIDLIBCOM_IZIDLIB_MEMBERS(ZIDLIBCOM_BINDING)};

    explicit CZIDLib(IUnknown* outer) : DualObject(outer) {}
    ~CZIDLib();

    // Closes the cameras of the library object that holds them open, if any, detaching every
    // object below them; the module's teardown calls it before the device library goes.
    static void closeOpenCameras();

    ZIDLIBCOM_IZIDLIB_MEMBERS(ZIDLIBCOM_OVERRIDE_SLOT)

private:
    bool opened_ = false;
    unsigned short numCameras_ = 0;
    _zi_camera_t* cameras_[ZI_MAX_CAMERAS] = {};
    std::vector<ComRef<CZICamera>> cameraObjects_;
};

} // namespace zidlibcom
