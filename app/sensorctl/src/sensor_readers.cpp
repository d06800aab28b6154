/*
 * Reads the sensor's current exposure, blanking, window, clock and clipping settings through the
 * cached register values. Where families differ in layout, the reader traits choose the register
 * or formula; elsewhere a test for the register's presence decides, with a fixed value as the
 * fallback. Nothing is kept between calls, so a result reflects the registers at the time of the
 * call. The row and frame time calculations are built on these values, which is why the divider is
 * never 0. The last two functions compare a frame's size in bytes with what the board can
 * transfer.
 */
#include <sensorctl/register_access.h>
#include <sensorctl/sensor_readers.h>

#include "family_module.h"
#include "window_rules.h"

#include <algorithm>

using sensorctl::FrameWindow;
using sensorctl::PixelClockDivider;
using sensorctl::window::cached;

namespace {

const sensorctl::ReaderTraits& readersOf(const _zi_camera_t* cam) {
    return FindFamilyTraits(cam).readers;
}

// Blanking of the context that selector chooses (0 A, 1 B), else the single register.
uint32_t contextBlank(_zi_camera_t* cam, const char* selector, const char* regA, const char* regB,
                      const char* single) {
    if (readersOf(cam).contextBlanking) {
        // A selector value other than 0 or 1, or a chosen register the sensor lacks, falls through
        // to the single register, and to 0 if that is absent as well.
        const uint32_t select = cached<uint32_t>(cam, "CONTEXT_CONTROL", selector);
        const char* chosen = select == 0 ? regA : (select == 1 ? regB : nullptr);
        if (chosen != nullptr && SensorHasRegister(cam, chosen))
            return cached<uint32_t>(cam, chosen);
    }
    return SensorHasRegister(cam, single) ? cached<uint32_t>(cam, single) : 0;
}

// Output-format test of family 1 and 5 sensors: a positive OUTPUT_CTRL_FORMAT selects the
// larger (CIF) frame.
bool cifFormat(_zi_camera_t* cam) {
    // The cast makes the test signed: a 16-bit value with its top bit set, such as 0x8000, counts
    // as negative and selects the smaller frame.
    return static_cast<int16_t>(cached<uint32_t>(cam, "OUTPUT_CTRL", "OUTPUT_CTRL_FORMAT")) > 0;
}

uint32_t windowSize(_zi_camera_t* cam, const char* reg) {
    const uint32_t value = cached<uint32_t>(cam, reg);
    // Zero stays zero, because subtracting 1 from it would wrap to the largest 32-bit value.
    if (readersOf(cam).windowSizeMinusOne)
        return value == 0 ? 0 : value - 1;
    return value;
}

} // namespace

uint32_t SensorGetGreen1Gain(_zi_camera_t* cam) {
    return cached<uint32_t>(cam, "GREEN1_GAIN_REG");
}

uint32_t SensorGetShutterWidth(_zi_camera_t* cam) {
    uint32_t width = cached<uint32_t>(cam, "INTEG_TIME_REG");
    // The high word counts units of 65536 rows: high 1 and low 512 give 66048. Sensors without
    // that register use the low word alone.
    if (SensorHasRegister(cam, "SHUTTER_WIDTH_HI"))
        width |= cached<uint32_t>(cam, "SHUTTER_WIDTH_HI") << 16;
    return width;
}

uint32_t SensorGetShutterDelay(_zi_camera_t* cam) {
    return cached<uint32_t>(cam, "SHUTTER_DELAY_REG");
}

uint32_t SensorGetHblank(_zi_camera_t* cam) {
    return contextBlank(cam, "HBLANK_SELECT", "HORZ_BLANK_A", "HORZ_BLANK_B", "HORZ_BLANK_REG");
}

uint32_t SensorGetVblank(_zi_camera_t* cam) {
    return contextBlank(cam, "VBLANK_SELECT", "VERT_BLANK_A", "VERT_BLANK_B", "VERT_BLANK_REG");
}

uint32_t SensorGetPixclkDivider(_zi_camera_t* cam) {
    uint32_t divider = 1;
    switch (readersOf(cam).pixelClockDivider) {
    case PixelClockDivider::SpeedField:
        // A speed of 3 gives 6; a speed of 0 gives 0, which the final max turns into 1.
        divider = cached<uint32_t>(cam, "PIXCLK_SPEED_CTRL_REG", "PIXCLK_SPEED") * 2;
        break;
    case PixelClockDivider::PowerAndSpeed: {
        // The power mode must come from the read-mode register of the active context; the other
        // context may hold a different setting.
        const bool contextB = cached<uint32_t>(cam, "CONTEXT_CONTROL", "READ_MODE_CONTEXT") != 0;
        const uint32_t power =
            cached<uint32_t>(cam, contextB ? "READ_MODE_B" : "READ_MODE_A", "POWER_MODE");
        const uint32_t speed = cached<uint32_t>(cam, "PIXCLK_SPEED_CTRL_REG", "PIXCLK_SPEED");
        // Power mode 1 doubles the divider, and a speed of 0 counts as 1: power 1 with speed 0
        // gives 2, with speed 3 gives 6.
        divider = (power + 1) * (speed == 0 ? 1 : speed);
        break;
    }
    case PixelClockDivider::DivideField: {
        const uint32_t divide = cached<uint32_t>(cam, "PIXEL_CLOCK_CONTROL", "DIVIDE");
        // A field of 0 leaves the divider at 1, while 1 gives 2 and 3 gives 6.
        if (divide >= 1)
            divider = divide * 2;
        break;
    }
    case PixelClockDivider::SpeedRegister:
        // The register is offset by 2, so 0 means a divider of 2; without the register the divider
        // stays 1.
        if (SensorHasRegister(cam, "PIXCLK_SPEED_CTRL_REG"))
            divider = cached<uint32_t>(cam, "PIXCLK_SPEED_CTRL_REG") + 2;
        break;
    }
    // Every caller divides by it.
    return std::max<uint32_t>(divider, 1);
}

uint32_t SensorGetColStart(_zi_camera_t* cam) {
    // Start and size belong together: the smaller frame of 352 by 288 begins at 4 and so sits
    // centred in the 360 by 296 one, as 4 + 352 + 4 = 360.
    if (readersOf(cam).frameWindow != FrameWindow::Registers)
        return cifFormat(cam) ? 0 : 4;
    return cached<uint32_t>(cam, "COL_WINDOW_START_REG");
}

uint32_t SensorGetRowStart(_zi_camera_t* cam) {
    if (readersOf(cam).frameWindow != FrameWindow::Registers)
        return cifFormat(cam) ? 0 : 4;
    return cached<uint32_t>(cam, "ROW_WINDOW_START_REG");
}

uint32_t SensorGetColSize(_zi_camera_t* cam) {
    const FrameWindow frame = readersOf(cam).frameWindow;
    if (frame == FrameWindow::FormatSized)
        return cifFormat(cam) ? 360 : 352;
    // This kind moves its start with the output format but keeps one size, unlike FormatSized,
    // where both change.
    if (frame == FrameWindow::FormatStart)
        return 352;
    return windowSize(cam, "COL_WINDOW_SIZE_REG");
}

uint32_t SensorGetRowSize(_zi_camera_t* cam) {
    const FrameWindow frame = readersOf(cam).frameWindow;
    if (frame == FrameWindow::FormatSized)
        return cifFormat(cam) ? 296 : 288;
    if (frame == FrameWindow::FormatStart)
        return 288;
    return windowSize(cam, "ROW_WINDOW_SIZE_REG");
}

uint32_t SensorGetDarkTarget(_zi_camera_t* cam) {
    if (SensorHasRegister(cam, "DARK_TARGET_REG"))
        return cached<uint32_t>(cam, "DARK_TARGET_REG");
    if (SensorHasRegister(cam, "ROW_NOISE_CONTROL_REG"))
        return cached<uint32_t>(cam, "ROW_NOISE_CONTROL_REG", "ROW_NOISE_CONSTANT");
    return 0;
}

uint32_t SensorGetDarkTargetRange(_zi_camera_t* cam) {
    // The registers are tried in the same order as in SensorGetDarkTarget, so that value and range
    // describe the same register. 1024 is the answer when neither gives a mask.
    if (const zi_reg_t* reg = FindSensorRegister(cam, "DARK_TARGET_REG"))
        return MaskShift(reg->bitmask, reg->bitmask) + 1u;
    if (const zi_reg_t* reg = FindSensorRegister(cam, "ROW_NOISE_CONTROL_REG")) {
        const uint16_t mask = GetBitfieldMask(reg, "ROW_NOISE_CONSTANT");
        if (mask != 0)
            return MaskShift(mask, mask) + 1u;
    }
    return 1024;
}

zi_reg_t* SensorGetDarkTargetRegister(_zi_camera_t* cam) {
    if (zi_reg_t* reg = FindSensorRegister(cam, "DARK_TARGET_REG"))
        return reg;
    return FindSensorRegister(cam, "ROW_NOISE_CONTROL_REG");
}

uint32_t SensorGetLumaClip(_zi_camera_t* cam) {
    if (SensorHasRegister(cam, "CLIPPING_LIM_OUT_LUMA"))
        return cached<uint32_t>(cam, "CLIPPING_LIM_OUT_LUMA");
    // A sensor without the clipping register gets this fixed level; SensorGetLumaClipRegister lets
    // a caller tell the two cases apart.
    return 61456;
}

zi_reg_t* SensorGetLumaClipRegister(_zi_camera_t* cam) {
    return FindSensorRegister(cam, "CLIPPING_LIM_OUT_LUMA");
}

uint32_t CameraMaxTransferBytes(const _zi_camera_t* cam) {
    // The board's largest bulk read, as the device library sets it when it opens the board.
    if (cam != nullptr && cam->productID == ZI_KOTA_2 && cam->productVersion >= 160)
        return 3145728;
    return 6720000;
}

bool FrameExceedsTransfer(const _zi_camera_t* cam, int64_t width, int64_t height) {
    // One byte per pixel is the least assumed, also without a camera or sensor.
    int64_t pixelBytes = 1;
    if (cam != nullptr && cam->sensor != nullptr && cam->sensor->pixelBytes > 1)
        pixelBytes = cam->sensor->pixelBytes;
    // A frame that fits exactly does not exceed the limit: 2048 by 1536 at one byte is 3145728,
    // which the smaller limit still allows. At two bytes it is 6291456, too much for the smaller
    // limit but within the larger.
    return width * height * pixelBytes > static_cast<int64_t>(CameraMaxTransferBytes(cam));
}
