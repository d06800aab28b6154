/*
 * Builds one ordered list of numbered pipeline parameters and serves it in two forms: a spec
 * looked up by id, and a list of id and name pairs. BuildEntries is the single source, and Entries
 * keeps its result for the life of the program. Specs copies id, kind and default into an array
 * indexed by id, which FindParamSpec reads after a range check. StateNameTable picks the named
 * entries by position, so the list has to stay dense and in id order.
 */
#include "imaging/pipe_params.h"

#include <array>
#include <vector>

namespace imaging {

namespace {

// Default coordinates of the seven points of a lens curve. The two arrays are parallel, so point 1
// defaults to (83, 240), and the six curves share them.
constexpr int kLensX[7] = {0, 83, 167, 250, 333, 417, 500};
constexpr int kLensY[7] = {210, 240, 250, 250, 250, 240, 210};
constexpr const char* kLensCurves[6] = {"Red Hor", "Red Ver", "Grn Hor",
                                        "Grn Ver", "Blu Hor", "Blu Ver"};
// Row-major cell names, so cell 4 is "m11"; the loops that build the three matrices rely on this
// order to find the diagonal.
constexpr const char* kMatrixCells[9] = {"m00", "m01", "m02", "m10", "m11",
                                         "m12", "m20", "m21", "m22"};

// One parameter as listed in the source table. Specs drops the name and StateNameTable drops the
// kind and the default, so both views must be built from the same rows.
struct Entry {
    int id;
    ParamKind kind;
    int defaultValue;
    std::string name; // empty: no state name
};

// Appends the rows in strictly rising id order with no gaps, from 1 to 190, which puts id n at
// index n - 1. StateNameTable depends on that position, so a row added in the middle or left out
// would shift the names of the rows after it.
std::vector<Entry> BuildEntries() {
    using K = ParamKind;
    std::vector<Entry> e = {
        {1, K::None, 0, ""},
        {2, K::ReadOnly, 0, "BitDepth"},
        {3, K::Integer, 0, "Filter"},
        {4, K::Integer, 0, "X Offset"},
        {5, K::Integer, 0, "Y Offset"},
        {6, K::Flag, 0, "Noise Removal"},
        {7, K::Flag, 0, "Defect Enable"},
        {8, K::Integer, 1000, "Defect Max"},
        {9, K::Flag, 0, "Defect Auto Defect Correction"},
        {10, K::Flag, 0, "Lens Correction Enable"},
    };
    for (int curve = 0; curve < 6; ++curve) {
        for (int axis = 0; axis < 2; ++axis) {
            for (int point = 0; point < 7; ++point) {
                // Each curve takes 14 ids, seven X values and then seven Y values. Curve 2, axis
                // 1, point 3 gives 11 + 28 + 7 + 3 = 49, named "Lens Correction Grn Hor P3 Y" with
                // default 250. The last id produced is 11 + 70 + 7 + 6 = 94, so the next block
                // starts at 95.
                const int id = 11 + 14 * curve + 7 * axis + point;
                e.push_back({id, K::Integer, axis == 0 ? kLensX[point] : kLensY[point],
                             std::string("Lens Correction ") + kLensCurves[curve] + " P" +
                                 std::to_string(point) + (axis == 0 ? " X" : " Y")});
            }
        }
    }
    const std::vector<Entry> middle = {
        {95, K::Flag, 0, "Auto Exposure"},
        {96, K::Word, 50, "Auto Exposure Target"},
        {97, K::Word, 6, "Auto Exposure Stability"},
        {98, K::Word, 30, "Auto Exposure Speed"},
        {99, K::Integer, 5, "Auto Exposure Minimum FPS"},
        {100, K::Integer, 0, "Auto Exposure Flicker Filter"},
        {101, K::Integer, 33, "Auto Exposure Soft Limit"},
        {102, K::Integer, 40, "Auto Exposure Soft Gain Limit"},
        {103, K::Flag, 0, "Auto Exposure Freeze Gains"},
        {104, K::Flag, 1, "Auto Exposure Fade Saturation"},
        {105, K::Flag, 1, "Auto Exposure Fade Aperture"},
        {106, K::Flag, 1, "Auto Exposure Fade Target"},
        {107, K::Float1000, 1000, "Software Gain"},
        {108, K::Flag, 0, "True Black Enable"},
        {109, K::Integer, 0, "True Black Level"},
        {110, K::Integer, 16, "Luma Clip Lo"},
        {111, K::Integer, 240, "Luma Clip Hi"},
        {112, K::Flag, 0, "Color Correction"},
        {113, K::Flag, 0, "Aperture Enable"},
        {114, K::Integer, 4, "Aperture"},
        {115, K::Integer, 0, "White Balance"},
        {116, K::Flag, 1, "WB Adjust Gains"},
        {117, K::Integer, 1, "WB Manual Left"},
        {118, K::Integer, 2, "WB Manual Right"},
        {119, K::Integer, 50, "WB Manual Position"},
        {120, K::Integer, 100, "WB Manual RedGreen"},
        {121, K::Integer, 100, "WB Manual BlueGreen"},
    };
    e.insert(e.end(), middle.begin(), middle.end());
    for (int cell = 0; cell < 9; ++cell) {
        // In a row-major 3x3 matrix the diagonal cells are 0, 4 and 8, the multiples of 4. They
        // default to 100 here and the rest to 0.
        const bool diagonal = cell % 4 == 0;
        e.push_back({122 + cell, K::Integer, diagonal ? 100 : 0,
                     std::string("WB Custom ") + kMatrixCells[cell]});
    }
    // The two Float1000 matrices use the same diagonal test, but their diagonal defaults to 1000,
    // not 100. They fill ids 131 to 139 and 140 to 148, which leads straight into the next block
    // at 149.
    for (int cell = 0; cell < 9; ++cell) {
        e.push_back({131 + cell, K::Float1000, cell % 4 == 0 ? 1000 : 0,
                     std::string("WB Custom Xenon ") + kMatrixCells[cell]});
    }
    for (int cell = 0; cell < 9; ++cell) {
        e.push_back({140 + cell, K::Float1000, cell % 4 == 0 ? 1000 : 0,
                     std::string("WB Custom Led ") + kMatrixCells[cell]});
    }
    const std::vector<Entry> tail = {
        {149, K::Integer, 1024, "WB Xenon Red Gain"},
        {150, K::Integer, 1024, "WB Xenon Blue Gain"},
        {151, K::Integer, 1024, "WB Led Red Gain"},
        {152, K::Integer, 1024, "WB Led Blue Gain"},
        {153, K::Integer, 12, "Gamma"},
        {154, K::Integer, 9, "Black Correct"},
        {155, K::Integer, 10, "Saturation"},
        {156, K::Integer, 0, "Still Exposure"},
        {157, K::Integer, 0, "Flash Lamp"},
        {158, K::Integer, 1, "Num Capture Frames"},
        {159, K::Flag, 1, "Still Screen Capture"},
        {160, K::Flag, 1, "Video Screen Capture"},
        {161, K::Integer, 1000, "Relative Red Gain"},
        {162, K::Integer, 1000, "Relative Blue Gain"},
        {163, K::Integer, 0, "Output Channel"},
        {164, K::Integer, 0, "Output BwColor"},
        {165, K::Flag, 1, "Save 24bpp BMP"},
        {166, K::Flag, 1, "Save RAW"},
        {167, K::Flag, 1, "Save TXT"},
        {168, K::Flag, 0, "Save RAW TIFF"},
        {169, K::Flag, 0, "Save 48bpp COLOR TIFF"},
        {170, K::Flag, 0, "Save JPEG"},
        {171, K::Flag, 1, "Save BMP Info"},
        {172, K::Integer, 100, "JPEG Quality (1-100)"},
        {173, K::Integer, 12000000, "Master Clock"},
        {174, K::Integer, 0, "Noise Image Type"},
        {175, K::Integer, 30, "Noise Frames"},
        {176, K::None, 0, ""},
        {177, K::WriteOnly, 0, "Defect Detect Dirty"},
        {178, K::ReadOnly, 0, "Defect Count"},
        {179, K::WriteOnly, 0, "Auto White Balance Dirty"},
        {180, K::Flag, 0, "WB Macbeth Overlay"},
        {181, K::Flag, 0, "WB Zone Overlay"},
        {182, K::Flag, 0, "AWB Zones Enabled"},
        {183, K::Integer, 0, "Detect Lens Shading Req."},
        {184, K::ReadOnly, 0, "Focus"},
        {185, K::Flag, 0, "Calculate Focus"},
        {186, K::Flag, 0, "Show Defects"},
        {187, K::Word, 0, ""},
        {188, K::Flag, 0, ""},
        {189, K::Integer, 0, "Capture Mode"},
        {190, K::Flag, 0, "Begin Noise Measurement"},
    };
    e.insert(e.end(), tail.begin(), tail.end());
    return e;
}

// The list is built on first use. Initialization of a function-local static is thread-safe, and
// later callers share the same immutable vector.
const std::vector<Entry>& Entries() {
    static const std::vector<Entry> entries = BuildEntries();
    return entries;
}

// Slot 0 has no entry and keeps its value-initialized spec, which lets the id serve directly as
// the index. The array must reach the highest id in the list, because the fill loop does not check
// bounds.
const std::array<ParamSpec, kLastParamId + 1>& Specs() {
    static const std::array<ParamSpec, kLastParamId + 1> specs = [] {
        std::array<ParamSpec, kLastParamId + 1> s{};
        for (const Entry& entry : Entries())
            s[entry.id] = {entry.id, entry.kind, entry.defaultValue};
        return s;
    }();
    return specs;
}

} // namespace

// Returns null outside the id range; otherwise the pointer refers to static storage and stays
// valid. A non-null result does not mean a usable parameter: ids 1 and 176 are present with kind
// None, so callers have to look at the kind as well.
const ParamSpec* FindParamSpec(int id) {
    if (id < kFirstParamId || id > kLastParamId)
        return nullptr;
    return &Specs()[id];
}

// The span views a static vector, so it stays valid after the call. Ids 1, 176, 187 and 188 have
// empty names and are not in the table.
std::span<const StateName> StateNameTable() {
    static const std::vector<StateName> table = [] {
        std::vector<StateName> t;
        t.push_back({0, "<unknown>"});
        for (const Entry& entry : Entries()) {
            // Ids 2 to 175 all have names and go in by id, directly after the "<unknown>" row.
            // This makes the row for id n sit at index n - 1 up to 175, but not beyond.
            if (entry.id >= 2 && entry.id <= 175)
                t.push_back({entry.id, entry.name});
        }
        // The remaining names follow in this explicit order, which is not numeric: 183 comes
        // between 178 and 179. Code that walks the table sees this order, so sorting the list
        // would change the result.
        for (int id : {177, 178, 183, 179, 180, 181, 182, 184, 185, 186, 189, 190}) {
            t.push_back({id, Entries()[static_cast<size_t>(id - 1)].name});
        }
        return t;
    }();
    return table;
}

} // namespace imaging
