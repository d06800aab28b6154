/*
 * Checks how a preset section is run line by line: which lines write registers, set colour states
 * or wait, which are skipped, and which are reported. Most tests write ini text built by section
 * into a file, run it through RunPresetSection against a SimSession, and compare the result with
 * the writes and waits the session recorded. Larger cases bound the work of sections that load one
 * another and the length of the problem list. A bad line is reported and the run goes on; reaching
 * the line limit ends it.
 */
#include "preset_fixture.h"

#include "shell/preset_file.h"

#include <string>
#include <vector>

namespace {

using namespace zi::shell;
using presettest::SimSession;
using presettest::writeFile;

std::string section(const std::string& name, const std::vector<std::string>& lines) {
    std::string text = "[" + name + "]\r\n";
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

struct LineCase {
    const char* line;
    std::vector<std::string> writes; // what reaches the document, in order
    bool reported;                   // the line is reported as a problem
};

// Every case runs as the first line of a section whose second line writes GREEN1_GAIN_REG, so
// each case also shows that the rest of the section runs after it.
TEST(PresetInterpreter, LinesOnARawSensor) {
    SimSession session("ZI-S110.sdat");
    // Address 0x20 is READ_MODE_B here, and 32 names it as well, since numbers may be hex or
    // decimal. Comment lines, REG with a blank before the equals sign and a LOAD of one character
    // are skipped silently; unknown keywords or addresses, wrong argument counts and values above
    // 0xFFFF are reported. A BITFIELD value is shifted to the lowest bit of its mask and merged
    // into the old value: with 3 in the register, mask 0x0200 and value 1 give 512 + 3 = 515, and
    // mask 0x0600 and value 3 give 1536 + 3 = 1539.
    const std::vector<LineCase> cases = {
        {"reg=0x20,0x1F", {"READ_MODE_B=31"}, false},
        {"REG=0X20,0X1F", {"READ_MODE_B=31"}, false},
        {"REG=32, 300", {"READ_MODE_B=300"}, false},
        {"REG=0x20,1 // note", {"READ_MODE_B=1"}, false},
        {"REG=0x20,  7 \t//READ_MODE_B", {"READ_MODE_B=7"}, false},
        {"REG =0x20,1", {}, false},
        {"// REG=0x20,1", {}, false},
        {"; REG=0x20,1", {}, false},
        {"LOAD=x", {}, false},
        {"LOAD=xy", {"RED_GAIN_REG=40"}, false},
        {"FOO=0x20,1", {}, true},
        {"=0x20,1", {}, true},
        {"REG 0x20 1 no equals", {}, true},
        {"REG=0x20", {}, true},
        {"REG=0x20,1,2,3", {}, true},
        {"REG=0x20,abc", {}, true},
        {"REG=0x20,", {}, true},
        {"REG=0x20,1-2", {}, true},
        {"REG=0x20,0x10000", {}, true},
        {"REG=0x100,1", {}, true},
        {"BITFIELD=0x20,0x0200,1", {"READ_MODE_B=515"}, false},
        {"BITFIELD=0x20,0x0600,0x3", {"READ_MODE_B=1539"}, false},
        {"BITFIELD=0x20,0x0200,2", {}, true},
        {"BITFIELD=0x20,0,1", {}, true},
        {"BITFIELD=0x99,0x0001,1", {}, true},
        {"BITFIELD=0x20,0x0200", {}, true},
        {"DELAY=6000", {}, true},
        {"DELAY=0", {}, true},
        {"STATE=No Such State,1", {}, true},
        {"LOAD=missing", {}, true},
        {"LOAD=nofile.ini,Init", {}, true},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Puts the register back to 3, the old value the BITFIELD cases count on, since the cases
        // share one sensor and earlier ones change it. The call goes straight to the document, so
        // it is not recorded in writes.
        ASSERT_TRUE(session.document->WriteRegisterByName("READ_MODE_B", 0x0003));
        // Section x holds a valid write, so the silent LOAD=x case shows that the line is skipped,
        // not that it found an empty section. Section xy has the same content and does run.
        writeFile(session.context.presetFile, section("Case", {c.line, "REG=0x2B,0x21"}) +
                                                  section("x", {"REG=0x2D,40"}) +
                                                  section("xy", {"REG=0x2D,40"}));
        session.writes.clear();
        // The last argument is the nesting depth the run starts at, 0 for a top-level run.
        const PresetRunResult result = RunPresetSection(session.context, "Case", 0);
        ASSERT_EQ(result.status, PresetRunStatus::Ran);
        std::vector<std::string> expected = c.writes;
        expected.push_back("GREEN1_GAIN_REG=33");
        EXPECT_EQ(session.writes, expected);
        ASSERT_EQ(result.problems.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(result.problems[0].section, "Case");
            // Lines are counted from 1 within the section; its header is not counted.
            EXPECT_EQ(result.problems[0].line, 1);
            EXPECT_EQ(result.problems[0].file, session.context.presetFile);
        }
    }
    // What the document was handed reached the sensor.
    EXPECT_EQ(session.sensorRegister("GREEN1_GAIN_REG"), 0x21);
    EXPECT_EQ(session.sensorRegister("RED_GAIN_REG"), 40);
}

// A field written over a value that could not be read would clobber its neighbours: the line
// is reported and nothing is written.
TEST(PresetInterpreter, BitfieldNeedsTheOldValue) {
    SimSession session("ZI-S110.sdat");
    auto read = session.context.readRegister;
    session.context.readRegister = [read](const char* reg, bool hold) -> std::optional<uint16_t> {
        if (std::string(reg) == "READ_MODE_B")
            return std::nullopt;
        return read(reg, hold);
    };
    writeFile(session.context.presetFile,
              section("B", {"BITFIELD=0x20,0x0200,1", "BITFIELD=0x21,0x0010,1"}));
    const PresetRunResult result = RunPresetSection(session.context, "B", 0);
    // The second line still runs: mask 0x0010 moves 1 to bit 4, which gives 16 for READ_MODE_A.
    EXPECT_EQ(session.writes, (std::vector<std::string>{"READ_MODE_A=16"}));
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].line, 1);
}

TEST(PresetInterpreter, StateAndDelayLines) {
    SimSession session("ZI-S110.sdat");
    const int gamma = CColorPipe::StateIdFromName("Gamma");
    ASSERT_NE(gamma, 0);
    // Going 3 above the present value makes sure that the STATE line has a change to show,
    // whatever the default is.
    const int before = session.pipe.GetParam(gamma);
    writeFile(session.context.presetFile,
              section("S", {"STATE=gamma, " + std::to_string(before + 3), "DELAY=5000", "DELAY=1",
                            "DELAY=5001"}));
    const PresetRunResult result = RunPresetSection(session.context, "S", 0);
    EXPECT_EQ(session.pipe.GetParam(gamma), before + 3);
    EXPECT_EQ(session.waits, (std::vector<int>{5000, 1}));
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].line, 4);
}

// After a paged REG line, lines without space stay in that space.
TEST(PresetInterpreter, CurrentAddressSpaceOnAPagedSensor) {
    SimSession session("ZI-S108SOC.sdat");
    writeFile(session.context.presetFile,
              section("P", {"REG=1,0x05,5", "REG=0x05,6", "BITFIELD=0x05,0x000C,2"}) +
                  section("Q", {"REG=0x05,0x90"}));
    RunPresetSection(session.context, "P", 0);
    // With three arguments the first is the space; the next two lines leave it out and stay in
    // space 1. The BITFIELD starts from the 6 just written: clearing mask 0x000C leaves 2, and
    // value 2 shifted to bit 2 adds 8, so 10 is written.
    EXPECT_EQ(session.writes,
              (std::vector<std::string>{"APERTURE_GAIN=5", "APERTURE_GAIN=6", "APERTURE_GAIN=10"}));
    EXPECT_EQ(session.sensorRegister("APERTURE_GAIN"), 10);

    // A new run starts without a current space: the page select (sensor core) decides.
    ASSERT_TRUE(session.document->WriteRegisterByName("ADDR_SPACE_SEL", 0));
    session.writes.clear();
    // With the page select at 0, address 0x05 means HORZ_BLANK_B. Had space 1 survived from the
    // run of P, this would write APERTURE_GAIN.
    const PresetRunResult result = RunPresetSection(session.context, "Q", 0);
    EXPECT_TRUE(result.problems.empty());
    EXPECT_EQ(session.writes, (std::vector<std::string>{"HORZ_BLANK_B=144"}));
    EXPECT_EQ(session.sensorRegister("HORZ_BLANK_B"), 0x90);
}

std::vector<std::string> repeated(size_t count, const std::string& line) {
    return std::vector<std::string>(count, line);
}

std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Sections Deep0 to Deep<last>: each loads the next on its first line, then writes its own
// number plus one to GREEN1_GAIN_REG.
std::string chainOfSections(int last) {
    std::string text;
    // Each LOAD stands before the section's own write, so the deepest section writes first:
    // chainOfSections(5) writes 6, 5, 4, 3, 2, 1. Its six sections hold 11 lines, because Deep5
    // has no LOAD.
    for (int level = 0; level <= last; ++level) {
        std::vector<std::string> lines;
        if (level < last)
            lines.push_back("LOAD=Deep" + std::to_string(level + 1));
        lines.push_back("REG=0x2B," + std::to_string(level + 1));
        text += section("Deep" + std::to_string(level), lines);
    }
    return text;
}

// Sections Fan0 to Fan5, each loading the next on 14 lines: no cycle, but 14^5 loads.
std::string fanOutWithoutCycle() {
    // The line counts show why a limit is needed. A Fan5 has 14 lines, so one LOAD line costs 15
    // in Fan4, 211 in Fan3, 2955 in Fan2, 41371 in Fan1 and 579195 in Fan0. A full run would take
    // about 8.1 million lines.
    std::string text;
    for (int level = 0; level < 5; ++level)
        text += section("Fan" + std::to_string(level),
                        repeated(14, "LOAD=Fan" + std::to_string(level + 1)));
    text += section("Fan0", {"REG=0x2B,0x30"}); // a second [Fan0] is never read
    // The deepest lines are comments: they write nothing but still count toward the line limit.
    return text + section("Fan5", repeated(14, "; the deepest level"));
}

struct ExpectedProblem {
    std::string file; // in the session's folder
    std::string section;
    int line;
    std::string reason; // the start of the reason
};

// Files whose sections load one another. Each run must end after the lines it can run, with
// the problems it should report, and every line it can run applied.
TEST(PresetInterpreter, LoadsDoBoundedWork) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> files; // name in the folder, text
        std::string section;                                    // run in presets.ini
        size_t linesRun;
        std::vector<ExpectedProblem> problems;
        std::vector<std::string> writes;
    };
    // The name needs two letters, because a LOAD whose whole text is one character is skipped and
    // would form no cycle.
    const std::string selfLoad8 = section("Ab", repeated(8, "LOAD=Ab"));
    // A LOAD of a section that is still running is refused, and later lines of that section
    // closing the same cycle are only counted in the one problem. Refused lines count in linesRun,
    // so two LOADs and a REG give 3. Having run before is no cycle: Leaf runs three times without
    // a problem. Files are compared after their names are resolved, so ./PRESETS.ini is the
    // presets.ini already running. In the chain six deep, Deep5 runs but its LOAD of Deep6 is
    // refused: six sections of 2 lines give 12.
    const std::vector<Case> cases = {
        {.name = "self-LOAD fan-out 2",
         .files = {{"presets.ini",
                    section("Ab", joined(repeated(2, "LOAD=Ab"), {"REG=0x2B,0x21"}))}},
         .section = "Ab",
         .linesRun = 3,
         .problems = {{"presets.ini", "Ab", 1,
                       "a LOAD cycle: presets.ini [Ab] line 1 -> [Ab] is running already; not "
                       "loaded; 1 more line of this section closes the same cycle"}},
         .writes = {"GREEN1_GAIN_REG=33"}},
        {.name = "self-LOAD fan-out 8, 78 bytes",
         .files = {{"presets.ini", selfLoad8}},
         .section = "ab",
         .linesRun = 8,
         .problems = {{"presets.ini", "ab", 1,
                       "a LOAD cycle: presets.ini [ab] line 1 -> [ab] is running already; not "
                       "loaded; 7 more lines of this section close the same cycle"}},
         .writes = {}},
        {.name = "self-LOAD fan-out 14",
         .files = {{"presets.ini",
                    section("Ab", joined(repeated(14, "LOAD=Ab"), {"REG=0x2B,0x22"}))}},
         .section = "Ab",
         .linesRun = 15,
         .problems = {{"presets.ini", "Ab", 1, "a LOAD cycle: presets.ini [Ab] line 1 -> [Ab] is"}},
         .writes = {"GREEN1_GAIN_REG=34"}},
        {.name = "two-file cycle, the second time named otherwise",
         .files = {{"presets.ini",
                    section("A", {"REG=0x2B,0x22", "LOAD=b.ini,B", "REG=0x2D,0x23"})},
                   {"b.ini", section("B", {"REG=0x2C,0x24", "LOAD=./PRESETS.ini,a", "REG=0x2E,0x25",
                                           "LOAD=presets.ini,A"})}},
         .section = "A",
         .linesRun = 7,
         .problems = {{"b.ini", "B", 2,
                       "a LOAD cycle: presets.ini [A] line 2 -> b.ini [B] line 2 -> "
                       "presets.ini [A] is running already; not loaded; 1 more line of this "
                       "section closes the same cycle"}},
         .writes = {"GREEN1_GAIN_REG=34", "BLUE_GAIN_REG=36", "GREEN2_GAIN_REG=37",
                    "RED_GAIN_REG=35"}},
        {.name = "one section loaded twice is no cycle",
         .files = {{"presets.ini", section("Twice", {"LOAD=Leaf", "LOAD=leaf", "LOAD=Twice2"}) +
                                       section("Twice2", {"LOAD=Leaf"}) +
                                       section("Leaf", {"REG=0x2B,0x26"})}},
         .section = "Twice",
         .linesRun = 7,
         .problems = {},
         .writes = {"GREEN1_GAIN_REG=38", "GREEN1_GAIN_REG=38", "GREEN1_GAIN_REG=38"}},
        {.name = "a legal chain five deep",
         .files = {{"presets.ini", chainOfSections(5)}},
         .section = "Deep0",
         .linesRun = 11,
         .problems = {},
         .writes = {"GREEN1_GAIN_REG=6", "GREEN1_GAIN_REG=5", "GREEN1_GAIN_REG=4",
                    "GREEN1_GAIN_REG=3", "GREEN1_GAIN_REG=2", "GREEN1_GAIN_REG=1"}},
        {.name = "a chain six deep",
         .files = {{"presets.ini", chainOfSections(6)}},
         .section = "Deep0",
         .linesRun = 12,
         .problems = {{"presets.ini", "Deep5", 1, "presets nest deeper than 5 levels"}},
         .writes = {"GREEN1_GAIN_REG=6", "GREEN1_GAIN_REG=5", "GREEN1_GAIN_REG=4",
                    "GREEN1_GAIN_REG=3", "GREEN1_GAIN_REG=2", "GREEN1_GAIN_REG=1"}},
        {.name = "LOAD of a missing file",
         .files = {{"presets.ini", section("M", {"LOAD=absent.ini,X", "REG=0x2B,9"})}},
         .section = "M",
         .linesRun = 2,
         .problems = {{"presets.ini", "M", 1, "no such preset file"}},
         .writes = {"GREEN1_GAIN_REG=9"}},
        {.name = "fan-out without a cycle stops after the line limit",
         .files = {{"presets.ini", fanOutWithoutCycle()}},
         .section = "Fan0",
         .linesRun = kMaxPresetLines,
         // Walked depth first, the line after the 100000th is line 8 of a [Fan5].
         .problems = {{"presets.ini", "Fan5", 8, "the preset has run 100000 lines"}},
         .writes = {}},
    };
    ASSERT_EQ(selfLoad8.size(), 78u);

    SimSession session("ZI-S110.sdat");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the files of the case before, so that a LOAD can only find files this case wrote.
        std::filesystem::remove_all(session.folder / "c");
        for (const auto& [name, text] : c.files)
            writeFile(session.folder / "c" / name, text);
        session.context.presetFile = (session.folder / "c" / "presets.ini").string();
        session.writes.clear();
        int reports = 0;
        session.context.reportProblems = [&](const std::vector<PresetProblem>&) { ++reports; };

        const PresetRunResult result = RunPresetSection(session.context, c.section, 0);
        EXPECT_EQ(result.status, PresetRunStatus::Ran);
        EXPECT_EQ(result.linesRun, c.linesRun);
        EXPECT_EQ(session.writes, c.writes);
        // The callback comes once for a run with problems, however many there are, and not at all
        // for a run without any.
        EXPECT_EQ(reports, c.problems.empty() ? 0 : 1);
        EXPECT_EQ(result.problemsLeftOut, 0u);
        ASSERT_EQ(result.problems.size(), c.problems.size());
        for (size_t i = 0; i < c.problems.size(); ++i) {
            const PresetProblem& problem = result.problems[i];
            SCOPED_TRACE(DescribePresetProblem(problem));
            EXPECT_EQ(problem.file, (session.folder / "c" / c.problems[i].file).string());
            EXPECT_EQ(problem.section, c.problems[i].section);
            EXPECT_EQ(problem.line, c.problems[i].line);
            EXPECT_EQ(problem.reason.substr(0, c.problems[i].reason.size()), c.problems[i].reason);
        }
    }
    // What the document was handed reached the sensor.
    EXPECT_EQ(session.sensorRegister("GREEN1_GAIN_REG"), 9);
}

// Problems are listed once each and in a bounded list; the last entry counts the rest.
TEST(PresetInterpreter, ProblemListsAreBounded) {
    SimSession session("ZI-S110.sdat");
    std::vector<std::string> bad;
    for (int i = 0; i < 30; ++i)
        bad.push_back("UNKNOWN" + std::to_string(i) + "=1");
    // Bad is loaded four times, but its bad line is the same problem each time and is listed once,
    // while its REG line writes on each pass. Worse brings 30 different problems, more than fit.
    writeFile(session.context.presetFile,
              section("Many", joined(repeated(4, "LOAD=Bad"), {"LOAD=Worse", "REG=0x2B,0x27"})) +
                  section("Bad", {"BOGUS=1", "REG=0x2C,0x28"}) + section("Worse", bad));
    std::vector<PresetProblem> reported;
    session.context.reportProblems = [&](const std::vector<PresetProblem>& problems) {
        reported = problems;
    };
    const PresetRunResult result = RunPresetSection(session.context, "Many", 0);
    EXPECT_EQ(session.writes, joined(repeated(4, "BLUE_GAIN_REG=40"), {"GREEN1_GAIN_REG=39"}));
    // [Bad] line 1 once, then as many lines of [Worse] as fit.
    ASSERT_EQ(result.problems.size(), kMaxPresetProblems - 1);
    EXPECT_EQ(result.problems[0].section, "Bad");
    EXPECT_EQ(result.problems[0].line, 1);
    // Leaves out the first entry, which belongs to Bad, and the last, which holds the count. As
    // Bad takes index 0, line i of Worse stands at index i.
    for (size_t i = 1; i + 1 < result.problems.size(); ++i) {
        EXPECT_EQ(result.problems[i].section, "Worse");
        EXPECT_EQ(result.problems[i].line, static_cast<int>(i));
    }
    // Of the kMaxPresetProblems - 1 entries, one is for Bad and one is the closing count, which
    // leaves this many for Worse.
    const size_t listed = kMaxPresetProblems - 3;
    EXPECT_EQ(result.problemsLeftOut, 30 - listed);
    EXPECT_EQ(result.problems.back().line, 0);
    EXPECT_EQ(DescribePresetProblem(result.problems.back()),
              session.context.presetFile + " [Many]: " + std::to_string(30 - listed) +
                  " more problems were not listed");
    EXPECT_EQ(reported.size(), result.problems.size());

    // A run that starts deeper than the limit runs nothing.
    session.writes.clear();
    // The depth passed in counts toward the limit, so nested callers cannot start afresh at the
    // top.
    EXPECT_EQ(RunPresetSection(session.context, "Many", kMaxPresetDepth + 1).status,
              PresetRunStatus::TooDeep);
    EXPECT_TRUE(session.writes.empty());
}

TEST(PresetInterpreter, LoadNamesFilesRelativeToTheLoadingFile) {
    SimSession session("ZI-S110.sdat");
    const auto folder = session.folder / "X";
    session.context.presetFile = (folder / "main.ini").string();
    // Both main.ini and other.ini have a Tail. A LOAD without a file name means the file its line
    // stands in, so the first Tail to run writes 36 from other.ini; once that load ends, the next
    // line is back in main.ini and writes 34. The last LOAD finds sub/deeper.ini in spite of the
    // backslash and the different case.
    writeFile(folder / "main.ini",
              section("Main", {"LOAD=other.ini,Init", "LOAD=Tail", "LOAD=sub\\Deeper.INI,Init"}) +
                  section("Tail", {"REG=0x2D,0x22"}));
    writeFile(folder / "other.ini",
              section("Init", {"REG=0x2B,0x23", "LOAD=Tail"}) + section("Tail", {"REG=0x2C,0x24"}));
    writeFile(folder / "sub" / "deeper.ini", section("Init", {"REG=0x2E,0x25"}));
    const PresetRunResult result = RunPresetSection(session.context, "Main", 0);
    EXPECT_TRUE(result.problems.empty());
    EXPECT_EQ(session.writes, (std::vector<std::string>{"GREEN1_GAIN_REG=35", "BLUE_GAIN_REG=36",
                                                        "RED_GAIN_REG=34", "GREEN2_GAIN_REG=37"}));
    EXPECT_EQ(session.context.presetFile, (folder / "main.ini").string());
}

// Sections are read whole: a long section runs to its last line.
TEST(PresetInterpreter, LongSectionsRunToTheEnd) {
    SimSession session("ZI-S110.sdat");
    std::vector<std::string> lines(4000, "DELAY=1 // ..........................................");
    lines.push_back("REG=0x2B,0x2A");
    writeFile(session.context.presetFile, section("Long", lines));
    ASSERT_GT(std::filesystem::file_size(session.context.presetFile), 160000u);
    const PresetRunResult result = RunPresetSection(session.context, "Long", 0);
    EXPECT_TRUE(result.problems.empty());
    // One wait for each DELAY line shows that none was lost or run twice before the last line
    // writes 0x2A, which is 42.
    EXPECT_EQ(session.waits.size(), 4000u);
    EXPECT_EQ(session.writes, (std::vector<std::string>{"GREEN1_GAIN_REG=42"}));
}

// While a preset waits, the program keeps running: another top-level run is refused until the
// first ends, and problems are reported once at the end.
TEST(PresetInterpreter, OneTopLevelRunAtATime) {
    SimSession session("ZI-S110.sdat");
    writeFile(session.context.presetFile, section("Slow", {"DELAY=100", "BOGUS=1", "LOAD=Fast"}) +
                                              section("Fast", {"REG=0x2B,0x26"}));
    std::vector<std::string> events;
    session.context.runStateChanged = [&](bool running) {
        events.push_back(running ? "start" : "end");
    };
    session.context.reportProblems = [&](const std::vector<PresetProblem>& problems) {
        events.push_back("report" + std::to_string(problems.size()));
    };
    // Tries to start Fast from inside the wait, as a program that keeps running during a delay
    // could. The refused call gives Busy and raises no start or end of its own. LOAD=Fast later in
    // Slow belongs to the outer run and is allowed, which accounts for the single write.
    session.context.wait = [&](int) {
        EXPECT_TRUE(session.context.IsRunning());
        const PresetRunResult inner = RunPresetSection(session.context, "Fast", 0);
        events.push_back(inner.status == PresetRunStatus::Busy ? "busy" : "ran");
    };
    const PresetRunResult result = RunPresetSection(session.context, "Slow", 0);
    EXPECT_EQ(result.status, PresetRunStatus::Ran);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "busy", "end", "report1"}));
    EXPECT_FALSE(session.context.IsRunning());
    EXPECT_EQ(session.writes, (std::vector<std::string>{"GREEN1_GAIN_REG=38"}));
    // A finished run, even one with problems, leaves the context ready for the next.
    EXPECT_EQ(RunPresetSection(session.context, "Fast", 0).status, PresetRunStatus::Ran);
}

TEST(PresetInterpreter, ReservedSectionsAndKeywords) {
    const std::vector<std::pair<int, const char*>> reserved = {{1, "Reset"},
                                                               {2, "Default Registers"},
                                                               {3, "Color Processing ON"},
                                                               {4, "Color Processing OFF"},
                                                               {5, "Viewfinder ON"},
                                                               {6, "Viewfinder OFF"},
                                                               {7, "Video Capture ON"},
                                                               {8, "Video Capture OFF"},
                                                               {9, "Bypass Mode ON"},
                                                               {10, "Bypass Mode OFF"},
                                                               {11, "Last Session"}};
    // Number to name gives the exact spelling, while name to number ignores case. Numbers outside
    // 1 to 11 give an empty name, and a name that is not reserved gives 0.
    for (const auto& [number, name] : reserved) {
        EXPECT_EQ(GetReservedSectionName(number), name);
        std::string lower(name);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(GetReservedSectionNumber(lower), number);
    }
    EXPECT_EQ(GetReservedSectionName(0), "");
    EXPECT_EQ(GetReservedSectionName(12), "");
    EXPECT_EQ(GetReservedSectionNumber("Init"), 0);
    EXPECT_EQ(GetPresetKeyword("bitField"), kKeywordBitfield);
    // A trailing blank makes the keyword unknown, in line with REG =0x20,1 writing nothing in
    // LinesOnARawSensor.
    EXPECT_EQ(GetPresetKeyword("REG "), kKeywordNone);
    EXPECT_EQ(GetPresetKeywordText(kKeywordDelay), "DELAY");
    EXPECT_EQ(GetPresetKeywordText(6), "");

    SimSession session("ZI-S110.sdat");
    writeFile(session.context.presetFile,
              section("Reset", {"REG=0x2B,0x27"}) + section("Last Session", {"REG=0x2C,0x28"}));
    EXPECT_EQ(RunPreset(session.context, kPresetReset, 0).status, PresetRunStatus::Ran);
    EXPECT_EQ(RunPreset(session.context, kPresetLastSession, 0).status, PresetRunStatus::Ran);
    // A reserved number whose section is not in the file gives the same status as number 0, which
    // names no section.
    EXPECT_EQ(RunPreset(session.context, kPresetViewfinderOn, 0).status, PresetRunStatus::NotFound);
    EXPECT_EQ(RunPreset(session.context, 0, 0).status, PresetRunStatus::NotFound);
    EXPECT_EQ(session.writes, (std::vector<std::string>{"GREEN1_GAIN_REG=39", "BLUE_GAIN_REG=40"}));
}

} // namespace

namespace {

// The preset files delivered with the program: each sample sensor finds its own through the
// description's path, and every reserved section in it runs on that sensor without a problem
// or a question.
TEST(DeliveredPresets, EverySampleSensorRunsItsReservedSections) {
    // Counted so that an almost empty folder fails the test instead of passing with few or no
    // sensors tried.
    int sensors = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(ZI_SOURCE_DIR) + "/sensor_data")) {
        if (entry.path().extension() != ".sdat")
            continue;
        const std::string sdat = entry.path().filename().string();
        SCOPED_TRACE(sdat);
        // Destroyed at the end of each pass, so this session's board override is cleared before
        // the next session sets its own.
        SimSession session(sdat);
        const std::optional<std::string> presets =
            CImageDoc::FindSensorFiles("sensor_data/" + sdat);
        ASSERT_TRUE(presets.has_value());
        // Points the context at the delivered file in place of the scratch one; the path that was
        // found is relative to the source folder.
        session.context.presetFile = std::string(ZI_SOURCE_DIR) + "/" + *presets;
        ASSERT_TRUE(std::filesystem::exists(session.context.presetFile));
        EXPECT_TRUE(ReservedPresetSectionExists(session.context.presetFile, kPresetReset));
        EXPECT_TRUE(
            ReservedPresetSectionExists(session.context.presetFile, kPresetDefaultRegisters));
        // The status is not checked, so a reserved section that a sensor's file does not have
        // gives NotFound and passes; only Reset and Default Registers must exist. The sections
        // share one session, each starting from the registers the one before left.
        for (int number = kPresetReset; number <= kPresetReservedLast; ++number) {
            SCOPED_TRACE(GetReservedSectionName(number));
            const PresetRunResult result = RunPreset(session.context, number, 0);
            for (const PresetProblem& problem : result.problems)
                ADD_FAILURE() << DescribePresetProblem(problem);
        }
        // YesPrompt answers without stopping the run, so an unexpected question shows only here.
        EXPECT_TRUE(session.prompt.asked.empty());
        ++sensors;
    }
    EXPECT_GE(sensors, 17);
}

} // namespace
