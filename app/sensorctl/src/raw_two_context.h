// The register-change rules of the raw Bayer sensors with two read-mode contexts (families 15,
// 11 and 4). The three share every rule, flag and context condition; a Variant says where
// their sensors differ: how a skipped window becomes a size, how many dark pixels they show,
// whether two digital zoom bits are flagged, and where the reduced-readout context is read.
#pragma once

#include <zidlib.h>

#include <cstdint>

namespace sensorctl::raw2 {

enum class SkipRounding {
    WholePairs, // the window, or 2 x floor(window / (2 x factor)) when skipped
    EvenWidth,  // window / factor; a width is then rounded up to even
};

struct Variant {
    const char* name;
    SkipRounding rounding;
    // Dark columns shown (DARK_COLS_SHOW with DARK_COLS_ENABLE), and how many more an
    // over-sized window whose border is not shown adds.
    uint16_t darkColumns;
    uint16_t darkColumnsUnshownBorder;
    // Dark rows shown: DARK_ROWS_NUM + darkRowsBase, plus darkRowsUnshownBorder more with an
    // over-sized window whose border is not shown.
    uint16_t darkRowsBase;
    uint16_t darkRowsUnshownBorder;
    bool darkRowsNeedEnable; // DARK_ROWS_ENABLE must be set as well as DARK_ROWS_SHOW
    // DARK_ROWS_ENABLE's change is followed by the DARK_ROWS_COLS_REG rule.
    bool followsDarkRowsEnable;
    bool warnsTwoZoomBits;
    bool reducedReadoutFromSensor; // else from the register cache
};

extern const Variant kFamily15;
extern const Variant kFamily11;
extern const Variant kFamily4;

uint16_t OnRegisterChanged(const Variant& variant, _zi_camera_t* cam, const zi_reg_t* reg,
                           uint32_t oldValue, uint32_t newValue, uint32_t writableMask,
                           uint32_t pass);
// Read-mode context A is the reduced (preview) read-out.
bool IsReducedReadout(const Variant& variant, _zi_camera_t* cam);
// The format the sensor's registers make now (digital zoom, active read-mode context with its
// skips, window, border and dark pixels) put in force on the camera record, as the rules do
// after a write of each. False when the size is not a frame.
bool RefreshFormat(const Variant& variant, _zi_camera_t* cam);

} // namespace sensorctl::raw2
