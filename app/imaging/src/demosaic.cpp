/*
 * Turns a raw Bayer frame into RGB rows, either by interpolating the missing colours or as a raw
 * view of the samples. Demosaic handles the modes up to kDemosaicBlue and hands higher ones to
 * DemosaicQuality; both first call Prepare, which checks the arguments and condenses the context
 * into a FrameSetup. Each row then takes a similar path: RowCache supplies the source rows, the
 * colour planes are filled, red and blue change places if the frame's phase asks for it, and
 * RowFinisher applies aperture, matrix and output. BayerConvertFunction hands out the modes as
 * function pointers.
 */
#include "imaging/demosaic.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "imaging/demosaic_stages.h"
#include "imaging/zip_ccorrect.h"
#include "zidlib.h"

namespace imaging {

using namespace demosaic;

namespace {

// Padded lines of a fixed width in one block.
class LineBlock {
public:
    LineBlock(int count, int width)
        : stride_(PaddedWidth(width) + 2 * kLineMargin),
          storage_(static_cast<size_t>(count) * static_cast<size_t>(stride_), 0) {}
    // The pointer starts past the left margin, so indices from -kLineMargin to the padded width
    // plus kLineMargin - 1 stay within the line's own storage.
    int16_t* Line(int i) {
        return storage_.data() + static_cast<size_t>(i) * stride_ + kLineMargin;
    }

private:
    int stride_;
    std::vector<int16_t> storage_;
};

// The source rows as padded lines, each loaded once. Every window the engines hold spans at most
// seven consecutive rows (after mirroring), so eight slots never evict a line still in use.
class RowCache {
public:
    RowCache(const int16_t* source, int width, int height, SimdPath path)
        : source_(source), width_(width), height_(height), path_(path), lines_(kSlots, width) {
        tags_.fill(-1);
    }
    // The low three bits of the row pick the slot, so rows 3 and 11 share slot 3 and loading one
    // overwrites the other. A returned pointer is good only while requests stay within eight
    // consecutive rows. The starting tag -1 matches no row of the frame, which forces the first
    // load.
    const int16_t* Row(int r) {
        r = MirrorIndex(r, height_);
        const size_t slot = static_cast<size_t>(r) & (kSlots - 1);
        int16_t* line = lines_.Line(static_cast<int>(slot));
        if (tags_[slot] != r) {
            LoadLine(source_ + static_cast<size_t>(r) * static_cast<size_t>(PaddedWidth(width_)),
                     width_, line, path_);
            tags_[slot] = r;
        }
        return line;
    }
    int Height() const { return height_; }

private:
    // Must be a power of two, because Row masks with kSlots - 1.
    static constexpr size_t kSlots = 8;
    const int16_t* source_;
    int width_;
    int height_;
    SimdPath path_;
    LineBlock lines_;
    std::array<int, kSlots> tags_;
};

// The kernels write a row's own colour as red in green-first rows and as blue in the others;
// where the two pattern flags are equal, the frame's phase is the other way round.
bool ExchangesRedAndBlue(bool greenFirst, bool blueRowFirst) {
    // With both flags true, row 0 starts green and its own colour is blue, yet the kernel writes
    // it to the red plane, so the planes have to change places.
    return greenFirst == blueRowFirst;
}

// Filled once per frame by Prepare. RowFinisher keeps a reference to it, so it must outlive the
// finisher.
struct FrameSetup {
    int width = 0;
    int height = 0;
    bool rgb48 = false;
    bool greenFirst = true;
    bool blueRowFirst = false;
    bool exchange = false; // red and blue planes swapped before the colour stages
    bool hasMatrix = false;
    FixedMatrix matrix{};
    int aperture = 0; // 0: no aperture stage
    GammaTable<uint8_t> gamma8;
    GammaTable<uint16_t> gamma16;
    CompactGamma compact8; // gamma8 as the vector output stage reads it
};

// On false the callers return without writing to destination. path has to be resolved beforehand,
// because it decides whether compact8 is built.
bool Prepare(const BayerContext* context, const ImageInfo* input, const void* source,
             const ImageInfo* output, void* destination, int mode, SimdPath path,
             FrameSetup& setup) {
    if (!context || !input || !source || !output || !destination)
        return false;
    if (input->width == 0 || input->height == 0)
        return false;
    if (output->width != input->width || output->height != input->height)
        return false;
    // The frame sizes the pipeline meets are far below this; it keeps every index in an int.
    constexpr uint32_t kMaxDimension = 1u << 15;
    if (input->width > kMaxDimension || input->height > kMaxDimension)
        return false;
    setup.width = static_cast<int>(input->width);
    setup.height = static_cast<int>(input->height);
    setup.rgb48 = output->type == ZI_RGB48;
    setup.greenFirst = context->greenFirst != 0;
    setup.blueRowFirst = context->blueRowFirst != 0;
    setup.exchange = ExchangesRedAndBlue(setup.greenFirst, setup.blueRowFirst);

    const CZipCCorrect* colorCorrect = context->colorCorrect;
    if (context->colorCorrectEnable && colorCorrect) {
        if (mode != kDemosaicTiled) {
            setup.hasMatrix = true;
            setup.matrix = ToFixedMatrix(*colorCorrect->GetFinalCCMSat());
        }
        // The tables hold one run of Levels() entries plus the margins. With margins of 1 and 2
        // and 4096 levels, size would be 4 * 4096 = 16384.
        const int size =
            (CZipCCorrect::kLowerMargin + 1 + CZipCCorrect::kUpperMargin) * colorCorrect->Levels();
        setup.gamma8 = {colorCorrect->GammaTable8(), colorCorrect->GammaOffset(), size};
        setup.gamma16 = {colorCorrect->GammaTable16(), colorCorrect->GammaOffset(), size};
        if (!setup.rgb48 && path != SimdPath::Scalar)
            setup.compact8.Build(setup.gamma8);
    }
    // The tiled view moves samples to new places, while ApertureRow works on the source rows in
    // their original order, so its result would land on the wrong samples.
    if (context->apertureEnable && mode != kDemosaicTiled) {
        setup.aperture = std::clamp<int>(context->aperture, 0, kMaxApertureStrength);
    }
    return true;
}

// Planes and the per-row tail shared by both engines: aperture, colour matrix, output.
class RowFinisher {
public:
    RowFinisher(const FrameSetup& setup, void* destination, SimdPath path)
        : setup_(setup), destination_(static_cast<uint8_t*>(destination)), path_(path),
          planes_(4, setup.width) {}
    int16_t* Plane(int i) { return planes_.Line(i); } // 0 red, 1 green, 2 blue, 3 aperture

    void Finish(RowCache& rows, int r, int16_t* red, int16_t* green, int16_t* blue, int outputRow) {
        const int w = setup_.width;
        const int16_t* aperture = nullptr;
        if (setup_.aperture > 0) {
            int16_t* line = Plane(3);
            // The filter needs two rows on either side, so the two top and two bottom rows get a
            // line of zeros. With height 6, only rows 2 and 3 are filtered.
            if (r >= 2 && r <= setup_.height - 3) {
                const int16_t* window[5] = {rows.Row(r - 2), rows.Row(r - 1), rows.Row(r),
                                            rows.Row(r + 1), rows.Row(r + 2)};
                ApertureRow(window, w, setup_.aperture, line, path_);
            } else {
                std::fill(line, line + PaddedWidth(w), int16_t{0});
            }
            aperture = line;
        }
        const FixedMatrix* matrix = setup_.hasMatrix ? &setup_.matrix : nullptr;
        // Output rows follow each other without padding. With width 10 and 4 bytes a pixel, row 3
        // starts at byte 120.
        const size_t rowBytes = static_cast<size_t>(w) * (setup_.rgb48 ? 6 : 4);
        uint8_t* out = destination_ + static_cast<size_t>(outputRow) * rowBytes;
        if (setup_.rgb48) {
            ColourMatrixRow(matrix, red, green, blue, aperture, w, path_);
            OutputRow48(red, green, blue, w, setup_.gamma16, reinterpret_cast<uint16_t*>(out));
        } else {
            ColourOutputRow32(matrix, red, green, blue, aperture, w, setup_.gamma8, setup_.compact8,
                              out, path_);
        }
    }

private:
    const FrameSetup& setup_;
    uint8_t* destination_;
    SimdPath path_;
    LineBlock planes_;
};

// Rows whose first sample is green use the green-first kernel; the phase alternates by row.
bool RowStartsGreen(bool greenFirst, uint32_t r) {
    return ((r & 1) == 0) == greenFirst;
}
bool RowStartsGreen(const FrameSetup& setup, int r) {
    return RowStartsGreen(setup.greenFirst, static_cast<uint32_t>(r));
}
// Parity of the sensor row (0: a green-red row of the sensor's own pattern).
int SensorRowParity(const FrameSetup& setup, int r) {
    return (r + (setup.blueRowFirst ? 1 : 0)) & 1;
}

// greenParity is the parity of the columns that hold green in this row. The planes are reused from
// row to row, so they are cleared first: a view such as kDemosaicColor writes only some positions
// and would otherwise show the previous row's samples in the rest.
void RawViewRow(int mode, const FrameSetup& setup, int r, const int16_t* c, int greenParity,
                const RowPlanes& planes, int16_t* sample) {
    const int w = setup.width;
    const size_t n = static_cast<size_t>(PaddedWidth(w));
    std::fill_n(planes.rowColour, n, int16_t{0});
    std::fill_n(planes.green, n, int16_t{0});
    std::fill_n(planes.otherColour, n, int16_t{0});
    const int parity = SensorRowParity(setup, r);
    switch (mode) {
    case kDemosaicGrayscale:
        std::copy_n(c, w, planes.rowColour);
        std::copy_n(c, w, planes.green);
        std::copy_n(c, w, planes.otherColour);
        break;
    case kDemosaicColor:
        for (int x = 0; x < w; ++x)
            ((x & 1) == greenParity ? planes.green : planes.rowColour)[x] = c[x];
        break;
    case kDemosaicTiled: {
        // Even columns gather on the left, odd ones on the right, and the left part takes the
        // extra column of an odd width. With w 5, oddStart is 3: columns 0, 2, 4 go to 0, 1, 2 and
        // columns 1, 3 go to 3, 4.
        const int oddStart = w / 2 + (w & 1);
        for (int x = 0; x < w; ++x) {
            const int position = (x & 1) ? oddStart + x / 2 : x / 2;
            planes.rowColour[position] = planes.green[position] = planes.otherColour[position] =
                c[x];
        }
        break;
    }
    case kDemosaicGreen:
    case kDemosaicGreen1:
    case kDemosaicGreen2:
        // Green1 keeps the greens of rows with parity 0, Green2 those of rows with parity 1. A
        // skipped row stays zero from the clearing above.
        if ((mode == kDemosaicGreen1 && parity == 1) || (mode == kDemosaicGreen2 && parity == 0))
            break;
        for (int x = greenParity; x < w; x += 2)
            planes.green[x] = c[x];
        break;
    case kDemosaicRed:
    case kDemosaicBlue:
        std::fill_n(sample, n, int16_t{0});
        // Red lies in rows of parity 0 and blue in rows of parity 1. The other rows leave the
        // sample line at zero.
        if ((mode == kDemosaicRed && parity == 1) || (mode == kDemosaicBlue && parity == 0))
            break;
        for (int x = 1 - greenParity; x < w; x += 2)
            sample[x] = c[x];
        break;
    default:
        break;
    }
}

} // namespace

// Uses the same phase rules as the engines, so its answer matches their planes. With greenFirst
// true and blueRowFirst false, x 1, y 0 is in a green-first row without exchange and gives red; x
// 0, y 1 gives blue.
BayerColour BayerColourAt(const BayerLayout& layout, uint32_t x, uint32_t y) {
    const bool startsGreen = RowStartsGreen(layout.greenFirst, y);
    if ((x & 1) == (startsGreen ? 0u : 1u))
        return kBayerGreen;
    return startsGreen != ExchangesRedAndBlue(layout.greenFirst, layout.blueRowFirst) ? kBayerRed
                                                                                      : kBayerBlue;
}

void Demosaic(const BayerContext* context, const ImageInfo* input, const void* source,
              const ImageInfo* output, void* destination, int mode, SimdPath path) {
    if (mode > kDemosaicBlue) {
        DemosaicQuality(context, input, source, output, destination, mode, path);
        return;
    }
    path = ResolvedPath(path);
    FrameSetup setup;
    if (mode < 0 || !Prepare(context, input, source, output, destination, mode, path, setup))
        return;
    const int w = setup.width, h = setup.height;
    RowCache rows(static_cast<const int16_t*>(source), w, h, path);
    RowFinisher finisher(setup, destination, path);
    LineBlock extra(2, w); // the raw views' sample plane and an all-zero plane
    int16_t* sample = extra.Line(0);
    int16_t* zero = extra.Line(1);

    for (int r = 0; r < h; ++r) {
        const bool startsGreen = RowStartsGreen(setup, r);
        const int greenParity = startsGreen ? 0 : 1;
        int16_t* red = finisher.Plane(0);
        int16_t* green = finisher.Plane(1);
        int16_t* blue = finisher.Plane(2);
        // Kernels write the row's own colour as red in green-first rows and as blue in the others;
        // the exchange below makes that fit the frame's actual phase.
        const RowPlanes planes =
            startsGreen ? RowPlanes{red, green, blue} : RowPlanes{blue, green, red};
        const int16_t* c = rows.Row(r);
        if (mode == kDemosaicFastLinear) {
            BilinearRow(rows.Row(r - 1), c, rows.Row(r + 1), w, greenParity, planes, path);
        } else {
            RawViewRow(mode, setup, r, c, greenParity, planes, sample);
        }
        // The sample line was already chosen by sensor colour, so the red and blue views bypass
        // the exchange and put it straight into its channel.
        if (mode == kDemosaicRed) {
            red = sample;
            green = blue = zero;
            std::fill_n(zero, PaddedWidth(w), int16_t{0});
        } else if (mode == kDemosaicBlue) {
            blue = sample;
            red = green = zero;
            std::fill_n(zero, PaddedWidth(w), int16_t{0});
        } else if (setup.exchange) {
            std::swap(red, blue);
        }
        // The tiled view sends even rows to the top and odd rows below them; with the column
        // sorting this gives four tiles, one for each place in the two-by-two pattern. With h 5,
        // rows 0, 2, 4 go to 0, 1, 2 and rows 1, 3 go to 3, 4.
        int outputRow = r;
        if (mode == kDemosaicTiled)
            outputRow = (r & 1) ? (h + 1) / 2 + (r - 1) / 2 : r / 2;
        // The raw views with a shared zero plane must not let the matrix stage write into it
        // twice; give each channel its own storage first.
        if ((mode == kDemosaicRed || mode == kDemosaicBlue) &&
            (setup.hasMatrix || setup.aperture > 0)) {
            int16_t* own[3] = {finisher.Plane(0), finisher.Plane(1), finisher.Plane(2)};
            std::copy_n(red, PaddedWidth(w), own[0]);
            std::copy_n(green, PaddedWidth(w), own[1]);
            std::copy_n(blue, PaddedWidth(w), own[2]);
            red = own[0];
            green = own[1];
            blue = own[2];
        }
        finisher.Finish(rows, r, red, green, blue, outputRow);
    }
}

void DemosaicQuality(const BayerContext* context, const ImageInfo* input, const void* source,
                     const ImageInfo* output, void* destination, int mode, SimdPath path) {
    if (mode != kDemosaicPatternRecognition && mode != kDemosaicLarochePrescott)
        return;
    path = ResolvedPath(path);
    FrameSetup setup;
    if (!Prepare(context, input, source, output, destination, mode, path, setup))
        return;
    const int w = setup.width, h = setup.height;
    const bool patternRecognition = mode == kDemosaicPatternRecognition;
    RowCache rows(static_cast<const int16_t*>(source), w, h, path);
    RowFinisher finisher(setup, destination, path);

    // Green lines of the three rows around the one being finished (mirrored at the frame's
    // edges), each computed once.
    LineBlock greenLines(4, w);
    std::array<int, 4> greenTags;
    greenTags.fill(-1);
    // The low two bits of the mirrored row pick the slot, so the lines of r - 1, r and r + 1 can
    // exist side by side. After the first row, at most one of the three has to be computed at each
    // step.
    const auto greenLine = [&](int r) -> const int16_t* {
        r = MirrorIndex(r, h);
        const size_t slot = static_cast<size_t>(r) & 3;
        int16_t* line = greenLines.Line(static_cast<int>(slot));
        if (greenTags[slot] != r) {
            const int16_t* window[5] = {rows.Row(r - 2), rows.Row(r - 1), rows.Row(r),
                                        rows.Row(r + 1), rows.Row(r + 2)};
            GreenLine(window, w, RowStartsGreen(setup, r) ? 0 : 1, patternRecognition, line, path);
            greenTags[slot] = r;
        }
        return line;
    };

    for (int r = 0; r < h; ++r) {
        const bool startsGreen = RowStartsGreen(setup, r);
        int16_t* red = finisher.Plane(0);
        int16_t* green = finisher.Plane(1);
        int16_t* blue = finisher.Plane(2);
        const RowPlanes planes =
            startsGreen ? RowPlanes{red, green, blue} : RowPlanes{blue, green, red};
        // Each green line reads two rows on either side of its own, so the three together reach
        // from r - 3 to r + 3: seven rows, which fit in the eight slots of RowCache.
        const int16_t* gA = greenLine(r - 1);
        const int16_t* gC = greenLine(r);
        const int16_t* gB = greenLine(r + 1);
        ColourDifferenceRow(rows.Row(r - 1), rows.Row(r), rows.Row(r + 1), gA, gC, gB, w,
                            startsGreen ? 0 : 1, planes, path);
        // The swap comes after the kernel, which relies on its fixed placement. Only the pointers
        // change, so no samples are copied.
        if (setup.exchange)
            std::swap(red, blue);
        finisher.Finish(rows, r, red, green, blue, r);
    }
}

namespace {

// Fixes the mode at compile time, since a ZiConvertFunction has no parameter for it. The context
// arrives untyped, so its kind is checked before its other fields are used; a mismatch leaves
// destination untouched.
template <int Mode>
void ConvertEntry(void* context, const ImageInfo* input, const void* source,
                  const ImageInfo* output, void* destination) {
    const auto* bayer = static_cast<const BayerContext*>(context);
    if (!bayer || bayer->kind != kBayerContextKind || !bayer->inputInfo)
        return;
    if (bayer->inputInfo->type != ZI_BAYER_S12)
        return;
    Demosaic(bayer, input, source, output, destination, Mode);
}

// The order is not that of the modes: index 0 is mode 9, index 1 is mode 10, and from index 2 on
// the mode is index - 2.
constexpr ZiConvertFunction kConvertFunctions[11] = {
    ConvertEntry<9>, ConvertEntry<10>, ConvertEntry<0>, ConvertEntry<1>,
    ConvertEntry<2>, ConvertEntry<3>,  ConvertEntry<4>, ConvertEntry<5>,
    ConvertEntry<6>, ConvertEntry<7>,  ConvertEntry<8>,
};

} // namespace

// An index above 10 gives null, which CConverter::Convert takes as nothing to call.
ZiConvertFunction BayerConvertFunction(size_t index) {
    return index < std::size(kConvertFunctions) ? kConvertFunctions[index] : nullptr;
}

} // namespace imaging
