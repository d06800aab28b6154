// The geometry engine of the two-context system-on-chip sensors (family 8 with either
// description header, family 14). The three variants share their registers, rules and flags and
// differ only where a Variant says so.
#pragma once

#include <sensorctl/reg_list.h>
#include <zidlib.h>

#include "soc_program_state.h"

#include <cstdint>

namespace sensorctl::soc {

// How a window register becomes a bypass frame's size.
enum class BypassSizeRule {
    Skipped, // the window, or 2 x floor(window / (2 x factor)) when skipped
    Halved,  // window, or ((window >> 1) AND 0x7FFE) + 4 when skipped, whatever the factor
};

// When dark rows are shown, and how many.
enum class DarkRowsRule {
    ShownAndEnabled, // DARK_ROWS_NUM + 1 with DARK_ROWS_SHOW and DARK_ROWS_ENABLE
    Shown,           // DARK_ROWS_NUM + 1 with DARK_ROWS_SHOW
    FifteenShown,    // 15 with DARK_ROWS_SHOW
};

struct Variant {
    const char* name;
    // 0 when the window registers hold the window size, 1 when they hold the size minus one.
    uint16_t windowExtra;
    BypassSizeRule bypassSize;
    // The processed frame is HORIZ_SIZE - 8 by VERT_SIZE - 7 without a border.
    bool trimWithoutBorder;
    // OVER_SIZED with SHOW_BORDER adds 8 columns and rows; 20 dark columns can be shown.
    bool hasBorder;
    bool hasDarkColumns;
    DarkRowsRule darkRows;
    // The fields of DARK_ROWS_COLS_REG whose change the handler follows (null-terminated).
    const char* darkTriggers[6];
    // READ_MODE_B's 4x skip bits also skip in read-mode context A.
    bool skip4xInContextA;
};

extern const Variant kFamily8Newer; // family 8, sensorVersion not 0
extern const Variant kFamily8Older; // family 8, sensorVersion 0
extern const Variant kFamily14;

// The variant of a camera's sensor; null for other families.
const Variant* VariantOf(const _zi_camera_t* cam);

// The live contexts of CONTEXT_CONTROL, read from the sensor.
Contexts LiveContexts(_zi_camera_t* cam);
// The contexts the sensor uses now: those of the program in force after an advance, else
// CONTEXT_CONTROL's.
Contexts CurrentContexts(_zi_camera_t* cam);
// The contexts of a program's configuration register (through the cache); false for a program
// above 4.
bool ProgramContexts(_zi_camera_t* cam, uint16_t program, Contexts* contexts);

uint16_t OnRegisterChanged(const Variant& variant, _zi_camera_t* cam, const zi_reg_t* reg,
                           uint32_t oldValue, uint32_t newValue, uint32_t writableMask,
                           uint32_t pass);
// The full recompute; false (nothing changed) when the size is not a frame.
bool UpdateFrameSize(const Variant& variant, _zi_camera_t* cam, const Contexts& contexts);
bool RefreshFromContextControl(const Variant& variant, _zi_camera_t* cam);
bool RefreshFromProgram(const Variant& variant, _zi_camera_t* cam, uint16_t program);
// The sensor advanced to `program`: its contexts are in force from now on (a program above 4
// changes nothing), and the geometry follows them. False when nothing changed or the size is
// not a frame.
bool AdvancedToProgram(const Variant& variant, _zi_camera_t* cam, uint16_t program);
// The format the sensor's registers make, put in force on the camera record. Nothing on the
// sensor says whether a program advanced earlier (by another session, say) is still in force,
// so CONTEXT_CONTROL is written back as it stands first: that ends such a program and leaves the
// sensor on the contexts read. False when the size is not a frame or CONTEXT_CONTROL could not
// be read.
bool RefreshFormat(const Variant& variant, _zi_camera_t* cam);
// The transport bytes one frame of the selected program takes, as the still grab's advance
// would put it in force; the bytes of the present frame when the program has no configuration
// register. The host tries the program's geometry on its own record and puts the one in force
// back: nothing is written to the sensor. 0 when the program's size is not a frame (its grabs
// then fail on their own).
uint32_t ProgramFrameBytes(const Variant& variant, _zi_camera_t* cam);
bool SetFlashWhiteBalance(const Variant& variant, _zi_camera_t* cam, int32_t enable,
                          uint32_t lampType, zi_regList_t* list);
void GetSkipFlags(const Variant& variant, _zi_camera_t* cam, uint16_t* rowSkip, uint16_t* colSkip);

} // namespace sensorctl::soc
