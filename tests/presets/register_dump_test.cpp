/*
 * Pins the text a register dump is made of, then runs the dump against a simulated camera session.
 * The tests share one path: a SimSession supplies the camera, the register reader and the preset
 * context, makeDump joins them, and DumpLines or SaveLastSession turns register values into lines.
 * The replay tests send those lines back through RunPreset and compare the sensor with what it
 * held before. The last two tests cover a preset path that can't be written and a register that
 * can't be read.
 */
#include "preset_fixture.h"

#include "shell/preset_file.h"
#include "shell/register_dump.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace zi::shell;
using presettest::SimSession;

// The first argument chooses hexadecimal. In decimal the page and the register are padded to three
// characters and the value to five; in hexadecimal they take two and four digits, so 300 becomes
// 0x012C. A bitfield's mask is hexadecimal in both forms, and a state's value is signed and
// unpadded.
TEST(RegisterDumpLines, GoldenLines) {
    struct Case {
        std::string line;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {FormatRegisterLine(false, 5, 300, "R5"), "REG=  5,   300 \t//R5"},
        {FormatRegisterLine(true, 5, 300, "R5"), "REG=0x05, 0x012C \t//R5"},
        {FormatPagedRegisterLine(false, 1, 0x2E, 2098, "AE"), "REG=  1,  46,  2098 \t//AE"},
        {FormatPagedRegisterLine(true, 1, 0x2E, 2098, "AE"), "REG=0x01, 0x2E, 0x0832 \t//AE"},
        // Mask 0x0F00 over 0x0A30 holds 10.
        {FormatBitfieldLine(false, 0x20, 0x0F00, 10, "RM", "F"),
         "BITFIELD= 32, 0x0F00,    10 \t//RM, F"},
        {FormatBitfieldLine(true, 0x20, 0x0F00, 10, "RM", "F"),
         "BITFIELD=0x20, 0x0F00, 0x000A \t//RM, F"},
        {FormatPagedBitfieldLine(false, 2, 0x20, 0x0F00, 10, "RM", "F"),
         "BITFIELD=  2,  32, 0x0F00,    10 \t//RM, F"},
        {FormatPagedBitfieldLine(true, 2, 0x20, 0x0F00, 10, "RM", "F"),
         "BITFIELD=0x02, 0x20, 0x0F00, 0x000A \t//RM, F"},
        {FormatStateLine("Gamma", -3), "STATE=Gamma, -3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.line, c.expected);
}

// The dump gets the address of the session's context, so the session must outlive it. A later
// change to the context, such as hexOutput, shows in the next dump.
CRegisterDump makeDump(SimSession& session, bool paged) {
    return CRegisterDump(session.camera, session.context.readRegister, &session.context, paged);
}

// The expected sizes come from the sensor's own table, so they follow the sdat file. Without
// writableOnly the left side of the || is true for each register and the whole table is counted.
size_t countRegisters(const _zi_camera_t* camera, bool writableOnly) {
    size_t count = 0;
    for (unsigned i = 0; i < camera->sensor->num_regs; ++i)
        count += !writableOnly || camera->sensor->regs[i].rw != 0;
    return count;
}

TEST(RegisterDump, ModesChooseTheRegisters) {
    SimSession session("ZI-S110.sdat");
    // 0x0A30 is 2608 in decimal, the value the touched lines below expect.
    ASSERT_TRUE(session.document->WriteRegisterByName("READ_MODE_B", 0x0A30));
    CRegisterDump dump = makeDump(session, false);

    PresetWriteResult result;
    const std::vector<std::string> writable = dump.DumpLines(kDumpWritableRegisters, result);
    ASSERT_EQ(writable.size(), countRegisters(session.camera, true));
    // GLOBAL_GAIN_REG leads although its address is 53 and ROW_WINDOW_START_REG's is 1: the dump
    // moves it ahead of the table order.
    EXPECT_EQ(writable.front(), "REG= 53,    32 \t//GLOBAL_GAIN_REG");
    EXPECT_EQ(writable[1], "REG=  1,    12 \t//ROW_WINDOW_START_REG"); // table order after it
    // Nothing has been touched yet, so the second flag adds no lines and the count stays that of
    // the table.
    const std::vector<std::string> all =
        dump.DumpLines(kDumpAllRegisters | kDumpTouchedRegisters, result);
    ASSERT_EQ(all.size(), countRegisters(session.camera, false));
    EXPECT_EQ(all[1], "REG=  0,  7937 \t//CHIP_VERSION_REG");
    EXPECT_TRUE(result.unreadRegisters.empty());
    // The same dump object is used again: the number format is looked up when the lines are made,
    // not when the dump is built.
    session.context.hexOutput = true;
    EXPECT_EQ(dump.DumpLines(kDumpWritableRegisters, result).front(),
              "REG=0x35, 0x0020 \t//GLOBAL_GAIN_REG");
    session.context.hexOutput = false;

    // Register names match in any case and come out in the table's spelling. An empty second
    // argument asks for the whole register.
    dump.AddEntry("read_mode_b", "");
    dump.AddEntry("READ_MODE_B", "MIRROR_COLUMNS");
    dump.AddEntry("READ_MODE_B", "mirror_columns"); // bitfields match exactly
    dump.AddEntry("NO_SUCH_REG", "");
    dump.AddEntry("READ_MODE_B", "MIRROR_COLUMNS"); // duplicates are kept
    const std::vector<std::string> touched = dump.DumpLines(kDumpTouchedRegisters, result);
    // Touched lines keep the order in which they were added. MIRROR_COLUMNS is 0 because 0x0A30
    // has bits 0x0800 and 0x0200 set but not 0x0400.
    EXPECT_EQ(touched, (std::vector<std::string>{
                           "REG= 32,  2608 \t//READ_MODE_B",
                           "BITFIELD= 32, 0x0400,     0 \t//READ_MODE_B, MIRROR_COLUMNS",
                           "BITFIELD= 32, 0x0400,     0 \t//READ_MODE_B, MIRROR_COLUMNS"}));
    EXPECT_EQ(result.unknownEntries,
              (std::vector<std::string>{"READ_MODE_B, mirror_columns", "NO_SUCH_REG"}));
}

// Dump, change the sensor, replay: the dumped values come back.
void expectReplayRestores(const char* sdat,
                          const std::vector<std::pair<const char*, uint16_t>>& changes, bool paged,
                          bool hex) {
    SimSession session(sdat);
    session.context.hexOutput = hex;
    // A failed ASSERT leaves only this helper, not the test that called it.
    for (const auto& [name, value] : changes)
        ASSERT_TRUE(session.document->WriteRegisterByName(name, value)) << name;
    const int gamma = CColorPipe::StateIdFromName("Gamma");
    session.pipe.SetParam(gamma, 17);
    // The expected values are read back after all the writes, so a register that holds something
    // other than what was written is still compared fairly.
    std::vector<uint16_t> saved;
    for (const auto& [name, value] : changes)
        saved.push_back(session.sensorRegister(name));

    CRegisterDump dump = makeDump(session, paged);
    const PresetWriteResult result = SaveLastSession(dump);
    ASSERT_TRUE(result.written) << result.error;
    EXPECT_TRUE(result.unreadRegisters.empty());
    // An id counts only if its name leads back to the same id, which drops ids that share a name
    // or have none.
    size_t namedStates = 0; // the engine's parameters 2 to 175 that have a name of their own
    for (int id = 2; id <= 175; ++id)
        namedStates += CColorPipe::StateIdFromName(CColorPipe::StateNameFromId(id)) == id;
    // One entry for each writable register and each named state, and nothing else: a missing or
    // doubled line fails here, before the replay.
    ASSERT_EQ(ReadPresetSection(session.context.presetFile, "Last Session").size(),
              countRegisters(session.camera, true) + namedStates);

    // Flipping the lowest bit gives a value different from the one written, 0x0031 becoming
    // 0x0030, so a replay that does nothing can't pass. The board is changed directly, behind the
    // camera library, so the register cache has to be dropped afterwards.
    for (const auto& [name, value] : changes)
        ASSERT_TRUE(session.board().setSensorRegister(name, static_cast<uint16_t>(value ^ 0x0001)));
    session.pipe.SetParam(gamma, 5);
    zi_InvalidateRegCache(session.camera);

    const PresetRunResult run = RunPreset(session.context, kPresetLastSession, 0);
    EXPECT_EQ(run.status, PresetRunStatus::Ran);
    // Problems are added as failures without stopping, so the register comparison below still
    // shows which values went wrong.
    for (const PresetProblem& problem : run.problems)
        ADD_FAILURE() << DescribePresetProblem(problem);
    for (size_t i = 0; i < changes.size(); ++i)
        EXPECT_EQ(session.sensorRegister(changes[i].first), saved[i]) << changes[i].first;
    EXPECT_EQ(session.pipe.GetParam(gamma), 17);
}

TEST(RegisterDump, ReplayRestoresARawSensor) {
    // GLOBAL_GAIN_REG is written last here but dumped first, so the two gains are replayed in the
    // opposite order.
    expectReplayRestores("ZI-S110.sdat",
                         {{"GREEN1_GAIN_REG", 0x0031},
                          {"INTEG_TIME_REG", 0x0123},
                          {"READ_MODE_B", 0x0400},
                          {"GLOBAL_GAIN_REG", 0x0044}},
                         false, false);
}

// Paged lines and hexadecimal numbers are tried together, so the preset reader has to take both
// back.
TEST(RegisterDump, ReplayRestoresAPagedSensor) {
    expectReplayRestores(
        "ZI-S108SOC.sdat",
        {{"APERTURE_GAIN", 0x0006}, {"LUMA_OFFSET", 0x0021}, {"INTEG_TIME_REG", 0x0150}}, true,
        true); // written in hexadecimal
}

TEST(RegisterDump, WriteFailuresAreReported) {
    SimSession session("ZI-S110.sdat");
    CRegisterDump dump = makeDump(session, false);
    // The path treats presets.ini as a folder, while the next statement makes it a plain file, so
    // opening blocked.ini beneath it fails.
    session.context.presetFile = (session.folder / "presets.ini" / "blocked.ini").string();
    presettest::writeFile(session.folder / "presets.ini", "[Last Session]\r\nREG=1,2\r\n");

    const PresetWriteResult saved = SaveLastSession(dump);
    EXPECT_FALSE(saved.written);
    EXPECT_FALSE(saved.error.empty());
    const PresetWriteResult dumped = dump.Dump("Mine");
    EXPECT_FALSE(dumped.written);
    EXPECT_FALSE(dumped.error.empty());
}

// A register whose read fails is left out rather than saved with a made-up value.
TEST(RegisterDump, UnreadableRegistersAreLeftOut) {
    SimSession session("ZI-S110.sdat");
    auto read = session.context.readRegister;
    // Wraps the session's reader, copied into the lambda, and fails for one register only; the
    // others still give real values.
    CRegisterDump dump(
        session.camera,
        [read](const char* reg, bool hold) -> std::optional<uint16_t> {
            if (std::strcmp(reg, "INTEG_TIME_REG") == 0)
                return std::nullopt;
            return read(reg, hold);
        },
        &session.context, false);
    PresetWriteResult result;
    const std::vector<std::string> lines = dump.DumpLines(kDumpWritableRegisters, result);
    // Exactly one line is missing, as INTEG_TIME_REG is writable, and its name is reported
    // instead.
    EXPECT_EQ(lines.size(), countRegisters(session.camera, true) - 1);
    EXPECT_EQ(result.unreadRegisters, (std::vector<std::string>{"INTEG_TIME_REG"}));
}

} // namespace
