/*
 * Turns lens-shading registers into per-colour curves, and the curves into gains on the processed
 * picture. Building a KneeShadingRegisters searches the sensor's register table once and keeps
 * names and masks; read() then looks up the current values through them and fills a KneeShading.
 * correctKneeShading samples those curves at each frame column and row, and applyShading
 * multiplies the result into the samples. Places are measured against the full array, so a cropped
 * or scaled frame gets the stretch of curve that its own window covers.
 */
#include "soc_knee_shading.h"

#include "register_file.h"
#include "soc_picture_stage.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zi::sim {

namespace {

constexpr const char* kColours[3] = {"RED", "GREEN", "BLUE"};
constexpr int kMostKnees = 16;
constexpr double kCrossUnit = 32;

// A name may fill its whole fixed-size field with no closing zero, so the length stops at `most`.
std::string nameOf(const char* text, size_t most) { return std::string(text, strnlen(text, most)); }

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           namesEqualIgnoringCase(std::string_view(text).substr(0, prefix.size()), prefix);
}

// Shifts the field down to bit 0: value 0x1234 under mask 0xFF00 gives 0x12.
uint16_t fieldOf(uint16_t value, uint16_t mask) {
    return mask == 0 ? 0 : static_cast<uint16_t>((value & mask) >> std::countr_zero(mask));
}

} // namespace

// Integrates the slopes from the first edge. With initial 10 and slopes 4 and 8, place 0.5 gives
// 10 + 2 + 0.5 = 12.5, and place 1 gives 10 + 6 = 16.
double KneeCurve::at(double place) const {
    double value = initial;
    // A curve without knees stays at its initial value; it has to leave here, as size() - 1 below
    // would wrap round.
    if (slopes.empty())
        return value;
    place = std::max(place, 0.0);
    const size_t spacings = slopes.size() - 1;
    size_t k = 0;
    // Each whole spacing passed adds the mean of the slopes at its two ends.
    for (; k < spacings && place >= 1; ++k, place -= 1)
        value += (slopes[k] + slopes[k + 1]) / 2;
    // There is no slopes[k + 1] to blend towards here. In the example above, place 1.5 gives 16 +
    // 8 x 0.5 = 20.
    if (k == spacings)
        return value + slopes[k] * place; // past the last knee: straight on
    return value + slopes[k] * place + (slopes[k + 1] - slopes[k]) * place * place / 2;
}

bool KneeCurve::flat() const {
    return initial == 0 && std::all_of(slopes.begin(), slopes.end(), [](double s) { return s == 0; });
}

// The cross weight needs no check: it multiplies two curve values, and both are 0 here.
bool KneeShading::flat() const {
    const auto isFlat = [](const KneeCurve& c) { return c.flat(); };
    return std::all_of(horizontal.begin(), horizontal.end(), isFlat) &&
           std::all_of(vertical.begin(), vertical.end(), isFlat);
}

void correctKneeShading(const OutputFrame& frame, std::vector<uint16_t>& samples,
                        const KneeShading& shading) {
    const SceneGeometry& g = frame.scene;
    // Leaving early also spares a flat picture the rounding of applyShading's trip through linear
    // light, and keeps the divisions below from a zero size.
    if (shading.flat() || !g.ycbcr || g.width == 0 || g.height == 0)
        return;
    const double stepX = g.arrayWidth / g.width;
    const double stepY = g.arrayHeight / g.height;
    ShadingTerms terms = shadingTermsFor(g);
    for (size_t c = 0; c < 3; ++c) {
        const KneeCurve& across = shading.horizontal[c];
        const KneeCurve& down = shading.vertical[c];
        const double acrossSpacings = across.slopes.empty() ? 0 : across.slopes.size() - 1.0;
        const double downSpacings = down.slopes.empty() ? 0 : down.slopes.size() - 1.0;
        for (uint32_t x = 0; x < g.width; ++x) {
            // The pixel's centre in array pixels, as a fraction of the full width, times the
            // number of spacings. For 640 columns over a full array 1280 wide and 9 knees, column
            // 319 lies at 639 / 1280 x 8, just under knee 4.
            const double place = (g.arrayLeft + (x + 0.5) * stepX) / g.fullWidth * acrossSpacings;
            terms.across[c][x] = static_cast<float>(across.at(place) / kKneeCurveUnit);
        }
        for (uint32_t y = 0; y < g.height; ++y) {
            const double place = (g.arrayTop + (y + 0.5) * stepY) / g.fullHeight * downSpacings;
            terms.down[c][y] = static_cast<float>(down.at(place) / kKneeCurveUnit);
        }
        terms.cross[c] = static_cast<float>(shading.cross);
    }
    applyShading(frame, samples, terms);
}

KneeShadingRegisters::CurveEntries KneeShadingRegisters::find(const zi_sensor_t& sensor,
                                                              const std::string& prefix,
                                                              const std::string& colour) {
    CurveEntries entries;
    // The first match in table order wins, and a mask of 0 means not found. The prefix keeps the
    // horizontal and vertical curves apart, since both use the same field names.
    const auto entryNamed = [&](const std::string& field) -> Entry {
        for (uint16_t i = 0; i < sensor.num_regs; ++i) {
            const zi_reg_t& reg = sensor.regs[i];
            const std::string regName = nameOf(reg.unique_desc, ZI_NAME_LEN);
            if (!startsWithIgnoringCase(regName, prefix))
                continue;
            for (uint8_t f = 0; f < reg.num_bitfields; ++f) {
                const zi_bitfield_t& b = reg.bitfield[f];
                if (namesEqualIgnoringCase(nameOf(b.id, ZI_NAME_LEN), field)) {
                    const uint16_t mask = b.bitmask; // the record is packed: copy before use
                    return {regName, mask};
                }
            }
        }
        return {};
    };
    entries.initial = entryNamed(colour + "_INITIAL");
    for (int k = 0; k < kMostKnees; ++k) {
        Entry knee = entryNamed(colour + "_KNEE_" + std::to_string(k));
        // The first gap ends the list, so an index in `knees` is also the knee's number.
        if (knee.mask == 0)
            break;
        entries.knees.push_back(std::move(knee));
    }
    return entries;
}

KneeShadingRegisters::KneeShadingRegisters(const zi_sensor_t& sensor) {
    for (size_t c = 0; c < 3; ++c) {
        const std::string colour = kColours[c];
        horizontal_[c] = find(sensor, "LENS_ADJ_HORIZ_" + colour + "_", colour);
        vertical_[c] = find(sensor, "LENS_ADJ_VERT_" + colour + "_", colour);
        present_ = present_ || !horizontal_[c].knees.empty() || !vertical_[c].knees.empty();
    }
}

KneeShading KneeShadingRegisters::read(const RegisterFile& registers) const {
    KneeShading shading;
    // KX_KY halves the step each time it rises: 4, 2, 1, 0.5. A knee of 10 at KX_KY 1 gives 20
    // curve codes per spacing.
    const double slopeStep = 4.0 / (1 << registers.fieldOr("LENS_ADJ_PARAM_0_5", "KX_KY", 0));
    shading.cross = registers.fieldOr("LENS_ADJ_PARAM_0_5", "KXY", 0) / kCrossUnit;
    const auto curveOf = [&](const CurveEntries& entries) {
        KneeCurve curve;
        const auto valueOf = [&](const Entry& e) {
            return fieldOf(registers.value(e.reg).value_or(0), e.mask);
        };
        // INITIAL is read as unsigned, unlike the knees below.
        if (entries.initial.mask != 0)
            curve.initial = valueOf(entries.initial);
        for (const Entry& knee : entries.knees) {
            // Narrowing to eight bits first lets the top bit act as the sign: 0xFE becomes -2.
            const auto step = static_cast<int8_t>(static_cast<uint8_t>(valueOf(knee)));
            curve.slopes.push_back(step * slopeStep);
        }
        return curve;
    };
    for (size_t c = 0; c < 3; ++c) {
        shading.horizontal[c] = curveOf(horizontal_[c]);
        shading.vertical[c] = curveOf(vertical_[c]);
    }
    return shading;
}

} // namespace zi::sim
