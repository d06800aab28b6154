// The side of the bus every raw Bayer sensor with an output model shares: what stops it
// (reset held, standby, chip or output disabled, snapshot mode waiting for its trigger), what a
// reset does (releasing it puts every register back to its power-on value), and how a read-out
// becomes the frame on the bus. A family says what its registers read out.
#pragma once

#include "global_gain.h"
#include "output_models.h"

#include <cstdint>

namespace zi::sim {

// What the sensor reads out with its registers as they stand.
struct RawReadOut {
    int64_t width = 0; // 0 or below, or above 16 bits: no frame
    int64_t height = 0;
    unsigned sampleBits = 8;
    // Digital zoom: each sample repeated `zoom` times along the row and each row as often.
    unsigned zoom = 1;
    // The zoom magnifies the centre of the window at the same frame size (rather than
    // enlarging the whole window's frame).
    bool zoomMagnifiesCentre = false;
    uint32_t darkColumns = 0;
    uint32_t darkRows = 0;
    // The part of the pixel array the image shows, before any zoom.
    double arrayLeft = 0;
    double arrayTop = 0;
    double arrayWidth = 1;
    double arrayHeight = 1;
};

// Where the family keeps its snapshot-mode bit.
struct SnapshotControl {
    const char* reg = nullptr; // null: no snapshot mode
    const char* field = nullptr;
};

class RawBayerSensor : public OutputModel {
public:
    RawBayerSensor(const zi_sensor_t& sensor, RegisterFile& registers, const RegisterFile& powerOn,
                   SnapshotControl snapshot);

    void registerWritten(uint8_t address, uint16_t value) override;
    OutputFrame output() const override;
    void frameStarted() override;
    void triggerSnapshot() override;
    StrobeOutput strobe() const override { return strobe_; }

protected:
    virtual RawReadOut readOut() const = 0;

    uint16_t value(const char* reg) const { return regs_.value(reg).value_or(0); }
    uint16_t field(const char* reg, const char* name) const { return regs_.fieldOr(reg, name, 0); }
    bool set(const char* reg, const char* name) const { return field(reg, name) != 0; }
    // The description's sample depth (8, 10 or 12).
    unsigned describedBits() const { return describedBits_; }
    uint32_t arrayWidth() const { return arrayWidth_; }
    uint32_t arrayHeight() const { return arrayHeight_; }
    // The sensor's own changes of its registers (self-clearing bits, read-only results).
    void setRegister(const char* reg, uint16_t v) { regs_.setValue(reg, v); }
    uint16_t powerOnValue(const char* reg) const { return powerOn_.value(reg).value_or(0); }
    // The window's place on the array: the start registers, where the sensor has them.
    double columnStart() const { return value("COL_WINDOW_START_REG"); }
    double rowStart() const { return value("ROW_WINDOW_START_REG"); }

private:
    bool resetHeld() const;
    bool snapshotMode() const;
    bool sendsFrames() const;

    RegisterFile& regs_;
    const RegisterFile& powerOn_;
    const SnapshotControl snapshot_;
    const GlobalGain globalGain_;
    unsigned describedBits_ = 8;
    uint32_t arrayWidth_ = 1;
    uint32_t arrayHeight_ = 1;
    uint16_t restartMask_ = 0; // RESTART_REG.RESTART
    bool resetAsserted_ = false;
    int snapshots_ = 0; // frames triggered in snapshot mode and not yet sent
    StrobeOutput strobe_;
};

} // namespace zi::sim
