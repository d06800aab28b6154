// Family 5 (ZI-S101SOC) on its side of the bus: a CIF sensor of fixed frame sizes. Raw output
// (FORMAT_CONTROL.BYPASS_IP) sends 8-bit Bayer in one clock, 352 x 288 or, with
// OUTPUT_CTRL.OUTPUT_CTRL_FORMAT, the whole 360 x 296 array; the colour pipe sends YCbCr 4:2:2 in
// two clocks, 352 x 288 or, with MODE_CONTROL.OUTPUT_CONTROL, with a border to 356 x 290.
#include "single_context_sensor.h"

namespace zi::sim {

namespace {

constexpr int64_t kArrayColumns = 360;
constexpr int64_t kArrayRows = 296;
constexpr int64_t kCifColumns = 352;
constexpr int64_t kCifRows = 288;

class S101SocSensor final : public SingleContextSensor {
public:
    S101SocSensor(const zi_sensor_t& sensor, RegisterFile& registers, const RegisterFile& powerOn)
        : SingleContextSensor(sensor, registers, powerOn, "CHIP_ENABLE_REG") {}

private:
    Picture picture() const override {
        Picture p;
        OutputFrame& f = p.frame;
        if (field("FORMAT_CONTROL", "BYPASS_IP") != 0) {
            f.format = WireFormat::Bayer;
            f.sampleBits = 8;
            f.clocksPerPixel = 1;
            const bool whole = field("OUTPUT_CTRL", "OUTPUT_CTRL_FORMAT") != 0;
            p.width = whole ? kArrayColumns : kCifColumns;
            p.height = whole ? kArrayRows : kCifRows;
        } else {
            f.format = WireFormat::YCbCr;
            f.clocksPerPixel = 2;
            const bool border = field("MODE_CONTROL", "OUTPUT_CONTROL") != 0;
            p.width = kCifColumns + (border ? 4 : 0);
            p.height = kCifRows + (border ? 2 : 0);
        }
        // The frame lies centred on the window.
        const double left = value("COL_WINDOW_START_REG") + (kArrayColumns - p.width) / 2.0;
        const double top = value("ROW_WINDOW_START_REG") + (kArrayRows - p.height) / 2.0;
        showArray(f.scene, left, top, static_cast<double>(p.width), static_cast<double>(p.height));
        return p;
    }
};

} // namespace

std::unique_ptr<OutputModel> makeS101SocSensor(const zi_sensor_t& sensor, RegisterFile& registers,
                                               const RegisterFile& powerOn) {
    if (!describesRegisters(sensor, {"RESET_REG", "FORMAT_CONTROL"})) {
        return nullptr;
    }
    return std::make_unique<S101SocSensor>(sensor, registers, powerOn);
}

} // namespace zi::sim
