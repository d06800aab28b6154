// Family 1 (ZI-S101) as it behaves on its side of the bus: a CIF array read out whole, 352 x 288,
// or with its 4-pixel border on every side, 360 x 296, when OUTPUT_CTRL.OUTPUT_CTRL_FORMAT is
// set.
#include "raw_bayer_sensor.h"

namespace zi::sim {

namespace {

class CifSensor final : public RawBayerSensor {
public:
    CifSensor(const zi_sensor_t& sensor, RegisterFile& registers, const RegisterFile& powerOn)
        : RawBayerSensor(sensor, registers, powerOn, {}) {}

private:
    RawReadOut readOut() const override {
        const bool border = set("OUTPUT_CTRL", "OUTPUT_CTRL_FORMAT");
        RawReadOut r;
        r.sampleBits = describedBits();
        r.width = border ? 360 : 352;
        r.height = border ? 296 : 288;
        r.arrayLeft = border ? 0 : 4;
        r.arrayTop = border ? 0 : 4;
        r.arrayWidth = static_cast<double>(r.width);
        r.arrayHeight = static_cast<double>(r.height);
        return r;
    }
};

} // namespace

std::unique_ptr<OutputModel> makeCifSensor(const zi_sensor_t& sensor, RegisterFile& registers,
                                           const RegisterFile& powerOn) {
    if (!describesRegisters(sensor, {"OUTPUT_CTRL"})) {
        return nullptr;
    }
    return std::make_unique<CifSensor>(sensor, registers, powerOn);
}

} // namespace zi::sim
