// VARIANT coercion as a scripting client's arguments need it, and VARIANT ownership.
#include <gtest/gtest.h>

#include "com/bstr.h"
#include "com/variant.h"

namespace {

// Builds VARIANTs of the kinds a script passes, converts or copies them, and checks the type tag,
// the value and who owns the memory behind it. The make helpers return a VARIANT by value, and
// whoever receives one holding text must clear it. The conversion cases run through one table,
// where integerOf reduces the integer results to a single comparable type. The other tests cover
// references, in-place conversion and deep copies.
VARIANT makeI4(LONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}
VARIANT makeR8(double v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_R8;
    x.dblVal = v;
    return x;
}
// The result owns a fresh BSTR, so the caller must pass it to VariantClear or VariantCopy's source
// handling will leave it allocated.
VARIANT makeText(const char* text) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_BSTR;
    x.bstrVal = zicom::bstrFromUtf8(text);
    return x;
}
VARIANT makeBool(bool v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_BOOL;
    // VARIANT_TRUE is -1, with all 16 bits set, so a C++ true, which is 1, must not be stored
    // directly.
    x.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    return x;
}

// The converted value as a 64-bit integer, whatever the integer type.
int64_t integerOf(const VARIANT& v) {
    // Only the union member named by the tag may be read. An unexpected type gives INT64_MIN,
    // which no case in the table expects.
    switch (v.vt) {
    case VT_UI1:
        return v.bVal;
    case VT_I2:
        return v.iVal;
    case VT_I4:
    case VT_INT:
        return v.lVal;
    case VT_BOOL:
        return v.boolVal;
    default:
        return INT64_MIN;
    }
}

TEST(VariantChangeType, CoercesScriptValuesToDeclaredTypes) {
    struct Case {
        const char* what;
        VARIANT source;
        VARTYPE target;
        HRESULT expected;
        int64_t value; // checked when the conversion succeeds
    };
    // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, while 7.6 simply rounds to
    // 8. "&HFFFFFFFF" fills 32 bits and reads as -1 in a signed LONG.
    Case cases[] = {
        {"int fits a byte", makeI4(255), VT_UI1, S_OK, 255},
        {"int too big for a byte", makeI4(256), VT_UI1, DISP_E_OVERFLOW, 0},
        {"negative int for a byte", makeI4(-1), VT_UI1, DISP_E_OVERFLOW, 0},
        {"int too big for a short", makeI4(40000), VT_I2, DISP_E_OVERFLOW, 0},
        {"decimal text", makeText(" 42 "), VT_I2, S_OK, 42},
        {"hexadecimal text", makeText("&HFF"), VT_I4, S_OK, 255},
        {"hexadecimal text, full 32 bits", makeText("&HFFFFFFFF"), VT_I4, S_OK, -1},
        {"text that is no number", makeText("abc"), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"empty text", makeText(""), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"real rounds half to even (down)", makeR8(2.5), VT_I4, S_OK, 2},
        {"real rounds half to even (up)", makeR8(3.5), VT_I4, S_OK, 4},
        {"real text", makeText("7.6"), VT_I2, S_OK, 8},
        {"real out of range", makeR8(1e12), VT_I4, DISP_E_OVERFLOW, 0},
        {"true is -1", makeBool(true), VT_I4, S_OK, -1},
        {"int to bool", makeI4(5), VT_BOOL, S_OK, VARIANT_TRUE},
        {"int to int", makeI4(-7), VT_INT, S_OK, -7},
    };
    for (Case& c : cases) {
        VARIANT out;
        // The destination must hold a valid tag before the call, and VT_EMPTY is also what the
        // failure branch looks for.
        VariantInit(&out);
        EXPECT_EQ(VariantChangeType(&out, &c.source, 0, c.target), c.expected) << c.what;
        if (c.expected == S_OK) {
            EXPECT_EQ(out.vt, c.target) << c.what;
            EXPECT_EQ(integerOf(out), c.value) << c.what;
        } else {
            EXPECT_EQ(out.vt, VT_EMPTY) << c.what; // a failed conversion leaves dest alone
        }
        VariantClear(&out);
        // Text sources were allocated when the table was built, so the loop takes its cases by
        // non-const reference and frees them here.
        VariantClear(&c.source);
    }
}

TEST(VariantChangeType, ReadsThroughReferencesAndWritesText) {
    SHORT stored = 1234;
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_I2 | VT_BYREF;
    // The variant only points at the local and owns nothing, so it needs no clear.
    byRef.piVal = &stored;
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(VariantChangeType(&out, &byRef, 0, VT_I4), S_OK);
    EXPECT_EQ(out.lVal, 1234);
    // Source and destination are the same variant, so the number must be read before the
    // destination is overwritten.
    ASSERT_EQ(VariantChangeType(&out, &out, 0, VT_BSTR), S_OK); // in place
    EXPECT_EQ(zicom::utf8FromBstr(out.bstrVal), "1234");
    VariantClear(&out);

    VARIANT null;
    VariantInit(&null);
    null.vt = VT_NULL;
    // VT_NULL has no numeric value and is a type mismatch, not a zero.
    EXPECT_EQ(VariantChangeType(&out, &null, 0, VT_I4), DISP_E_TYPEMISMATCH);
}

TEST(VariantCopy, CopiesTextAndArraysDeeply) {
    VARIANT text = makeText("ZIDLib");
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
    EXPECT_NE(copy.bstrVal, text.bstrVal);
    // The source goes first, so a copy that shared its text or array would now point at freed
    // memory.
    VariantClear(&text);
    EXPECT_EQ(zicom::utf8FromBstr(copy.bstrVal), "ZIDLib");

    VARIANT array;
    VariantInit(&array);
    array.vt = VT_ARRAY | VT_UI1;
    array.parray = SafeArrayCreateVector(VT_UI1, 0, 4);
    // The last of the four bytes, so a copy that stopped short would lose it.
    static_cast<BYTE*>(array.parray->pvData)[3] = 9;
    ASSERT_EQ(VariantCopy(&copy, &array), S_OK); // also frees the text copy held before
    EXPECT_NE(copy.parray, array.parray);
    VariantClear(&array);
    EXPECT_EQ(static_cast<BYTE*>(copy.parray->pvData)[3], 9);
    VariantClear(&copy);
    EXPECT_EQ(copy.vt, VT_EMPTY);
}

} // namespace
