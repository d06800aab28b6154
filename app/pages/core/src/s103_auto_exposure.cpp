/*
 * Serves the S103 auto exposure pages: the 25 tiles, the limits for typed register values, and the
 * writing of defaults. A tile's column and row form its register name, and defaults come from the
 * camera's register table, so a register that table lacks counts as a failure.
 */
#include "pages/s103_auto_exposure.h"

#include "sensorctl/register_access.h"
#include "zidlib.h"

namespace zi::pages {

namespace {

constexpr std::array<S103Tile, 25> kTiles = {{
    {0, 0, 3337, 3342}, {1, 0, 3347, 3348}, {2, 0, 3349, 3350}, {3, 0, 3351, 3352},
    {4, 0, 3353, 3354}, {0, 1, 3338, 3343}, {1, 1, 3355, 3361}, {2, 1, 3366, 3370},
    {3, 1, 3374, 3379}, {4, 1, 3383, 3387}, {0, 2, 3339, 3344}, {1, 2, 3356, 3362},
    {2, 2, 3367, 3371}, {3, 2, 3375, 3380}, {4, 2, 3384, 3388}, {0, 3, 3340, 3345},
    {1, 3, 3358, 3363}, {2, 3, 3368, 3372}, {3, 3, 3377, 3381}, {4, 3, 3385, 3389},
    {0, 4, 3341, 3346}, {1, 4, 3359, 3364}, {2, 4, 3369, 3373}, {3, 4, 3378, 3382},
    {4, 4, 3386, 3390},
}};

const zi_reg_t* findRegister(const SensorControlCore& core, const char* reg) {
    return core.Camera() ? FindSensorRegister(core.Camera(), reg) : nullptr;
}

bool writeDefault(SensorControlCore& core, const char* reg) {
    const zi_reg_t* r = findRegister(core, reg);
    return r != nullptr && core.WriteRegister(reg, static_cast<uint16_t>(r->default_val));
}

} // namespace

const std::array<S103Tile, 25>& S103Tiles() {
    return kTiles;
}

std::string S103TileRegister(const S103Tile& tile) {
    // The tile at column 3, row 1 becomes TILE_X3_Y1.
    return "TILE_X" + std::to_string(tile.column) + "_Y" + std::to_string(tile.row);
}

bool S103PagesFit(int sensorFamily) {
    return sensorFamily == ZI_S103;
}

std::optional<LimitedEntry> S103RegisterEntry(const SensorControlCore& core, const char* reg,
                                              std::string_view typed) {
    const zi_reg_t* r = findRegister(core, reg);
    if (r == nullptr)
        return std::nullopt;
    // The register's mask sets the upper limit, so a mask of 0x03FF allows 0 to 1023.
    return LimitedDecimalEntry(typed, 0, static_cast<int>(r->bitmask & 0xFFFF));
}

bool WriteS103Defaults(SensorControlCore& core, std::span<const S103RegisterEdit> edits) {
    PauseGuard pause(core);
    bool all = true;
    // The write stands before && so that it runs even after an earlier failure; the result is true
    // if none failed. Read-only entries are skipped and do not count against it.
    for (const S103RegisterEdit& edit : edits)
        if (!edit.readOnly)
            all = writeDefault(core, edit.reg) && all;
    return all;
}

bool WriteS103TileDefaults(SensorControlCore& core) {
    PauseGuard pause(core);
    bool all = true;
    // A failed tile does not stop the others, by the same order of operands.
    for (const S103Tile& tile : kTiles)
        all = writeDefault(core, S103TileRegister(tile).c_str()) && all;
    return all;
}

} // namespace zi::pages
