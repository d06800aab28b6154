// The members of ZIDLibCom's automation interfaces: the one table from which the interfaces'
// slots (zidlibcom.h), the objects' late-bound dispatch and the type library (both inside the
// server) are generated, so a DISPID, a name or an argument is written once.
//
// Each interface's list names its members in slot order:
//   M(Interface, DISPID, Kind, name, arguments...)
// Kind:      Get (a property read, slot get_name), Put (a property write, slot put_name) or
//            Method (slot name); the type library's help string is "property name" or
//            "method name".
// argument:  (In, Type, name) for an [in] argument, (Ret, Type, name) for the [out, retval]
//            result, which comes last.
// Type:      I2 (SHORT), I4 (LONG), Int (INT), UI1 (BYTE), Bstr (BSTR), Variant (VARIANT),
//            Enum(alias) for an enumeration of the type library, Object(IZI...) for an
//            interface pointer.
#pragma once

// clang-format off
#define ZIDLIBCOM_IZIDLIB_MEMBERS(M)                                                               \
    M(IZIDLib, 1, Method, OpenCameras, (In, Bstr, SensorData), (Ret, Variant, pCameras))           \
    M(IZIDLib, 2, Method, CloseCameras)

// Seventeen entries with DISPIDs 1 to 17. Register values are 16 bits wide but travel differently
// each way: readRegister widens the value into an I4, so 0xFFFF arrives as 65535, while
// writeRegister takes an I2, where the same bits are -1 and the object casts them back to
// unsigned. chip is a property with an index, so its Get carries an In argument before the result.
#define ZIDLIBCOM_IZICAMERA_MEMBERS(M)                                                             \
    M(IZICamera, 1, Get, productID, (Ret, Enum(zi_product_ids), pVal))                             \
    M(IZICamera, 2, Get, productName, (Ret, Bstr, pVal))                                           \
    M(IZICamera, 3, Get, productVersion, (Ret, I2, pVal))                                          \
    M(IZICamera, 4, Get, firmwareVersion, (Ret, I4, pVal))                                         \
    M(IZICamera, 5, Get, num_chips, (Ret, I2, pVal))                                               \
    M(IZICamera, 6, Method, startTransport)                                                        \
    M(IZICamera, 7, Method, stopTransport)                                                         \
    M(IZICamera, 8, Method, readRegister, (In, UI1, DevAddress), (In, UI1, Register),              \
      (Ret, I4, pVal))                                                                             \
    M(IZICamera, 9, Method, writeRegister, (In, UI1, DevAddress), (In, UI1, Register),             \
      (In, I2, val))                                                                               \
    M(IZICamera, 10, Method, grabFrame, (Ret, Variant, pFrame))                                    \
    M(IZICamera, 11, Get, chip, (In, I2, index), (Ret, Object(IZIChip), pVal))                     \
    M(IZICamera, 12, Method, updateFrameSize, (In, I4, width), (In, I4, height),                   \
      (In, UI1, nBitsPerClock), (In, UI1, nClocksPerPixel))                                        \
    M(IZICamera, 13, Method, setMode, (In, Enum(zi_modes), mode), (In, I4, val))                   \
    M(IZICamera, 14, Method, getMode, (In, Enum(zi_modes), mode), (Ret, I4, pVal))                 \
    M(IZICamera, 15, Method, initTransport, (In, UI1, bitsPerClock), (In, UI1, clocksPerPixel),    \
      (In, UI1, polarity), (In, UI1, pixelOffset), (In, UI1, noFWCalls))                           \
    M(IZICamera, 16, Get, sensor, (Ret, Object(IZISensor), pVal))                                  \
    M(IZICamera, 17, Get, transportName, (Ret, Bstr, pVal))

// imageType is listed twice under DISPID 11, once as Get and once as Put: late-bound callers see
// one property, while the interface has two slots, get_imageType and put_imageType. The DISPIDs go
// from 14 to 17, so slot position and DISPID differ from there on: addr_space is the sixteenth
// entry but has DISPID 17. Inserting or moving an entry shifts the slots after it and breaks
// clients built against the old order.
#define ZIDLIBCOM_IZISENSOR_MEMBERS(M)                                                             \
    M(IZISensor, 1, Get, sensorName, (Ret, Bstr, pVal))                                            \
    M(IZISensor, 2, Get, sensorType, (Ret, Enum(zi_sensor_types), pVal))                           \
    M(IZISensor, 3, Get, fullWidth, (Ret, I4, pVal))                                               \
    M(IZISensor, 4, Get, fullHeight, (Ret, I4, pVal))                                              \
    M(IZISensor, 5, Get, width, (Ret, I4, pVal))                                                   \
    M(IZISensor, 6, Get, height, (Ret, I4, pVal))                                                  \
    M(IZISensor, 7, Get, zoomFactor, (Ret, I4, pVal))                                              \
    M(IZISensor, 8, Get, pixelBytes, (Ret, I4, pVal))                                              \
    M(IZISensor, 9, Get, pixelBits, (Ret, I4, pVal))                                               \
    M(IZISensor, 10, Get, bufferSize, (Ret, I4, pVal))                                             \
    M(IZISensor, 11, Get, imageType, (Ret, Enum(zi_image_types), pVal))                            \
    M(IZISensor, 11, Put, imageType, (In, Enum(zi_image_types), newVal))                           \
    M(IZISensor, 12, Get, shipAddr, (Ret, UI1, pVal))                                              \
    M(IZISensor, 13, Get, num_regs, (Ret, I2, pVal))                                               \
    M(IZISensor, 14, Get, regs, (In, I2, index), (Ret, Object(IZIReg), pVal))                      \
    M(IZISensor, 17, Get, addr_space, (Ret, Object(IZIAddrSpace), pVal))                           \
    M(IZISensor, 18, Get, sensorFileName, (Ret, Bstr, pVal))                                       \
    M(IZISensor, 19, Get, sensorVersion, (Ret, I4, pVal))

// regs takes an Int index here but an I2 on IZISensor, so the two get_regs slots have different
// signatures and their implementations cannot be swapped.
#define ZIDLIBCOM_IZICHIP_MEMBERS(M)                                                               \
    M(IZIChip, 1, Get, chipName, (Ret, Bstr, pVal))                                                \
    M(IZIChip, 2, Get, chipType, (Ret, Enum(zi_chip_types), pVal))                                 \
    M(IZIChip, 3, Get, shipAddr, (Ret, UI1, pVal))                                                 \
    M(IZIChip, 4, Get, num_regs, (Ret, I2, pVal))                                                  \
    M(IZIChip, 5, Get, regs, (In, Int, index), (Ret, Object(IZIReg), pVal))

// bitmask and default_val are I2, which is signed: a mask of 0xF000 has no positive form in it and
// the same 16 bits mean -4096. Clients that want the unsigned value must mask the result with
// 0xFFFF in a wider type.
#define ZIDLIBCOM_IZIREG_MEMBERS(M)                                                                \
    M(IZIReg, 1, Get, unique_desc, (Ret, Bstr, pVal))                                              \
    M(IZIReg, 2, Get, reg_addr, (Ret, UI1, pVal))                                                  \
    M(IZIReg, 3, Get, reg_space, (Ret, UI1, pVal))                                                 \
    M(IZIReg, 4, Get, bitmask, (Ret, I2, pVal))                                                    \
    M(IZIReg, 5, Get, default_val, (Ret, I2, pVal))                                                \
    M(IZIReg, 6, Get, rw, (Ret, UI1, pVal))                                                        \
    M(IZIReg, 7, Get, reg_desc, (Ret, Bstr, pVal))                                                 \
    M(IZIReg, 8, Get, detail, (Ret, Bstr, pVal))                                                   \
    M(IZIReg, 9, Get, num_bitfields, (Ret, UI1, pVal))                                             \
    M(IZIReg, 10, Get, bitfield, (In, I2, index), (Ret, Object(IZIBitfield), pVal))

// bitmask is an I4 here, unlike the I2 of IZIReg, which leaves room for every 16-bit mask as a
// positive number.
#define ZIDLIBCOM_IZIBITFIELD_MEMBERS(M)                                                           \
    M(IZIBitfield, 1, Get, id, (Ret, Bstr, pVal))                                                  \
    M(IZIBitfield, 2, Get, bitmask, (Ret, I4, pVal))                                               \
    M(IZIBitfield, 3, Get, rw, (Ret, UI1, pVal))                                                   \
    M(IZIBitfield, 4, Get, desc, (Ret, Bstr, pVal))                                                \
    M(IZIBitfield, 5, Get, detail, (Ret, Bstr, pVal))

// Valid indexes for addr_space_val come from num_vals, and each result is an interface of its own
// rather than a plain number.
#define ZIDLIBCOM_IZIADDRSPACE_MEMBERS(M)                                                          \
    M(IZIAddrSpace, 1, Get, reg_addr, (Ret, UI1, pVal))                                            \
    M(IZIAddrSpace, 2, Get, num_vals, (Ret, I2, pVal))                                             \
    M(IZIAddrSpace, 3, Get, addr_space_val, (In, I2, index), (Ret, Object(IZIAddrSpaceVal), pVal))

// val is an I2, so 16-bit values from 0x8000 up have only a negative form in it.
#define ZIDLIBCOM_IZIADDRSPACEVAL_MEMBERS(M)                                                       \
    M(IZIAddrSpaceVal, 1, Get, name, (Ret, Bstr, pVal))                                            \
    M(IZIAddrSpaceVal, 2, Get, val, (Ret, I2, pVal))
// clang-format on

// ---- What every generator needs: a member's slot name and its arguments in turn.

#define ZIDLIBCOM_PP_CAT(a, b) ZIDLIBCOM_PP_CAT_(a, b)
// The paste sits in a second macro because operands of ## are not expanded first. Going through
// the outer macro turns the count into a digit before the paste, so two arguments give
// ZIDLIBCOM_PP_MAP_2; a direct paste would join the prefix to the unexpanded name
// ZIDLIBCOM_PP_COUNT.
#define ZIDLIBCOM_PP_CAT_(a, b) a##b
// A bare comma would split the argument list of the macro it is passed to. As a function-like
// macro it travels by name and becomes a comma only where the map writes sep().
#define ZIDLIBCOM_PP_COMMA() ,
// The number of arguments, 0 to 6.
#define ZIDLIBCOM_PP_COUNT(...) ZIDLIBCOM_PP_COUNT_(__VA_ARGS__ __VA_OPT__(, ) 6, 5, 4, 3, 2, 1, 0)
// Answers whatever lands in seventh place. With arguments A and B the list is A, B, 6, 5, 4, 3, 2,
// 1, 0 and the seventh entry is 2; with none it is 0. A parenthesised group such as (In, I2,
// index) counts as one, since its inner commas are protected.
#define ZIDLIBCOM_PP_COUNT_(a, b, c, d, e, f, n, ...) n
// m(each argument's parts), separated by sep().
#define ZIDLIBCOM_PP_MAP(m, sep, ...)                                                              \
    ZIDLIBCOM_PP_CAT(ZIDLIBCOM_PP_MAP_, ZIDLIBCOM_PP_COUNT(__VA_ARGS__))(m, sep, __VA_ARGS__)
// A member without arguments, such as CloseCameras, ends up with an empty parameter list.
#define ZIDLIBCOM_PP_MAP_0(m, sep, ...)
// Placing m directly before the group forms a call: m (In, I2, index). No sep() follows, so the
// last argument has no trailing comma.
#define ZIDLIBCOM_PP_MAP_1(m, sep, a) m a
// The preprocessor does not expand a macro inside its own expansion, so the recursion is written
// out as one macro for each length, each handling its first group and passing the rest to the next
// shorter one.
#define ZIDLIBCOM_PP_MAP_2(m, sep, a, ...) m a sep() ZIDLIBCOM_PP_MAP_1(m, sep, __VA_ARGS__)
#define ZIDLIBCOM_PP_MAP_3(m, sep, a, ...) m a sep() ZIDLIBCOM_PP_MAP_2(m, sep, __VA_ARGS__)
// updateFrameSize takes this path: four groups, three separators.
#define ZIDLIBCOM_PP_MAP_4(m, sep, a, ...) m a sep() ZIDLIBCOM_PP_MAP_3(m, sep, __VA_ARGS__)
// initTransport, the longest list in the tables, starts here.
#define ZIDLIBCOM_PP_MAP_5(m, sep, a, ...) m a sep() ZIDLIBCOM_PP_MAP_4(m, sep, __VA_ARGS__)
// The upper limit. A member with seven arguments would need another step here as well as a longer
// countdown and one more parameter in the counting macros.
#define ZIDLIBCOM_PP_MAP_6(m, sep, a, ...) m a sep() ZIDLIBCOM_PP_MAP_5(m, sep, __VA_ARGS__)

// The slot of a member: get_name, put_name or name.
#define ZIDLIBCOM_SLOT(kind, name) ZIDLIBCOM_SLOT_##kind(name)
// The prefix keeps the read and the write of one property apart as C++ functions.
#define ZIDLIBCOM_SLOT_Get(name) get_##name
#define ZIDLIBCOM_SLOT_Put(name) put_##name
// Methods keep their name unprefixed, so grabFrame in the table is grabFrame in C++.
#define ZIDLIBCOM_SLOT_Method(name) name

// The C++ type of an argument: the type as named, one pointer more for the result.
#define ZIDLIBCOM_CXX_TYPE_I2 SHORT
// Signed 32 bits, as COM defines LONG, whatever width the platform gives a plain long.
#define ZIDLIBCOM_CXX_TYPE_I4 LONG
// A key separate from I4, so that the slot is declared with INT, as CZIChip::get_regs defines it.
#define ZIDLIBCOM_CXX_TYPE_Int INT
// Unsigned, so register and device addresses cover 0 to 255.
#define ZIDLIBCOM_CXX_TYPE_UI1 BYTE
// BSTR is already a pointer to the text, so a result becomes BSTR*. By COM's rules the caller
// frees a returned string and keeps ownership of one it passes in.
#define ZIDLIBCOM_CXX_TYPE_Bstr BSTR
#define ZIDLIBCOM_CXX_TYPE_Variant VARIANT
// Takes its parameter from the table's own parentheses: pasting the prefix onto Enum(zi_modes)
// forms a call of this macro, which leaves zi_modes.
#define ZIDLIBCOM_CXX_TYPE_Enum(alias) alias
// The star belongs to the interface pointer itself; as a result it gains a second one, so
// Object(IZIReg) becomes IZIReg**.
#define ZIDLIBCOM_CXX_TYPE_Object(itf) itf*
#define ZIDLIBCOM_CXX_POINTER_In
// A result is written through a pointer to the caller's variable; the In counterpart is empty, so
// inputs go by value.
#define ZIDLIBCOM_CXX_POINTER_Ret *
// Both pastes choose a macro by the table's words: (Ret, Object(IZIChip), pVal) becomes IZIChip**
// pVal, and (In, UI1, Register) becomes BYTE Register.
#define ZIDLIBCOM_CXX_ARGUMENT(direction, type, name)                                              \
    ZIDLIBCOM_CXX_TYPE_##type ZIDLIBCOM_CXX_POINTER_##direction name
// The pure slot and its override both build their parameters here, so their signatures cannot
// drift apart. For chip the result is SHORT index, IZIChip** pVal.
#define ZIDLIBCOM_CXX_ARGUMENTS(...)                                                               \
    ZIDLIBCOM_PP_MAP(ZIDLIBCOM_CXX_ARGUMENT, ZIDLIBCOM_PP_COMMA, __VA_ARGS__)

// A pure slot of the interface.
#define ZIDLIBCOM_DECLARE_SLOT(itf, id, kind, name, ...)                                           \
    virtual HRESULT ZIDLIBCOM_SLOT(kind, name)(ZIDLIBCOM_CXX_ARGUMENTS(__VA_ARGS__)) = 0;
// An implementation's override of it.
#define ZIDLIBCOM_OVERRIDE_SLOT(itf, id, kind, name, ...)                                          \
    HRESULT ZIDLIBCOM_SLOT(kind, name)(ZIDLIBCOM_CXX_ARGUMENTS(__VA_ARGS__)) override;
