// The options dialog's fields as plain code: the master clock in megahertz with a fraction, the
// output size and refresh period as whole numbers above 0, and the register-read speed test on
// a simulated board whose description has 40 registers.
#include "shell/options_values.h"

#include "sim/sim_board.h"
#include "testsupport/simulated_camera.h"
#include "usbdrv/board_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using namespace zi::shell;
namespace fs = std::filesystem;

// The limits are 0 excluded and 100 included, and the result is whole hertz: "13.5" becomes
// 13500000. One hertz, "0.000001", is the smallest value taken. Spaces around the number are
// accepted, while a decimal comma or a unit after it refuses the whole text.
TEST(OptionsValues, TheMasterClockTakesMegahertzAbove0UpTo100) {
    struct Case {
        const char* text;
        std::optional<int> hertz;
    };
    const Case cases[] = {
        {"100", 100000000},    {"13.5", 13500000},          {" 48.000 ", 48000000},
        {"0.000001", 1},       {"0", std::nullopt},         {"100.5", std::nullopt},
        {"-12", std::nullopt}, {"13,5", std::nullopt},      {"12MHz", std::nullopt},
        {"", std::nullopt},    {"0.0000001", std::nullopt}, // below one hertz
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseMasterClockMHz(c.text), c.hertz) << c.text;
    // Three decimals are shown even for a whole number of megahertz.
    EXPECT_EQ(FormatMasterClockMHz(13500000), "13.500");
    EXPECT_EQ(FormatMasterClockMHz(12000000), "12.000");
}

// Both parsers refuse the same texts. "64.5" is not cut to 64, "0x40" is not read as hexadecimal,
// and "12 3" does not pass as 12.
TEST(OptionsValues, SizesAndPeriodsAreWholeNumbersAbove0) {
    EXPECT_EQ(ParseFrameSize("640"), 640);
    EXPECT_EQ(ParseFrameSize(" 480"), 480);
    for (const char* refused : {"0", "-4", "64.5", "0x40", "", "12 3"}) {
        EXPECT_EQ(ParseFrameSize(refused), std::nullopt) << refused;
        EXPECT_EQ(ParseRefreshSeconds(refused), std::nullopt) << refused;
    }
    EXPECT_EQ(ParseRefreshSeconds("5"), 5);
}

// 120 reads in 400 ms are 120 / 0.4 = 300 a second.
TEST(OptionsValues, TheRateTextHasOneDecimal) {
    RegisterReadSpeed speed;
    speed.reads = 120;
    speed.elapsed = std::chrono::milliseconds(400);
    EXPECT_DOUBLE_EQ(speed.ReadsPerSecond(), 300.0);
    EXPECT_EQ(speed.Text(), "300.0 regs/sec");
}

// The ZI-S110 description with registers added at free addresses up to `count` registers.
std::string descriptionWithRegisters(int count) {
    std::ifstream in(std::string(ZI_SOURCE_DIR) + "/sensor_data/ZI-S110.sdat");
    std::stringstream text;
    text << in.rdbuf();
    std::string sdat = text.str();
    // Registers already in the file, counted as lines of the [REGISTERS] section that start in the
    // first column and contain "= {".
    int have = 0;
    std::istringstream lines(sdat);
    bool inRegisters = false;
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 tests only the start of the line, so it works as a "starts with".
        if (line.rfind("[REGISTERS]", 0) == 0)
            inRegisters = true;
        else if (line.rfind("[END]", 0) == 0)
            inRegisters = false;
        else if (inRegisters && !line.empty() && line[0] != ' ' &&
                 line.find("= {") != std::string::npos)
            ++have;
    }
    std::string added;
    // With 37 registers present and 40 wanted, this adds SPARE_00 to SPARE_02 at 0x80 to 0x82. A
    // file that already has enough gets none.
    for (int i = 0; have + i < count; ++i) {
        char line[120];
        std::snprintf(line, sizeof line,
                      "SPARE_%02d_REG = {0x%02X, SENSOR, 0xFFFF, RW, 0x0000, \"Spare\", \"\"}\n", i,
                      0x80 + i);
        added += line;
    }
    const size_t registers = sdat.find("[REGISTERS]");
    // The search starts at [REGISTERS], so an [END] belonging to an earlier section is passed over
    // and the new lines land inside the register section.
    const size_t end = sdat.find("[END]", registers);
    sdat.insert(end, added);
    return sdat;
}

// Three passes over 40 registers make the 120 reads, checked both in the result and in what the
// board itself logged.
TEST(RegisterReadSpeedTest, FortyRegistersAreReadInThreeWholePasses) {
    const fs::path folder = fs::temp_directory_path() / ("speed_test_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // board reads it.
    std::ofstream(folder / "ZI-S110.sdat") << descriptionWithRegisters(40);

    zi::sim::BoardConfig config;
    config.sdatPath = (folder / "ZI-S110.sdat").string();
    std::string error;
    auto board = zi::sim::SimBoard::create(config, error);
    ASSERT_TRUE(board) << error;
    auto boards = std::make_shared<zi::sim::BoardSet>();
    boards->install(0, board);
    // The override must be in place before zi_OpenCameras, which then finds the simulated board.
    zi::usbdrv::setBackendOverride(boards);
    _zi_camera_t* cameras[ZI_MAX_CAMERAS] = {};
    unsigned short count = 0;
    ASSERT_EQ(zi_OpenCameras(cameras, &count, folder.string().c_str()), ZI_CAMERA_SUCCESS);
    _zi_camera_t* camera = cameras[0];
    ASSERT_EQ(camera->sensor->num_regs, 40);
    ASSERT_EQ(camera->startTransport(camera), ZI_CAMERA_SUCCESS);

    // Logging starts after opening and starting the camera, so their requests are not counted as
    // part of the speed test.
    board->startRequestLog();
    const std::optional<RegisterReadSpeed> speed = MeasureRegisterReadSpeed(camera);
    const auto log = board->takeRequestLog();
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->reads, 120);
    EXPECT_EQ(speed->failed, 0);
    // One single-register read request each, at the sensor's bus address.
    constexpr uint8_t kRegisterReadRequest = 0xFC;
    size_t reads = 0;
    // Only requests whose value has the sensor's address in its high byte count: 0xB800 >> 8 is
    // 0xB8.
    for (const zi::sim::LoggedRequest& request : log)
        reads += request.request == kRegisterReadRequest &&
                         (request.value >> 8) == camera->sensor->shipAddr
                     ? 1
                     : 0;
    EXPECT_EQ(reads, 120u);
    EXPECT_GT(speed->ReadsPerSecond(), 0.0);

    // The camera is closed while its backend is still installed, and the folder goes last.
    zi_CloseCameras();
    zi::usbdrv::setBackendOverride(nullptr);
    fs::remove_all(folder);
}

// Neither a null camera nor a zeroed one, with no registers and no transport, gives a result. The
// empty optional keeps "not measured" apart from a rate of 0.
TEST(RegisterReadSpeedTest, NothingIsReadWithoutACamera) {
    EXPECT_EQ(MeasureRegisterReadSpeed(nullptr), std::nullopt);
    zi_sensor_t sensor{};
    _zi_camera_t camera{};
    camera.sensor = &sensor;
    EXPECT_EQ(MeasureRegisterReadSpeed(&camera), std::nullopt);
}

} // namespace
