// The driver layer: board names, the control codes' buffers, and the choice of backend.
#include "sim/board_config.h"
#include "usbdrv/board_driver.h"
#include "usbdrv/bulk_timeout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace zi::usbdrv {
namespace {

TEST(BoardNames, OnlyZIusbZeroToThirtyOneAreBoards) {
    struct Case {
        const char* name;
        int expected; // -1: not a board name
    };
    const Case cases[] = {{"ZIusb-0", 0},         {"ZIusb-3", 3},   {"ZIusb-31", 31},
                          {"ZIusb-32", -1},       {"ZIusb-", -1},   {"ZIusb--1", -1},
                          {"ziusb-1", -1},        {"ZIusb-01", -1}, {"ZIusb-1x", -1},
                          {"\\\\.\\ZIusb-1", -1}, {"", -1}};
    for (const Case& c : cases) {
        std::optional<int> number = parseBoardName(c.name);
        EXPECT_EQ(number.value_or(-1), c.expected) << c.name;
    }
    EXPECT_EQ(boardName(17), "ZIusb-17");
}

TEST(VendorRequestBlock, LaysOutTheTenBytesAndRejectsOtherBlocks) {
    VendorRequest request{Direction::DeviceToHost, 0xFC, 0xBA09, 0x1234};
    VendorRequestBlock block = encodeVendorRequest(request);
    const VendorRequestBlock expected = {1, 2, 0, 0, 0xFC, 0, 0x09, 0xBA, 0x34, 0x12};
    EXPECT_EQ(block, expected);
    std::optional<VendorRequest> decoded = decodeVendorRequest(block.data(), block.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->request, 0xFC);
    EXPECT_EQ(decoded->value, 0xBA09);
    EXPECT_EQ(decoded->index, 0x1234);
    EXPECT_EQ(decoded->direction, Direction::DeviceToHost);

    VendorRequestBlock wrongType = block;
    wrongType[1] = 0; // a standard request, not a vendor one
    VendorRequestBlock wrongDirection = block;
    wrongDirection[0] = 2;
    EXPECT_FALSE(decodeVendorRequest(wrongType.data(), wrongType.size()));
    EXPECT_FALSE(decodeVendorRequest(wrongDirection.data(), wrongDirection.size()));
    EXPECT_FALSE(decodeVendorRequest(block.data(), 9));
    EXPECT_FALSE(decodeVendorRequest(nullptr, 10));
}

// Records what reaches the device.
class RecordingDevice final : public BoardDevice {
public:
    bool readDeviceDescriptor(DeviceDescriptor& out) override {
        out = makeDeviceDescriptor(0x0634, 0x1007, 0x0012);
        return true;
    }
    RequestOutcome controlRequest(const VendorRequest& request, uint8_t* data, uint32_t length,
                                  uint32_t& transferred) override {
        last = request;
        lastLength = length;
        if (data != nullptr && length > 0) {
            data[0] = 0x5A;
        }
        transferred = length;
        return RequestOutcome::Done;
    }
    bool bulkRead(uint8_t* data, uint32_t length, uint32_t& transferred,
                  std::chrono::milliseconds timeout) override {
        lastTimeout = timeout;
        for (uint32_t i = 0; i < length; ++i) {
            data[i] = static_cast<uint8_t>(i);
        }
        transferred = length;
        return true;
    }
    VendorRequest last{};
    uint32_t lastLength = 0;
    std::chrono::milliseconds lastTimeout{0};
};

TEST(IoControl, PassesTheDriverBuffersAndRefusesMalformedOnes) {
    RecordingDevice device;
    uint8_t descriptor[18] = {};
    uint32_t returned = 0;
    ASSERT_TRUE(ioControl(device, IOCTL_ZIUSB_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor,
                          sizeof descriptor, &returned));
    EXPECT_EQ(returned, 18u);
    EXPECT_EQ(descriptor[8] | descriptor[9] << 8, 0x0634);   // vendor id
    EXPECT_EQ(descriptor[10] | descriptor[11] << 8, 0x1007); // product id
    EXPECT_EQ(descriptor[12] | descriptor[13] << 8, 0x0012); // release
    EXPECT_FALSE(ioControl(device, IOCTL_ZIUSB_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor, 17,
                           &returned));

    VendorRequestBlock block = encodeVendorRequest({Direction::DeviceToHost, 0xFE, 0, 0});
    uint8_t answer[1] = {};
    ASSERT_TRUE(
        ioControl(device, IOCTL_ZIUSB_VENDOR_REQUEST, block.data(), 10, answer, 1, &returned));
    EXPECT_EQ(device.last.request, 0xFE);
    EXPECT_EQ(answer[0], 0x5A);
    EXPECT_FALSE(
        ioControl(device, IOCTL_ZIUSB_VENDOR_REQUEST, block.data(), 9, answer, 1, &returned));

    const uint8_t zeros[4] = {};
    uint8_t frame[16] = {};
    ASSERT_TRUE(ioControl(device, IOCTL_ZIUSB_BULK_READ, zeros, 4, frame, sizeof frame, &returned));
    EXPECT_EQ(returned, 16u);
    EXPECT_EQ(frame[15], 15);
    EXPECT_FALSE(
        ioControl(device, IOCTL_ZIUSB_BULK_READ, nullptr, 0, frame, sizeof frame, &returned));
    EXPECT_FALSE(ioControl(device, 0x222000, zeros, 4, frame, sizeof frame, &returned));
    EXPECT_EQ(returned, 0u);
}

// Every bulk read goes out with the time-out of its board: the frame time the program
// reported for that board plus the fixed margin, whole milliseconds rounded up.
TEST(IoControl, ABulkReadWaitsForTheFrameTimeOfItsBoard) {
    using namespace std::chrono_literals;
    struct Case {
        int deviceBoard;        // the number the device was opened as (-1: not by the driver)
        const char* reportedTo; // the board whose frame time is reported
        std::chrono::nanoseconds frameTime;
        std::chrono::milliseconds expected;
    };
    const std::chrono::milliseconds margin{kBulkTimeoutMs};
    const Case cases[] = {
        {3, "ZIusb-3", 5s, 5000ms + margin},
        {3, "ZIusb-3", 1500us, 2ms + margin},
        {31, "ZIusb-31", 64s, 64000ms + margin},
        {3, "ZIusb-3", 0ns, margin}, // forgotten
        {3, "ZIusb-4", 9s, margin},  // another board's frame time
        {-1, "ZIusb-0", 9s, margin}, // a device the driver layer did not open
        {3, "board-3", 9s, margin},  // not a board name: ignored
    };
    for (const Case& c : cases) {
        RecordingDevice device;
        device.setBoardNumber(c.deviceBoard);
        setBoardFrameTime(c.reportedTo, c.frameTime);
        const uint8_t zeros[4] = {};
        uint8_t frame[16] = {};
        uint32_t returned = 0;
        EXPECT_TRUE(
            ioControl(device, IOCTL_ZIUSB_BULK_READ, zeros, 4, frame, sizeof frame, &returned));
        EXPECT_EQ(device.lastTimeout, c.expected) << c.reportedTo << " " << c.frameTime.count();
        setBoardFrameTime(c.reportedTo, 0ns);
    }
}

TEST(SimulatedBoardSpec, ParsesEntriesAndNamesTheBadOne) {
    std::string error;
    auto entries = sim::parseBoardSpec(
        "0=KOTA2:sensor_data/ZI-S110.sdat; 3=tundra@9:a.sdat;31=KOTA2@12/200:b.sdat;", error);
    ASSERT_TRUE(entries) << error;
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].boardNumber, 0);
    EXPECT_EQ((*entries)[0].config.productId, sim::kProductKota2);
    EXPECT_EQ((*entries)[0].config.release, sim::kDefaultRelease);
    EXPECT_EQ((*entries)[0].config.productVersion, sim::kDefaultKota2Version);
    EXPECT_EQ((*entries)[0].config.sdatPath, "sensor_data/ZI-S110.sdat");
    EXPECT_EQ((*entries)[1].config.productId, sim::kProductTundra);
    EXPECT_EQ((*entries)[1].config.release, 9);
    EXPECT_EQ((*entries)[2].boardNumber, 31);
    EXPECT_EQ((*entries)[2].config.release, 12);
    EXPECT_EQ((*entries)[2].config.productVersion, 200);

    const char* bad[] = {"0=KOTA2",        "32=KOTA2:a.sdat",      "x=KOTA2:a.sdat",
                         "1=KOTA3:a.sdat", "1=KOTA2@:a.sdat",      "1=KOTA2@12/x:a.sdat",
                         "1=KOTA2:",       "0=KOTA2:a;0=Tundra:b", "KOTA2:a.sdat"};
    for (const char* value : bad) {
        std::string message;
        EXPECT_FALSE(sim::parseBoardSpec(value, message)) << value;
        EXPECT_NE(message.find("bad entry"), std::string::npos) << value << ": " << message;
    }
    std::string message;
    sim::parseBoardSpec("0=KOTA2:a.sdat;5=Kota9:b.sdat", message);
    EXPECT_NE(message.find("5=Kota9:b.sdat"), std::string::npos) << message;
}

TEST(SimulatedBoardSpec, FaultListsPlanTheBoardsFaults) {
    std::string error;
    auto entries = sim::parseBoardSpec(
        "0=KOTA2@12/200+stall/50+trailer/7+short/9+hang/FC/100+unplug/400:a.sdat", error);
    ASSERT_TRUE(entries) << error;
    const sim::FaultPlan& plan = (*entries)[0].config.faults;
    EXPECT_EQ((*entries)[0].config.productVersion, 200);
    EXPECT_EQ(plan.stallEvery, 50u);
    EXPECT_EQ(plan.badTrailerEvery, 7u);
    EXPECT_EQ(plan.shortFrameEvery, 9u);
    ASSERT_EQ(plan.hangs.size(), 1u);
    EXPECT_EQ(plan.hangs[0].request, 0xFC);
    EXPECT_EQ(plan.hangs[0].afterFrames, 100u);
    EXPECT_EQ(plan.unplugAfterFrames, 400u);
    EXPECT_TRUE((*entries)[0].config.sensorPaced);

    auto plain = sim::parseBoardSpec("1=Tundra:a.sdat", error);
    ASSERT_TRUE(plain) << error;
    EXPECT_FALSE((*plain)[0].config.faults.any());

    for (const char* value : {"0=KOTA2+stall:a.sdat", "0=KOTA2+stall/0:a.sdat",
                              "0=KOTA2+stall/x:a.sdat", "0=KOTA2+hang/XYZ:a.sdat",
                              "0=KOTA2+hang:a.sdat", "0=KOTA2+jam/3:a.sdat", "0=KOTA2+:a.sdat"}) {
        std::string message;
        EXPECT_FALSE(sim::parseBoardSpec(value, message)) << value;
        EXPECT_NE(message.find(value), std::string::npos) << message;
    }
    std::string message;
    for (const char* value : {"", " ; ;"}) {
        EXPECT_FALSE(sim::parseBoardSpec(value, message)) << "'" << value << "'";
        EXPECT_NE(message.find("no board"), std::string::npos) << message;
    }
}

TEST(BackendChoice, AMalformedEnvironmentValueOpensNothingAndSaysWhy) {
    setBackendOverride(nullptr);
    ASSERT_EQ(setenv("ZIUSB_SIM", "0=KOTA2:" ZI_SOURCE_DIR "/sensor_data/ZI-S110.sdat;7=Nope:x", 1),
              0);
    EXPECT_EQ(openBoard("ZIusb-0"), nullptr);
    EXPECT_NE(lastBackendError().find("7=Nope:x"), std::string::npos) << lastBackendError();

    ASSERT_EQ(setenv("ZIUSB_SIM", "0=KOTA2:" ZI_SOURCE_DIR "/sensor_data/ZI-S110.sdat", 1), 0);
    EXPECT_NE(openBoard("ZIusb-0"), nullptr);
    EXPECT_EQ(openBoard("ZIusb-1"), nullptr);
    EXPECT_EQ(lastBackendError(), "");
    unsetenv("ZIUSB_SIM");
}

// Without ZIUSB_SIM the real-board backend answers; on a machine without boards (or without
// USB access at all) every board number simply finds nothing.
TEST(BackendChoice, RealBoardsBackendFindsNothingWithoutBoards) {
    setBackendOverride(nullptr);
    unsetenv("ZIUSB_SIM");
    for (int n : {0, 1, 31}) {
        EXPECT_EQ(openBoard(boardName(n)), nullptr) << n;
    }
    EXPECT_EQ(openBoard("ZIusb-32"), nullptr);
}

// What a program outside the suite prints, run with the environment a user gives it.
struct ClientRun {
    std::vector<std::string> out;
    std::vector<std::string> errors;
};

std::vector<std::string> linesOf(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

ClientRun runClient(const std::string& environment, int opens) {
    const std::string base = ::testing::TempDir() + "zidlib_client_" +
                             std::to_string(::testing::UnitTest::GetInstance()->random_seed());
    const std::string command = "env -u ZIUSB_SIM -u ZIUSB_SIM_MODULE -u ZIUSB_SIM_FPS " +
                                environment + " '" + ZIDLIB_CLIENT_PATH +
                                "' '" ZI_SOURCE_DIR "/sensor_data' " + std::to_string(opens) +
                                " >'" + base + ".out' 2>'" + base + ".err'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    ClientRun run{linesOf(base + ".out"), linesOf(base + ".err")};
    std::filesystem::remove(base + ".out");
    std::filesystem::remove(base + ".err");
    return run;
}

const std::string kTwoBoards =
    "ZIUSB_SIM='0=KOTA2:" ZI_SOURCE_DIR "/sensor_data/ZI-S110.sdat;3=Tundra:" ZI_SOURCE_DIR
    "/sensor_data/ZI-S108SOC.sdat'";

// A program linked against libzidlib.so alone opens the boards ZIUSB_SIM names: the library
// loads the simulator module for it.
TEST(SimulatorModule, AProgramLinkedAgainstTheLibraryOpensSimulatedBoards) {
    const ClientRun run = runClient(kTwoBoards, 2);
    EXPECT_EQ(run.out, (std::vector<std::string>{"0 2 ZI-S110", "0 2 ZI-S110"}));
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
}

// A program that uses libzidlib.so alone, on a ZI-S111 at its longest integration time: each
// frame takes longer than the driver's bulk time-out, and the program has no call to tell the
// library so. Once the library has seen two whole frames at that pace it knows it, and no grab
// fails any more for a sensor that is still integrating (before, every other one did).
TEST(SimulatorModule, ALibraryClientAtTheLongestExposureGetsEveryFrame) {
    const std::string base = ::testing::TempDir() + "zidlib_grab_client_" +
                             std::to_string(::testing::UnitTest::GetInstance()->random_seed());
    const std::string command = "env -u ZIUSB_SIM -u ZIUSB_SIM_MODULE -u ZIUSB_SIM_FPS "
                                "ZIUSB_SIM='0=KOTA2@12/200:" ZI_SOURCE_DIR
                                "/sensor_data/ZI-S111.sdat' '" +
                                std::string(ZIDLIB_GRAB_CLIENT_PATH) +
                                "' '" ZI_SOURCE_DIR "/sensor_data' INTEG_TIME_REG 0xFFFF 6 >'" +
                                base + ".out' 2>'" + base + ".err'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<std::string> results = linesOf(base + ".out");
    const std::vector<std::string> errors = linesOf(base + ".err");
    std::filesystem::remove(base + ".out");
    std::filesystem::remove(base + ".err");
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(results.size(), 6u);
    // Right after the exposure changed, one grab may still time out: the library's measure of
    // the pace is that of the frames before. From then on every grab is good.
    EXPECT_LE(std::count(results.begin(), results.end(), "3"), 1)
        << testing::PrintToString(results);
    EXPECT_EQ(std::vector<std::string>(results.end() - 3, results.end()),
              std::vector<std::string>(3, "0"));
    EXPECT_EQ(std::count(results.begin(), results.end(), "0") +
                  std::count(results.begin(), results.end(), "3"),
              6);
}

// A bad value is reported once however often the program opens the boards, naming the bad
// entry; an empty one is refused the same way; a missing module is named as such.
TEST(SimulatorModule, AProblemWithZiusbSimIsReportedOnce) {
    struct Case {
        const char* what;
        std::string environment;
        std::string said;
    };
    const Case cases[] = {
        {"a bad entry",
         "ZIUSB_SIM='0=KOTA2:" ZI_SOURCE_DIR "/sensor_data/ZI-S110.sdat;5=Kota9:b.sdat'",
         "5=Kota9:b.sdat"},
        {"an empty value", "ZIUSB_SIM=", "empty"},
        {"a missing module", kTwoBoards + " ZIUSB_SIM_MODULE=/nonexistent/libzisim.so",
         "/nonexistent/libzisim.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ClientRun run = runClient(c.environment, 3);
        EXPECT_EQ(run.out, (std::vector<std::string>(3, "1 0 -")));
        ASSERT_EQ(run.errors.size(), 1u);
        EXPECT_EQ(run.errors[0].rfind("zidlib: ZIUSB_SIM: ", 0), 0u) << run.errors[0];
        EXPECT_NE(run.errors[0].find(c.said), std::string::npos) << run.errors[0];
    }
}

// The shipped library carries no simulator: not among its exports, and not inside it.
TEST(SimulatorModule, TheDeviceLibraryHoldsNoSimulator) {
    for (const char* table : {"-D", ""}) {
        const std::string command =
            std::string("nm -C ") + table + " '" + ZIDLIB_SO_PATH + "' 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string symbols;
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            symbols.append(buffer, n);
        pclose(pipe);
        ASSERT_NE(symbols.find("zi_OpenCameras"), std::string::npos) << command;
        EXPECT_EQ(symbols.find("zi::sim::"), std::string::npos) << command;
        EXPECT_EQ(symbols.find("SceneRenderer"), std::string::npos) << command;
    }
}

} // namespace
} // namespace zi::usbdrv
