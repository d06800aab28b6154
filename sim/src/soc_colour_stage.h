// The on-chip colour stage of the system-on-chip sensors (families 8, 14, 10, 6 and 5), as the
// chip behaves on its side of the bus: what its registers make of the light before the YCbCr
// output (white balance, colour matrix, tone curve, luma offset and clipping, saturation,
// monochrome), and what the chip does with each processed frame it sends (its statistics, its
// automatic white balance and its automatic exposure). sim/README.md describes the rules.
#pragma once

#include "output_models.h"
#include "register_file.h"
#include "sensor_timing.h"
#include "sim/output_model.h"
#include "zidlib.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zi::sim {

class SocColourStage {
public:
    // `registers` and `powerOn` are the board's and outlive the stage.
    SocColourStage(const zi_sensor_t& sensor, RegisterFile& registers, const RegisterFile& powerOn);

    // The stage as the registers set it now. `gammaTableB`: the second knee table is live
    // (families 8 and 14).
    OnChipColour settings(bool gammaTableB) const;

    // The host wrote `value` at `address` of `page`: family 5 keeps its gamma table from these.
    void registerWritten(uint16_t page, uint8_t address, uint16_t value);
    // The registers went back to their power-on values: so does the gamma table.
    void registersReset();

    // A processed frame left: its measurements, then one step of the automatic white balance and
    // exposure where they are on. Raw frames bypass the stage and change nothing.
    void frameRendered(const OutputFrame& frame, const std::vector<uint16_t>& samples);

    // Tests: holds a measurement register at a value, or lets it follow the frames (nullopt).
    bool holdMeasurement(std::string_view reg, std::optional<uint16_t> value);

    // The family-5 gamma table: entries 0 to 224, of which the host writes 2 to 224.
    static constexpr int kTableTop = 224;
    static constexpr uint16_t kGammaTablePage = 2;

private:
    uint16_t field(std::string_view reg, std::string_view name, uint16_t absent = 0) const {
        return regs_.fieldOr(reg, name, absent);
    }
    int lumaOffset() const;
    std::array<float, 9> colourMatrix() const;
    std::array<float, 2> whiteBalance() const;
    std::vector<uint8_t> toneCurve(bool gammaTableB) const;
    void measure(const ColourMeans& means);
    void balanceWhite(const OutputFrame& frame, const std::vector<uint16_t>& samples);
    void exposeAutomatically(const OutputFrame& frame, const std::vector<uint16_t>& samples);

    int family_;
    TimedSensor timed_; // its row sequencer, for the exposure limits counted in rows
    RegisterFile& regs_;
    const RegisterFile& powerOn_;
    bool hasMatrix_ = false;
    uint16_t integrationMask_ = 0xFFFF;
    std::array<uint8_t, kTableTop + 1> powerOnTable_{};
    std::array<uint8_t, kTableTop + 1> table_{};
    bool tableLoaded_ = false;
    std::map<std::string, uint16_t> held_; // measurements a test holds
    // The last curve built, for the knees (or table) it was built from.
    mutable std::vector<int> curveKey_;
    mutable std::vector<uint8_t> curve_;
    // The curve of the frame last rendered (empty: the factory curve), for the auto exposure.
    mutable std::vector<uint8_t> liveCurve_;
};

} // namespace zi::sim
