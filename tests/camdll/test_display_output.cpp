// Drawing a converted frame into in-memory windows at every depth, with zoom and scroll.
#include "camera_record.h"
#include "display_output.h"
#include "fake_camera.h"
#include "pixel_conversion.h"
#include "xwindow/xwindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ravicam {
namespace {

using zi::xwindow::Picture;

// Destroys the window when the test's scope ends. A failed ASSERT returns from the test early, so
// a destroy call at the end of the body would be skipped.
struct WindowGuard {
    TVN_HWND handle;
    ~WindowGuard() { zi::xwindow::destroyMemoryWindow(handle); }
};

// A frame of distinct 4-byte pixels packed to `bpp` into the record's rgbBuffer the way the
// display thread does; returns the expected window bytes of pixel (x, y).
class DisplayFixture : public ::testing::TestWithParam<int> {
protected:
    // Keeps the unpacked source in `pixels`, which expectedPixel reads, and puts the packed copy
    // in the record, which DrawFrame draws from. It has to run before either is used, with the
    // same width and bpp.
    void prepare(int width, int height, int bpp) {
        camera = std::make_unique<test::FakeCamera>(width, height, ZI_BAYER_8);
        record = std::make_shared<CameraRecord>("TVNQT1M001[1]", &camera->camera, 1, makeSteadyClock());
        pixels.resize(static_cast<size_t>(width) * height * 4);
        // 29 is odd, so the bytes modulo 256 repeat only after 256 of them, or 64 pixels. The
        // frames of 15 and 8 pixels therefore hold no byte value twice, and a misplaced pixel
        // shows up.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(i * 29 + 3);
        record->rgbBuffer = allocateBuffer(pixels.size());
        record->rgbCapacity = pixels.size();
        ASSERT_TRUE(PackPixels(pixels.data(), record->rgbBuffer.get(), width, height, bpp,
                               surfaceStride(width, bpp)));
    }
    // At 16 bits the three colour bytes are cut to 5, 6 and 5 bits, the first byte lowest, and
    // returned low byte first. Pixel (1, 0) has bytes 119, 148, 177: 14 + (37 << 5) + (22 << 11) =
    // 0xB4AE, so AE, B4.
    std::vector<uint8_t> expectedPixel(int x, int y, int width, int bpp) const {
        const uint8_t* s = &pixels[(static_cast<size_t>(y) * width + x) * 4];
        if (bpp == 16) {
            const uint16_t w = static_cast<uint16_t>((s[0] >> 3) | ((s[1] >> 2) << 5) | ((s[2] >> 3) << 11));
            return {static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8)};
        }
        // 24 bits keep the first three source bytes; 32 bits keep the fourth as well, so it too
        // must reach the window unchanged.
        return std::vector<uint8_t>(s, s + bpp / 8);
    }
    // Rows are found through the picture's own stride, since a row may take more bytes than its
    // pixels.
    static std::vector<uint8_t> windowPixel(const Picture& picture, int x, int y) {
        const int size = picture.bitsPerPixel / 8;
        const uint8_t* p = &picture.pixels[static_cast<size_t>(y) * picture.stride + x * size];
        return std::vector<uint8_t>(p, p + size);
    }

    // Declared before the record, which is given a pointer into it: members are destroyed in
    // reverse order, so the fixture lets go of the record first.
    std::unique_ptr<test::FakeCamera> camera;
    std::shared_ptr<CameraRecord> record;
    std::vector<uint8_t> pixels;
};

// Five pixels take 10 bytes at 16 bits and 15 at 24, neither a multiple of four, so a disagreement
// about row padding would shift the second and third rows.
TEST_P(DisplayFixture, DrawsAnOddWidthFrameAtTheWindowDepth) {
    const int bpp = GetParam();
    const int w = 5, h = 3;
    prepare(w, h, bpp);
    WindowGuard window{zi::xwindow::createMemoryWindow(8, 4, bpp)};
    ASSERT_TRUE(BindWindow(*record, window.handle));
    EXPECT_EQ(record->surfaceBpp.load(), bpp);
    DrawFrame(*record, w, h);
    Picture picture;
    ASSERT_TRUE(zi::xwindow::readMemoryWindow(window.handle, picture));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(windowPixel(picture, x, y), expectedPixel(x, y, w, bpp)) << x << "," << y;
    // Outside the frame the window is untouched.
    EXPECT_EQ(windowPixel(picture, 6, 0), std::vector<uint8_t>(bpp / 8, 0));
}

// Each source pixel must fill a 2 x 2 block, hence x / 2 and y / 2: window columns 6 and 7 both
// show source column 3.
TEST_P(DisplayFixture, ZoomTwoStretchesToTwiceTheSize) {
    const int bpp = GetParam();
    const int w = 4, h = 2;
    prepare(w, h, bpp);
    record->zoomX = 2.0f;
    record->zoomY = 2.0f;
    WindowGuard window{zi::xwindow::createMemoryWindow(10, 5, bpp)};
    ASSERT_TRUE(BindWindow(*record, window.handle));
    DrawFrame(*record, w, h);
    Picture picture;
    ASSERT_TRUE(zi::xwindow::readMemoryWindow(window.handle, picture));
    for (int y = 0; y < 2 * h; ++y)
        for (int x = 0; x < 2 * w; ++x)
            EXPECT_EQ(windowPixel(picture, x, y), expectedPixel(x / 2, y / 2, w, bpp));
    // The stretched picture is 8 x 4 in a 10 x 5 window, so column 8 and row 4 are the first ones
    // outside it and stay zero.
    EXPECT_EQ(windowPixel(picture, 8, 0), std::vector<uint8_t>(bpp / 8, 0));
    EXPECT_EQ(windowPixel(picture, 0, 4), std::vector<uint8_t>(bpp / 8, 0));
}

INSTANTIATE_TEST_SUITE_P(Depths, DisplayFixture, ::testing::Values(16, 24, 32));

TEST(DisplayOutput, FramesNarrowerThanFourAreNotDrawnAndZeroUnbinds) {
    test::FakeCamera camera(3, 2, ZI_BAYER_8);
    CameraRecord record("k", &camera.camera, 1, makeSteadyClock());
    record.rgbBuffer = allocateBuffer(3 * 2 * 4);
    WindowGuard window{zi::xwindow::createMemoryWindow(4, 4, 32)};
    ASSERT_TRUE(BindWindow(record, window.handle));
    DrawFrame(record, 3, 2);
    EXPECT_EQ(zi::xwindow::memoryWindowDrawCount(window.handle), 0u);
    EXPECT_FALSE(BindWindow(record, 0));
    // A zero width must end in false too, whichever of the two calls refuses it.
    EXPECT_FALSE(BindWindow(record, zi::xwindow::createMemoryWindow(0, 4, 32)));
}

TEST(DisplayOutput, ScrollShiftsThePictureAndKeepsTheUncoveredStrip) {
    test::FakeCamera camera(4, 1, ZI_BAYER_8);
    CameraRecord record("k", &camera.camera, 1, makeSteadyClock());
    record.rgbBuffer = allocateBuffer(16);
    record.rgbCapacity = 16;
    const uint32_t frame[4] = {0x10, 0x20, 0x30, 0x40};
    std::memcpy(record.rgbBuffer.get(), frame, sizeof frame);
    record.scrollX = 1;
    WindowGuard window{zi::xwindow::createMemoryWindow(4, 1, 32)};
    ASSERT_TRUE(BindWindow(record, window.handle));
    DrawFrame(record, 4, 1);
    Picture picture;
    ASSERT_TRUE(zi::xwindow::readMemoryWindow(window.handle, picture));
    uint32_t shown[4];
    std::memcpy(shown, picture.pixels.data(), sizeof shown);
    // With scrollX = 1 window column x shows frame column x + 1: column 0 gets 0x20 and column 2
    // gets 0x40. Column 3 has no source pixel left and holds the 0x40 of an unshifted draw.
    EXPECT_EQ(shown[0], 0x20u);
    EXPECT_EQ(shown[2], 0x40u);
    EXPECT_EQ(shown[3], 0x40u); // the strip the scroll uncovered keeps what was there
}

} // namespace
} // namespace ravicam
