// The on-chip event log dump.
#include "fake_camera.h"

#include <sensorctl/soc_event_log.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty list, not an error, so a missing dump shows up as a
// mismatch in the caller.
std::vector<std::string> readLines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// desc must stay declared before camera, which is built from desc.sensor(), because members are
// constructed in declaration order. The tests share one path, so TearDown removes the file to keep
// old lines out of the next test; remove() does not throw when there is no file.
class EventLog : public ::testing::Test {
protected:
    fake::SensorDescription desc{ZI_S105_SOC, {}};
    fake::Camera camera{desc.sensor()};
    std::string path = testing::TempDir() + "sensorctl_boardlog.txt";
    void TearDown() override { std::filesystem::remove(path); }
};

TEST_F(EventLog, EndLogFirstGivesOneLine) {
    camera.twoWireWords = {0x0000, 0x0000};
    EXPECT_EQ(DumpSocEventLog(camera.cam(), path.c_str()), SocLogStatus::Ok);
    const std::vector<std::string> expected = {
        "Frame 0: Tag= END_LOG, SrcPage= SENSOR, OpCode= READ, DstPage= SENSOR, Addr= 0x0, "
        "Data= 0x0"};
    EXPECT_EQ(readLines(path), expected);
    // An entry takes two reads, the tag word and then the data word. END_LOG is read in full and
    // written out before the dump stops.
    const std::vector<std::pair<uint8_t, uint8_t>> reads = {{0xF0, 0x60}, {0xF0, 0x60}};
    EXPECT_EQ(camera.twoWireReads, reads);
}

TEST_F(EventLog, FramesCountAndFieldsDecode) {
    // The first word splits from the top into tag, opcode, source page and destination page, two
    // bits each, then an eight-bit address: 0xAD34 is 10 10 11 01 and 0x34.
    camera.twoWireWords = {0xC000, 0x0001, // NEW_FRAME
                           0xC000, 0x0002, // NEW_FRAME
                           0x4A12, 0xBEEF, // RESERVED, CAMERACTRL, READ, CAMERACTRL, 0x12
                           0xAD34, 0x0007, // FRAME_UNCHANGED, READ RETURN, pages 3 and 1
                           0x0000, 0x0000};
    EXPECT_EQ(DumpSocEventLog(camera.cam(), path.c_str()), SocLogStatus::Ok);
    const std::vector<std::string> lines = readLines(path);
    ASSERT_EQ(lines.size(), 5u);
    // The counter rises before the line is written, so a NEW_FRAME entry carries its own number.
    EXPECT_EQ(lines[0].substr(0, 24), "Frame 1: Tag= NEW_FRAME,");
    EXPECT_EQ(lines[2], "Frame 2: Tag= RESERVED, SrcPage= CAMERACTRL, OpCode= READ, "
                        "DstPage= CAMERACTRL, Addr= 0x12, Data= 0xbeef");
    EXPECT_EQ(lines[3], "Frame 2: Tag= FRAME_UNCHANGED, SrcPage= INVALID, OpCode= READ RETURN, "
                        "DstPage= COLORPIPE, Addr= 0x34, Data= 0x7");
    // The first entry from register 0x60, every later one from 0x62.
    EXPECT_EQ(camera.twoWireReads[1].second, 0x60);
    EXPECT_EQ(camera.twoWireReads[2].second, 0x62);
}

TEST_F(EventLog, EndlessOrFailingLogsStop) {
    // Never END_LOG: the dump gives up after the entry limit.
    camera.twoWireWords.assign(2 * kSocLogMaxEntries + 10, 0xC000);
    EXPECT_EQ(DumpSocEventLog(camera.cam(), path.c_str()), SocLogStatus::NoEnd);
    EXPECT_EQ(readLines(path).size(), kSocLogMaxEntries);

    // A failing read ends the dump and keeps what was read.
    camera.twoWireWords = {0x4000, 0x0001, 0x4000};
    EXPECT_EQ(DumpSocEventLog(camera.cam(), path.c_str()), SocLogStatus::DeviceError);
    // The third word is half an entry and is not written. The count of 1 also shows that the
    // earlier dump was replaced, not appended to.
    EXPECT_EQ(readLines(path).size(), 1u);

    const std::string badPath = testing::TempDir() + "no_such_folder/boardlog.txt";
    camera.twoWireWords = {0, 0};
    EXPECT_EQ(DumpSocEventLog(camera.cam(), badPath.c_str()), SocLogStatus::FileError);
    EXPECT_EQ(camera.twoWireWords.size(), 2u); // nothing read for a file that is not there
}

TEST_F(EventLog, Commands) {
    EXPECT_EQ(SocEventLogCommand(camera.cam(), 1), SocLogStatus::Ok);
    const std::vector<fake::RegisterWrite> start = {{0xF0, 0x50, 1}, {0xF0, 0x40, 1}};
    EXPECT_EQ(camera.twoWireWrites, start);
    EXPECT_EQ(SocEventLogCommand(camera.cam(), 3), SocLogStatus::UnknownCommand);
    EXPECT_EQ(SocEventLogCommand(nullptr, 1), SocLogStatus::NoCamera);
    // The unknown command and the null camera write nothing, so only the two writes of command 1
    // remain.
    EXPECT_EQ(camera.twoWireWrites.size(), 2u);
    EXPECT_STREQ(SocLogPageName(7), "ANALOG");
    EXPECT_STREQ(SocLogPageName(3), "INVALID");
    EXPECT_STREQ(SocLogTagName(2), "FRAME_UNCHANGED");
}

} // namespace
