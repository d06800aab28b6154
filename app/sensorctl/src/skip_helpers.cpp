/*
 * Works out how much the sensor's skipping, dark rows and columns and border change the picture
 * size, from register fields read through cached(). ReadModeSkipFactors gives the factor and
 * SkippedSize turns it into pixels; a factor of 0 means no skipping. The dark counts and
 * BorderShown supply what is added to the reduced size.
 */
#include <sensorctl/family_s110.h>
#include <sensorctl/register_access.h>

#include "window_rules.h"

using sensorctl::window::cached;

void ReadModeSkipFactors(_zi_camera_t* cam, uint16_t* rowFactor, uint16_t* colFactor,
                         uint16_t context) {
    uint16_t row = 0;
    uint16_t col = 0;
    const char* mode = context == 1 ? "READ_MODE_B" : "READ_MODE_A";
    // The 4x skip bits exist only in READ_MODE_B and serve both contexts.
    if (cached(cam, mode, "COLUMN_SKIP") != 0)
        col = 2;
    else if (cached(cam, "READ_MODE_B", "COLUMN_SKIP_4X") != 0)
        col = 4;
    if (cached(cam, mode, "ROW_SKIP") != 0)
        row = 2;
    else if (cached(cam, "READ_MODE_B", "ROW_SKIP_4X") != 0)
        row = 4;
    if (rowFactor != nullptr)
        *rowFactor = row;
    if (colFactor != nullptr)
        *colFactor = col;
}

// The division rounds down to an even size before the extras are added. With size 1280, factor 2
// gives 2 * (1280 / 4) = 640 and factor 4 gives 320; any nonzero border then adds 8 to either.
int32_t SkippedSize(uint16_t size, uint16_t factor, uint16_t extra, uint16_t border) {
    int32_t s = size;
    if (factor != 0)
        s = 2 * (size / (2 * static_cast<int32_t>(factor)));
    return s + extra + (border != 0 ? 8 : 0);
}

uint16_t DarkColumnCount(_zi_camera_t* cam) {
    const bool shown = cached(cam, "DARK_ROWS_COLS_REG", "DARK_COLS_SHOW") != 0 &&
                       cached(cam, "DARK_ROWS_COLS_REG", "DARK_COLS_ENABLE") != 0;
    return shown ? 20 : 0;
}

uint16_t DarkRowCount(_zi_camera_t* cam) {
    const bool shown = cached(cam, "DARK_ROWS_COLS_REG", "DARK_ROWS_SHOW") != 0 &&
                       cached(cam, "DARK_ROWS_COLS_REG", "DARK_ROWS_ENABLE") != 0;
    return shown ? static_cast<uint16_t>(cached(cam, "DARK_ROWS_COLS_REG", "DARK_ROWS_NUM") + 1)
                 : 0;
}

bool BorderShown(_zi_camera_t* cam) {
    return cached(cam, "READ_MODE_B", "OVER_SIZED") != 0 &&
           cached(cam, "READ_MODE_B", "SHOW_BORDER") != 0;
}
