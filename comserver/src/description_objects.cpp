// Sensor, chip, register, bitfield and address-space objects: property reads of their records.
#include "objects.h"
#include "property_helpers.h"

namespace zidlibcom {

// --- CZIBitfield

HRESULT CZIBitfield::get_id(BSTR* pVal) {
    // The getters in this file follow one pattern: the record pointer is tested first, so an
    // object that has been detached while a client still holds it answers with an error instead of
    // reading a record that may be gone.
    return record_ ? textOut(record_->id, pVal) : E_POINTER;
}
HRESULT CZIBitfield::get_bitmask(LONG* pVal) {
    // Zero-extended: a mask of 0xF000 reads 61440, never negative.
    return record_ ? valueOut(LONG(record_->bitmask), pVal) : E_POINTER;
}
HRESULT CZIBitfield::get_rw(BYTE* pVal) {
    return record_ ? valueOut(record_->rw, pVal) : E_POINTER;
}
HRESULT CZIBitfield::get_desc(BSTR* pVal) {
    return record_ ? textOut(record_->desc, pVal) : E_POINTER;
}
HRESULT CZIBitfield::get_detail(BSTR* pVal) {
    return record_ ? textOut(record_->detail, pVal) : E_POINTER;
}

// --- CZIReg

void CZIReg::attach(const zi_reg_t* record) {
    detach(); // children handed out for an earlier record must not stay attached to it
    // Set only after detach, which nulls record_; in the other order the object would end up
    // unattached.
    record_ = record;
    // Emptied before the resize because resize alone keeps existing entries: going from 5
    // bitfields to 8 would leave the 5 detached children of the earlier record in place.
    bitfields_.clear();
    // A record that gives a count but no array leaves the list empty, although get_num_bitfields
    // still reports the record's count.
    if (record && record->bitfield)
        bitfields_.resize(record->num_bitfields);
}

// The record is borrowed, so it is forgotten and not freed. The bitfield objects must let go too,
// since their records come from this register's array.
void CZIReg::detach() {
    record_ = nullptr;
    detachAll(bitfields_);
}

HRESULT CZIReg::get_unique_desc(BSTR* pVal) {
    return record_ ? textOut(record_->unique_desc, pVal) : E_POINTER;
}
HRESULT CZIReg::get_reg_addr(BYTE* pVal) {
    return record_ ? valueOut(record_->reg_addr, pVal) : E_POINTER;
}
HRESULT CZIReg::get_reg_space(BYTE* pVal) {
    return record_ ? valueOut(record_->reg_space, pVal) : E_POINTER;
}
// Signed 16 bits, unlike the LONG of CZIBitfield::get_bitmask: the bits of 0xF000 are -4096 here.
HRESULT CZIReg::get_bitmask(SHORT* pVal) {
    return record_ ? valueOut(record_->bitmask, pVal) : E_POINTER;
}
HRESULT CZIReg::get_default_val(SHORT* pVal) {
    return record_ ? valueOut(record_->default_val, pVal) : E_POINTER;
}
HRESULT CZIReg::get_rw(BYTE* pVal) {
    return record_ ? valueOut(record_->rw, pVal) : E_POINTER;
}
HRESULT CZIReg::get_reg_desc(BSTR* pVal) {
    return record_ ? textOut(record_->reg_desc, pVal) : E_POINTER;
}
HRESULT CZIReg::get_detail(BSTR* pVal) {
    return record_ ? textOut(record_->detail, pVal) : E_POINTER;
}
HRESULT CZIReg::get_num_bitfields(BYTE* pVal) {
    return record_ ? valueOut(record_->num_bitfields, pVal) : E_POINTER;
}
HRESULT CZIReg::get_bitfield(SHORT index, IZIBitfield** pVal) {
    // Must come before the childAt call, whose arguments already read through record_.
    if (!record_)
        return E_POINTER;
    // The list and the record's array go in side by side; attach gave the list one entry for each
    // bitfield record.
    return childAt(bitfields_, record_->bitfield, index, pVal);
}

// --- CZIAddrSpaceVal

HRESULT CZIAddrSpaceVal::get_name(BSTR* pVal) {
    return record_ ? textOut(record_->name, pVal) : E_POINTER;
}
HRESULT CZIAddrSpaceVal::get_val(SHORT* pVal) {
    return record_ ? valueOut(record_->val, pVal) : E_POINTER;
}

// --- CZIAddrSpace

void CZIAddrSpace::attach(const zi_addrSpace_t* record) {
    detach(); // children handed out for an earlier record must not stay attached to it
    record_ = record;
    // Same order as in CZIReg::attach: the old children are detached, then dropped, then the list
    // is sized for the new record.
    values_.clear();
    if (record && record->addr_space_val)
        values_.resize(record->num_vals);
}

// Clients may still hold value objects, so these are cut off from the record together with their
// parent.
void CZIAddrSpace::detach() {
    record_ = nullptr;
    detachAll(values_);
}

HRESULT CZIAddrSpace::get_reg_addr(BYTE* pVal) {
    return record_ ? valueOut(record_->reg_addr, pVal) : E_POINTER;
}
HRESULT CZIAddrSpace::get_num_vals(SHORT* pVal) {
    return record_ ? valueOut(record_->num_vals, pVal) : E_POINTER;
}
HRESULT CZIAddrSpace::get_addr_space_val(SHORT index, IZIAddrSpaceVal** pVal) {
    if (!record_)
        return E_POINTER;
    return childAt(values_, record_->addr_space_val, index, pVal);
}

// --- CZISensor

void CZISensor::attach(zi_sensor_t* record) {
    detach(); // children handed out for an earlier record must not stay attached to it
    record_ = record;
    regs_.clear();
    // Gives up this object's own reference only. A client's reference keeps the old address-space
    // object alive but detached, and the next get_addr_space makes a new one for the new record.
    addrSpace_.reset();
    if (record && record->regs)
        regs_.resize(record->num_regs);
}

void CZISensor::detach() {
    record_ = nullptr;
    detachAll(regs_);
    // Null until a client first asks for the address space, as get_addr_space creates it on
    // demand.
    if (addrSpace_)
        addrSpace_->detach();
}

HRESULT CZISensor::get_sensorName(BSTR* pVal) {
    return record_ ? textOut(record_->sensorName, pVal) : E_POINTER;
}
HRESULT CZISensor::get_sensorType(zi_sensor_types* pVal) {
    return record_ ? valueOut(record_->sensorType, pVal) : E_POINTER;
}
HRESULT CZISensor::get_fullWidth(LONG* pVal) {
    return record_ ? valueOut(record_->fullWidth, pVal) : E_POINTER;
}
HRESULT CZISensor::get_fullHeight(LONG* pVal) {
    return record_ ? valueOut(record_->fullHeight, pVal) : E_POINTER;
}
// Read afresh on every call from the record grabFrame also sizes its array from, so a changed
// frame size shows at the next read.
HRESULT CZISensor::get_width(LONG* pVal) {
    return record_ ? valueOut(record_->width, pVal) : E_POINTER;
}
HRESULT CZISensor::get_height(LONG* pVal) {
    return record_ ? valueOut(record_->height, pVal) : E_POINTER;
}
HRESULT CZISensor::get_zoomFactor(LONG* pVal) {
    return record_ ? valueOut(record_->zoomFactor, pVal) : E_POINTER;
}
// grabFrame accepts 1 to 4 here and refuses other sizes.
HRESULT CZISensor::get_pixelBytes(LONG* pVal) {
    return record_ ? valueOut(record_->pixelBytes, pVal) : E_POINTER;
}
// A value of 10 makes grabFrame consider its own unpacking of the samples, whatever imageType
// says.
HRESULT CZISensor::get_pixelBits(LONG* pVal) {
    return record_ ? valueOut(record_->pixelBits, pVal) : E_POINTER;
}
// Upper limit for a frame in grabFrame: 1280 by 1024 pixels of 2 bytes need 2621440, and a smaller
// buffer size makes the grab fail.
HRESULT CZISensor::get_bufferSize(LONG* pVal) {
    return record_ ? valueOut(record_->bufferSize, pVal) : E_POINTER;
}
HRESULT CZISensor::get_imageType(zi_image_types* pVal) {
    return record_ ? valueOut(record_->imageType, pVal) : E_POINTER;
}
HRESULT CZISensor::put_imageType(zi_image_types newVal) {
    // Stored unchecked: the device library and grabFrame follow the field from now on.
    if (!record_)
        return E_POINTER;
    // Writes into the shared record, which is why attach takes it non-const. Setting ZI_BAYER_10
    // sends the next grab down the 10-bit path even if pixelBits is not 10.
    record_->imageType = newVal;
    return S_OK;
}
HRESULT CZISensor::get_shipAddr(BYTE* pVal) {
    return record_ ? valueOut(record_->shipAddr, pVal) : E_POINTER;
}
HRESULT CZISensor::get_num_regs(SHORT* pVal) {
    return record_ ? valueOut(record_->num_regs, pVal) : E_POINTER;
}
HRESULT CZISensor::get_regs(SHORT index, IZIReg** pVal) {
    if (!record_)
        return E_POINTER;
    return childAt(regs_, record_->regs, index, pVal);
}
HRESULT CZISensor::get_addr_space(IZIAddrSpace** pVal) {
    if (!record_)
        return E_POINTER;
    // Tested before anything is created, so a call without a place for the result leaves no object
    // behind.
    if (!pVal)
        return E_POINTER;
    // Made once for each attachment, so repeated reads hand out the same object.
    if (!addrSpace_) {
        CZIAddrSpace* space = CZIAddrSpace::make();
        if (!space)
            return E_FAIL;
        // A sensor without pages hands out an address-space object attached to nothing.
        space->attach(record_->addr_space);
        // Adopts the reference make returned, without another AddRef: the count stays 1 and
        // belongs to this sensor.
        addrSpace_ = ComRef<CZIAddrSpace>(space);
    }
    IZIAddrSpace* result = addrSpace_->asInterface();
    // The client's own reference, taking a new object's count from 1 to 2. Without it the client's
    // Release would destroy the object while addrSpace_ still points to it.
    result->AddRef();
    *pVal = result;
    return S_OK;
}
HRESULT CZISensor::get_sensorFileName(BSTR* pVal) {
    return record_ ? textOut(record_->sensorFileName, pVal) : E_POINTER;
}
HRESULT CZISensor::get_sensorVersion(LONG* pVal) {
    return record_ ? valueOut(record_->sensorVersion, pVal) : E_POINTER;
}

// --- CZIChip: every member answers E_FAIL while unattached.

void CZIChip::attach(const zi_chip_t* record) {
    detach(); // children handed out for an earlier record must not stay attached to it
    record_ = record;
    regs_.clear();
    // The sign is tested before the cast: a count of -1 turned into size_t would ask resize for
    // the largest possible size.
    if (record && record->regs && record->num_regs > 0)
        regs_.resize(size_t(record->num_regs));
}

// Register objects handed out by this chip lose their records here as well, even when clients go
// on holding them.
void CZIChip::detach() {
    record_ = nullptr;
    detachAll(regs_);
}

HRESULT CZIChip::get_chipName(BSTR* pVal) {
    return record_ ? textOut(record_->chipName, pVal) : E_FAIL;
}
HRESULT CZIChip::get_chipType(zi_chip_types* pVal) {
    return record_ ? valueOut(record_->chipType, pVal) : E_FAIL;
}
HRESULT CZIChip::get_shipAddr(BYTE* pVal) {
    return record_ ? valueOut(record_->shipAddr, pVal) : E_FAIL;
}
HRESULT CZIChip::get_num_regs(SHORT* pVal) {
    return record_ ? valueOut(record_->num_regs, pVal) : E_FAIL;
}
HRESULT CZIChip::get_regs(INT index, IZIReg** pVal) {
    // E_FAIL where CZISensor::get_regs answers E_POINTER, so callers cannot test both for the same
    // code.
    if (!record_)
        return E_FAIL;
    // The index arrives as a full INT, not the SHORT that the sensor's registers use.
    return childAt(regs_, record_->regs, index, pVal);
}

} // namespace zidlibcom
