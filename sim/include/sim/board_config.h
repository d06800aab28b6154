// What a simulated board is: its product, firmware release, the sensor it carries and how it
// frames its stream. Built in-process by tests or from a ZIUSB_SIM value.
#pragma once

#include "sim/scene_renderer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zi::sim {

// Product ids of the boards (the USB product id).
inline constexpr uint16_t kProductTundra = 0x1002;
inline constexpr uint16_t kProductKota1 = 0x1003;
inline constexpr uint16_t kProductKota1A = 0x1004;
inline constexpr uint16_t kProductNetEye = 0x1006;
inline constexpr uint16_t kProductKota2 = 0x1007;
inline constexpr uint16_t kProductBench1 = 0x1008;
inline constexpr uint16_t kProductSlotCam1 = 0xD100;

// A release at which every firmware path of the device library runs (levels 6, 10 and 12).
inline constexpr uint16_t kDefaultRelease = 12;
// The product version a KOTA2 board's FPGA reports when none is given: an early board, which
// carries frames of up to 6,720,000 bytes per read and sends swizzled pixels for every sensor.
inline constexpr uint16_t kDefaultKota2Version = 100;

// Bus address of the FPGA on KOTA2 boards.
inline constexpr uint8_t kFpgaBusAddress = 0x64;

// The signature simulated boards put at the start of every frame trailer.
std::vector<uint8_t> defaultTrailerSignature();

// The answers of the frame-format requests.
struct FrameFormat {
    uint8_t version = 2;
    uint16_t packetSize = 512;
    uint16_t trailerSize = 512;
    std::vector<uint8_t> signature = defaultTrailerSignature();
};

struct BoardConfig {
    uint16_t productId = kProductKota2;
    uint16_t release = kDefaultRelease;
    uint16_t productVersion = kDefaultKota2Version; // KOTA2 FPGA register 5
    uint16_t vendorId = 0x0634;
    // The sensor: a description file, or its text (tests); the text wins when both are set.
    std::string sdatPath;
    std::string sdatText;
    FrameFormat frameFormat;
    uint64_t seed = 1;
    // Colour of the first two pixels of the first row: 0 G R, 1 R G, 2 B G, 3 G B.
    int bayerPhase = 0;
    // Frames a second the sensor delivers; a read waits for the next frame. 0: as fast as the
    // host reads (tests).
    double framesPerSecond = 0;
    // The array's defective pixels. Unset: 12 hot and 12 cold ones drawn from the seed inside
    // the frame the sensor shows at power-up, off its 2-pixel border and at least 3 pixels
    // apart. An empty list gives a sensor without defects.
    std::optional<std::vector<DefectPixel>> defects;
    // What the sensor looks at (the chart, or a flat white field) and its noise terms.
    SceneContent scene;
    NoiseTerms noise;
};

// The product id for a product name of ZIUSB_SIM (Tundra, KOTA1, KOTA1A, NetEye, KOTA2,
// Bench1, SlotCam1; ignoring case).
std::optional<uint16_t> productIdFromName(std::string_view name);

struct BoardSpecEntry {
    int boardNumber = 0;
    BoardConfig config;
};

// Parses a ZIUSB_SIM value: entries "N=PRODUCT[@RELEASE[/VERSION]]:SDAT" separated by ';'.
// The frame rate of every board comes from ZIUSB_SIM_FPS when that is set to a number, the scene
// of every board from ZIUSB_SIM_SCENE when that is set (sim/README.md).
// On a malformed value returns nothing and sets `error` to a message naming the bad entry.
std::optional<std::vector<BoardSpecEntry>> parseBoardSpec(std::string_view setting,
                                                          std::string& error);

} // namespace zi::sim
