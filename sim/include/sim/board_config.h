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

// Faults a board shows on its own, planned from the start (ZIUSB_SIM's fault list, see
// sim/README.md). Frame counts are of the frames the board has put on the wire; 0 is never.
struct FaultPlan {
    // Every Nth frame one read gets no data until the driver's time-out: the second read of
    // that frame, or its only one when the host reads the frame whole.
    uint32_t stallEvery = 0;
    uint32_t badTrailerEvery = 0; // every Nth frame's trailer signature is wrong
    uint32_t shortFrameEvery = 0; // every Nth frame ends one packet early
    // A vendor request that stops answering (each try waits out the time-out) once the board
    // has sent this many frames.
    struct Hang {
        uint8_t request = 0;
        uint64_t afterFrames = 0;
    };
    std::vector<Hang> hangs;
    uint64_t unplugAfterFrames = 0; // the board disappears after this many frames

    bool any() const {
        return stallEvery != 0 || badTrailerEvery != 0 || shortFrameEvery != 0 || !hangs.empty() ||
               unplugAfterFrames != 0;
    }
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
    // Frame pacing. A sensor-paced board delivers a frame when the sensor has read it out: the
    // frame time follows the sensor's size, blanking and exposure (sensor_timing.h), and a read
    // waits for the next frame, or fails after the driver's time-out when none comes in time.
    // framesPerSecond, when above 0, caps the rate (and paces an otherwise unpaced board).
    // Neither: frames come as fast as the host reads them (tests).
    bool sensorPaced = false;
    double framesPerSecond = 0;
    // The array's defective pixels. Unset: 12 hot and 12 cold ones drawn from the seed inside
    // the frame the sensor shows at power-up, off its 2-pixel border and at least 3 pixels
    // apart. An empty list gives a sensor without defects.
    std::optional<std::vector<DefectPixel>> defects;
    // What the sensor looks at (the chart, or a flat white field) and its noise terms.
    SceneContent scene;
    NoiseTerms noise;
    FaultPlan faults;
};

// The product id for a product name of ZIUSB_SIM (Tundra, KOTA1, KOTA1A, NetEye, KOTA2,
// Bench1, SlotCam1; ignoring case).
std::optional<uint16_t> productIdFromName(std::string_view name);

struct BoardSpecEntry {
    int boardNumber = 0;
    BoardConfig config;
};

// Parses a ZIUSB_SIM value: entries "N=PRODUCT[@RELEASE[/VERSION]][+FAULT...]:SDAT" separated
// by ';' (sim/README.md). Its boards are sensor-paced; ZIUSB_SIM_FPS, when set to a number,
// caps every board's frame rate, and ZIUSB_SIM_SCENE, when set, gives every board its scene. On a
// malformed value, or one that names no board, returns nothing and sets `error` to a message
// naming the bad entry.
std::optional<std::vector<BoardSpecEntry>> parseBoardSpec(std::string_view setting,
                                                          std::string& error);

} // namespace zi::sim
