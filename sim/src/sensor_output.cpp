/*
 * Works out the frame a sensor sends from its description and its current register values.
 * computeSensorOutput starts from the described sizes and, for family 15 alone, lets
 * computeS110Output replace them with the window, skip, dark pixel and border settings;
 * skippedSize does the arithmetic for either direction. Nothing is kept between calls, so a
 * register change shows in the next result.
 */
#include "sensor_output.h"

namespace zi::sim {

namespace {

constexpr int kFamilyRawBayerS110 = 15;

// The skip factor of one direction: 2 for the context's skip bit, else 4 for the 4x bit
// (which only READ_MODE_B holds), else 0.
uint32_t skipFactor(const RegisterFile& regs, bool contextB, const char* skipField,
                    const char* skip4xField) {
    const char* modeReg = contextB ? "READ_MODE_B" : "READ_MODE_A";
    if (regs.fieldOr(modeReg, skipField, 0) != 0) {
        return 2;
    }
    if (regs.fieldOr("READ_MODE_B", skip4xField, 0) != 0) {
        return 4;
    }
    return 0;
}

void computeS110Output(const RegisterFile& regs, SensorOutput& out) {
    bool contextB = regs.fieldOr("CONTEXT_CONTROL", "READ_MODE_CONTEXT", 0) != 0;
    uint32_t columnFactor = skipFactor(regs, contextB, "COLUMN_SKIP", "COLUMN_SKIP_4X");
    uint32_t rowFactor = skipFactor(regs, contextB, "ROW_SKIP", "ROW_SKIP_4X");
    bool border = regs.fieldOr("READ_MODE_B", "OVER_SIZED", 0) != 0 &&
                  regs.fieldOr("READ_MODE_B", "SHOW_BORDER", 0) != 0;
    const char* dark = "DARK_ROWS_COLS_REG";
    uint32_t darkColumns = regs.fieldOr(dark, "DARK_COLS_SHOW", 0) != 0 &&
                                   regs.fieldOr(dark, "DARK_COLS_ENABLE", 0) != 0
                               ? 20u
                               : 0u;
    // DARK_ROWS_NUM holds the number of rows less one, so a field of 0 still shows one dark row
    // when both bits are set.
    uint32_t darkRows = regs.fieldOr(dark, "DARK_ROWS_SHOW", 0) != 0 &&
                                regs.fieldOr(dark, "DARK_ROWS_ENABLE", 0) != 0
                            ? regs.fieldOr(dark, "DARK_ROWS_NUM", 0) + 1u
                            : 0u;
    // A missing window register falls back to the described size already in out, so these reads
    // must come before out.width and out.height are overwritten.
    uint32_t columns = regs.value("COL_WINDOW_SIZE_REG").value_or(out.width);
    uint32_t rows = regs.value("ROW_WINDOW_SIZE_REG").value_or(out.height);
    out.width = skippedSize(columns, columnFactor, darkColumns, border);
    out.height = skippedSize(rows, rowFactor, darkRows, border);
    out.darkColumns = darkColumns;
    out.darkRows = darkRows;
    out.arrayLeft = regs.value("COL_WINDOW_START_REG").value_or(0);
    out.arrayTop = regs.value("ROW_WINDOW_START_REG").value_or(0);
    out.arrayWidth = columns;
    out.arrayHeight = rows;
}

} // namespace

uint32_t skippedSize(uint32_t size, uint32_t factor, uint32_t extra, bool border) {
    // Integer division drops the incomplete pair: 1283 columns at factor 2 give 2 * (1283 / 4) =
    // 640, and 20 dark columns with the border make that 668.
    uint32_t kept = factor == 0 ? size : 2 * (size / (2 * factor));
    return kept + extra + (border ? 8u : 0u);
}

SensorOutput computeSensorOutput(const SensorDescriptionBasics& basics,
                                 const RegisterFile& registers) {
    SensorOutput out;
    out.width = basics.width;
    out.height = basics.height;
    out.ycbcr = basics.ycbcr;
    out.sampleBits = basics.sampleBits;
    out.arrayWidth = basics.fullWidth;
    out.arrayHeight = basics.fullHeight;
    if (basics.family == kFamilyRawBayerS110) {
        computeS110Output(registers, out);
    }
    // An array without a size takes the frame's own, and at least 1.
    if (out.arrayWidth <= 0) {
        out.arrayWidth = out.width > 0 ? out.width : 1;
    }
    if (out.arrayHeight <= 0) {
        out.arrayHeight = out.height > 0 ? out.height : 1;
    }
    return out;
}

} // namespace zi::sim
