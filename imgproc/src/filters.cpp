// Neighbourhood and geometry operations: edge enhancement, integer convolution, flat-field
// calibration and correction, mirroring.
#include "tvn_ImageProcessing.h"

#include "pixel_math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// A strength outside 1..10 is moved to the nearer end rather than refused, so 0 or a negative
// number acts as 1. The lower end also keeps the divisor in enhancedValue positive.
constexpr int kMinStrength = 1;
constexpr int kMaxStrength = 10;
constexpr int kMirrorLeftRight = 1;
constexpr int kMirrorTopBottom = 2;

// tvn_FreeBuffer has to release the block: an allocated buffer begins some bytes into its heap
// block, at a distance stored just before it, so a plain free or delete would get the wrong
// address.
struct BufferDeleter {
    void operator()(unsigned char* buffer) const { tvn_FreeBuffer(buffer); }
};
using WorkPlane = std::unique_ptr<unsigned char, BufferDeleter>;

// Boosted Laplacian of one pixel: (strength + n) * p - s, divided by the strength when it is
// above 1, with n neighbours summing to s.
inline std::uint8_t enhancedValue(int centre, int neighbours, int neighbourSum, int strength) {
    // Where the neighbours equal the centre the sum is n * p, which leaves strength * p and, after
    // the division, p itself, so flat areas do not change. With strength 2, centre 100 and eight
    // neighbours summing to 760, d is 10 * 100 - 760 = 240 and the result is 120.
    int d = (strength + neighbours) * centre - neighbourSum;
    if (strength >= 2)
        d /= strength;
    return tvn::clampToByte(d);
}

// Neighbourhood of a pixel on the image border, counting only neighbours that exist.
std::uint8_t enhancedBorderValue(const unsigned char* work, int width, int height, int x, int y,
                                 int strength) {
    // In an image of at least 2 x 2 a corner finds three neighbours, and a 1 x 1 image finds none
    // and keeps its value. Passing the real count on stops flat borders from darkening or
    // brightening.
    int neighbours = 0;
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        const int ny = y + dy;
        if (ny < 0 || ny >= height)
            continue;
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx;
            if ((dx == 0 && dy == 0) || nx < 0 || nx >= width)
                continue;
            ++neighbours;
            // The row is widened before the multiplication, so the index of a large image is not
            // computed in int.
            sum += work[static_cast<std::size_t>(ny) * width + nx];
        }
    }
    return enhancedValue(work[static_cast<std::size_t>(y) * width + x], neighbours, sum, strength);
}

// Half-open ranges of equal length: buffers that merely touch do not overlap. std::less orders
// pointers into unrelated arrays, for which the built-in comparison gives no specified result.
bool buffersOverlap(const unsigned char* a, const unsigned char* b, std::size_t bytes) {
    const std::less<const unsigned char*> before;
    return before(a, b + bytes) && before(b, a + bytes);
}

} // namespace

extern "C" {

TVN_IMGPROC_API int tvn_EdgeEnhancement(unsigned char* image, int width, int height, int strength,
                                        int component, int is4byte) {
    if (image == nullptr || width <= 0 || height <= 0 ||
        (is4byte && !tvn::isColourComponent(component)))
        return tvn::kRefused;
    strength = std::clamp(strength, kMinStrength, kMaxStrength);

    // The neighbourhood is always read from an unchanged copy, never from pixels already written.
    WorkPlane work(tvn_AllocateBuffer(width, height, 0));
    // The allocation also fails when the plane needs more bytes than an int can hold. The image
    // has not been written at this point, so a refusal leaves it as it was.
    if (!work)
        return tvn::kRefused;
    // Both layouts end up as a plane of one byte per pixel, so the code below reads with a single
    // kind of index and needs the lane only for writing.
    const int rc = is4byte ? tvn_CopyColor2Gray(work.get(), image, width, height, component)
                           : tvn_CopyBuffer(work.get(), image, width, height, 0);
    if (rc != tvn::kOk)
        return rc;

    const unsigned char* plane = work.get();
    const tvn::ByteLane lane = tvn::byteLane(is4byte != 0, component);
    const std::size_t w = static_cast<std::size_t>(width);
    // Writes go to the original layout. In a 4-byte image the other three bytes of each pixel keep
    // their values.
    auto output = [&](int x, int y) -> unsigned char& {
        return image[(static_cast<std::size_t>(y) * w + x) * lane.stride + lane.offset];
    };
    for (int y = 0; y < height; ++y) {
        const bool borderRow = y == 0 || y == height - 1;
        // The first and last rows lack a row above or below, so the three row pointers set up
        // further down would leave the plane. An image narrower than 3 has no interior columns at
        // all.
        if (borderRow || width < 3) {
            for (int x = 0; x < width; ++x)
                output(x, y) = enhancedBorderValue(plane, width, height, x, y, strength);
            continue;
        }
        const unsigned char* above = plane + (y - 1) * w;
        const unsigned char* row = plane + y * w;
        const unsigned char* below = plane + (y + 1) * w;
        output(0, y) = enhancedBorderValue(plane, width, height, 0, y, strength);
        // Interior pixels have all eight neighbours, so the sum needs no bounds tests.
        for (int x = 1; x < width - 1; ++x) {
            const int sum = above[x - 1] + above[x] + above[x + 1] + row[x - 1] + row[x + 1] +
                            below[x - 1] + below[x] + below[x + 1];
            output(x, y) = enhancedValue(row[x], 8, sum, strength);
        }
        output(width - 1, y) = enhancedBorderValue(plane, width, height, width - 1, y, strength);
    }
    return tvn::kOk;
}

// Source and destination must be distinct: an in-place convolution would read values it has
// already written, so any overlap is refused.
TVN_IMGPROC_API int tvn_ImageConvolution(unsigned char* dst, const unsigned char* src, int width,
                                         int height, const int* kernel, int kernelWidth,
                                         int kernelHeight, int divisor, int offset, int component,
                                         int is4byte) {
    std::size_t bytes = 0;
    // imageByteCount both rejects bad dimensions and sets bytes, so this test has to come before
    // the overlap check that uses bytes.
    if (dst == nullptr || src == nullptr || kernel == nullptr ||
        !tvn::imageByteCount(width, height, is4byte != 0, bytes) || kernelWidth <= 0 ||
        kernelHeight <= 0 || (is4byte && !tvn::isColourComponent(component)))
        return tvn::kRefused;
    if (buffersOverlap(dst, src, bytes))
        return tvn::kRefused;

    const tvn::ByteLane lane = tvn::byteLane(is4byte != 0, component);
    // An odd kernel is centred on its middle tap, an even one on the lower of its two middle
    // indices: widths 3 and 4 both give 1. The 64-bit type keeps the sums and differences below
    // from overflowing.
    const std::int64_t centreX = (kernelWidth - 1) / 2;
    const std::int64_t centreY = (kernelHeight - 1) / 2;
    const std::size_t w = static_cast<std::size_t>(width);
    auto at = [&](std::int64_t x, std::int64_t y) {
        return (static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * lane.stride +
               lane.offset;
    };
    for (std::int64_t y = 0; y < height; ++y) {
        // Kernel rows and columns whose taps land inside the image; the rest are skipped.
        const std::int64_t firstRow = std::max<std::int64_t>(0, centreY - y);
        // With a kernel 3 high on an image 10 high, centreY is 1: row 0 uses kernel rows 1 and 2,
        // and row 9 uses rows 0 and 1. Every sy computed from this range is a valid image row.
        const std::int64_t endRow = std::min<std::int64_t>(kernelHeight, height - y + centreY);
        for (std::int64_t x = 0; x < width; ++x) {
            const std::int64_t firstColumn = std::max<std::int64_t>(0, centreX - x);
            const std::int64_t endColumn = std::min<std::int64_t>(kernelWidth, width - x + centreX);
            std::int64_t sum = 0;
            for (std::int64_t j = firstRow; j < endRow; ++j) {
                // The kernel is stored row by row and applied without mirroring: its first tap
                // weighs the pixel furthest up and to the left.
                const int* taps = kernel + j * kernelWidth;
                const std::int64_t sy = y - centreY + j;
                for (std::int64_t k = firstColumn; k < endColumn; ++k)
                    sum += static_cast<std::int64_t>(taps[k]) * src[at(x - centreX + k, sy)];
            }
            // A divisor of 1, 0 or less means no division. Skipped taps are not made up for: nine
            // taps of 1 with divisor 9 on a flat image of 90 give 4 * 90 / 9 = 40 in a corner.
            if (divisor > 1)
                sum /= divisor;
            // The offset comes after the division and is not scaled by it: a sum of -7 with
            // divisor 2 truncates to -3, and offset 128 makes it 125.
            sum += offset;
            // In a 4-byte destination the other bytes of the pixel are not written, so the caller
            // has to fill them if they matter.
            dst[at(x, y)] = tvn::clampToByte(sum);
        }
    }
    return tvn::kOk;
}

// Stores the dark level and a gain per pixel that maps dark to 0 and flat to 255. With dark 20 and
// flat 122 the gain is 255 / 102 = 2.5, so a later value of 60 becomes 40 * 2.5 = 100. Equal
// levels get gain 0, which avoids a division by zero and turns that pixel black.
TVN_IMGPROC_API int
tvn_CalculateFlatFieldCorrectionParameter(double* gains, unsigned char* darkPlane,
                                          const unsigned char* dark, const unsigned char* flat,
                                          int width, int height, int component, int is4byte) {
    if (gains == nullptr || darkPlane == nullptr || dark == nullptr || flat == nullptr ||
        width <= 0 || height <= 0 || (is4byte && !tvn::isColourComponent(component)))
        return tvn::kRefused;
    const tvn::ByteLane lane = tvn::byteLane(is4byte != 0, component);
    const std::size_t pixels = tvn::pixelCount(width, height);
    for (std::size_t i = 0; i < pixels; ++i) {
        const int d = dark[i * lane.stride + lane.offset];
        const int f = flat[i * lane.stride + lane.offset];
        // Both outputs hold one entry per pixel whatever the input layout, and
        // tvn_FlatFieldCorrection indexes them the same way. A calibration therefore covers one
        // component.
        darkPlane[i] = static_cast<unsigned char>(d);
        // A flat value below the dark one gives a negative gain: that pixel corrects to 0.
        gains[i] = f == d ? 0.0 : 255.0 / (f - d);
    }
    return tvn::kOk;
}

// Rounded, not truncated: 255 / (f - d) * (f - d) can fall just short of 255, and the flat
// frame itself must come out white.
TVN_IMGPROC_API int tvn_FlatFieldCorrection(unsigned char* image, int width, int height,
                                            const double* gains, const unsigned char* darkPlane,
                                            int component, int is4byte) {
    if (image == nullptr || gains == nullptr || darkPlane == nullptr || width <= 0 || height <= 0 ||
        (is4byte && !tvn::isColourComponent(component)))
        return tvn::kRefused;
    const tvn::ByteLane lane = tvn::byteLane(is4byte != 0, component);
    const std::size_t pixels = tvn::pixelCount(width, height);
    unsigned char* values = image + lane.offset;
    for (std::size_t i = 0; i < pixels; ++i) {
        // The subtraction is done in int, so a value under the dark level goes negative instead of
        // wrapping and, with a positive gain, ends at 0. A value brighter than the flat frame
        // saturates at 255.
        unsigned char& v = values[i * lane.stride];
        v = tvn::truncToByte(std::round((v - darkPlane[i]) * gains[i]));
    }
    return tvn::kOk;
}

TVN_IMGPROC_API int tvn_Mirror(void* image, int width, int height, int mode, int is4byte) {
    if (image == nullptr || width <= 0 || height <= 0 ||
        (mode != kMirrorLeftRight && mode != kMirrorTopBottom))
        return tvn::kRefused;
    auto* bytes = static_cast<unsigned char*>(image);
    const std::size_t pixelBytes = is4byte ? tvn::kBytesPerColourPixel : 1;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * pixelBytes;
    const std::size_t rows = static_cast<std::size_t>(height);
    if (mode == kMirrorTopBottom) {
        // Half the rows, rounded down: each swap settles two rows, and going on to the end would
        // undo the mirroring. With an odd height the middle row stays in place.
        for (std::size_t y = 0; y < rows / 2; ++y)
            std::swap_ranges(bytes + y * rowBytes, bytes + (y + 1) * rowBytes,
                             bytes + (rows - 1 - y) * rowBytes);
        return tvn::kOk;
    }
    for (std::size_t y = 0; y < rows; ++y) {
        unsigned char* row = bytes + y * rowBytes;
        if (!is4byte) {
            // In a plane a byte is a pixel, so the row can be reversed bytewise. Doing that to a
            // 4-byte row would also reverse the bytes within each pixel.
            std::reverse(row, row + rowBytes);
            continue;
        }
        const std::size_t columns = static_cast<std::size_t>(width);
        // Whole pixels are swapped. For width 5 the pairs are 0 with 4 and 1 with 3; leaving out
        // the middle pixel also keeps swap_ranges from getting overlapping ranges.
        for (std::size_t x = 0; x < columns / 2; ++x)
            std::swap_ranges(row + x * 4, row + x * 4 + 4, row + (columns - 1 - x) * 4);
    }
    return tvn::kOk;
}

} // extern "C"
