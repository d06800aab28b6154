#pragma once

// Two diagnostic drawings of what the sensor reports, painted in white on the displayed 32-bit
// picture (blue, green, red, x): the defect read list (the pixels the sensor's defect buffer
// holds, "Show Defects") and the on-chip auto exposure's tile grid (parameter 188). Both come in
// full-resolution coordinates of the sensor's array and are scaled to the picture, which may show
// the array resized or binned. Nothing outside the picture is touched; a picture larger than its
// buffer, or an array size of 0, draws nothing. See README.md.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace imaging {

inline constexpr size_t kDefectReadListCapacity = 128;

struct DefectMark {
    uint16_t x = 0; // full-resolution column
    uint16_t y = 0; // full-resolution row
    bool operator==(const DefectMark&) const = default;
};

// The picture pixel a full-resolution point lands on: floor(x x width / arrayWidth), likewise y.
struct PicturePoint {
    int64_t x = 0;
    int64_t y = 0;
};
PicturePoint ArrayToPicture(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                            uint32_t arrayWidth, uint32_t arrayHeight);

// A hollow 5 x 5 square around each defect's pixel, which itself keeps its colour.
void DrawDefectMarks(uint8_t* rgb, size_t bytes, uint32_t width, uint32_t height,
                     std::span<const DefectMark> marks, uint32_t arrayWidth, uint32_t arrayHeight);

// The grid "X0_SLASH5".."X5_SLASH5", "Y0_SLASH5".."Y5_SLASH5": six column and six row edges of
// the 5 x 5 tiles. Each column edge is drawn from the first to the last row edge and each row
// edge from the first to the last column edge.
struct SensorWindowGrid {
    std::array<uint16_t, 6> x{};
    std::array<uint16_t, 6> y{};
};
void DrawSensorWindowGrid(uint8_t* rgb, size_t bytes, uint32_t width, uint32_t height,
                          const SensorWindowGrid& grid, uint32_t arrayWidth, uint32_t arrayHeight);

} // namespace imaging
