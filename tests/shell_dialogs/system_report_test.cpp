// The system report: its lines without a camera, the machine's sections read from a tree of
// files laid out as /etc, /proc and /sys are, the register and colour-pipe sections on a
// simulated board (with a read the board refuses), the one sensor's register test, and the bug
// report's composition.
#include "shell/build_info.h"
#include "shell/system_report.h"
#include "shell/text_helpers.h"

#include "imaging/color_pipe.h"
#include "sim/sim_board.h"
#include "testsupport/simulated_camera.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace zi::shell;
namespace fs = std::filesystem;

// The request of a sensor register read on the board (a burst of one at this firmware).
constexpr uint8_t kRegisterReadRequest = 0xF2;

// Parent directories are made on the way, so callers can name a file deep in the tree. The
// temporary stream closes at the end of the statement, so the text is on disk before the next
// call.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A machine of files: one operating system, two processors (the first one counts), memory, two
// host controllers (usb10 sorts after usb2) and a board of ours on the second.
class MachineTree : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's tree.
        // Tests within one process share the path and so rely on it being cleared between them.
        root_ = fs::temp_directory_path() / ("report_tree_" + std::to_string(getpid()));
        // A tree left by an earlier run must go first: creating a symlink that already exists
        // throws.
        fs::remove_all(root_);
        // The report is expected to show PRETTY_NAME; NAME and ID are there as lines it has to
        // pass over.
        writeFile(root_ / "etc/os-release",
                  "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                  "ID=debian\n");
        // The expected text has 2893 MHz, so the fraction of 2893.204 is dropped. The second
        // processor differs in each value, so a parser that let later entries win would fail the
        // comparison.
        writeFile(root_ / "proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\n"
                                          "model name\t: Example CPU 3000\ncpu MHz\t\t: 2893.204\n"
                                          "\nprocessor\t: 1\nvendor_id\t: Other\n"
                                          "model name\t: Second\ncpu MHz\t\t: 100.0\n");
        // In units of 1024 kB the total is 16384000 / 1024 = 16000 and the available memory
        // 4096000 / 1024 = 4000. The use is (16384000 - 4096000) / 16384000 = 75 percent; counting
        // from MemFree instead would give about 99.
        writeFile(root_ / "proc/meminfo", "MemTotal:       16384000 kB\nMemFree:         1000 kB\n"
                                          "MemAvailable:    4096000 kB\n");
        const fs::path pci = root_ / "sys/devices/pci0000:00";
        const fs::path drivers = root_ / "sys/bus/pci/drivers";
        fs::create_directories(drivers / "xhci_hcd");
        fs::create_directories(drivers / "ehci-pci");
        // usb10 is added first and also sorts before usb2 as plain text, yet the expected report
        // lists usb2 first. Only an order by the number in the name passes.
        addController(pci / "0000:00:14.0", "usb10", "5000", "xHCI Host Controller",
                      drivers / "xhci_hcd");
        addController(pci / "0000:00:1d.0", "usb2", "480", "EHCI Host Controller",
                      drivers / "ehci-pci");
        // The board lies below the hub directory that the addController call for usb2 has just
        // made. Its product id 0007 is what the driver section compares with the camera's
        // productID.
        const fs::path board = pci / "0000:00:1d.0/usb2/2-1";
        writeFile(board / "idVendor", "0634\n");
        writeFile(board / "idProduct", "0007\n");
        writeFile(board / "product", "KOTA2\n");
        // This creates the link only, not its parent directories, so it has to follow
        // addController, which makes sys/bus/usb/devices.
        fs::create_directory_symlink(board, root_ / "sys/bus/usb/devices/2-1");
        // What does not come from files is set by hand here, so the expected text does not depend
        // on the screen, kernel or libusb of the machine running the test.
        sources_.root = root_;
        sources_.display = DisplayInfo{1600, 1200, 24};
        sources_.kernelRelease = "6.1.0-18-amd64";
        sources_.machine = "x86_64";
        sources_.libusbVersion = "1.0.26.11724";
    }
    void TearDown() override {
        // The overload taking an error code does not throw, so a failed clean-up cannot turn a
        // passed test into a failed one.
        std::error_code error;
        fs::remove_all(root_, error);
    }

    // Lays out one controller as sysfs does: the hub with its speed and product is a directory
    // inside the PCI device, while the driver link sits on the PCI device itself. From a hub, the
    // driver is therefore found one level up, and its name is the last part of the link's target.
    void addController(const fs::path& device, const std::string& name, const std::string& speed,
                       const std::string& product, const fs::path& driver) {
        writeFile(device / name / "speed", speed + "\n");
        writeFile(device / name / "product", product + "\n");
        // The target comes first and the link second. The device directory exists by now because
        // writeFile made it as a parent of the hub's files.
        fs::create_directory_symlink(driver, device / "driver");
        fs::create_directories(root_ / "sys/bus/usb/devices");
        // The flat bus directory holds links to the real places, so a reader has to follow the
        // link before it can go up to the controller.
        fs::create_directory_symlink(device / name, root_ / "sys/bus/usb/devices" / name);
    }

    // Version, type and date come from the same functions the program uses, so the expected text
    // holds for any build. Only the firmware text differs between the tests.
    static std::string applicationLines(const char* firmware) {
        return "Application version info:\n"
               "\tApplication name = Vistrel\n"
               "\tApplication version = " +
               GetBuildVersionText() + "\n\tApplication type = " + GetBuildTypeText() +
               "\n\tApplication date = " + GetBuildDateCode() +
               "\n\tFirmware version = " + firmware + "\n";
    }

    // Covers everything from the operating system header to the libusb line. The line after it,
    // whether a board was found, depends on the camera, so each test adds its own.
    static constexpr const char* kMachineLines = "Operating system info:\n"
                                                 "\tDisplay resolution = 1600x1200 at 24bpp\n"
                                                 "\tDebian GNU/Linux 12 (bookworm)\n"
                                                 "\tKernel 6.1.0-18-amd64 x86_64\n"
                                                 "\n"
                                                 "Processor info:\n"
                                                 "\t2893 MHz\n"
                                                 "\tGenuineIntel\n"
                                                 "\tExample CPU 3000\n"
                                                 "\t75 percent of memory is in use.\n"
                                                 "\tMemory 16000 Mb (total)\n"
                                                 "\tMemory 4000 Mb (available)\n"
                                                 "USB host controllers:\n"
                                                 "\tController: usb2\n"
                                                 "\t\tSpeed: 480 Mbit/s\n"
                                                 "\t\tProduct: EHCI Host Controller\n"
                                                 "\t\tDriver: ehci-pci\n"
                                                 "\tController: usb10\n"
                                                 "\t\tSpeed: 5000 Mbit/s\n"
                                                 "\t\tProduct: xHCI Host Controller\n"
                                                 "\t\tDriver: xhci_hcd\n"
                                                 "Camera driver info:\n"
                                                 "\tlibusb 1.0.26.11724\n";

    fs::path root_;
    SystemInfoSources sources_;
};

TEST_F(MachineTree, WithoutACameraTheReportHasTheMachineAndNoRegisterOrPipeSections) {
    CColorPipe pipe;
    CSystemReport report(nullptr, &pipe, "Vistrel");
    report.SetSources(sources_);
    report.Build();
    EXPECT_EQ(report.Text(), applicationLines("????") + "Camera info:\n\tERROR: <camera==NULL>\n" +
                                 kMachineLines + "\tNo Device found\n\n");
}

TEST_F(MachineTree, WithoutScreenOrFilesTheSectionsStayAndTheirLinesGo) {
    // Default sources have no display and no version texts, and the root names a directory that
    // does not exist. Headers are still expected, with "no display" as the one line that replaces
    // a missing value.
    SystemInfoSources bare;
    bare.root = root_ / "nothing here";
    CSystemReport report(nullptr, nullptr, "Vistrel");
    report.SetSources(bare);
    report.Build();
    const std::string& text = report.Text();
    const std::string expected = "Operating system info:\n"
                                 "\tDisplay resolution = no display\n"
                                 "\n"
                                 "Processor info:\n"
                                 "USB host controllers:\n"
                                 "Camera driver info:\n"
                                 "\tNo Device found\n\n";
    // Guards the subtraction below: with a shorter text the unsigned difference would wrap round
    // and substr would throw instead of reporting a failed check.
    ASSERT_GE(text.size(), expected.size());
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
}

// A board of ours on the bus is found by its vendor and product ids, unless the boards are
// simulated.
TEST_F(MachineTree, TheCameraDriverSectionFindsTheBoardOnTheBus) {
    // Zero-initialised, so the sensor pointer is null and num_chips is 0; the expected
    // "sensor==NULL" and "num_chips = 0" lines follow from that.
    _zi_camera_t camera{};
    camera.productID = 7;
    // The upper 16 bits are the major number and the lower 16 the minor, printed in hexadecimal:
    // 0x0007 and 0x0034 give "7.34", where decimal would give "7.52".
    camera.firmwareVersion = 0x0007'0034;
    std::strcpy(camera.productName, "Zephal Imaging KOTA2");
    std::strcpy(camera.transportName, "USB 2.0");
    CSystemReport onBus(&camera, nullptr, "Vistrel");
    onBus.SetSources(sources_);
    onBus.Build();
    EXPECT_EQ(onBus.Text(), applicationLines("7.34") +
                                "Camera info:\n"
                                "\tproductID = 0x7 Version = 0x0\n"
                                "\tproductName = Zephal Imaging KOTA2\n"
                                "\ttransportName = USB 2.0\n"
                                "\tnum_chips = 0\n"
                                "\tERROR: sensor==NULL\n" +
                                kMachineLines + "\tFound Device: 2-1 (0634:0007) KOTA2\n\n");

    // The tree still holds the matching board, so this shows that the flag takes precedence over
    // the search on the bus.
    sources_.simulatedBoards = true;
    CSystemReport simulated(&camera, nullptr, "Vistrel");
    simulated.SetSources(sources_);
    simulated.Build();
    EXPECT_NE(simulated.Text().find("\tFound Device: simulated board\n\n"), std::string::npos);

    // The flag has to be cleared again, or the simulated line would hide the search. The tree has
    // only product 0007, so a camera with id 9 finds nothing.
    sources_.simulatedBoards = false;
    camera.productID = 9;
    CSystemReport elsewhere(&camera, nullptr, "Vistrel");
    elsewhere.SetSources(sources_);
    elsewhere.Build();
    EXPECT_NE(elsewhere.Text().find("\tNo Device found\n\n"), std::string::npos);
}

// Pieces of any length are kept whole.
TEST(SystemReport, LongPiecesAreNotCut) {
    // Append formats in the manner of printf and needs neither sources nor Build. The 5000
    // characters are meant to exceed any modest fixed buffer.
    CSystemReport report(nullptr, nullptr, "Vistrel");
    const std::string longName(5000, 'x');
    report.Append("\t%s\n", longName.c_str());
    EXPECT_EQ(report.Text(), "\t" + longName + "\n");
}

// Runs the report against a simulated camera. A test calls open first, because build takes the
// camera from sim_; parameters set on pipe_ before build appear in the report.
class ReportOnBoard : public ::testing::Test {
protected:
    void open(const std::string& sdat) {
        std::string error;
        sim_ = zi::testsupport::SimulatedCamera::Open(sdat, error);
        ASSERT_TRUE(sim_) << error;
    }
    std::string build(bool registerTest) {
        CSystemReport report(sim_->camera(), &pipe_, "Vistrel");
        SystemInfoSources sources;
        // A path without a machine tree keeps the sections read from files empty, whatever machine
        // the test runs on.
        sources.root = fs::temp_directory_path() / "no machine tree";
        sources.simulatedBoards = true;
        report.SetSources(sources);
        if (registerTest)
            report.EnableRegisterTest(&cameraLock_);
        report.Build();
        return report.Text();
    }
    // Cuts from the header through the blank line that ends the section, both newlines included. A
    // missing header gives an empty string, and a section with no blank line after it runs to the
    // end of the text.
    static std::string section(const std::string& text, const std::string& header) {
        const size_t start = text.find(header);
        if (start == std::string::npos)
            return {};
        const size_t end = text.find("\n\n", start);
        return text.substr(start, end == std::string::npos ? std::string::npos : end - start + 2);
    }

    std::unique_ptr<zi::testsupport::SimulatedCamera> sim_;
    CColorPipe pipe_;
    std::mutex cameraLock_;
};

// Every register is read from the board; a read the board refuses is reported with its result
// code and the list goes on.
TEST_F(ReportOnBoard, RegisterLinesHoldTheBoardsValuesAndAFailedReadItsCode) {
    open("ZI-S110.sdat");
    const zi_sensor_t& sensor = *sim_->camera()->sensor;
    // One refused read and at least two good ones after it are needed to show that the list goes
    // on.
    ASSERT_GE(sensor.num_regs, 3);
    // Exactly one request is refused, so the failure falls on the first register the report reads,
    // which is index 0 in the loop below.
    sim_->board()->failRequests(kRegisterReadRequest, 1);
    const std::string text = build(false);

    std::string expected = "Register state:\n";
    for (uint16_t i = 0; i < sensor.num_regs; ++i) {
        const zi_reg_t& reg = sensor.regs[i];
        char line[400];
        // A failed read prints a plain 0 and puts the result code ahead of the description. The
        // other lines are compared with the value held by the board itself, not with a second read
        // through the camera.
        if (i == 0)
            std::snprintf(line, sizeof line, "\tREG=0x%02X, 0 //ERROR(%d) %s\n", reg.reg_addr,
                          ZI_CAMERA_ERROR, reg.unique_desc);
        else
            std::snprintf(line, sizeof line, "\tREG=0x%02X, 0x%04X //%s\n", reg.reg_addr,
                          sim_->board()->sensorRegister(reg.unique_desc), reg.unique_desc);
        expected += line;
    }
    expected += "\n";
    EXPECT_EQ(section(text, "Register state:\n"), expected);
}

TEST_F(ReportOnBoard, PagedRegistersCarryTheirPageAndThePipeListsStates2To175) {
    open("ZI-S108SOC.sdat");
    const int noiseFrames = CColorPipe::StateIdFromName("Noise Frames");
    // Set before build, since the report takes the pipe's values while it is being built.
    pipe_.SetParam(noiseFrames, 12);
    const std::string text = build(false);
    const zi_reg_t& reg = sim_->camera()->sensor->regs[1];
    char line[400];
    // On a paged sensor the page comes first, in decimal, ahead of the address and value in
    // hexadecimal. One register stands for the list here.
    std::snprintf(line, sizeof line, "\tREG=%d, 0x%02X, 0x%04X //%s\n", reg.reg_space, reg.reg_addr,
                  sim_->board()->sensorRegister(reg.unique_desc), reg.unique_desc);
    EXPECT_NE(text.find(line), std::string::npos) << line;

    const size_t pipe = text.find("ColorPipe state:\n");
    ASSERT_NE(pipe, std::string::npos);
    std::string expected = "ColorPipe state:\n";
    // Both ends are included, which makes 174 lines. The comparison below runs to the end of the
    // text, so it also requires this section to be the last and to have no blank line after it.
    for (int id = 2; id <= 175; ++id)
        expected += "\tSTATE=" + CColorPipe::StateNameFromId(id) + ", " +
                    std::to_string(pipe_.GetParam(id)) + "\n";
    EXPECT_EQ(text.substr(pipe), expected);
    // Checks the expected text itself: the loop fills it from GetParam, so without this line a
    // lost SetParam, or an id outside 2 to 175, would go unnoticed.
    EXPECT_NE(expected.find("\tSTATE=Noise Frames, 12\n"), std::string::npos);
}

// A sensor named ZI-S101SOC whose register 0x20 of address space 1 keeps bit 15 or drops it, and
// whose reads can be made to fail; it counts what reaches the register.
struct TestedSensor {
    // The camera holds plain function pointers without an object, so the state is static. It
    // outlives each test, and RegisterTest::SetUp has to reset it.
    static inline uint16_t value = 0;
    static inline bool keepsBit15 = true;
    static inline int failReads = 0;
    static inline int reads = 0;
    static inline int writes = 0;

    static uint16_t read(_zi_camera_t*, uint16_t page, uint8_t reg, uint16_t count,
                         uint16_t* values) {
        EXPECT_EQ(page, 1);
        EXPECT_EQ(reg, 0x20);
        EXPECT_EQ(count, 1);
        // Counted before the failure check, so refused reads count too. A refused read leaves the
        // caller's value untouched.
        ++reads;
        if (failReads > 0) {
            --failReads;
            return ZI_CAMERA_ERROR;
        }
        *values = value;
        return 0;
    }
    static uint16_t write(_zi_camera_t*, uint16_t, uint8_t, uint16_t, const uint16_t* values) {
        ++writes;
        // With the bit dropped, a write of 0x9234 is stored as 0x1234, so reading back shows bit
        // 15 clear although the write itself reported success.
        value = keepsBit15 ? *values : static_cast<uint16_t>(*values & 0x7FFF);
        return 0;
    }
};

class RegisterTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::strcpy(sensor_.sensorName, "ZI-S101SOC");
        camera_.sensor = &sensor_;
        camera_.readSensorRegisters = &TestedSensor::read;
        camera_.writeSensorRegisters = &TestedSensor::write;
        // Bit 15 is clear in this start value, so setting it changes the register and a missing
        // restore on a sensor that keeps the bit would leave 0x9234 behind.
        TestedSensor::value = 0x1234;
        TestedSensor::keepsBit15 = true;
        TestedSensor::failReads = 0;
        TestedSensor::reads = TestedSensor::writes = 0;
    }
    // Builds a whole report on each call, so a second call in a test runs the register test again
    // on whatever value the first one left.
    std::string cameraSection(bool registerTest) {
        CSystemReport report(&camera_, nullptr, "Vistrel");
        SystemInfoSources sources;
        sources.root = fs::temp_directory_path() / "no machine tree";
        report.SetSources(sources);
        if (registerTest)
            report.EnableRegisterTest(&lock_);
        report.Build();
        const std::string& text = report.Text();
        const size_t start = text.find("Camera info:\n");
        // The copy made by substr outlives the local report that the text belongs to. The 2 takes
        // in the blank line closing the section.
        return text.substr(start, text.find("\n\n", start) - start + 2);
    }
    // The zeroed camera and sensor give ids of 0 and empty names. The register test's result, when
    // there is one, follows directly after these lines.
    static constexpr const char* kHead = "Camera info:\n"
                                         "\tproductID = 0x0 Version = 0x0\n"
                                         "\tproductName = \n"
                                         "\ttransportName = \n"
                                         "\tnum_chips = 0\n"
                                         "\tsensor->sensorName = ZI-S101SOC\n"
                                         "\tsensor->sensorFileName = \n";

    zi_sensor_t sensor_{};
    _zi_camera_t camera_{};
    std::mutex lock_;
};

// Captures never write the sensor: the test is the bug report's alone.
TEST_F(RegisterTest, OnlyTheBugReportTestsTheRegister) {
    EXPECT_EQ(cameraSection(false), std::string(kHead) + "\n");
    // Neither counter can go below 0, so a sum of 0 means that the sensor was not touched at all.
    EXPECT_EQ(TestedSensor::reads + TestedSensor::writes, 0);
}

TEST_F(RegisterTest, TheRegisterIsWrittenWithBit15AndPutBack) {
    EXPECT_EQ(cameraSection(true),
              std::string(kHead) + "\tZI-S101SOC with working reg 0x20 bit 15 detected\n\n");
    EXPECT_EQ(TestedSensor::value, 0x1234);
    // One write sets the test value and one puts the old value back.
    EXPECT_EQ(TestedSensor::writes, 2);

    TestedSensor::keepsBit15 = false;
    EXPECT_EQ(cameraSection(true),
              std::string(kHead) + "\tZI-S101SOC with BAD reg 0x20 bit 15 detected\n\n");
    EXPECT_EQ(TestedSensor::value, 0x1234);
}

// A first read that fails gives no value to put back: nothing is written.
TEST_F(RegisterTest, AFailedFirstReadSkipsTheTestWithoutAWrite) {
    // The first read returns ZI_CAMERA_ERROR, which the message shows as (1). With no known old
    // value, a write could not be undone.
    TestedSensor::failReads = 1;
    EXPECT_EQ(cameraSection(true),
              std::string(kHead) +
                  "\tZI-S101SOC reg 0x20 bit 15 not tested: the read failed (1)\n\n");
    EXPECT_EQ(TestedSensor::writes, 0);
    EXPECT_EQ(TestedSensor::value, 0x1234);

    // The read-back fails: the first value still goes back.
    TestedSensor::failReads = 0;
    // The count doubles as the position in the sequence for the function below, so it must start
    // from 0 again after the first half of the test.
    TestedSensor::reads = 0;
    // The first read goes through and raises the count to 1; the second, the read-back, fails and
    // raises it to 2; later reads work again. The lambda captures nothing, so it converts to the
    // plain function pointer the camera holds.
    camera_.readSensorRegisters = [](_zi_camera_t* camera, uint16_t page, uint8_t reg,
                                     uint16_t count, uint16_t* values) -> uint16_t {
        if (TestedSensor::reads == 1) {
            ++TestedSensor::reads;
            return ZI_CAMERA_ERROR;
        }
        return TestedSensor::read(camera, page, reg, count, values);
    };
    EXPECT_NE(cameraSection(true).find("not tested: the test value could not be written and read "
                                       "back (1)"),
              std::string::npos);
    // The test value had already been written when the read-back failed, so 0x1234 here proves
    // that the restore does not depend on a successful read-back.
    EXPECT_EQ(TestedSensor::value, 0x1234);
}

TEST(BugReport, EmptyFieldsLeaveTheirHeadersOut) {
    const std::string report = "Application version info:\n";
    struct Case {
        const char* description;
        const char* reproduction;
        std::string expected;
    };
    // The four combinations of empty and filled fields. The address line always leads and the
    // report closes the text unchanged; a filled field adds its header, its text and a blank line,
    // with the description ahead of the reproduction.
    const Case cases[] = {
        {"", "", "Email bug info to: a@example.com\n\n" + report},
        {"It froze.", "",
         "Email bug info to: a@example.com\n\nBug Description:\nIt froze.\n\n" + report},
        {"", "Press Play.",
         "Email bug info to: a@example.com\n\nBug Reproduction Info:\nPress Play.\n\n" + report},
        {"It froze.", "Press Play.",
         "Email bug info to: a@example.com\n\nBug Description:\nIt froze.\n\n"
         "Bug Reproduction Info:\nPress Play.\n\n" +
             report},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComposeBugReport("a@example.com", c.description, c.reproduction, report),
                  c.expected);
}

} // namespace
