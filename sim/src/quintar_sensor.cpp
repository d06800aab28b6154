// The sensors of the Quintar cameras (part numbers ZS1M200, ZS2M200 and ZS3M200), whichever
// family their description names: registers 1 and 2 place the window on the array, registers 3
// and 4 hold its size less one, and the whole window is read out. READ_MODE1_REG.SNAPSHOT waits
// for RESTART_REG (or a test trigger) before each frame.
#include "raw_bayer_sensor.h"

#include <cstring>
#include <string_view>

namespace zi::sim {

namespace {

class QuintarSensor final : public RawBayerSensor {
public:
    QuintarSensor(const zi_sensor_t& sensor, RegisterFile& registers, const RegisterFile& powerOn)
        : RawBayerSensor(sensor, registers, powerOn, {"READ_MODE1_REG", "SNAPSHOT"}) {}

private:
    RawReadOut readOut() const override {
        const uint16_t columns = static_cast<uint16_t>(value("COL_WINDOW_SIZE_REG") + 1);
        const uint16_t rows = static_cast<uint16_t>(value("ROW_WINDOW_SIZE_REG") + 1);
        RawReadOut r;
        r.sampleBits = describedBits();
        r.width = columns;
        r.height = rows;
        r.arrayLeft = columnStart();
        r.arrayTop = rowStart();
        r.arrayWidth = columns;
        r.arrayHeight = rows;
        return r;
    }
};

} // namespace

bool isQuintarPart(const zi_sensor_t& sensor) {
    const std::string_view part(sensor.partNumber, strnlen(sensor.partNumber, ZI_NAME_LEN));
    return part == "ZS1M200" || part == "ZS2M200" || part == "ZS3M200";
}

std::unique_ptr<OutputModel> makeQuintarSensor(const zi_sensor_t& sensor, RegisterFile& registers,
                                               const RegisterFile& powerOn) {
    if (!isQuintarPart(sensor) ||
        !describesRegisters(sensor, {"COL_WINDOW_SIZE_REG", "ROW_WINDOW_SIZE_REG"})) {
        return nullptr;
    }
    return std::make_unique<QuintarSensor>(sensor, registers, powerOn);
}

} // namespace zi::sim
