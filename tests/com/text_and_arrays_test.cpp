// BSTR layout and text conversion, SAFEARRAY layout and ownership, per-thread error info.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "com/bstr.h"
#include "com/errorinfo.h"
#include "com/variant.h"

namespace {

// Checks the memory layouts and ownership rules that clients of BSTR, SAFEARRAY and error info
// rely on, partly through the API and partly by reading the raw memory. The array tests follow an
// element from put through copy to destroy, with a counting object standing in for a real
// interface. The error info test follows one object from its creator through the thread's slot to
// the reader. Allocations are paired with their free or release by hand, so an early return from a
// failed assertion leaves them behind.
TEST(Bstr, CarriesByteCountPrefixAndTerminator) {
    BSTR text = SysAllocString(u"Zi\u00e9");
    ASSERT_NE(text, nullptr);
    uint32_t prefix;
    // The prefix lies in the four bytes before the pointer. Three UTF-16 units make 6 bytes, and
    // the terminator at text[3] is not counted.
    std::memcpy(&prefix, reinterpret_cast<char*>(text) - 4, 4);
    EXPECT_EQ(prefix, 6u);
    EXPECT_EQ(SysStringLen(text), 3u);
    EXPECT_EQ(SysStringByteLen(text), 6u);
    EXPECT_EQ(text[3], 0);
    SysFreeString(text);

    // Embedded zeros count: the length comes from the prefix, not from a terminator.
    const char16_t withZero[] = {u'a', 0, u'b'};
    BSTR counted = SysAllocStringLen(withZero, 3);
    EXPECT_EQ(SysStringLen(counted), 3u);
    SysFreeString(counted);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
}

TEST(Bstr, ConvertsBetweenUtf8AndUtf16) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"", u""},
        {"ZI-S110", u"ZI-S110"},
        {"\xC3\xA9t\xC3\xA9", u"\u00e9t\u00e9"},
        {"\xF0\x9F\x93\xB7", u"\U0001F4F7"}, // outside the basic plane: a surrogate pair
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zicom::utf16FromUtf8(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(zicom::utf8FromUtf16(c.utf16), c.utf8) << c.utf8;
    }
    // A byte that is not UTF-8 is kept as its Latin-1 character instead of being dropped.
    EXPECT_EQ(zicom::utf16FromUtf8("a\xE9z"), u"a\u00e9z");
    // A null BSTR is a valid empty string, so length and conversion both accept it.
    EXPECT_EQ(zicom::utf8FromBstr(nullptr), "");
}

TEST(SafeArray, TwoDimensionsHoldARowMajorFrameAsIs) {
    const ULONG width = 5, height = 3;
    // Bounds are passed left-most dimension first, so width is dimension 1 and height is dimension
    // 2.
    const SAFEARRAYBOUND bounds[2] = {{width, 0}, {height, 0}};
    SAFEARRAY* a = SafeArrayCreate(VT_I2, 2, bounds);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->cDims, 2);
    EXPECT_EQ(a->cbElements, 2u);
    // Stored right-most dimension first.
    const SAFEARRAYBOUND* stored = a->rgsabound;
    EXPECT_EQ(stored[0].cElements, height);
    EXPECT_EQ(stored[1].cElements, width);
    LONG upper = 0;
    ASSERT_EQ(SafeArrayGetUBound(a, 1, &upper), S_OK);
    EXPECT_EQ(upper, LONG(width - 1));
    ASSERT_EQ(SafeArrayGetUBound(a, 2, &upper), S_OK);
    EXPECT_EQ(upper, LONG(height - 1));
    // Dimensions are numbered from 1, which makes 3 the first one past the end here.
    EXPECT_EQ(SafeArrayGetUBound(a, 3, &upper), DISP_E_BADINDEX);

    // The left-most index runs fastest in memory, so a row-major frame with x first needs no
    // transposing: pixel (4, 2) is element 2 * 5 + 4 = 14 and holds 204.
    auto* data = static_cast<int16_t*>(a->pvData);
    for (ULONG y = 0; y < height; ++y)
        for (ULONG x = 0; x < width; ++x)
            data[y * width + x] = static_cast<int16_t>(100 * y + x);
    const LONG at[2] = {4, 2}; // (x, y)
    int16_t value = 0;
    ASSERT_EQ(SafeArrayGetElement(a, at, &value), S_OK);
    EXPECT_EQ(value, 204);
    // Offset 5 would still be inside the 15 elements, so this passes only if each index is checked
    // against its own dimension.
    const LONG outside[2] = {5, 0};
    EXPECT_EQ(SafeArrayGetElement(a, outside, &value), DISP_E_BADINDEX);

    void* access = nullptr;
    // Access takes a lock, and destroy must refuse until it is given back; otherwise the pointer
    // would dangle.
    ASSERT_EQ(SafeArrayAccessData(a, &access), S_OK);
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnaccessData(a), S_OK);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

// Counts references so a test can see who holds what.
struct CountedObject final : IUnknown {
    // The test's own reference, so a count of 1 means that nobody else holds the object.
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown) {
            *object = this;
            ++refs;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // No delete at zero: the object lives on the test's stack, and its count is read after the
    // arrays are gone.
    ULONG Release() override { return --refs; }
};

TEST(SafeArray, ElementsOfOwningTypesAreCopiedAndReleased) {
    CountedObject object;
    SAFEARRAY* objects = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
    ASSERT_NE(objects, nullptr);
    const LONG index = 1;
    // Interface pointers and BSTRs are passed to put as they are, not by address. Element 0 stays
    // null, so copy and destroy meet an empty slot as well.
    ASSERT_EQ(SafeArrayPutElement(objects, &index, static_cast<IUnknown*>(&object)), S_OK);
    EXPECT_EQ(object.refs, 2u);
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(objects, &copy), S_OK);
    EXPECT_EQ(object.refs, 3u);
    SafeArrayDestroy(copy);
    SafeArrayDestroy(objects);
    EXPECT_EQ(object.refs, 1u);

    // Texts: put copies, get copies, destroy frees (the leak checker watches the rest).
    SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 1, 1);
    BSTR text = SysAllocString(u"reg");
    // The vector's lower bound is 1, so its single element has index 1, not 0.
    const LONG first = 1;
    ASSERT_EQ(SafeArrayPutElement(texts, &first, text), S_OK);
    // Freed before the element is read back, which works only if put made its own copy.
    SysFreeString(text);
    BSTR back = nullptr;
    ASSERT_EQ(SafeArrayGetElement(texts, &first, &back), S_OK);
    EXPECT_EQ(zicom::utf8FromBstr(back), "reg");
    SysFreeString(back);
    SafeArrayDestroy(texts);
}

TEST(ErrorInfo, IsKeptPerThreadAndTakenOnce) {
    ICreateErrorInfo* creator = nullptr;
    ASSERT_EQ(CreateErrorInfo(&creator), S_OK);
    std::u16string description = u"Could not read register";
    creator->SetDescription(description.data());
    IErrorInfo* info = nullptr;
    ASSERT_EQ(creator->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    // creator and info are references to one object; info keeps it alive here, and the thread's
    // slot does so after info is released.
    creator->Release();
    ASSERT_EQ(SetErrorInfo(0, info), S_OK);
    info->Release();

    // Starts as S_OK so that S_FALSE can only have come from the other thread's call.
    HRESULT otherThread = S_OK;
    std::thread([&] {
        IErrorInfo* none = nullptr;
        otherThread = GetErrorInfo(0, &none);
    }).join();
    EXPECT_EQ(otherThread, S_FALSE);

    IErrorInfo* taken = nullptr;
    // Reading hands the slot's reference to the caller and empties the slot, which is why the
    // second read gives S_FALSE.
    ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
    zicom::Bstr text;
    taken->GetDescription(text.out());
    EXPECT_EQ(text.utf8(), "Could not read register");
    taken->Release();
    EXPECT_EQ(GetErrorInfo(0, &taken), S_FALSE);
}

} // namespace
