/*
 * Translates between a sensor's window and skip registers and the choices on a size page: size and
 * position radios, skip index and bit depth item. Reading goes from register values to a
 * WindowState, which SizeRadioOf and PositionRadioOf compare with the DefaultWindow. Writing goes
 * the other way: the Plan functions return ordered lists of writes and touch no hardware
 * themselves. The family decides which registers apply and whether a size register holds the size
 * less one, so readers and planners must agree on it.
 */
#include "pages/output_size_logic.h"

#include "zidlib.h"

#include <algorithm>
#include <array>

namespace zi::pages {

namespace {

constexpr SizePreset kPresets[] = {
    {kSizeVga, "VGA (640x480)", 640, 480},     {kSizeQvga, "QVGA (320x240)", 320, 240},
    {kSizeQqvga, "QQVGA (160x120)", 160, 120}, {kSizeCif, "CIF (352x288)", 352, 288},
    {kSizeQcif, "QCIF (176x144)", 176, 144},   {kSizeQqcif, "QQCIF (88x72)", 88, 72},
};

bool skipsOfFamilies7And9(int family) {
    return family == ZI_S107 || family == ZI_S109;
}

bool skipsOfFamilies11And15(int family) {
    return family == ZI_S108 || family == ZI_S110;
}

// Family 12's row skip, row binning, column skip and column binning per skip index.
struct S111Skip {
    uint16_t rowSkip, rowBin, colSkip, colBin;
};
// Looked up by skip index, so ReadSkipIndex and PlanSkipWrites both rely on the order of the rows.
// Binning stays at 3 when the skip rises to 7.
constexpr std::array<S111Skip, 4> kS111Skips = {
    {{0, 0, 0, 0}, {1, 1, 1, 1}, {3, 3, 3, 3}, {7, 3, 7, 3}}};

} // namespace

std::span<const SizePreset> SizePresets() {
    return kPresets;
}

const SizePreset* FindSizePreset(int radioId) {
    for (const SizePreset& preset : kPresets)
        if (preset.radioId == radioId)
            return &preset;
    return nullptr;
}

bool SizePageFits(int family) {
    switch (family) {
    case ZI_S102:
    case ZI_S104:
    case ZI_S105:
    case ZI_S107:
    case ZI_S109:
    case ZI_S108:
    case ZI_S111:
    case ZI_S103:
    case ZI_S110:
    case ZI_S106:
        return true;
    default:
        return false;
    }
}

// True where the size registers hold one less than the size: 639 then stands for 640.
// DefaultWindowOf and WindowFromRegisters add the one, and PlanCentredWindow takes it off.
bool SizeHeldLessOne(int family) {
    return !(family == ZI_S105 || family == ZI_S108 || family == ZI_S103 || family == ZI_S110);
}

bool VgaOffered(int family) {
    return !(family == ZI_S102 || family == ZI_S104 || family == ZI_S105 || family == ZI_S103 ||
             family == ZI_S106);
}

uint32_t DefaultWindow::GetDefaultWindow(int which) const {
    switch (which) {
    case 0:
        return width;
    case 1:
        return height;
    case 2:
        // Cases 2 and 3 give the centre of the default window in array coordinates: width 640 from
        // column 16 gives 320 + 16 = 336.
        return (width >> 1) + columnStart;
    case 3:
        return (height >> 1) + rowStart;
    default:
        return 0;
    }
}

std::optional<DefaultWindow> DefaultWindowOf(_zi_camera_t* camera) {
    if (camera == nullptr || camera->sensor == nullptr)
        return std::nullopt;
    const zi_reg_t* columnSize = zi_FindRegister(camera, "COL_WINDOW_SIZE_REG");
    const zi_reg_t* rowSize = zi_FindRegister(camera, "ROW_WINDOW_SIZE_REG");
    const zi_reg_t* columnStart = zi_FindRegister(camera, "COL_WINDOW_START_REG");
    const zi_reg_t* rowStart = zi_FindRegister(camera, "ROW_WINDOW_START_REG");
    // The four registers are needed together; a sensor lacking one of them has no default window
    // here.
    if (!columnSize || !rowSize || !columnStart || !rowStart)
        return std::nullopt;
    const uint32_t extra = SizeHeldLessOne(camera->sensor->sensorType) ? 1 : 0;
    DefaultWindow window;
    window.width = columnSize->default_val + extra;
    window.height = rowSize->default_val + extra;
    window.columnStart = columnStart->default_val;
    window.rowStart = rowStart->default_val;
    return window;
}

ArraySize ArrayOf(_zi_camera_t* camera, const DefaultWindow& window) {
    // The default window's far corner is the least size assumed; the sensor's own full size
    // replaces it where larger, separately for width and height.
    ArraySize array{window.columnStart + window.width, window.rowStart + window.height};
    if (camera != nullptr && camera->sensor != nullptr) {
        array.width = std::max(array.width, camera->sensor->fullWidth);
        array.height = std::max(array.height, camera->sensor->fullHeight);
    }
    return array;
}

WindowState WindowFromRegisters(int family, uint16_t columnSize, uint16_t rowSize,
                                uint16_t columnStart, uint16_t rowStart) {
    const uint32_t extra = SizeHeldLessOne(family) ? 1 : 0;
    return {columnSize + extra, rowSize + extra, columnStart, rowStart};
}

int SizeRadioOf(const WindowState& window, const DefaultWindow& defaults) {
    // Tested before the presets, so a sensor whose default is 640x480 reports kSizeDefault and not
    // the VGA radio.
    if (window.width == defaults.width && window.height == defaults.height)
        return kSizeDefault;
    for (const SizePreset& preset : kPresets)
        if (window.width == preset.width && window.height == preset.height)
            return preset.radioId;
    return kSizeCustom;
}

int PositionRadioOf(const WindowState& window, const DefaultWindow& defaults) {
    const auto centred = [](uint32_t centre, uint32_t size) {
        // Signed 64-bit, so a window more than twice as wide as its centre column gives a negative
        // start, not a wrapped one.
        return static_cast<int64_t>(centre) - static_cast<int64_t>(size / 2);
    };
    const int64_t column = window.columnStart;
    const int64_t row = window.rowStart;
    if (column == centred(defaults.GetDefaultWindow(2), window.width) &&
        row == centred(defaults.GetDefaultWindow(3), window.height))
        return kPositionCentre;
    // Centre less half the default size is the default start again, so this asks whether the
    // window begins at the default corner. A window of default size there meets both tests and has
    // already returned as centred.
    if (column == centred(defaults.GetDefaultWindow(2), defaults.width) &&
        row == centred(defaults.GetDefaultWindow(3), defaults.height))
        return kPositionTopLeft;
    return kPositionCustom;
}

// Keeps the middle of the default window: with centre column 336, width 320 starts at 336 - 160 =
// 176, and the size register gets 319 where sizes are held less one. Returns nullopt, with nothing
// planned, for a zero size or a window that leaves the array.
std::optional<std::vector<BlackWindowWrite>> PlanCentredWindow(int family, uint32_t width,
                                                               uint32_t height,
                                                               const DefaultWindow& defaults,
                                                               const ArraySize& array) {
    if (width == 0 || height == 0)
        return std::nullopt;
    const int64_t columnStart =
        static_cast<int64_t>(defaults.GetDefaultWindow(2)) - static_cast<int64_t>(width / 2);
    const int64_t rowStart =
        static_cast<int64_t>(defaults.GetDefaultWindow(3)) - static_cast<int64_t>(height / 2);
    // A start before the array's corner would be written as a huge 16-bit value.
    if (columnStart < 0 || rowStart < 0 || columnStart + width > array.width ||
        rowStart + height > array.height || width > 0xFFFF || height > 0xFFFF)
        return std::nullopt;
    // The subtraction below cannot wrap, because zero sizes were refused above.
    const uint32_t less = SizeHeldLessOne(family) ? 1 : 0;
    return std::vector<BlackWindowWrite>{
        {"COL_WINDOW_START_REG", static_cast<uint16_t>(columnStart)},
        {"ROW_WINDOW_START_REG", static_cast<uint16_t>(rowStart)},
        {"COL_WINDOW_SIZE_REG", static_cast<uint16_t>(width - less)},
        {"ROW_WINDOW_SIZE_REG", static_cast<uint16_t>(height - less)},
    };
}

int SkipChoices(int family) {
    if (skipsOfFamilies7And9(family) || family == ZI_S111)
        return 4;
    if (skipsOfFamilies11And15(family))
        return 3;
    return 0;
}

std::vector<RegisterBitfield> SkipBitfields(int family) {
    if (skipsOfFamilies7And9(family))
        return {{"READ_MODE_2", "ROW_SKIP"},   {"READ_MODE_2", "COLUMN_SKIP"},
                {"READ_MODE_1", "ROW_SKIP_4"}, {"READ_MODE_1", "COLUMN_SKIP_4"},
                {"READ_MODE_1", "ROW_SKIP_8"}, {"READ_MODE_1", "COLUMN_SKIP_8"}};
    if (skipsOfFamilies11And15(family))
        return {{"READ_MODE_A", "ROW_SKIP"},    {"READ_MODE_A", "COLUMN_SKIP"},
                {"READ_MODE_B", "ROW_SKIP"},    {"READ_MODE_B", "COLUMN_SKIP"},
                {"READ_MODE_B", "ROW_SKIP_4X"}, {"READ_MODE_B", "COLUMN_SKIP_4X"}};
    if (family == ZI_S111)
        return {{"ROW_MODE", "ROW_SKIP"}, {"COL_MODE", "COL_SKIP"}};
    return {};
}

int ReadSkipIndex(int family, const BitfieldReader& read) {
    const auto value = [&read](const char* reg, const char* field) {
        return read(reg, field).value_or(0);
    };
    // Requires the row and column flags together; an unreadable bitfield counts as 0 and so as
    // unset.
    const auto both = [&](const char* reg, const char* first, const char* second) {
        return value(reg, first) != 0 && value(reg, second) != 0;
    };
    int index = 0;
    if (skipsOfFamilies7And9(family)) {
        // The tests run from the smallest index up, and a later match overwrites an earlier one,
        // so with several pairs set the highest index wins.
        if (both("READ_MODE_2", "ROW_SKIP", "COLUMN_SKIP"))
            index = 1;
        if (both("READ_MODE_1", "ROW_SKIP_4", "COLUMN_SKIP_4"))
            index = 2;
        if (both("READ_MODE_1", "ROW_SKIP_8", "COLUMN_SKIP_8"))
            index = 3;
    } else if (skipsOfFamilies11And15(family)) {
        // The plain skip is read from the context in use, while the 4X flags are read from
        // READ_MODE_B whichever context that is.
        const char* active =
            value("CONTEXT_CONTROL", "READ_MODE_CONTEXT") != 0 ? "READ_MODE_B" : "READ_MODE_A";
        if (both(active, "ROW_SKIP", "COLUMN_SKIP"))
            index = 1;
        if (both("READ_MODE_B", "ROW_SKIP_4X", "COLUMN_SKIP_4X"))
            index = 2;
    } else if (family == ZI_S111) {
        const uint16_t row = value("ROW_MODE", "ROW_SKIP");
        const uint16_t column = value("COL_MODE", "COL_SKIP");
        // Binning is not compared, and a pair of skips matching no row leaves index 0.
        for (int i = 1; i < 4; ++i)
            if (row == kS111Skips[i].rowSkip && column == kS111Skips[i].colSkip)
                index = i;
    }
    return index;
}

std::vector<BitfieldWriteStep> PlanSkipWrites(int family, int sensorVersion, int index,
                                              bool readModeB) {
    std::vector<BitfieldWriteStep> writes;
    // Guards the kS111Skips lookup below as well; an index out of range yields an empty plan.
    if (index < 0 || index > 3)
        return writes;
    if (skipsOfFamilies7And9(family)) {
        // Clears the six flags before setting the chosen pair, so an old factor is gone before the
        // new one comes on. Index 0 needs nothing more than this clearing.
        for (const RegisterBitfield& field : SkipBitfields(family))
            writes.push_back({field.reg, field.bitfield, 0});
        if (index == 1)
            writes.insert(writes.end(),
                          {{"READ_MODE_2", "ROW_SKIP", 1}, {"READ_MODE_2", "COLUMN_SKIP", 1}});
        if (index == 2)
            writes.insert(writes.end(),
                          {{"READ_MODE_1", "ROW_SKIP_4", 1}, {"READ_MODE_1", "COLUMN_SKIP_4", 1}});
        if (index == 3)
            writes.insert(writes.end(),
                          {{"READ_MODE_1", "ROW_SKIP_8", 1}, {"READ_MODE_1", "COLUMN_SKIP_8", 1}});
    } else if (skipsOfFamilies11And15(family)) {
        // These families have three choices, matching SkipChoices, so index 3 plans nothing.
        if (index > 2)
            return writes;
        const char* active = readModeB ? "READ_MODE_B" : "READ_MODE_A";
        writes = {{active, "ROW_SKIP", 0},
                  {active, "COLUMN_SKIP", 0},
                  {"READ_MODE_B", "ROW_SKIP_4X", 0},
                  {"READ_MODE_B", "COLUMN_SKIP_4X", 0}};
        if (index == 1)
            writes.insert(writes.end(), {{active, "ROW_SKIP", 1}, {active, "COLUMN_SKIP", 1}});
        if (index == 2)
            writes.insert(writes.end(), {{"READ_MODE_B", "ROW_SKIP_4X", 1},
                                         {"READ_MODE_B", "COLUMN_SKIP_4X", 1}});
    } else if (family == ZI_S111) {
        // Index 3, for example, writes row skip 7, row binning 3 and column skip 7, with column
        // binning 3 added from version 2 on.
        const S111Skip& skip = kS111Skips[static_cast<size_t>(index)];
        writes = {{"ROW_MODE", "ROW_SKIP", skip.rowSkip},
                  {"ROW_MODE", "ROW_BIN", skip.rowBin},
                  {"COL_MODE", "COL_SKIP", skip.colSkip}};
        // The first revision bins its columns by itself; it is only ever told to stop.
        if (index == 0 || sensorVersion >= 2)
            writes.push_back({"COL_MODE", "COL_BIN", skip.colBin});
    }
    return writes;
}

int BitDepthItems(unsigned describedBits) {
    return describedBits >= 12 ? 3 : 2;
}

// A depth of 12 needs the third item; with two items it falls back to item 0, as does a depth
// other than 10 or 12.
int BitDepthItemOf(int depth, int items) {
    if (depth == 10)
        return 1;
    if (depth == 12 && items > 2)
        return 2;
    return 0;
}

int BitDepthOfItem(int item) {
    return item == 1 ? 10 : item == 2 ? 12 : 8;
}

} // namespace zi::pages
