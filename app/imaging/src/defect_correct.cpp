/*
 * Finds samples in a Bayer frame that stand out from their eight same-colour neighbours and
 * replaces them with the average of the left and right ones. Detect records the frame size and the
 * defects' positions; Correct then works on a frame of that same size, so Detect has to run first.
 * Positions count rows at their padded length. A cheap test on the horizontal neighbours screens
 * the samples before IsPixelBad decides.
 */
#include "imaging/defect_correct.h"

#include <algorithm>

#include "imaging/raw_unpack.h"

using imaging::PaddedRowSamples;

namespace {

// Same-colour neighbours of a Bayer sample lie two samples away.
constexpr long kNeighbour = 2;
// Thresholds are given in 8-bit units; samples are on a 12-bit scale.
constexpr long kEightToTwelveBits = 16;

// Rows count at padded length, so a buffer of width * height samples is refused whenever padding
// makes a row longer than width.
bool FrameFits(size_t sampleCount, unsigned long width, unsigned long height) {
    return width > 0 && height > 0 &&
           size_t{PaddedRowSamples(static_cast<unsigned>(width))} * height <= sampleCount;
}

} // namespace

CDefectCorrect::CDefectCorrect(const _zi_camera_t* camera) {
    if (camera && camera->sensor) {
        fullWidth_ = camera->sensor->fullWidth;
        fullHeight_ = camera->sensor->fullHeight;
    }
}

// A new capacity drops the positions found so far, so Detect must run again; the same capacity
// keeps them.
void CDefectCorrect::SetMaxDefects(unsigned long capacity) {
    if (capacity == maxDefects_)
        return;
    defects_.clear();
    defects_.shrink_to_fit();
    maxDefects_ = capacity;
}

bool CDefectCorrect::IsPixelBad(int c, int left, int right, int up, int down, int upLeft,
                                int upRight, int downLeft, int downRight) const {
    // An extremum; a tie with the right neighbour alone does not disqualify it.
    const bool brightest = c > left && c >= right && c > up && c > down && c > upLeft &&
                           c > upRight && c > downLeft && c > downRight;
    const bool darkest = c < left && c <= right && c < up && c < down && c < upLeft &&
                         c < upRight && c < downLeft && c < downRight;
    if (!brightest && !darkest)
        return false;
    const std::initializer_list<int> neighbours = {left,   right,   up,       down,
                                                   upLeft, upRight, downLeft, downRight};
    // The sample is compared with its closest rival: the brightest neighbour for a bright defect,
    // the darkest for a dark one. With c 1000, brightest neighbour 700, minBadPixel_ 20, ratio_
    // 0.5 and difference_ 10, the ratio test 700 < 500 fails, but 300 > 160 marks it bad.
    long high = 0, low = 0;
    if (c > left) {
        high = c;
        low = std::max(neighbours);
    } else {
        high = std::min(neighbours);
        low = c;
    }
    if (high <= minBadPixel_ * kEightToTwelveBits)
        return false;
    if (static_cast<double>(low) < static_cast<double>(high) * ratio_)
        return true;
    return high - low > difference_ * kEightToTwelveBits;
}

// index must follow the padded row length of the width last given to Detect. Samples within two of
// an edge, and those in the padding, count as good because they lack a full ring of neighbours.
bool CDefectCorrect::IsPixelBadS12(const int16_t* frame, size_t index) const {
    if (frame == nullptr || width_ == 0 || height_ == 0)
        return false;
    const size_t stride = PaddedRowSamples(static_cast<unsigned>(width_));
    const size_t row = index / stride, column = index % stride;
    if (row < kNeighbour || row + kNeighbour >= height_ || column < kNeighbour ||
        column + kNeighbour >= width_) {
        return false;
    }
    const int16_t* up = frame + index - kNeighbour * stride;
    const int16_t* at = frame + index;
    const int16_t* down = frame + index + kNeighbour * stride;
    return IsPixelBad(at[0], at[-kNeighbour], at[kNeighbour], up[0], down[0], up[-kNeighbour],
                      up[kNeighbour], down[-kNeighbour], down[kNeighbour]);
}

unsigned long CDefectCorrect::Detect(const int16_t* frame, size_t sampleCount, unsigned long width,
                                     unsigned long height,
                                     std::optional<imaging::SensorWindow> window) {
    width_ = width;
    height_ = height;
    window_ = window;
    defects_.clear();
    if (maxDefects_ == 0 || frame == nullptr || !FrameFits(sampleCount, width, height))
        return 0;
    // The cap keeps a large maxDefects_ from claiming memory up front; the list can still grow
    // past 4096.
    defects_.reserve(std::min<unsigned long>(maxDefects_, 4096));
    if (height < 5 || width < 5)
        return 0;
    const size_t stride = PaddedRowSamples(static_cast<unsigned>(width));
    const long minimum = minBadPixel_ * kEightToTwelveBits;
    const long difference = difference_ * kEightToTwelveBits;
    const double ratio = ratio_;
    for (size_t y = kNeighbour; y + kNeighbour < height; ++y) {
        const int16_t* up = frame + (y - kNeighbour) * stride;
        const int16_t* row = frame + y * stride;
        const int16_t* down = frame + (y + kNeighbour) * stride;
        for (size_t x = kNeighbour; x + kNeighbour < width; ++x) {
            const long c = row[x], left = row[x - 2], right = row[x + 2];
            // What the full test needs of the left neighbour alone: a bright defect's brightest
            // neighbour is at least the left one, a dark defect's darkest at most. Most samples
            // fail here, so the full test runs on few.
            const bool bright = c > left && c >= right && c > minimum &&
                                (c - left > difference || double(left) < double(c) * ratio);
            // The full test uses the darkest neighbour, which is at most left. For a ratio of zero
            // or more, left * ratio is therefore an upper bound; a negative ratio reverses this,
            // so the ratio cannot rule a sample out here.
            const bool dark =
                c < left && c <= right && left > minimum &&
                (left - c > difference || ratio < 0.0 || double(c) < double(left) * ratio);
            if (!bright && !dark)
                continue;
            if (!IsPixelBad(int(c), int(left), int(right), up[x], down[x], up[x - 2], up[x + 2],
                            down[x - 2], down[x + 2])) {
                continue;
            }
            defects_.push_back(static_cast<uint32_t>(y * stride + x));
            // The scan ends at the capacity, so defects further down the frame stay unlisted.
            if (defects_.size() >= maxDefects_)
                return GetDefectCount();
        }
    }
    return GetDefectCount();
}

bool CDefectCorrect::Correct(int16_t* frame, size_t sampleCount, unsigned long width,
                             unsigned long height) const {
    if (frame == nullptr || defects_.empty() || width != width_ || height != height_ ||
        !FrameFits(sampleCount, width, height)) {
        return false;
    }
    // Detect stays two columns clear of each side, so both neighbours lie in the row. The work is
    // in place and in ascending order: where two listed samples lie two apart, the second averages
    // the first one's new value. Neighbours 300 and 501 give 400.
    for (uint32_t index : defects_)
        frame[index] = static_cast<int16_t>((frame[index - 2] + frame[index + 2]) >> 1);
    return false;
}
