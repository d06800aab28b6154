// The name look-ups and small information exports of the library.
#include <cstring>

#include "name_compare.h"
#include "zidlib.h"

namespace {

// Treats a missing camera like a camera without a sensor, so the exports below need a single null
// check for both.
zi_sensor_t* sensorOf(_zi_camera_t* cam) {
    return cam == nullptr ? nullptr : cam->sensor;
}

} // namespace

extern "C" {

ZIDLIB_API bool zi_ExistsRegister(_zi_camera_t* cam, const char* name) {
    return zi_FindRegister(cam, name) != nullptr;
}

// The result points into the sensor's own register array, not to a copy, so writes through it
// change the sensor's data. Among registers of the same name the first one wins.
ZIDLIB_API zi_reg_t* zi_FindRegister(_zi_camera_t* cam, const char* name) {
    zi_sensor_t* sensor = sensorOf(cam);
    // The name must be checked here: the search takes a string_view, which cannot be built from a
    // null pointer. A sensor without registers needs no check, as the search answers -1 for it.
    if (sensor == nullptr || name == nullptr)
        return nullptr;
    const int index = zi::findRegisterIndex(sensor, name);
    return index < 0 ? nullptr : &sensor->regs[index];
}

ZIDLIB_API zi_bitfield_t* zi_FindBitfield(_zi_camera_t* cam, const char* reg,
                                          const char* bitfield) {
    // Only the register part ignores case: "GAIN" finds a register named "gain", but a bitfield
    // has to be spelled as stored. A null camera or register name comes back as null from this
    // call.
    zi_reg_t* found = zi_FindRegister(cam, reg);
    if (found == nullptr || bitfield == nullptr || found->bitfield == nullptr)
        return nullptr;
    // Unlike everywhere else, this export has always matched the bitfield name exactly.
    for (int i = 0; i < found->num_bitfields; ++i) {
        if (std::strcmp(found->bitfield[i].id, bitfield) == 0)
            return &found->bitfield[i];
    }
    return nullptr;
}

// No buffer size is passed, so the caller must provide room for the longest name: "Bayer10 Zoom2"
// takes 13 characters plus the terminator, 14 bytes.
ZIDLIB_API void zi_GetImageTypeStr(int type, char* out) {
    struct TypeName {
        int type;
        const char* text;
    };
    static constexpr TypeName names[] = {
        {ZI_BAYER_8, "Bayer 8"},
        {ZI_BAYER_10, "Bayer 10"},
        {ZI_BAYER_8_ZOOM2, "Bayer8 Zoom2"},
        {ZI_BAYER_8_ZOOM4, "Bayer8 Zoom4"},
        {ZI_BAYER_10_ZOOM2, "Bayer10 Zoom2"},
        {ZI_BAYER_10_ZOOM4, "Bayer10 Zoom4"},
        {ZI_YCBCR, "YCbCr"},
        {ZI_RGB565, "565RGB"},
        {ZI_RGB555, "555RGB"},
        {ZI_RGB444X, "444XRGB"},
        {ZI_RGBX444, "X444RGB"},
        {ZI_BAYER_12, "Bayer 12"},
    };
    if (out == nullptr)
        return;
    // Types without a name leave the caller's text as it was.
    for (const TypeName& name : names) {
        if (name.type == type) {
            std::strcpy(out, name.text);
            return;
        }
    }
}

ZIDLIB_API int zi_IsSOC(_zi_camera_t* cam) {
    const zi_sensor_t* sensor = sensorOf(cam);
    if (sensor == nullptr)
        return 0;
    switch (sensor->sensorType) {
    case ZI_S101_SOC:
    case ZI_S102_SOC:
    case ZI_S108_SOC:
    case ZI_S104_SOC:
    case ZI_S105_SOC:
    case ZI_S110_SOC:
        return 1;
    // A sensor type missing from the list counts as no SOC, so a new one has to be added above.
    default:
        return 0;
    }
}

ZIDLIB_API int zi_IsBayer(_zi_camera_t* cam) {
    const zi_sensor_t* sensor = sensorOf(cam);
    if (sensor == nullptr)
        return 0;
    const int32_t type = sensor->imageType;
    // The range test relies on the numeric order of the image types: every value from ZI_BAYER_8
    // to ZI_BAYER_10_ZOOM4 counts as Bayer, so no other kind may be numbered between them.
    // ZI_BAYER_12 is tested by itself.
    return ((type >= ZI_BAYER_8 && type <= ZI_BAYER_10_ZOOM4) || type == ZI_BAYER_12) ? 1 : 0;
}

} // extern "C"
