// The lens-shading correction of the two-context system-on-chip sensors (families 8 and 14).
// Per colour the pipe keeps a curve across the array's full width and one down its full height.
// A curve starts at the first edge (left or top) at its colour's INITIAL entry and runs with the
// slopes its knees give (KNEE_0, KNEE_1, ..., signed bytes) at evenly spaced points from that
// edge to the other one, the slope changing straight from knee to knee: quadratic between knees.
#pragma once

#include "sim/output_model.h"
#include "zidlib.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zi::sim {

class RegisterFile;

// Curve codes of a gain of 1: with H and V its column's and its row's curve values over this, a
// colour's light gains 1 + H + V + cross x H x V.
inline constexpr double kKneeCurveUnit = 256;

struct KneeCurve {
    double initial = 0;         // curve codes at the first edge
    std::vector<double> slopes; // curve codes per knee spacing, at knees 0, 1, ...
    // The value at a place counted in knee spacings from the first edge (0 to slopes - 1);
    // beyond the last knee the curve goes on with the last slope.
    double at(double place) const;
    bool flat() const;
};

struct KneeShading {
    std::array<KneeCurve, 3> horizontal; // red, green, blue
    std::array<KneeCurve, 3> vertical;
    double cross = 0; // weight of the product of the two gains' parts
    bool flat() const;
};

// Applies the gains to the processed picture; a flat shading leaves it as it is.
void correctKneeShading(const OutputFrame& frame, std::vector<uint16_t>& samples,
                        const KneeShading& shading);

// Where the sensor keeps its curves: LENS_ADJ_HORIZ_<colour>_* and LENS_ADJ_VERT_<colour>_* with
// their <colour>_INITIAL and <colour>_KNEE_<k> bitfields, and LENS_ADJ_PARAM_0_5: a knee of k
// steps gives a slope of k x 256 / (64, 128, 256 or 512 by KX_KY 0 to 3) curve codes, and KXY is
// the cross weight in 32nds.
class KneeShadingRegisters {
public:
    explicit KneeShadingRegisters(const zi_sensor_t& sensor);
    bool present() const { return present_; }
    KneeShading read(const RegisterFile& registers) const;

private:
    struct Entry {
        std::string reg;
        uint16_t mask = 0;
    };
    struct CurveEntries {
        Entry initial;
        std::vector<Entry> knees;
    };
    static CurveEntries find(const zi_sensor_t& sensor, const std::string& prefix,
                             const std::string& colour);

    std::array<CurveEntries, 3> horizontal_;
    std::array<CurveEntries, 3> vertical_;
    bool present_ = false;
};

} // namespace zi::sim
