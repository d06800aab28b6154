// Aligned blocks, image buffers, copies, fills, grey/colour transfers and window correction.
#include "image_helpers.h"
#include "tvn_ImageProcessing.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>

using imgtest::Bytes;

namespace {

// Reads the int stored directly in front of the block, so the pointer has to come from the
// allocator under test. The copy goes through memcpy because with alignment 1 or 2 that position
// need not be aligned for an int.
int storedDistance(const void* block) {
    int distance = 0;
    std::memcpy(&distance, static_cast<const unsigned char*>(block) - sizeof(int), sizeof(int));
    return distance;
}

// The integer form allows the remainder by the alignment to be taken, which a pointer does not.
std::uintptr_t address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

// Every test leaves the process-wide alignment as it found it.
class MBAlignment : public ::testing::Test {
protected:
    // TearDown also runs after a failed ASSERT, so a test that stops halfway cannot leave its
    // alignment behind for the next one.
    void TearDown() override { tvn_SetMBAlignment(32); }
};

} // namespace

TEST(AlignedMemory, BlockIsAlignedWholeAndRecordsItsDistance) {
    struct Case {
        int size;
        int alignment;
    };
    // The alignments are powers of two from 1 to 4096, paired mostly with sizes that are not
    // multiples of them.
    const Case cases[] = {{100, 32}, {1, 1}, {7, 2}, {33, 4}, {64, 16}, {5, 64}, {3000, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " alignment " << c.alignment);
        auto* block = static_cast<unsigned char*>(_tvn_AllocateMemory_(c.size, c.alignment));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(address(block) % static_cast<std::uintptr_t>(c.alignment), 0u);
        const int distance = storedDistance(block);
        // The distance has room for the 4-byte int and at most alignment - 1 bytes of padding. For
        // alignment 32 that means 4 to 35, and for alignment 1 exactly 4.
        EXPECT_GE(distance, 4);
        EXPECT_LE(distance, c.alignment + 3);
        std::memset(block, 0xA5, static_cast<std::size_t>(c.size)); // the whole size is usable
        _tvn_FreeMemory_(block);
    }
}

TEST(AlignedMemory, AlignmentZeroGivesTheFourByteOffsetBlock) {
    void* block = _tvn_AllocateMemory_(10, 0);
    ASSERT_NE(block, nullptr);
    // With alignment 0 there is no padding, so the distance is just the int itself.
    EXPECT_EQ(storedDistance(block), 4);
    std::memset(block, 0, 10);
    _tvn_FreeMemory_(block);
}

TEST(AlignedMemory, RefusesEmptySizesAndAlignmentsThatCannotPlaceABlock) {
    struct Case {
        int size;
        int alignment;
    };
    // Alignments must be 0 or a power of two, which rules out 3 and 48. INT_MIN has a single bit
    // set, so a check for one set bit would not reject it without a check of the sign.
    const Case cases[] = {{0, 32}, {-5, 32}, {16, 3}, {16, 48}, {16, -32}, {16, INT_MIN}};
    for (const Case& c : cases)
        EXPECT_EQ(_tvn_AllocateMemory_(c.size, c.alignment), nullptr)
            << "size " << c.size << " alignment " << c.alignment;
    _tvn_FreeMemory_(nullptr); // ignored
}

TEST_F(MBAlignment, DefaultIs32AndBuffersFollowTheSetting) {
    // This relies on the other tests restoring 32, because the setting belongs to the process and
    // not to the fixture object.
    EXPECT_EQ(tvn_GetMBAlignment(), 32);
    unsigned char* defaultBuffer = tvn_AllocateBuffer(5, 3, 0);
    ASSERT_NE(defaultBuffer, nullptr);
    EXPECT_EQ(address(defaultBuffer) % 32, 0u);
    tvn_FreeBuffer(defaultBuffer);

    EXPECT_EQ(tvn_SetMBAlignment(64), 64);
    EXPECT_EQ(tvn_GetMBAlignment(), 64);
    unsigned char* buffer = tvn_AllocateBuffer(3, 3, 1);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(address(buffer) % 64, 0u);
    // 3 x 3 pixels of 4 bytes make 36 bytes, and writing them all checks that the 4-byte layout
    // was counted in the size.
    std::memset(buffer, 1, 36);
    tvn_FreeBuffer(buffer);

    // Alignment 0 is a valid setting, so the return value 0 is the new alignment and not an error.
    EXPECT_EQ(tvn_SetMBAlignment(0), 0);
    unsigned char* offsetBuffer = tvn_AllocateBuffer(2, 2, 0);
    ASSERT_NE(offsetBuffer, nullptr);
    EXPECT_EQ(storedDistance(offsetBuffer), 4);
    tvn_FreeBuffer(offsetBuffer);
}

// An alignment that cannot place a block is not taken; the one in force is reported back.
TEST_F(MBAlignment, UnusableAlignmentIsNotTaken) {
    for (int alignment : {48, 3, -8, INT_MIN}) {
        // The setter returns the alignment in force, so a caller detects a refusal by comparing
        // the result with what it asked for.
        EXPECT_EQ(tvn_SetMBAlignment(alignment), 32) << alignment;
        EXPECT_EQ(tvn_GetMBAlignment(), 32);
    }
}

// Sizes whose byte count does not fit an int must fail cleanly rather than wrap to a small block.
TEST_F(MBAlignment, BufferRefusesEmptyAndOverflowingSizes) {
    struct Case {
        int width;
        int height;
        int is4byte;
    };
    // 65536 * 65536 * 4 would wrap to 0 in 32 bits. 46341 squared is 2147488281, just above
    // INT_MAX, and 32768 * 16384 * 4 is 2^31, one above it. INT_MAX squared times 4 exceeds even a
    // signed 64-bit integer, so widening the product alone is not enough.
    const Case cases[] = {{0, 5, 0},         {5, -1, 1},        {65536, 65536, 1},
                          {46341, 46341, 0}, {32768, 16384, 1}, {INT_MAX, INT_MAX, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(tvn_AllocateBuffer(c.width, c.height, c.is4byte), nullptr)
            << c.width << " x " << c.height << " is4byte " << c.is4byte;
    tvn_FreeBuffer(nullptr);
}

TEST(CopyBuffer, CopiesBothLayoutsAndRefusesBadArguments) {
    for (int is4byte : {0, 1}) {
        // The byte count must match the layout, since the copy takes a width and height in pixels
        // and the vectors have no spare bytes.
        const std::size_t bytes = 7 * 5 * (is4byte ? 4 : 1);
        const Bytes src = imgtest::randomBytes(bytes, 11);
        Bytes dst(bytes, 0);
        EXPECT_EQ(tvn_CopyBuffer(dst.data(), src.data(), 7, 5, is4byte), 0);
        EXPECT_EQ(dst, src);
    }
    const Bytes src(16, 9);
    Bytes dst(16, 0);
    EXPECT_EQ(tvn_CopyBuffer(nullptr, src.data(), 4, 4, 0), 1);
    EXPECT_EQ(tvn_CopyBuffer(dst.data(), nullptr, 4, 4, 0), 1);
    EXPECT_EQ(tvn_CopyBuffer(dst.data(), src.data(), 0, 4, 0), 1);
    EXPECT_EQ(tvn_CopyBuffer(dst.data(), src.data(), 4, -1, 0), 1);
    // Refused copies return 1 and leave the destination at its zero fill, which differs from the
    // source value 9.
    EXPECT_EQ(dst, Bytes(16, 0));
}

// 300 is 0x12C. With 4-byte pixels the whole int is stored low byte first, giving 2C 01 00 00, and
// in a plane each byte gets only 0x2C.
TEST(FillValue, StoresTheWholeIntPerPixelOrItsLowBytePerByte) {
    Bytes frame(3 * 2 * 4, 0xEE);
    EXPECT_EQ(tvn_FillValue(frame.data(), 3, 2, 300, 1), 0);
    for (std::size_t i = 0; i < frame.size(); i += 4) {
        EXPECT_EQ(frame[i], 0x2C);
        EXPECT_EQ(frame[i + 1], 0x01);
        EXPECT_EQ(frame[i + 2], 0x00);
        EXPECT_EQ(frame[i + 3], 0x00);
    }
    // The value -1 has all 32 bits set, so all four bytes of a pixel become 0xFF.
    EXPECT_EQ(tvn_FillValue(frame.data(), 3, 2, -1, 1), 0);
    EXPECT_EQ(frame, Bytes(frame.size(), 0xFF));

    Bytes plane(6, 0xEE);
    EXPECT_EQ(tvn_FillValue(plane.data(), 3, 2, 300, 0), 0);
    EXPECT_EQ(plane, Bytes(6, 0x2C));

    EXPECT_EQ(tvn_FillValue(nullptr, 3, 2, 1, 0), 1);
    EXPECT_EQ(tvn_FillValue(plane.data(), 0, 2, 1, 0), 1);
    EXPECT_EQ(plane, Bytes(6, 0x2C));
}

// Components 0 to 2 can be extracted. Component 3 is refused here, although the opposite transfer
// gives it a meaning of its own.
TEST(GreyColourTransfer, ColourToGreyTakesTheChosenByte) {
    const Bytes frame = imgtest::randomBytes(4 * 3 * 4, 21);
    for (int component : {0, 1, 2}) {
        Bytes plane(12, 0);
        EXPECT_EQ(tvn_CopyColor2Gray(plane.data(), frame.data(), 4, 3, component), 0);
        EXPECT_EQ(plane, imgtest::byteOfEveryPixel(frame, component)) << component;
    }
    Bytes plane(12, 0);
    EXPECT_EQ(tvn_CopyColor2Gray(plane.data(), frame.data(), 4, 3, 3), 1);
    EXPECT_EQ(tvn_CopyColor2Gray(plane.data(), frame.data(), 4, 3, -1), 1);
    EXPECT_EQ(tvn_CopyColor2Gray(nullptr, frame.data(), 4, 3, 0), 1);
    EXPECT_EQ(tvn_CopyColor2Gray(plane.data(), frame.data(), 4, 0, 0), 1);
    EXPECT_EQ(plane, Bytes(12, 0));
}

// Components 0 to 2 write that one byte and keep the rest of the pixel. Component 3 writes the
// grey value to bytes 0 to 2 and sets byte 3 to 0, and 4 is refused.
TEST(GreyColourTransfer, GreyToColourWritesOneByteOrTheWholePixel) {
    const Bytes plane(6, 0x7F);
    Bytes frame = imgtest::uniformFrame(3, 2, 1, 2, 3, 4);
    EXPECT_EQ(tvn_CopyGray2Color(frame.data(), plane.data(), 3, 2, 3), 0);
    EXPECT_EQ(frame, imgtest::uniformFrame(3, 2, 0x7F, 0x7F, 0x7F, 0x00));

    frame = imgtest::uniformFrame(3, 2, 1, 2, 3, 4);
    EXPECT_EQ(tvn_CopyGray2Color(frame.data(), plane.data(), 3, 2, 1), 0);
    EXPECT_EQ(frame, imgtest::uniformFrame(3, 2, 1, 0x7F, 3, 4));

    EXPECT_EQ(tvn_CopyGray2Color(frame.data(), plane.data(), 3, 2, 4), 1);
    EXPECT_EQ(tvn_CopyGray2Color(frame.data(), nullptr, 3, 2, 0), 1);
    EXPECT_EQ(frame, imgtest::uniformFrame(3, 2, 1, 0x7F, 3, 4));
}

// Corners are put in order first. Then the left and top sides are raised to 0 and the right and
// bottom sides lowered to size - 1. In the first row x 50 and 10 swap, y -5 becomes 0 and 900
// becomes 479. A window wholly right of or below the image comes back reversed, so callers have to
// check for that.
TEST(CorrectWindowCoordinate, SwapsReversedCornersAndClampsOnlyTheOuterSides) {
    struct Case {
        int in[4];
        int width;
        int height;
        int out[4];
    };
    const Case cases[] = {
        {{50, -5, 10, 900}, 640, 480, {10, 0, 50, 479}},
        {{700, 0, 800, 10}, 640, 480, {700, 0, 639, 10}}, // stays reversed: right of the image
        {{0, 500, 5, 600}, 640, 480, {0, 500, 5, 479}},   // stays reversed: below the image
        {{-3, -4, 3, 4}, 640, 480, {0, 0, 3, 4}},
        {{5, 6, 7, 8}, 640, 480, {5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        int x0 = c.in[0], y0 = c.in[1], x1 = c.in[2], y1 = c.in[3];
        tvn_CorrectWindowCoordinate(&x0, &y0, &x1, &y1, c.width, c.height);
        EXPECT_EQ(x0, c.out[0]);
        EXPECT_EQ(y0, c.out[1]);
        EXPECT_EQ(x1, c.out[2]);
        EXPECT_EQ(y1, c.out[3]);
    }
    // These corners would be swapped and clamped if the call ran, so unchanged values prove that
    // the null pointer stopped it before its first write.
    int x0 = 50, y0 = -5, x1 = 10;
    tvn_CorrectWindowCoordinate(&x0, &y0, &x1, nullptr, 640, 480); // refused, nothing changed
    EXPECT_EQ(x0, 50);
    EXPECT_EQ(y0, -5);
    EXPECT_EQ(x1, 10);
}
