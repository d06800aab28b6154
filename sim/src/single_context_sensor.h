// The system-on-chip sensors of families 10, 6 and 5 as they behave on their side of the bus: one
// set of window and format registers (no contexts). RESET_REG.RESET holds the sensor, and
// releasing it puts every register back to its power-on value; a CHIP_ENABLE bit switches the
// output; SOFT_RESET holds the colour pipe and, released, puts the registers of its page back.
#pragma once

#include "described_register.h"
#include "global_gain.h"
#include "output_models.h"
#include "soc_colour_stage.h"

#include <string>
#include <string_view>
#include <vector>

namespace zi::sim {

class SingleContextSensor : public OutputModel {
public:
    // `chipEnableRegister`: the register whose CHIP_ENABLE bit enables the output.
    SingleContextSensor(const zi_sensor_t& sensor, RegisterFile& registers,
                        const RegisterFile& powerOn, const char* chipEnableRegister);

    void registerWritten(uint8_t address, uint16_t value) final;
    OutputFrame output() const final;
    void frameStarted() final;
    StrobeOutput strobe() const final { return {litFrames_, flashForcedOn()}; }
    std::optional<OnChipColour> onChipColour() const final { return colour_.settings(false); }
    void frameRendered(const OutputFrame& frame, const std::vector<uint16_t>& samples) final {
        colour_.frameRendered(frame, samples);
    }
    bool holdMeasurement(std::string_view reg, std::optional<uint16_t> value) final {
        return colour_.holdMeasurement(reg, value);
    }

protected:
    // The frame the registers give as they stand: its format, zoom and scene (the part of the
    // array it shows, dark pixels), and its size.
    struct Picture {
        OutputFrame frame;
        int64_t width = 0;
        int64_t height = 0;
    };
    virtual Picture picture() const = 0;
    // A write the reset logic did not take, now in the registers.
    virtual void written(uint16_t page, uint8_t address) { (void)page, (void)address; }
    // The registers were put back to their power-on values (all, or the colour pipe's page).
    virtual void registersReset() {}
    // Whether the frame that now leaves is lit by the flash, and whether the flash is held on.
    virtual bool lit() { return false; }
    virtual bool flashForcedOn() const { return false; }

    uint16_t value(std::string_view reg) const { return regs_.value(reg).value_or(0); }
    uint16_t field(std::string_view reg, std::string_view name) const {
        return regs_.fieldOr(reg, name, 0);
    }
    void setRegister(std::string_view reg, uint16_t v) { regs_.setValue(reg, v); }
    // The scene of a frame showing `width` x `height` pixels of the array from (left, top).
    void showArray(SceneGeometry& scene, double left, double top, double width,
                   double height) const;

    RegisterFile& regs_;
    const RegisterFile& powerOn_;

private:
    void allRegistersReset();

    bool sendsFrames() const;
    bool resetHeld() const;
    bool softResetHeld() const;

    SocColourStage colour_;
    const GlobalGain globalGain_;
    const char* chipEnableRegister_;
    Located reset_, softReset_;
    std::vector<std::string> pipeRegisters_; // the page SOFT_RESET puts back
    uint32_t arrayWidth_ = 1;
    uint32_t arrayHeight_ = 1;
    bool wasReset_ = false;
    bool wasSoftReset_ = false;
    unsigned litFrames_ = 0;
};

} // namespace zi::sim
