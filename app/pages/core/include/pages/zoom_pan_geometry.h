// The zoom-and-pan page's geometry: the on-chip resizer's zoom window (the part of the array that
// is read, placed at the pan) and its output window (the size the zoom window is scaled to), the
// handles the diagram drags, the mapping between the diagram and the array, the size presets and
// the rules for typed values. Plain functions over one state record, so every rule can be tested
// without widgets or a sensor.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace zi::pages {

// Which register set the resizer uses.
enum class ZoomPanFamily {
    Decimation, // family 10: the *_DECIMATION registers, no centring, no contexts
    TwoContext, // families 8 and 14: the *_RESIZE_A / *_RESIZE_B registers with CENTER
    Other,      // nothing is read or written
};

ZoomPanFamily ZoomPanFamilyOf(int sensorFamily);

struct ZoomRect {
    int32_t width = 0;
    int32_t height = 0;
    int32_t x0 = 0;
    int32_t x1 = 0;
    int32_t y0 = 0;
    int32_t y1 = 0;
};

struct ZoomPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const ZoomPoint&) const = default;
};

struct SensorRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

enum class ZoomWindowKind { None, Zoom, Output };

inline constexpr int kZoomHandles = 9;   // four corners, four edges, the centre (8)
inline constexpr int kOutputHandles = 8; // the output window has no centre handle
inline constexpr int kZoomCentreHandle = 8;

struct ZoomPanState {
    ZoomPanFamily family = ZoomPanFamily::Other;
    int32_t fullWidth = 0; // the pixel array
    int32_t fullHeight = 0;

    ZoomRect zoom;
    ZoomRect output;
    int32_t panX = 0; // the register values of the pan (negative when centred)
    int32_t panY = 0;

    ZoomWindowKind selectedWindow = ZoomWindowKind::None;
    int selectedHandle = -1;
    bool handleSelected = false;

    ZoomPoint zoomHandles[kZoomHandles] = {};
    bool zoomHandleEnabled[kZoomHandles] = {};
    ZoomPoint outputHandles[kOutputHandles] = {};
    bool outputHandleEnabled[kOutputHandles] = {};

    int32_t originX = 0;
    int32_t originY = 0;
    int32_t ratio = 1; // least zoom size / output size: 2 while the read mode skips
    bool aspectLock = false;
    float aspect = 1.0f;
    SensorRect sensor;
    bool centred = false;
    uint16_t zoomIn = 0;
    uint16_t zoomOut = 0;
};

// The array's aspect as the diagram keeps it: (full width - 1) / (full height - 1); 1 for an
// array of one row or column.
float ZoomPanAspect(int32_t fullWidth, int32_t fullHeight);

// The zoom window rebuilt from the pan and the origin (the origin follows the centring).
void PlaceZoom(ZoomPanState& state);
// The output window centred in the zoom window, then every handle point recomputed.
void PlaceOutput(ZoomPanState& state);
// Every handle enabled; without centring the left and top edges stay at the pan, so only the
// handles that move the right or bottom edge (2, 5, 6) and the centre (8) can be picked.
void SetHandles(ZoomPanState& state);
// The handle of either window nearest to P (ties keep the zoom window's and the lower index):
// it becomes the selected handle.
void PickHandle(ZoomPanState& state, ZoomPoint p);
// Moves the selected handle to P and keeps both windows inside the array.
void DragTo(ZoomPanState& state, ZoomPoint p);

// The diagram keeps a margin of this many pixels on every side.
inline constexpr int kDiagramMargin = 10;
// A diagram of width W and height H: nullopt when it is too small to hold the array (before
// layout) or the array is a single row or column.
std::optional<ZoomPoint> SensorToDiagram(const ZoomPanState& state, int w, int h, ZoomPoint p);
std::optional<ZoomPoint> DiagramToSensor(const ZoomPanState& state, int w, int h, ZoomPoint p);

// The diagram's place in a room of roomW x roomH pixels: the largest size, centred, whose area
// inside the margins has the array's shape, so a pixel of drag moves as far across as down.
// The whole room for an array without a shape (a zero side).
struct DiagramPlace {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const DiagramPlace&) const = default;
};
DiagramPlace ShapedDiagramPlace(int roomW, int roomH, int32_t fullWidth, int32_t fullHeight);

struct ZoomSizePreset {
    const char* name;
    int32_t width;
    int32_t height;
};

std::span<const ZoomSizePreset> ZoomSizePresets(int sensorFamily);
// A zoom preset fits when it is at least ratio times the output size; an output preset when
// ratio times it fits into the zoom window.
bool ZoomPresetFits(const ZoomPanState& state, const ZoomSizePreset& preset);
bool OutputPresetFits(const ZoomPanState& state, const ZoomSizePreset& preset);

// A zoom size chosen from the presets: the window keeps its pan where it fits, else moves
// inside the array.
void ApplyZoomPreset(ZoomPanState& state, int32_t width, int32_t height);

// Typed values; each keeps the windows inside the array.
void TypePanX(ZoomPanState& state, int32_t value);
void TypePanY(ZoomPanState& state, int32_t value);
void TypeZoomWidth(ZoomPanState& state, int32_t value);
void TypeZoomHeight(ZoomPanState& state, int32_t value);
void TypeOutputWidth(ZoomPanState& state, int32_t value);
void TypeOutputHeight(ZoomPanState& state, int32_t value);

// The resizer puts out even widths: an odd width grows by one where ratio x (width + 1) still
// fits into the zoom window, else shrinks by one, and never below 2.
int32_t EvenOutputWidth(int32_t width, int32_t zoomWidth, int32_t ratio);

// Sizes read from the sensor limited to 1..full size.
int32_t LimitSize(int32_t value, int32_t full);

// A centred pan field: its top bit makes it negative.
int32_t SignExtendPan(uint16_t fieldValue, uint16_t fieldMaximum);

} // namespace zi::pages
