// The automation classes over camera records of the test's own, for what a simulated board
// cannot be made to do on request: device failures with chosen codes, unusual pixel sizes,
// descriptions larger than the original fixed caches.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "com/bstr.h"
#include "com/errorinfo.h"
#include "module.h"
#include "objects.h"

namespace {

using namespace zidlibcom;

// What the fake operations do and saw.
struct Device {
    // Doubles as the index into grabCodes, so a test that wants a new list of codes played from
    // its start resets it to 0.
    int grabCalls = 0;
    std::vector<uint16_t> grabCodes; // code of each call; the last repeats
    int swizzleMode = 0;
    // The swizzle mode in force at each grab call, to show what the device saw before the mode was
    // put back.
    std::vector<int> swizzleSeenByGrab;
    std::vector<uint8_t> frameBytes; // what a successful grab delivers
    // Codes the other operations return; 0 is success.
    uint16_t startCode = 0, stopCode = 0, readCode = 0, writeCode = 0, sizeCode = 0;
    int setModeCalls = 0;
};
// The operations are plain functions with no link to the fixture, so they reach its Device through
// this pointer; it is valid between SetUp and TearDown.
Device* device = nullptr;

uint16_t fakeGrab(_zi_camera_t*, uint8_t* buffer, uint32_t length) {
    const size_t call = size_t(device->grabCalls++);
    device->swizzleSeenByGrab.push_back(device->swizzleMode);
    // An index past the end is held at the last entry: with {3, 0} the calls give 3, 0, 0 and so
    // on. An empty list means success each time.
    const uint16_t code = device->grabCodes.empty()
                              ? 0
                              : device->grabCodes[std::min(call, device->grabCodes.size() - 1)];
    // A failed grab leaves the buffer untouched, and the copy stops at the shorter of the two
    // lengths.
    if (code == 0)
        std::memcpy(buffer, device->frameBytes.data(),
                    std::min<size_t>(length, device->frameBytes.size()));
    return code;
}
uint16_t fakeStart(_zi_camera_t*) {
    return device->startCode;
}
uint16_t fakeStop(_zi_camera_t*) {
    return device->stopCode;
}
// Writes the value even when it returns a failure, so a test can see whether the caller lets it
// through.
uint16_t fakeRead(_zi_camera_t*, uint8_t, uint8_t, uint16_t* value) {
    *value = 0x1234;
    return device->readCode;
}
uint16_t fakeWrite(_zi_camera_t*, uint8_t, uint8_t, uint16_t) {
    return device->writeCode;
}
uint16_t fakeSize(_zi_camera_t*, uint32_t, uint32_t, uint8_t, uint8_t) {
    return device->sizeCode;
}
uint16_t fakeSetMode(_zi_camera_t*, zi_modes mode, int32_t value) {
    ++device->setModeCalls;
    if (mode == ZI_SWIZZLE_MODE)
        device->swizzleMode = value;
    return 0;
}
uint16_t fakeGetMode(_zi_camera_t*, zi_modes mode, int32_t* value) {
    *value = mode == ZI_SWIZZLE_MODE ? device->swizzleMode : 0;
    return 0;
}

class FakeCamera : public ::testing::Test {
protected:
    void SetUp() override {
        device = &device_;
        camera_.grabFrame = fakeGrab;
        camera_.startTransport = fakeStart;
        camera_.stopTransport = fakeStop;
        camera_.readRegister = fakeRead;
        camera_.writeRegister = fakeWrite;
        camera_.updateFrameSize = fakeSize;
        camera_.setMode = fakeSetMode;
        camera_.getMode = fakeGetMode;
        camera_.sensor = &sensor_;
        setGeometry(4, 2, 1, 8);
        object_ = CZICamera::make();
        object_->attach(&camera_);
    }
    // The object goes first, while the fakes can still use device. Error information outlives a
    // test on its thread, so it is cleared for the next one.
    void TearDown() override {
        object_->Release();
        device = nullptr;
        SetErrorInfo(0, nullptr);
    }
    void setGeometry(uint32_t width, uint32_t height, int32_t pixelBytes, uint32_t pixelBits) {
        sensor_.width = width;
        sensor_.height = height;
        sensor_.pixelBytes = pixelBytes;
        sensor_.pixelBits = pixelBits;
        sensor_.bufferSize = width * height * uint32_t(pixelBytes);
        device_.frameBytes.assign(sensor_.bufferSize, 0);
        // Neighbouring bytes differ, so a misplaced pixel or a swapped byte shows: 1, 8, 15, 22
        // and so on. The values wrap at 256, but 7 is odd, so none repeats within 256 bytes.
        for (size_t i = 0; i < device_.frameBytes.size(); ++i)
            device_.frameBytes[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    // GetErrorInfo also clears the thread's error object, so an error is seen once and a second
    // call gives the placeholder text.
    static std::string takeErrorDescription() {
        IErrorInfo* info = nullptr;
        if (GetErrorInfo(0, &info) != S_OK)
            return "<none>";
        zicom::Bstr text;
        info->GetDescription(text.out());
        info->Release();
        return text.utf8();
    }

    Device device_;
    _zi_camera_t camera_{};
    zi_sensor_t sensor_{};
    CZICamera* object_ = nullptr;
};

TEST_F(FakeCamera, GrabTriesThirtyTimesAndReportsTheLastCode) {
    // 29 tries fail with one code and the 30th with another, so the result shows which one is
    // reported: ZI_GRAB_CHECK_ERROR, composed to 0x80000005.
    device_.grabCodes.assign(29, ZI_GRAB_SHORT_FRAME);
    device_.grabCodes.push_back(ZI_GRAB_CHECK_ERROR);
    VARIANT frame;
    VariantInit(&frame);
    EXPECT_EQ(object_->grabFrame(&frame), static_cast<HRESULT>(0x80000005u));
    EXPECT_EQ(device_.grabCalls, 30);
    EXPECT_EQ(frame.vt, VT_EMPTY);
    EXPECT_EQ(takeErrorDescription(), "Could not grab Frame in 30 tries");

    // Success on the 30th try is a success.
    device_.grabCalls = 0;
    device_.grabCodes.assign(29, ZI_GRAB_READ_ERROR);
    device_.grabCodes.push_back(0);
    EXPECT_EQ(object_->grabFrame(&frame), S_OK);
    EXPECT_EQ(device_.grabCalls, 30);
    VariantClear(&frame);
}

TEST_F(FakeCamera, FrameArrayTakesItsShapeAndElementFromTheGeometry) {
    // pixelBytes is what the device delivers per pixel, elementSize what the array holds; they
    // differ for 3 bytes, which widen to a four-byte element.
    struct Case {
        int32_t pixelBytes;
        uint32_t pixelBits;
        VARTYPE element;
        ULONG elementSize;
    };
    const Case cases[] = {
        {1, 8, VT_UI1, 1},
        {2, 12, VT_I2, 2},
        {3, 24, VT_I4, 4}, // wider pixels used to overflow a two-byte array
        {4, 32, VT_I4, 4},
    };
    const uint32_t width = 5, height = 3;
    for (const Case& c : cases) {
        setGeometry(width, height, c.pixelBytes, c.pixelBits);
        VARIANT frame;
        VariantInit(&frame);
        ASSERT_EQ(object_->grabFrame(&frame), S_OK) << c.pixelBytes;
        ASSERT_EQ(frame.vt, VT_ARRAY | c.element);
        ASSERT_EQ(SafeArrayGetElemsize(frame.parray), c.elementSize);
        for (LONG y = 0; y < LONG(height); ++y) {
            for (LONG x = 0; x < LONG(width); ++x) {
                // The pixel at column x of row y, little-endian over its bytes.
                uint32_t expected = 0;
                // Starts at the most significant byte. For two bytes per pixel, x = 1 and y = 0,
                // the bytes are 15 and 22, which gives 0x160F.
                for (int b = c.pixelBytes - 1; b >= 0; --b)
                    expected =
                        expected << 8 |
                        device_.frameBytes[(size_t(y) * width + size_t(x)) * size_t(c.pixelBytes) +
                                           size_t(b)];
                const LONG at[2] = {x, y};
                uint32_t element = 0;
                ASSERT_EQ(SafeArrayGetElement(frame.parray, at, &element), S_OK);
                // A small element fills only the low bytes of the variable; the mask keeps just
                // those. Four-byte elements skip it, because a shift by 32 bits is undefined for a
                // 32-bit value.
                if (c.elementSize < 4)
                    element &= (1u << (8 * c.elementSize)) - 1;
                EXPECT_EQ(element, expected) << c.pixelBytes << " at " << x << "," << y;
            }
        }
        VariantClear(&frame);
    }

    // Geometry the buffer cannot hold, or a pixel size no element type fits, is refused.
    setGeometry(width, height, 2, 16);
    // One byte short: 5 * 3 * 2 needs 30 and the record now says 29.
    sensor_.bufferSize -= 1;
    VARIANT frame;
    VariantInit(&frame);
    EXPECT_EQ(object_->grabFrame(&frame), E_FAIL);
    // Still one call for each accepted case, so the refusal comes before the device is asked for a
    // frame.
    EXPECT_EQ(device_.grabCalls, int(std::size(cases)));
    setGeometry(width, height, 5, 40);
    EXPECT_EQ(object_->grabFrame(&frame), E_FAIL);
    EXPECT_EQ(object_->grabFrame(nullptr), E_POINTER);
}

TEST_F(FakeCamera, TenBitGrabUnpacksPairsAndRestoresTheSwizzle) {
    setGeometry(2, 1, 2, 10);
    sensor_.imageType = ZI_BAYER_10;
    // Set after setGeometry, which would overwrite it. Each pair holds the upper eight bits and
    // then the lower two: 0xFF, 0x03 becomes 1023 and 0x80, 0x01 becomes 513.
    device_.frameBytes = {0xFF, 0x03, 0x80, 0x01};
    device_.swizzleMode = 1;
    VARIANT frame;
    VariantInit(&frame);
    ASSERT_EQ(object_->grabFrame(&frame), S_OK);
    // The grab ran with the swizzle off although the test had set it to 1.
    EXPECT_EQ(device_.swizzleSeenByGrab, std::vector<int>{0});
    EXPECT_EQ(device_.swizzleMode, 1); // put back for the next user of the camera
    const auto* samples = static_cast<const int16_t*>(frame.parray->pvData);
    EXPECT_EQ(samples[0], 0xFF * 4 + 3);
    EXPECT_EQ(samples[1], 0x80 * 4 + 1);
    VariantClear(&frame);

    // Restored after a failed grab too.
    device_.grabCodes = {ZI_GRAB_READ_ERROR};
    EXPECT_EQ(object_->grabFrame(&frame), static_cast<HRESULT>(0x80000003u));
    EXPECT_EQ(device_.swizzleMode, 1);

    // With the swizzle already off the pairs stay as delivered and the mode is not touched.
    device_.grabCodes.clear();
    device_.swizzleMode = 0;
    // Cleared because the first two grabs have already changed the mode.
    device_.setModeCalls = 0;
    ASSERT_EQ(object_->grabFrame(&frame), S_OK);
    EXPECT_EQ(device_.setModeCalls, 0);
    EXPECT_EQ(static_cast<const uint8_t*>(frame.parray->pvData)[0], 0xFF);
    VariantClear(&frame);
}

TEST_F(FakeCamera, DeviceFailuresComposeTheirCodes) {
    LONG value = 0;
    // Each failure is checked twice: the HRESULT carries the device's code and the description
    // names the operation.
    device_.readCode = 3;
    // Code 3 gives 0x80000003 as composed, the value some platforms use for E_INVALIDARG;
    // the error information tells it is a device failure.
    EXPECT_EQ(object_->readRegister(0xBA, 0, &value), static_cast<HRESULT>(0x80000003u));
    EXPECT_EQ(takeErrorDescription(), "Could not read register");
    // The fake wrote 0x1234 all the same, so a failed read leaves the caller's variable alone.
    EXPECT_EQ(value, 0);
    device_.readCode = 0;
    EXPECT_EQ(object_->readRegister(0xBA, 0, &value), S_OK);
    EXPECT_EQ(value, 0x1234); // zero-extended
    EXPECT_EQ(object_->readRegister(0xBA, 0, nullptr), E_POINTER);

    device_.startCode = 7;
    EXPECT_EQ(object_->startTransport(), static_cast<HRESULT>(0x80000007u));
    EXPECT_EQ(takeErrorDescription(), "Could not start Transport");
    device_.stopCode = 1;
    EXPECT_EQ(object_->stopTransport(), static_cast<HRESULT>(0x80000001u));
    EXPECT_EQ(takeErrorDescription(), "Could not stop Transport");
    device_.writeCode = 0xFFFF; // negative once sign-extended: returned as it is
    EXPECT_EQ(object_->writeRegister(0xBA, 1, 5), static_cast<HRESULT>(0xFFFFFFFFu));
    EXPECT_EQ(takeErrorDescription(), "Could not write register");

    device_.sizeCode = 1;
    // A size failure is plain E_FAIL: the code is not composed and no description is set. The
    // check for that can work because the earlier description has already been taken.
    EXPECT_EQ(object_->updateFrameSize(640, 480, 0, 0), E_FAIL);
    EXPECT_EQ(takeErrorDescription(), "<none>");
    // sizeCode is still 1, so E_INVALIDARG rather than E_FAIL shows that the argument was judged
    // first.
    EXPECT_EQ(object_->updateFrameSize(-1, 480, 0, 0), E_INVALIDARG);
}

TEST_F(FakeCamera, CachesFollowTheRecordCounts) {
    // More registers and chips than the original fixed caches of 400 and 10 held.
    std::vector<zi_reg_t> regs(500);
    for (size_t i = 0; i < regs.size(); ++i)
        std::snprintf(regs[i].unique_desc, ZI_NAME_LEN, "REG_%zu", i);
    // The record points into the vectors of this test, which must stay alive and unresized while
    // the object uses it.
    sensor_.regs = regs.data();
    sensor_.num_regs = 500;
    std::vector<zi_chip_t> chips(12);
    std::snprintf(chips[11].chipName, ZI_NAME_LEN, "twelfth");
    camera_.chip = chips.data();
    camera_.num_chips = 12;
    object_->attach(&camera_);

    IZISensor* sensor = nullptr;
    ASSERT_EQ(object_->get_sensor(&sensor), S_OK);
    IZIReg* reg = nullptr;
    ASSERT_EQ(sensor->get_regs(450, &reg), S_OK);
    zicom::Bstr name;
    ASSERT_EQ(reg->get_unique_desc(name.out()), S_OK);
    EXPECT_EQ(name.utf8(), "REG_450");
    reg->Release();
    // 500 is the first index past the end; 499 is the last valid one.
    EXPECT_EQ(sensor->get_regs(500, &reg), E_INVALIDARG);

    IZIChip* chip = nullptr;
    ASSERT_EQ(object_->get_chip(11, &chip), S_OK);
    ASSERT_EQ(chip->get_chipName(name.out()), S_OK);
    EXPECT_EQ(name.utf8(), "twelfth");
    chip->Release();
    EXPECT_EQ(object_->get_chip(12, &chip), E_INVALIDARG);

    // A board that counts a chip but describes none.
    camera_.chip = nullptr;
    camera_.num_chips = 1;
    object_->attach(&camera_);
    // Index 0 is within the count, so this is E_FAIL, not the E_INVALIDARG of an index out of
    // range.
    EXPECT_EQ(object_->get_chip(0, &chip), E_FAIL);
    EXPECT_NE(takeErrorDescription(), "<none>");

    // Attaching anew detached what was handed out for the earlier record.
    EXPECT_EQ(sensor->get_regs(3, &reg), E_POINTER);
    // The test's own reference kept the old sensor object alive after it was detached; it is given
    // up before the variable is used again.
    sensor->Release();

    // Detached, the sensor answers E_POINTER and so do the registers it handed out.
    ASSERT_EQ(object_->get_sensor(&sensor), S_OK);
    ASSERT_EQ(sensor->get_regs(3, &reg), S_OK);
    // Both objects are still referenced here, so the calls below reach live objects whose record
    // is gone.
    object_->detach();
    EXPECT_EQ(sensor->get_num_regs(nullptr), E_POINTER);
    EXPECT_EQ(reg->get_unique_desc(name.out()), E_POINTER);
    reg->Release();
    sensor->Release();
}

TEST(DescriptionObjects, AnswerUnattachedAndNullOutPointersSafely) {
    zi_bitfield_t field{};
    // Chosen for its top bit: read as a signed 16-bit value it would come out as -4096, not 61440.
    field.bitmask = 0xF000;
    CZIBitfield* bitfield = CZIBitfield::make();
    LONG mask = 0;
    EXPECT_EQ(bitfield->get_bitmask(&mask), E_POINTER);
    bitfield->attach(&field);
    ASSERT_EQ(bitfield->get_bitmask(&mask), S_OK);
    EXPECT_EQ(mask, 61440);
    EXPECT_EQ(bitfield->get_bitmask(nullptr), E_POINTER);
    bitfield->Release();

    void* object = nullptr;
    ASSERT_EQ(CZIChip::create(nullptr, IID_IZIChip, &object), S_OK);
    auto* chip = static_cast<IZIChip*>(object);
    BSTR text = nullptr;
    // An unattached chip answers E_FAIL, where a register or a bitfield answers E_POINTER.
    EXPECT_EQ(chip->get_chipName(&text), E_FAIL);
    chip->Release();
    ASSERT_EQ(CZIReg::create(nullptr, IID_IZIReg, &object), S_OK);
    auto* reg = static_cast<IZIReg*>(object);
    EXPECT_EQ(reg->get_unique_desc(&text), E_POINTER);
    reg->Release();

    zi_sensor_t record{};
    record.imageType = ZI_BAYER_8;
    CZISensor* sensor = CZISensor::make();
    sensor->attach(&record);
    ASSERT_EQ(sensor->put_imageType(ZI_BAYER_10), S_OK);
    zi_image_types type = ZI_UNKNOWN_IMAGE_TYPE;
    ASSERT_EQ(sensor->get_imageType(&type), S_OK);
    EXPECT_EQ(type, 2);
    // No address-space record: an object attached to nothing, never a dereference of null.
    IZIAddrSpace* space = nullptr;
    ASSERT_EQ(sensor->get_addr_space(&space), S_OK);
    SHORT count = 0;
    EXPECT_EQ(space->get_num_vals(&count), E_POINTER);
    space->Release();
    sensor->Release();
    EXPECT_EQ(moduleUsage(), 0); // every object above is gone
}

// An outer object that counts the references its aggregated inner object passes on.
struct Outer final : IUnknown {
    // Starts at the test's own reference. Release never deletes, since the object lives on the
    // stack.
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
};

TEST(DescriptionObjects, AggregationAndOptionalInterfacesFollowTheObjectMap) {
    Outer outer;
    void* object = nullptr;
    // CZIReg refuses an outer object even for IUnknown. CZISensor accepts one, but only if
    // IUnknown is asked for, because the outer object needs the inner's own IUnknown to control
    // its lifetime.
    EXPECT_EQ(CZIReg::create(&outer, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CZISensor::create(&outer, IID_IZISensor, &object), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(CZISensor::create(&outer, IID_IUnknown, &object), S_OK);
    auto* inner = static_cast<IUnknown*>(object);
    IZISensor* sensor = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IZISensor, reinterpret_cast<void**>(&sensor)), S_OK);
    EXPECT_EQ(outer.refs, 2u); // the interface's reference belongs to the outer object
    sensor->Release();
    EXPECT_EQ(outer.refs, 1u);
    // inner is the sensor's own IUnknown, whose count is apart from the outer's; this release
    // frees the sensor, as the usage count then shows.
    inner->Release();
    EXPECT_EQ(moduleUsage(), 0);

    struct Case {
        const char* what;
        HRESULT (*create)(IUnknown*, REFIID, void**);
        const IID& iid;
        bool richErrors;
        bool container;
    };
    const Case cases[] = {
        {"ZIDLib", &CZIDLib::create, IID_IZIDLib, true, false},
        {"ZICamera", &CZICamera::create, IID_IZICamera, true, true},
        {"ZIChip", &CZIChip::create, IID_IZIChip, false, false},
        {"ZIReg", &CZIReg::create, IID_IZIReg, true, true},
        {"ZIBitfield", &CZIBitfield::create, IID_IZIBitfield, true, true},
        {"ZISensor", &CZISensor::create, IID_IZISensor, false, false},
        {"ZIAddrSpace", &CZIAddrSpace::create, IID_IZIAddrSpace, true, true},
        {"ZIAddrSpaceVal", &CZIAddrSpaceVal::create, IID_IZIAddrSpaceVal, true, true},
    };
    for (const Case& c : cases) {
        IUnknown* unknown = nullptr;
        ASSERT_EQ(c.create(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
        ISupportErrorInfo* support = nullptr;
        const HRESULT hr =
            unknown->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support));
        EXPECT_EQ(hr, c.richErrors ? S_OK : E_NOINTERFACE) << c.what;
        if (support) {
            EXPECT_EQ(support->InterfaceSupportsErrorInfo(c.iid), S_OK) << c.what;
            // Error information is promised for the class's own interface, not for IDispatch.
            EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE) << c.what;
            support->Release();
        }
        IConnectionPointContainer* container = nullptr;
        EXPECT_EQ(unknown->QueryInterface(IID_IConnectionPointContainer,
                                          reinterpret_cast<void**>(&container)),
                  c.container ? S_OK : E_NOINTERFACE)
            << c.what;
        if (container) {
            IConnectionPoint* point = nullptr;
            // The container is there but has no connection point for IDispatch, so point holds
            // nothing to release.
            EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, &point),
                      CONNECT_E_NOCONNECTION);
            container->Release();
        }
        unknown->Release();
    }
    // Back to zero: each object made through create in the loop was freed by its releases.
    EXPECT_EQ(moduleUsage(), 0);
}

} // namespace
