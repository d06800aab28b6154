// An application of Ravicam: only the tvn_ exports of libRavicam.so (and in-memory windows of
// libzi_xwindow.so), against simulated Quintar boards named by ZIUSB_SIM.
#include "Ravicam.h"
#include "xwindow/xwindow.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct Frames {
    std::atomic<int> count{0};
    std::atomic<int> lastBytes{0};
    static void onFrame(char*, int, unsigned char*, int bytes, int, void* user) {
        auto* frames = static_cast<Frames*>(user);
        frames->lastBytes = bytes;
        ++frames->count;
    }
};

std::vector<std::string> listedKeys() {
    std::vector<std::string> keys;
    for (char* key = tvn_SelectCameraFirst(); key != nullptr; key = tvn_SelectCameraNext())
        keys.emplace_back(key);
    return keys;
}

// Runs a test in a fresh current directory, where the ID table lives.
class InTempDirectory {
public:
    InTempDirectory() : previous_(std::filesystem::current_path()) {
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("ravicam_ids_" + std::to_string(getpid()) + "_" + std::to_string(++counter_));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    ~InTempDirectory() {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }
    std::string read() const {
        std::ifstream file(dir_ / "idtable.ini");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    static inline int counter_ = 0;
    std::filesystem::path previous_, dir_;
};

// Two ZS1M200 boards, a ZS2M200 and a ZS3M200 board (later KOTA2s that send plain 16-bit
// words), and a board with a sensor that is no Quintar part.
const std::string kBoards = "0=KOTA2:" ZI_SOURCE_DIR "/tovane_sensor_data/ZS1M200.sdat;"
                            "1=KOTA2:" ZI_SOURCE_DIR "/tovane_sensor_data/ZS1M200.sdat;"
                            "2=KOTA2@12/200:" ZI_SOURCE_DIR "/tovane_sensor_data/ZS2M200.sdat;"
                            "3=KOTA2@12/200:" ZI_SOURCE_DIR "/tovane_sensor_data/ZS3M200.sdat;"
                            "4=KOTA2:" ZI_SOURCE_DIR "/sensor_data/ZI-S101.sdat";

class OutsideProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("WINDIR");
        ::setenv("ZIUSB_SIM", kBoards.c_str(), 1);
    }
    void TearDown() override { tvn_DisconnectAllCameras(); }

    // The streams call into this until TearDown has disconnected every camera, also when a
    // test stops early: it must outlive the test body.
    Frames frames;
};

TEST_F(OutsideProgram, SearchesConnectsStreamsAndDisconnects) {
    ASSERT_EQ(tvn_SearchAllCameras(), 1);
    EXPECT_EQ(listedKeys(), (std::vector<std::string>{"TVNQT1M001[1]", "TVNQT1M001[2]",
                                                      "TVNQT2M001[1]", "TVNQT3M001[1]"}));
    EXPECT_EQ(tvn_SelectCameraNext(), nullptr); // and again after the end
    std::string display = "TVNQT1M001[1]", second = "TVNQT1M001[2]", plain = "TVNQT2M001[1]";
    unsigned short id = 0;
    ASSERT_EQ(tvn_GetCameraID(plain.data(), &id), 1);
    EXPECT_EQ(id, 3);

    ASSERT_EQ(tvn_ConnectCameraDisplay(display.data()), 1);
    ASSERT_EQ(tvn_ConnectCameraNoDisplay(plain.data()), 1);

    unsigned int value = 0xFFFFFFFFu;
    ASSERT_EQ(tvn_ReadCameraOneRegister(display.data(), 0x00, &value), 1);
    EXPECT_EQ(value, 0x5101u); // the ZS1M200 chip version, zero-extended
    ASSERT_EQ(tvn_WriteCameraOneRegister(plain.data(), 0x09, 0x0123), 1);
    ASSERT_EQ(tvn_ReadCameraOneRegister(plain.data(), 0x09, &value), 1);
    EXPECT_EQ(value, 0x0123u);
    EXPECT_EQ(tvn_WriteCameraOneRegister(plain.data(), 0x109, 0x0001), 0);
    EXPECT_EQ(tvn_WriteCameraOneRegister(plain.data(), 0x09, 0x10000), 0);
    EXPECT_EQ(tvn_ReadCameraOneRegister(second.data(), 0x00, &value), 0); // not connected

    const TVN_HWND window = zi::xwindow::createMemoryWindow(1280, 1024, 32);
    ASSERT_EQ(
        tvn_StartVideoStream3(display.data(), window, Frames::onFrame, TVN_OUT_RGB32, &frames), 1);
    ASSERT_TRUE(eventually([&] {
        return frames.count.load() >= 2 && zi::xwindow::memoryWindowDrawCount(window) >= 1;
    }));
    ASSERT_EQ(tvn_StopVideoStream(display.data()), 1);
    EXPECT_EQ(frames.lastBytes.load(), 1280 * 1024 * 4);
    EXPECT_EQ(tvn_StartVideoStream(plain.data(), 0), 0); // connected without display

    // Connecting a connected camera leaves its stream alone.
    ASSERT_EQ(tvn_StartVideoStream3(display.data(), window, Frames::onFrame, TVN_OUT_RAW, &frames),
              1);
    ASSERT_EQ(tvn_ConnectCameraDisplay(display.data()), 1);
    const int before = frames.count.load();
    ASSERT_TRUE(eventually([&] { return frames.count.load() >= before + 2; }));
    EXPECT_EQ(frames.lastBytes.load(), 1280 * 1024);

    tvn_DisconnectCamera(display.data());
    EXPECT_EQ(tvn_ReadCameraOneRegister(display.data(), 0x00, &value), 0);
    ASSERT_EQ(tvn_ConnectCameraDisplay(display.data()), 1); // reconnect
    const int again = frames.count.load();
    ASSERT_EQ(tvn_StartVideoStream3(display.data(), 0, Frames::onFrame, TVN_OUT_RAW, &frames), 1);
    ASSERT_TRUE(eventually([&] { return frames.count.load() >= again + 2; }));

    tvn_DisconnectAllCameras();
    tvn_DisconnectAllCameras(); // nothing left to free twice
    EXPECT_EQ(tvn_SelectCameraFirst(), nullptr);
    EXPECT_EQ(tvn_ConnectCameraDisplay(display.data()), 0);
    EXPECT_EQ(tvn_GetCameraID(display.data(), &id), 0);

    ASSERT_EQ(tvn_SearchAllCameras(), 1); // a repeated search lists the same cameras
    EXPECT_EQ(listedKeys().size(), 4u);
    zi::xwindow::destroyMemoryWindow(window);
}

// The ZS3M200 start-up leaves its read modes set. A disconnect opens the window to the whole
// array (1536 rows); the next start-up then finds the full height and streams two rows less.
TEST_F(OutsideProgram, AZs3m200StartsUpAndDisconnects) {
    ASSERT_EQ(tvn_SearchAllCameras(), 1);
    std::string key = "TVNQT3M001[1]";
    ASSERT_EQ(tvn_ConnectCameraNoDisplay(key.data()), 1);
    unsigned int value = 0;
    ASSERT_EQ(tvn_ReadCameraOneRegister(key.data(), 0x00, &value), 1);
    EXPECT_EQ(value, 0x5301u);
    ASSERT_EQ(tvn_ReadCameraOneRegister(key.data(), 0x1E, &value), 1);
    EXPECT_EQ(value, 0x8040u);
    ASSERT_EQ(tvn_ReadCameraOneRegister(key.data(), 0x4F, &value), 1);
    EXPECT_EQ(value, 0x0014u);
    // Connected without display, presets go straight to the sensor. A gain of 9 takes the
    // whole-step byte of the gain register, which the sensor keeps.
    ASSERT_EQ(tvn_SetCameraConfig(key.data(), TVN_CFG_GLOBAL_GAIN, 1016), 1);
    ASSERT_EQ(tvn_ReadCameraOneRegister(key.data(), 0x35, &value), 1);
    EXPECT_EQ(value, 0x160u);
    ASSERT_EQ(tvn_SetCameraConfig(key.data(), TVN_CFG_EXPOSURE, 1030), 1); // 100 ms
    unsigned int code = 0;
    ASSERT_EQ(tvn_GetCameraConfig(key.data(), TVN_CFG_EXPOSURE, &code), 1);
    EXPECT_EQ(code, 1030u);
    tvn_DisconnectCamera(key.data());
    ASSERT_EQ(tvn_ConnectCameraNoDisplay(key.data()), 1);
    ASSERT_EQ(tvn_ReadCameraOneRegister(key.data(), 0x03, &value), 1);
    EXPECT_EQ(value, 1533u); // 1534 rows, minus one
}

// The firmware version of a KOTA2 board (product 0x1007) of release 0x8000: the low half counts
// as a negative 16-bit value.
TEST_F(OutsideProgram, QueriesTheFirmwareVersionAsTextAndWideText) {
    ::setenv("ZIUSB_SIM", "0=KOTA2@32768:" ZI_SOURCE_DIR "/tovane_sensor_data/ZS1M200.sdat", 1);
    ASSERT_EQ(tvn_SearchAllCameras(), 1);
    char* key = tvn_SelectCameraFirst();
    ASSERT_NE(key, nullptr);
    char text[13] = "old";
    ASSERT_EQ(tvn_QueryVersionA(key, text), 1);
    EXPECT_STREQ(text, "7.FFFF8000");
    wchar_t wide[13] = L"old";
    ASSERT_EQ(tvn_QueryVersionW(key, wide), 1);
    EXPECT_STREQ(wide, L"7.FFFF8000");
    std::string unknown = "TVNQT1M001[9]";
    EXPECT_EQ(tvn_QueryVersionA(unknown.data(), text), 0);
    EXPECT_STREQ(text, ""); // made empty first
    EXPECT_EQ(tvn_QueryVersionA(key, nullptr), 0);
}

// The board keeps its row window through a disconnect (the whole array, 1536 rows) and a new
// search, which starts again from the description's 1534 rows: the start-up must still set the
// window, or the board streams two rows more than every grab expects.
TEST_F(OutsideProgram, AZs3m200ReadsBackItsRowWindowAfterANewSearch) {
    ASSERT_EQ(tvn_SearchAllCameras(), 1);
    std::string key = "TVNQT3M001[1]";
    ASSERT_EQ(tvn_ConnectCameraNoDisplay(key.data()), 1);
    tvn_DisconnectCamera(key.data());
    ASSERT_EQ(tvn_SearchAllCameras(), 1);
    ASSERT_EQ(tvn_ConnectCameraDisplay(key.data()), 1);
    unsigned int value = 0;
    ASSERT_EQ(tvn_ReadCameraOneRegister(key.data(), 0x03, &value), 1);
    EXPECT_EQ(value, 1533u);
    ASSERT_EQ(tvn_StartVideoStream3(key.data(), 0, Frames::onFrame, TVN_OUT_RAW, &frames), 1);
    ASSERT_TRUE(eventually([&] { return frames.count.load() >= 2; }));
    EXPECT_EQ(frames.lastBytes.load(), 2048 * 1534 * 2);
}

TEST_F(OutsideProgram, WithoutBoardsNoCameraIsFound) {
    ::unsetenv("ZIUSB_SIM");
    EXPECT_EQ(tvn_SearchAllCameras(), 0);
    EXPECT_EQ(tvn_SelectCameraFirst(), nullptr);
}

TEST_F(OutsideProgram, TheIdTableChoosesIndicesAndListsOnlyItsKeys) {
    InTempDirectory dir;
    std::string first = "TVNQT1M001[1]", other = "TVNQT2M001[1]";
    ASSERT_EQ(tvn_SetCameraIDOnFile(other.data(), 5), 1);
    ASSERT_EQ(tvn_SetCameraIDOnFile(first.data(), 2), 1);
    ASSERT_EQ(tvn_SearchAllCamerasEx(1), 1);
    EXPECT_EQ(listedKeys(), (std::vector<std::string>{"TVNQT1M001[1]", "TVNQT2M001[1]"}));
    unsigned short id = 0;
    ASSERT_EQ(tvn_GetCameraID(other.data(), &id), 1);
    EXPECT_EQ(id, 5);
    ASSERT_EQ(tvn_GetCameraID(first.data(), &id), 1);
    EXPECT_EQ(id, 2);
    // Without the table the indices follow the boards.
    ASSERT_EQ(tvn_SearchAllCamerasEx(0), 1);
    ASSERT_EQ(tvn_GetCameraID(other.data(), &id), 1);
    EXPECT_EQ(id, 3);
}

TEST_F(OutsideProgram, IdFileEntriesMoveAndAreRefusedOutOfRange) {
    InTempDirectory dir;
    std::string key = "TVNQT1M001[7]", lower = "tvnqt1m001[7]", empty;
    unsigned short id = 0;
    EXPECT_EQ(tvn_SetCameraIDOnFile(key.data(), 21), 0);
    EXPECT_EQ(tvn_SetCameraIDOnFile(key.data(), 0), 0);
    EXPECT_EQ(tvn_SetCameraIDOnFile(empty.data(), 3), 0);
    EXPECT_EQ(tvn_SetCameraIDOnFile(nullptr, 3), 0);
    // Keys the profile read would give back otherwise (blanks dropped, quotes taken off).
    for (std::string unreadable : {" TVNQT1M001[7]", "TVNQT1M001[7]\t", "\"TVNQT1M001[7]\"",
                                   "'TVNQT1M001[7]'", "TVNQT1M001\r\n[7]"}) {
        SCOPED_TRACE(unreadable);
        EXPECT_EQ(tvn_SetCameraIDOnFile(unreadable.data(), 3), 0);
    }
    EXPECT_EQ(dir.read(), ""); // refused calls leave no file

    ASSERT_EQ(tvn_SetCameraIDOnFile(key.data(), 3), 1);
    ASSERT_EQ(tvn_SetCameraIDOnFile(key.data(), 5), 1);
    ASSERT_EQ(tvn_GetCameraIDOnFile(key.data(), &id), 1);
    EXPECT_EQ(id, 5);
    EXPECT_NE(dir.read().find("3=\r\n"), std::string::npos) << dir.read();
    EXPECT_EQ(tvn_GetCameraIDOnFile(lower.data(), &id), 0);
    EXPECT_EQ(tvn_GetCameraIDOnFile(key.data(), nullptr), 0);

    // A key held by two entries (edited by hand): a new ID empties both.
    {
        std::ofstream file("idtable.ini", std::ios::trunc);
        file << "[IDTable]\r\n1=TVNQT1M001[7]\r\n4=TVNQT1M001[7]\r\n";
    }
    ASSERT_EQ(tvn_SetCameraIDOnFile(key.data(), 9), 1);
    ASSERT_EQ(tvn_GetCameraIDOnFile(key.data(), &id), 1);
    EXPECT_EQ(id, 9);
    const std::string text = dir.read();
    EXPECT_NE(text.find("1=\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("4=\r\n"), std::string::npos) << text;
}

TEST_F(OutsideProgram, IdFileWritesThatFailAreReported) {
    InTempDirectory dir;
    std::filesystem::create_directory("idtable.ini"); // a folder where the file should be
    std::string key = "TVNQT1M001[1]";
    EXPECT_EQ(tvn_SetCameraIDOnFile(key.data(), 2), 0);
}

} // namespace
