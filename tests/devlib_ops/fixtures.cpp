/*
 * Puts simulated boards behind the driver layer so that tests reach them through the library's
 * ordinary open call. A description's text goes to a temporary file, its path into a board
 * configuration, and the created board into the set the driver uses, so boards are added before
 * open. The driver override is shared by the process, and each new machine replaces it.
 */
#include "fixtures.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zi::test {

// Tests also edit this text: one searches for "WIDTH = 64" to narrow the frame, so keep that
// spelling.
const char* const kTinyRaw10 = R"(
[CHIP_DESCRIPTOR]
SENSORNAME = "ZI-S102"
WIDTH = 64
HEIGHT = 48
IMAGE_TYPE = BAYER
BITS_PER_CLOCK = 10
CLOCKS_PER_PIXEL = 1
PIXEL_CLOCK_POLARITY = 0
SHIP_BASE_ADDRESS = BA
[END]
[REGISTERS]
CHIP_VERSION_REG = {0x00, SENSOR, 0xFFFF, RO, 0x1201, "Chip version", ""}
ROW_START = {0x01, SENSOR, 0x07FF, RW, 0x0010, "Row start", ""}
COL_START = {0x02, SENSOR, 0x07FF, RW, 0x0020, "Column start", ""}
ROW_SIZE = {0x03, SENSOR, 0x07FF, RW, 0x0030, "Rows", ""}
INTEG_TIME_REG = {0x09, SENSOR, 0x3FFF, RW, 0x0100, "Shutter width", ""}
[END]
)";

const char* const kTinyPaged = R"(
[CHIP_DESCRIPTOR]
SENSORNAME = "ZI-S105SOC"
WIDTH = 64
HEIGHT = 48
IMAGE_TYPE = BAYER
BITS_PER_CLOCK = 8
CLOCKS_PER_PIXEL = 1
SHIP_BASE_ADDRESS = 90
[END]
[ADDR_SPACE]
SENSOR = {0, "Sensor Core"}
COLPIPE = {1, "Color Pipe"}
CAMCTRL = {2, "Camera Control"}
[END]
[REGISTERS]
CHIP_VERSION_REG = {0x00, SENSOR, 0xFFFF, RO, 0x1E01, "Chip version", ""}
ROW_SIZE = {0x03, SENSOR, 0x07FF, RW, 0x0030, "Rows", ""}
SENSOR_A = {0x10, SENSOR, 0xFFFF, RW, 0x5555, "Sensor A", ""}
ADDR_SPACE_SEL = {0xF0, SENSOR, 0x0003, RW, 0x0000, "Page select", ""}
PIPE_A = {0x10, COLPIPE, 0xFFFF, RW, 0x1111, "Pipe A", ""}
PIPE_B = {0x11, COLPIPE, 0xFFFF, RW, 0x2222, "Pipe B", ""}
CAM_A = {0x10, CAMCTRL, 0xFFFF, RW, 0x3333, "Cam A", ""}
CAM_B = {0x11, CAMCTRL, 0xFFFF, RW, 0x4444, "Cam B", ""}
[END]
)";

// A repeated name overwrites the earlier file. The stream closes on return, so the caller finds
// the text complete.
std::string writeDescription(const std::string& name, const char* text) {
    const std::string path = testing::TempDir() + name;
    std::ofstream file(path, std::ios::trunc);
    file << text;
    return path;
}

std::string sensorDataFolder() {
    // Adjacent literals are joined at compile time, so ZI_SOURCE_DIR must be a string literal.
    return ZI_SOURCE_DIR "/sensor_data";
}

SimMachine::SimMachine() : set_(std::make_shared<sim::BoardSet>()) {
    usbdrv::setBackendOverride(set_);
}

SimMachine::~SimMachine() {
    // Cameras close while their boards are still installed; only then is the override removed.
    zi_CloseCameras();
    usbdrv::setBackendOverride(nullptr);
}

std::shared_ptr<sim::SimBoard> SimMachine::add(int boardNumber, const sim::BoardConfig& config) {
    std::string error;
    std::shared_ptr<sim::SimBoard> board = sim::SimBoard::create(config, error);
    EXPECT_TRUE(board) << error;
    set_->install(boardNumber, board);
    return board;
}

std::shared_ptr<sim::SimBoard> SimMachine::add(int boardNumber, uint16_t product,
                                               const std::string& path, uint16_t release) {
    sim::BoardConfig config;
    config.productId = product;
    config.release = release;
    config.sdatPath = path;
    // Seeds differ by board, 1 for board 0 and 32 for board 31.
    config.seed = static_cast<uint64_t>(boardNumber) + 1;
    return add(boardNumber, config);
}

int SimMachine::open(const std::string& sensorData) {
    _zi_camera_t* list[ZI_MAX_CAMERAS] = {};
    // Starting at 0 leaves the list empty when a failed open sets no count.
    unsigned short count = 0;
    int result = zi_OpenCameras(list, &count, sensorData.c_str());
    cameras.assign(list, list + count);
    return result;
}

} // namespace zi::test
