// Window maximum, minimum, mean and variance; histogram records and whole-image stretch and
// equalisation built on them.
#include "tvn_ImageProcessing.h"

#include "pixel_math.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// One entry for each value a byte can have, so tables of this size can be indexed by any pixel
// byte without a range check.
constexpr int kByteBins = 256;

// Both corners are inclusive: x0 == x1 is one column. columns() and rows() mean something only
// when reversed() is false, because a negative difference would be converted to an unsigned size.
struct Window {
    int x0;
    int y0;
    int x1;
    int y1;

    std::size_t columns() const { return static_cast<std::size_t>(x1 - x0) + 1; }
    std::size_t rows() const { return static_cast<std::size_t>(y1 - y0) + 1; }
    bool reversed() const { return x1 < x0 || y1 < y0; }
};

// The statistics accept a window with only y0 or only x1 negative and let the correction
// normalise it; the other negative corners are refused.
bool acceptStatisticsWindow(const unsigned char* image, int width, int height, Window& window) {
    // A negative x1 is repaired by the swap and the lower clamp: x0 = 5 with x1 = -3 becomes 0..5.
    if (image == nullptr || width <= 0 || height <= 0 || window.x0 < 0 || window.y1 < 0 ||
        (window.y0 < 0 && window.x1 < 0))
        return false;
    // The caller's window is changed in place and may still be reversed after a true result:
    // 20..30 on a width of 10 becomes 20..9. Callers have to cope with that.
    tvn_CorrectWindowCoordinate(&window.x0, &window.y0, &window.x1, &window.y1, width, height);
    return true;
}

// The product is formed in size_t, so large images do not overflow an int. The row is not checked
// against the height; the caller's window has to guarantee it.
const unsigned char* rowStart(const unsigned char* image, int width, int y, bool is4byte) {
    const std::size_t bytesPerRow =
        static_cast<std::size_t>(width) * (is4byte ? tvn::kBytesPerColourPixel : 1);
    return image + static_cast<std::size_t>(y) * bytesPerRow;
}

struct WindowSums {
    std::uint64_t sum = 0;
    std::uint64_t sumOfSquares = 0;
};

// 64-bit sums: a 32-bit sum of squares would already wrap on a row of 66 053 pixels.
WindowSums sumWindow(const unsigned char* image, int width, const Window& window,
                     const tvn::ByteLane& lane, bool is4byte, bool withSquares) {
    // A reversed window skips the loops and returns zero sums, which is why windowMoments tests
    // for it before dividing.
    WindowSums sums;
    for (int y = window.y0; y <= window.y1; ++y) {
        const unsigned char* values = rowStart(image, width, y, is4byte) + lane.offset;
        std::uint64_t rowSum = 0;
        std::uint64_t rowSquares = 0;
        for (int x = window.x0; x <= window.x1; ++x) {
            const std::uint32_t v = values[static_cast<std::size_t>(x) * lane.stride];
            rowSum += v;
            // The largest square, 255 * 255 = 65025, fits the 32-bit product; only the running
            // sums need 64 bits.
            rowSquares += v * v;
        }
        sums.sum += rowSum;
        // Without withSquares the field stays 0 and must not be used for a variance.
        if (withSquares)
            sums.sumOfSquares += rowSquares;
    }
    return sums;
}

enum class Extremum { Largest, Smallest };

// The window is taken by value, so the correction works on a local copy. When the window lies
// wholly outside the image the call still succeeds, with 0 as the maximum or 255 as the minimum,
// whereas windowMoments refuses such a window.
int windowExtremum(Extremum which, int* result, const unsigned char* image, int width, int height,
                   Window window, int component, int is4byte) {
    if (result == nullptr)
        return tvn::kRefused;
    *result = 0;
    if (!acceptStatisticsWindow(image, width, height, window))
        return tvn::kRefused;
    // Component 3 is legal here and means the extremum over all three colour bytes together; the
    // fourth byte of the pixel is not read. For a plane the component is ignored.
    if (is4byte && (component < 0 || component > 3))
        return tvn::kRefused;

    const bool largest = which == Extremum::Largest;
    // Starting values that any byte replaces: a window still reversed keeps them.
    int running = largest ? 0 : 255;
    auto take = [&](int v) { running = largest ? std::max(running, v) : std::min(running, v); };
    for (int y = window.y0; y <= window.y1; ++y) {
        const unsigned char* row = rowStart(image, width, y, is4byte != 0);
        for (int x = window.x0; x <= window.x1; ++x) {
            if (!is4byte) {
                take(row[x]);
                continue;
            }
            const unsigned char* pixel = row + static_cast<std::size_t>(x) * 4;
            if (component == 3) {
                take(pixel[0]);
                take(pixel[1]);
                take(pixel[2]);
            } else {
                take(pixel[component]);
            }
        }
    }
    *result = running;
    return tvn::kOk;
}

// A null variance asks for the mean alone and saves the squares. Both pointers are written only on
// success, so the callers set their outputs to 0 first.
int windowMoments(double* mean, double* variance, const unsigned char* image, int width, int height,
                  Window window, int component, int is4byte) {
    if (!acceptStatisticsWindow(image, width, height, window))
        return tvn::kRefused;
    if (is4byte && !tvn::isColourComponent(component))
        return tvn::kRefused;
    // No pixel is selected, so there is no count to divide by.
    if (window.reversed())
        return tvn::kRefused;
    const tvn::ByteLane lane = tvn::byteLane(is4byte != 0, component);
    const WindowSums sums =
        sumWindow(image, width, window, lane, is4byte != 0, variance != nullptr);
    const double count = static_cast<double>(window.columns() * window.rows());
    const double m = static_cast<double>(sums.sum) / count;
    *mean = m;
    if (variance != nullptr) {
        // Mean of the squares minus square of the mean, divided by the full count. Bytes 10 and 20
        // give 500 / 2 - 15 * 15 = 25. Rounding can push the difference for a uniform window
        // slightly below 0, hence the clamp in the next line.
        const double v = static_cast<double>(sums.sumOfSquares) / count - m * m;
        *variance = v < 0.0 ? 0.0 : v;
    }
    return tvn::kOk;
}

// Adds to whatever counts holds, so the caller has to zero it first. bins must be at least 1, or
// the last-bin index would be negative.
void countWindow(int* counts, int bins, const unsigned char* image, int width, const Window& window,
                 const tvn::ByteLane& lane, bool is4byte) {
    // Values are not scaled to the number of bins: the last bin collects everything from bins - 1
    // up. With 16 bins, value 9 goes to bin 9 and value 200 to bin 15. With more than 256 bins the
    // extra ones stay at 0.
    int binOfValue[kByteBins];
    for (int v = 0; v < kByteBins; ++v)
        binOfValue[v] = std::min(v, bins - 1);
    for (int y = window.y0; y <= window.y1; ++y) {
        const unsigned char* values = rowStart(image, width, y, is4byte) + lane.offset;
        for (int x = window.x0; x <= window.x1; ++x)
            ++counts[binOfValue[values[static_cast<std::size_t>(x) * lane.stride]]];
    }
}

// The histogram window: no swap and no lower clamp, so a reversed window counts nothing.
Window histogramWindow(int width, int height, int x0, int y0, int x1, int y1) {
    // Clamping the far corner keeps reads inside the image. If the window starts beyond the right
    // or bottom edge, the clamped end falls before the start and the counting loops do not run.
    return {x0, y0, std::min(x1, width - 1), std::min(y1, height - 1)};
}

// Stricter than the statistics check: any negative corner is refused, because histogramWindow has
// no lower clamp and would let it index in front of the image.
bool acceptHistogramArguments(const Histogram* h, const unsigned char* image, int width, int height,
                              int x0, int y0, int x1, int y1, int bins) {
    return h != nullptr && image != nullptr && width > 0 && height > 0 && x0 >= 0 && y0 >= 0 &&
           x1 >= 0 && y1 >= 0 && bins > 1;
}

// Whole-image 256-bin histogram of the plane or of one component, into a record of its own.
class WholeImageHistogram {
public:
    // The record has to be initialised before its first use: the histogram routines free what it
    // holds before allocating, and would otherwise free indeterminate pointers.
    WholeImageHistogram() { Histogram_Init(&record_); }
    ~WholeImageHistogram() { Histogram_FreeMemory(&record_); }
    // The record owns its count arrays, so a copy would free them a second time.
    WholeImageHistogram(const WholeImageHistogram&) = delete;
    WholeImageHistogram& operator=(const WholeImageHistogram&) = delete;

    int take(const unsigned char* image, int width, int height, int component, int is4byte) {
        // The far corner is inclusive, hence width - 1 and height - 1. Both branches leave their
        // result in counts[0], which lets counts() serve either layout.
        if (!is4byte)
            return tvn_Histogram(&record_, image, width, height, 0, 0, width - 1, height - 1,
                                 kByteBins, 0);
        return tvn_Histogram_OneComponent(&record_, image, width, height, 0, 0, width - 1,
                                          height - 1, kByteBins, component);
    }
    // Usable after take() has returned kOk and while this object lives; before that the pointer is
    // null.
    const int* counts() const { return record_.counts[0]; }

private:
    Histogram record_;
};

bool acceptWholeImageArguments(const unsigned char* image, int width, int height, int component,
                               int is4byte) {
    return image != nullptr && width > 0 && height > 0 &&
           (!is4byte || tvn::isColourComponent(component));
}

// Works in place and looks each byte up once. The table must be complete before the call, since
// the original values are lost as it runs.
void applyTable(unsigned char* image, int width, int height, int component, int is4byte,
                const std::uint8_t (&table)[kByteBins]) {
    const tvn::ByteLane lane = tvn::byteLane(is4byte != 0, component);
    const std::size_t pixels = tvn::pixelCount(width, height);
    unsigned char* values = image + lane.offset;
    for (std::size_t p = 0; p < pixels; ++p)
        values[p * lane.stride] = table[values[p * lane.stride]];
}

} // namespace

extern "C" {

TVN_IMGPROC_API int tvn_ColorMax(int* result, const unsigned char* image, int width, int height,
                                 int x0, int y0, int x1, int y1, int component, int is4byte) {
    return windowExtremum(Extremum::Largest, result, image, width, height, {x0, y0, x1, y1},
                          component, is4byte);
}

TVN_IMGPROC_API int tvn_ColorMin(int* result, const unsigned char* image, int width, int height,
                                 int x0, int y0, int x1, int y1, int component, int is4byte) {
    return windowExtremum(Extremum::Smallest, result, image, width, height, {x0, y0, x1, y1},
                          component, is4byte);
}

// Without a variance pointer the squares are left out. A refusal after the null check leaves 0 in
// the result, so the return code is needed to tell it from a black window.
TVN_IMGPROC_API int tvn_ColorMean(double* result, const unsigned char* image, int width, int height,
                                  int x0, int y0, int x1, int y1, int component, int is4byte) {
    if (result == nullptr)
        return tvn::kRefused;
    *result = 0.0;
    return windowMoments(result, nullptr, image, width, height, {x0, y0, x1, y1}, component,
                         is4byte);
}

TVN_IMGPROC_API int tvn_ColorVariance(double* mean, double* variance, const unsigned char* image,
                                      int width, int height, int x0, int y0, int x1, int y1,
                                      int component, int is4byte) {
    // Both pointers are required: windowMoments would take a null variance as a request for the
    // mean alone.
    if (mean == nullptr || variance == nullptr)
        return tvn::kRefused;
    *mean = 0.0;
    *variance = 0.0;
    return windowMoments(mean, variance, image, width, height, {x0, y0, x1, y1}, component,
                         is4byte);
}

// Resets the record without freeing anything, so it suits a new record; on one that holds counts
// it would leak them.
TVN_IMGPROC_API void Histogram_Init(Histogram* h) {
    if (h == nullptr)
        return;
    *h = Histogram{{nullptr, nullptr, nullptr}, 0, 0};
}

TVN_IMGPROC_API void Histogram_FreeMemory(Histogram* h) {
    if (h == nullptr)
        return;
    // All three pointers are visited whatever channels says. Unused ones are null, which
    // _tvn_FreeMemory_ accepts, so a partly allocated record can be released here too.
    for (int*& counts : h->counts)
        _tvn_FreeMemory_(counts);
    // Clearing the pointers makes a second call harmless and the record ready for reuse.
    Histogram_Init(h);
}

TVN_IMGPROC_API int Histogram_AllocateMemory(Histogram* h, int bins, int threeChannels) {
    // The old counts go first, so the record must have been initialised, and its contents are lost
    // even if the new request is then refused.
    Histogram_FreeMemory(h);
    // The upper limit keeps bins * sizeof(int) within the int that the allocator takes as its
    // size.
    if (h == nullptr || bins <= 0 ||
        bins > std::numeric_limits<int>::max() / static_cast<int>(sizeof(int)))
        return tvn::kRefused;
    const int channels = threeChannels ? 3 : 1;
    for (int c = 0; c < channels; ++c) {
        h->counts[c] = static_cast<int*>(
            _tvn_AllocateMemory_(bins * static_cast<int>(sizeof(int)), alignof(int)));
        if (h->counts[c] == nullptr) {
            // If a later channel fails, the earlier ones are released as well, and the record is
            // left empty rather than half filled.
            Histogram_FreeMemory(h);
            return tvn::kRefused;
        }
    }
    // Set only once every channel has its memory, so a non-zero bins means the arrays are there.
    // Their contents are still indeterminate until they are filled.
    h->channels = channels;
    h->bins = bins;
    return tvn::kOk;
}

TVN_IMGPROC_API void Histogram_FillValue(Histogram* h, int value) {
    if (h == nullptr || h->bins <= 0)
        return;
    // A single-channel record has two null pointers, which are passed over.
    for (int* counts : h->counts) {
        if (counts != nullptr)
            std::fill(counts, counts + h->bins, value);
    }
}

TVN_IMGPROC_API int tvn_Histogram(Histogram* h, const unsigned char* image, int width, int height,
                                  int x0, int y0, int x1, int y1, int bins, int is4byte) {
    if (!acceptHistogramArguments(h, image, width, height, x0, y0, x1, y1, bins))
        return tvn::kRefused;
    // Arguments are checked before this call, so a refusal above leaves an earlier histogram
    // intact. From here on the order matters: allocating sets bins, which the fill needs, and the
    // fill zeroes the counts before they are incremented.
    const int rc = Histogram_AllocateMemory(h, bins, is4byte);
    if (rc != tvn::kOk)
        return rc;
    Histogram_FillValue(h, 0);
    const Window window = histogramWindow(width, height, x0, y0, x1, y1);
    const int channels = is4byte ? 3 : 1;
    for (int c = 0; c < channels; ++c)
        countWindow(h->counts[c], bins, image, width, window, tvn::byteLane(is4byte != 0, c),
                    is4byte != 0);
    return tvn::kOk;
}

TVN_IMGPROC_API int tvn_Histogram_OneComponent(Histogram* h, const unsigned char* frame, int width,
                                               int height, int x0, int y0, int x1, int y1, int bins,
                                               int component) {
    if (!acceptHistogramArguments(h, frame, width, height, x0, y0, x1, y1, bins) ||
        !tvn::isColourComponent(component))
        return tvn::kRefused;
    // One channel is allocated whichever component is asked for, so the result is in counts[0]
    // even for component 2.
    const int rc = Histogram_AllocateMemory(h, bins, 0);
    if (rc != tvn::kOk)
        return rc;
    Histogram_FillValue(h, 0);
    countWindow(h->counts[0], bins, frame, width, histogramWindow(width, height, x0, y0, x1, y1),
                tvn::byteLane(true, component), true);
    return tvn::kOk;
}

// Values are clamped to 0..255 rather than wrapped, so a low or high outside the byte range
// saturates the stretched image instead of folding it over.
TVN_IMGPROC_API int tvn_HistogramAdjusting(unsigned char* image, int width, int height, int low,
                                           int high, int component, int is4byte) {
    if (!acceptWholeImageArguments(image, width, height, component, is4byte))
        return tvn::kRefused;
    WholeImageHistogram histogram;
    const int rc = histogram.take(image, width, height, component, is4byte);
    if (rc != tvn::kOk)
        return rc;
    const int* counts = histogram.counts();
    // Finds the darkest and brightest levels present. The image has at least one pixel, so both
    // searches stop at an occupied bin; the loop bounds keep the index inside the array.
    int first = 0;
    while (first < kByteBins - 1 && counts[first] == 0)
        ++first;
    int last = kByteBins - 1;
    while (last > 0 && counts[last] == 0)
        --last;

    std::uint8_t table[kByteBins];
    // A single level would make the divisor last - first zero. In this case, as when low equals
    // high, the whole component is set to low, limited to a byte.
    if (first == last || low == high) {
        std::memset(table, tvn::clampToByte(low), sizeof table);
    } else {
        // Converting before subtracting avoids int overflow for extreme limits. Levels 50..150
        // stretched to 0..200 give ratio 2, so level 100 maps to 50 * 2 + 0 = 100. A low above
        // high gives a negative ratio and inverts the image.
        const double ratio =
            (static_cast<double>(high) - static_cast<double>(low)) / (last - first);
        for (int k = 0; k < kByteBins; ++k) {
            // No pixel has a level below first or above last, so these entries merely complete the
            // table.
            if (k < first)
                table[k] = 0;
            else if (k > last)
                table[k] = 255;
            else
                table[k] = tvn::truncToByte((k - first) * ratio + low);
        }
    }
    applyTable(image, width, height, component, is4byte, table);
    return tvn::kOk;
}

// Each entry is 255 * cumulative count / pixel count with the division last: multiplying by a
// precomputed 255 / pixels can fall just short of a whole number, which would leave the
// brightest level at 254 for pixel counts such as 25.
TVN_IMGPROC_API int tvn_HistogramEqualization(unsigned char* image, int width, int height,
                                              int component, int is4byte) {
    if (!acceptWholeImageArguments(image, width, height, component, is4byte))
        return tvn::kRefused;
    WholeImageHistogram histogram;
    const int rc = histogram.take(image, width, height, component, is4byte);
    if (rc != tvn::kOk)
        return rc;
    const int* counts = histogram.counts();
    const double pixels = static_cast<double>(tvn::pixelCount(width, height));
    std::uint8_t table[kByteBins];
    std::uint64_t cumulative = 0;
    for (int v = 0; v < kByteBins; ++v) {
        // Four pixels with levels 10, 10, 20 and 30 reach cumulative counts 2, 3 and 4, which map
        // to 127, 191 and 255 after truncation. The running total cannot fall, so brighter levels
        // do not end up darker than dimmer ones.
        cumulative += static_cast<std::uint32_t>(counts[v]);
        table[v] = tvn::truncToByte(255.0 * static_cast<double>(cumulative) / pixels);
    }
    applyTable(image, width, height, component, is4byte, table);
    return tvn::kOk;
}

} // extern "C"
