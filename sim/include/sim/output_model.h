// What a simulated sensor puts out, modelled per sensor family from the sensor's registers: the
// frame size and pixel format on its data bus, whether it sends frames at all, and the on-chip
// memories and devices some families carry (a defect buffer, an event log on the two-wire bus).
// A family without a model streams the size and format of its description (see sim/README.md).
//
// A model is owned by its board and used under the board's register lock; tests reach it through
// SimBoard::withOutputModel.
#pragma once

#include "sim/scene_renderer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zi::sim {

// How the sensor puts a pixel on its data bus, one value per pixel clock.
enum class WireFormat {
    Bayer,         // one sample per clock (8 or 10 bits)
    BayerTwoClock, // a 10-bit sample in two 8-bit clocks: its high eight bits, then its low two
    YCbCr,         // 4:2:2, one byte per clock: Cb, Y0, Cr, Y1 for each pair of pixels
    Rgb565,        // two bytes per pixel, first byte first: RRRRRGGG GGGBBBBB
    Rgb555,        // xRRRRRGG GGGBBBBB
    Rgb444x,       // RRRRGGGG BBBBxxxx
    Rgbx444,       // xxxxRRRR GGGGBBBB
};

// What the sensor sends now.
struct OutputFrame {
    bool sending = true; // false: no frames leave the sensor (reset, standby, waiting snapshot)
    uint32_t width = 0;
    uint32_t height = 0;
    WireFormat format = WireFormat::Bayer;
    unsigned sampleBits = 8; // Bayer formats
    unsigned clocksPerPixel = 1;
    // Digital zoom of raw output (1, 2 or 4): the centre of the picture magnified, each sample
    // repeated `zoom` times along the row and each row `zoom` times down the frame, so that
    // columns x and x + zoom (x a multiple of 2 x zoom) hold a Bayer pair of the picture.
    unsigned zoom = 1;
    // What the scene renderer draws: the frame before the zoom repeats its pixels.
    SceneGeometry scene;
    // The master clock the board drives the sensor with; the board fills it in for the frames
    // it renders.
    double sensorClockHz = 48e6;
};

// One entry of an on-chip defect buffer: two 11-bit coordinates and a 2-bit kind.
struct DefectEntry {
    uint16_t first = 0;
    uint16_t second = 0;
    uint16_t kind = 0;
    bool operator==(const DefectEntry&) const = default;
};

// The defect buffer a system-on-chip sensor keeps: up to 128 entries, read out and written two
// at a time through its request and acknowledge registers.
class SocDefectBuffer {
public:
    static constexpr size_t kCapacity = 128;

    // Tests: what the buffer holds, loading it (beyond the capacity is dropped), and
    // acknowledgements the sensor leaves out: the next `count` requests are served or refused
    // without the acknowledgement.
    const std::vector<DefectEntry>& entries() const { return entries_; }
    void load(std::vector<DefectEntry> entries);
    void withholdAcknowledgements(int count) { withheld_ = count; }
    // Tests: a count the sensor reports in DEFECT_COUNT whatever it holds (nullopt: the entries
    // it holds), as a sensor whose count has gone wrong would.
    void reportCount(std::optional<uint16_t> count) { reportedCount_ = count; }
    uint16_t countReported() const {
        return reportedCount_ ? *reportedCount_ : static_cast<uint16_t>(entries_.size());
    }

    // The sensor's side: a request rose. A read takes the next pair (an empty pair past the
    // end) into the 48-bit read word; a write appends the pair of the 48-bit write word unless
    // the buffer is full. False when no acknowledgement is raised.
    bool serveRead(uint64_t& word);
    bool serveWrite(uint64_t word);
    void restartReadOut() { readPosition_ = 0; }
    void clear();

private:
    bool withhold();

    std::vector<DefectEntry> entries_;
    size_t readPosition_ = 0;
    int withheld_ = 0;
    std::optional<uint16_t> reportedCount_;
};

// The flicker-detection table of the family-8 sensor: writing FLICKER_INDEX (0 to 29) puts entry
// i into FLICKER_DATA (DATA1 in the low byte, DATA2 in the high byte); 0 beyond the table.
const std::array<uint16_t, 30>& socFlickerTable();

// The event log of a system-on-chip sensor, a device of its own on the two-wire bus (address
// 0xF0): writing 1 to register 0x40 starts a new log, writing register 0x50 stops it; the first
// entry is read from register 0x60 and every later one from 0x62, each as two reads (the entry
// word, then the data). Past the last entry it answers END_LOG.
class SocEventLog {
public:
    static constexpr uint8_t kBusAddress = 0xF0;
    static constexpr size_t kCapacity = 4096; // recording stops when the log is full

    struct Entry {
        uint16_t word = 0; // tag 15-14, operation 13-12, source page 11-10, destination 9-8,
                           // register address 7-0
        uint16_t data = 0;
        bool operator==(const Entry&) const = default;
    };

    // Tests: a log to read out instead of a recorded one (recording stops), and what it holds.
    void load(std::vector<Entry> entries);
    const std::vector<Entry>& entries() const { return entries_; }
    bool recording() const { return recording_; }

    // The sensor's side.
    bool read(uint8_t reg, uint16_t& value);
    bool write(uint8_t reg, uint16_t value);
    void registerWritten(uint16_t page, uint8_t address, uint16_t value);
    void frameStarted() { newFrame_ = true; }

private:
    Entry at(size_t index) const;

    std::vector<Entry> entries_;
    bool recording_ = false;
    bool newFrame_ = false;
    size_t readIndex_ = 0;
    bool dataNext_ = false; // the next read of the entry registers gives the data word
};

// The strobe or flash output of a sensor: how many frames it has lit (a strobe pulse on a
// triggered snapshot with the strobe enabled, a flash fired once, or the whole frame while the
// strobe or flash is forced on), and whether it is forced on now.
struct StrobeOutput {
    unsigned litFrames = 0;
    bool forcedOn = false;
};

class OutputModel {
public:
    virtual ~OutputModel() = default;

    // The board wrote or read a sensor register at `address` of the page selected now (after
    // the write).
    virtual void registerWritten(uint8_t address, uint16_t value) = 0;
    virtual void registerRead(uint8_t address) { (void)address; }
    // Other devices of the sensor on the two-wire bus; false when nothing answers there.
    virtual bool readDevice(uint8_t busAddress, uint8_t reg, uint16_t& value) {
        (void)busAddress, (void)reg, (void)value;
        return false;
    }
    virtual bool writeDevice(uint8_t busAddress, uint8_t reg, uint16_t value) {
        (void)busAddress, (void)reg, (void)value;
        return false;
    }

    virtual OutputFrame output() const = 0;
    // The colour stage a processed (YCbCr) frame of output() goes through; nothing for a sensor
    // without one, whose frames take the renderer's defaults.
    virtual std::optional<OnChipColour> onChipColour() const { return std::nullopt; }
    // A frame leaves the sensor.
    virtual void frameStarted() {}
    // The board rendered the frame that left: `samples` as packFrame takes them. Sensors with
    // on-chip statistics measure it.
    virtual void frameRendered(const OutputFrame& frame, const std::vector<uint16_t>& samples) {
        (void)frame, (void)samples;
    }

    // The sensor's own processing between the light and the wire, under the board's lock: an
    // on-chip automatic exposure changes the light gathered (the exposure the board computed from
    // the registers); an on-chip stage works on the samples the renderer drew for the frame
    // (`samples` as packFrame takes them) before they leave, after frameRendered took the
    // chip's statistics of them.
    virtual void adjustExposure(SceneExposure& exposure) const { (void)exposure; }
    virtual void processFrame(const OutputFrame& frame, std::vector<uint16_t>& samples) {
        (void)frame, (void)samples;
    }
    // The array's defective pixels as the board planted them (once, at power-up).
    virtual void plantDefects(const std::vector<DefectPixel>& defects) { (void)defects; }

    // Tests: the trigger of one frame in snapshot mode, and the on-chip memories (null when the
    // sensor has none).
    virtual void triggerSnapshot() {}
    virtual StrobeOutput strobe() const { return {}; }
    virtual SocDefectBuffer* defectBuffer() { return nullptr; }
    virtual SocEventLog* eventLog() { return nullptr; }
    // Tests: holds a statistic the sensor measures from its frames (a read-only register such as
    // LUM_SUM_MEASUREMENT) at a value, or lets it follow the frames again (nullopt). False when
    // the sensor measures no such statistic.
    virtual bool holdMeasurement(std::string_view reg, std::optional<uint16_t> value) {
        (void)reg, (void)value;
        return false;
    }
};

} // namespace zi::sim
