// Why an open refused a sensor description is said through the reporting channel under a source
// of its own, so a program can take it as the reason its open failed: the file, the line where
// there is one, and what is wrong. A folder without a matching file is no such problem. Without
// a program to take it the line goes to standard error.
#include "fixtures.h"
#include "report/report.h"
#include "zidlib_report_sources.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>

namespace zi::test {
namespace {

namespace fs = std::filesystem;

std::string readWhole(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A fresh folder holding one description under `name`.
std::string folderWith(const std::string& folderName, const std::string& name,
                       const std::string& text) {
    const fs::path folder = fs::path(testing::TempDir()) / folderName;
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / name) << text;
    return folder.string();
}

TEST(DescriptionProblem, TheOpenSaysWhichFileIsBrokenAndWhere) {
    const std::string whole = readWhole(sensorDataFolder() + "/ZI-S110.sdat");
    ASSERT_FALSE(whole.empty());
    // Cut inside the register section: no [END] follows.
    const std::string truncated = whole.substr(0, whole.rfind("[END]") - 40);
    std::string zeroWidth = whole;
    zeroWidth.replace(zeroWidth.find("WIDTH = 1280"), 12, "WIDTH = 0");

    struct Case {
        const char* what;
        std::string sensorData; // a folder or a file
        int result;
        std::vector<std::string> said; // parts of the problem text; none: no problem
    };
    const std::string truncatedFolder = folderWith("truncated", "ZI-S110.sdat", truncated);
    const std::string zeroFolder = folderWith("zero_width", "ZI-S110.sdat", zeroWidth);
    const std::string otherFolder =
        folderWith("other", "ZI-S101.sdat", readWhole(sensorDataFolder() + "/ZI-S101.sdat"));
    const Case cases[] = {
        {"truncated, in a folder",
         truncatedFolder,
         ZI_SDAT_SECTION_ERROR,
         {truncatedFolder + "/ZI-S110.sdat: line ", "[REGISTERS] has no [END]", "(result 4)"}},
        {"truncated, named",
         truncatedFolder + "/ZI-S110.sdat",
         ZI_SENSOR_FILE_ERROR,
         {truncatedFolder + "/ZI-S110.sdat: line ", "[REGISTERS] has no [END]"}},
        {"no columns", zeroFolder, ZI_SENSOR_FORMAT_ERROR, {"ZI-S110.sdat: WIDTH 0"}},
        {"nothing matches", otherFolder, ZI_SENSOR_NOT_FOUND, {}},
        {"no such folder", testing::TempDir() + "/absent", ZI_SENSOR_NOT_FOUND, {}},
        {"the good folder", sensorDataFolder(), ZI_CAMERA_SUCCESS, {}},
    };
    SimMachine machine;
    machine.add(0, sim::kProductKota2, sensorDataFolder() + "/ZI-S110.sdat");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string problem, second;
        {
            zi::report::ThreadCapture capture;
            EXPECT_EQ(machine.open(c.sensorData), c.result);
            problem = capture.takeFirst(kDescriptionReportSource);
            second = capture.takeFirst(kDescriptionReportSource);
        }
        EXPECT_EQ(second, ""); // one refusal a broken file: the search stops there
        if (c.said.empty()) {
            EXPECT_EQ(problem, "");
        }
        for (const std::string& part : c.said) {
            EXPECT_NE(problem.find(part), std::string::npos) << problem;
        }
        zi_CloseCameras();
        machine.cameras.clear();
    }

    // A program that takes nothing: the line is on standard error, naming its source.
    testing::internal::CaptureStderr();
    EXPECT_EQ(machine.open(truncatedFolder), ZI_SDAT_SECTION_ERROR);
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_NE(stderrText.find(std::string(kDescriptionReportSource) + ": " + truncatedFolder +
                              "/ZI-S110.sdat: line "),
              std::string::npos)
        << stderrText;
    zi_CloseCameras();
    machine.cameras.clear();
}

// A board that answers none of the reads that identify its sensor is no board whose sensor no
// description matches: the open says so once, naming the board and the request that went
// unanswered (the single read below firmware level 10, the burst read from it). A board that
// answers, with a sensor no file describes, gets no such line; nor does one that matches.
TEST(DescriptionProblem, ABoardThatDoesNotAnswerIsNamedWithItsRequest) {
    const std::string otherFolder =
        folderWith("other_sensor", "ZI-S101.sdat", readWhole(sensorDataFolder() + "/ZI-S101.sdat"));
    struct Case {
        const char* what;
        uint16_t product;
        uint16_t release;
        std::optional<uint8_t> hanging; // the request the board leaves unanswered
        std::string sensorData;
        int result;
        std::vector<std::string> said; // parts of the line; none: no line
    };
    const Case cases[] = {
        {"burst reads hang",
         sim::kProductKota2,
         12,
         0xF2,
         sensorDataFolder(),
         ZI_SENSOR_NOT_FOUND,
         {"The board Zephal Imaging KOTA2 (ZIusb-3) did not answer", "request 0xF2",
          "register burst read", "\"" + sensorDataFolder() + "\""}},
        // (A KOTA2 board reads its FPGA's version with the single read before any sensor.)
        {"single reads hang",
         sim::kProductTundra,
         9,
         0xFC,
         sensorDataFolder(),
         ZI_SENSOR_NOT_FOUND,
         {"The board Zephal Imaging Tundra (ZIusb-3) did not answer", "request 0xFC",
          "(register read)"}},
        {"the board answers, nothing matches",
         sim::kProductKota2,
         12,
         std::nullopt,
         otherFolder,
         ZI_SENSOR_NOT_FOUND,
         {}},
        {"the board answers and matches",
         sim::kProductKota2,
         12,
         std::nullopt,
         sensorDataFolder(),
         ZI_CAMERA_SUCCESS,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimMachine machine;
        std::shared_ptr<sim::SimBoard> board =
            machine.add(3, c.product, sensorDataFolder() + "/ZI-S110.sdat", c.release);
        // Each unanswered request fails at once instead of after the driver's second.
        board->setTimeout(std::chrono::milliseconds(1));
        if (c.hanging) {
            board->hangRequests(*c.hanging, -1);
        }
        std::string line, second;
        {
            zi::report::ThreadCapture capture;
            EXPECT_EQ(machine.open(c.sensorData), c.result);
            line = capture.takeFirst(kSilentBoardReportSource);
            second = capture.takeFirst(kSilentBoardReportSource);
        }
        EXPECT_EQ(second, ""); // said once for the whole search
        if (c.said.empty()) {
            EXPECT_EQ(line, "");
        }
        for (const std::string& part : c.said) {
            EXPECT_NE(line.find(part), std::string::npos) << line;
        }
        zi_CloseCameras();
        machine.cameras.clear();
    }
}

} // namespace
} // namespace zi::test
