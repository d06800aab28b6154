/*
 * Drives CImageDoc from opening a board to closing it, with scripted doubles for the board
 * library, hook, prompt, host and message sink. The fixture wires one document to these doubles,
 * and they append short words to one shared trace, so a test can compare the order of steps across
 * objects with a single string. Tests first script results, answers and failures, then call the
 * document, then check the return value, the fake sensor's registers, the host's holds and the
 * messages asked. Tests that need a board open it first and clear the trace, so that only the
 * steps under test are compared. The last test needs no document at all: it checks a plain mapping
 * of path strings.
 */
#include "shell/image_doc.h"
#include "shell/ini_settings.h"
#include "shell/warnings.h"

#include "sensorctl/reg_list.h"
#include "testsupport/test_folder.h"

#include "fake_camera.h"
#include "test_doubles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>

namespace {

using namespace zi::shell;
using shelltest::FakeCamera;
using shelltest::joined;

// Boards as zi_OpenCameras would hand them out: a scripted result and camera list.
class FakeLibrary : public CameraLibrary {
public:
    // Read anew at each open, so a test can change the outcome between two calls on the same
    // document.
    int result = ZI_CAMERA_SUCCESS;
    // Borrowed pointers: the FakeCamera behind each must outlive the document's use of it, and a
    // test that lists a local camera has to clear the list before that camera goes.
    std::vector<_zi_camera_t*> cameras;
    // Each folder or file tried, in order and also when the open fails; this is how tests see the
    // search path.
    std::vector<std::string> paths;
    int closes = 0;
    // May stay null: closes are then counted but leave no word in a trace.
    shelltest::Trace* trace = nullptr;

    // On a failing result the count is 0 although the pointers are still filled in. With one
    // camera and a refusal the caller gets a non-null first slot and count 0, so code that looked
    // at the slot instead of the result would take a board it must not have.
    int openCameras(_zi_camera_t** out, unsigned short* count, const char* sensorData) override {
        paths.emplace_back(sensorData);
        // The caller promises room for ZI_MAX_CAMERAS; the sanitizer catches less.
        for (size_t i = 0; i < ZI_MAX_CAMERAS; ++i)
            out[i] = i < cameras.size() ? cameras[i] : nullptr;
        *count = static_cast<unsigned short>(result == ZI_CAMERA_SUCCESS ? cameras.size() : 0);
        return result;
    }
    void closeCameras() override {
        ++closes;
        if (trace)
            trace->push_back("closeall");
    }
    std::string problem; // what the board layer says when no board answers
    std::string boardProblem() const override { return problem; }
    std::string description; // why the library refused a description
    std::string descriptionProblem() const override { return description; }
};

// The members are declared so that the trace the doubles write to comes first and is destroyed
// last, and the document that uses all of them comes last.
class DocumentTest : public testing::Test {
protected:
    // Three registers cover the cases the tests need: ROW_START is writable with an 11-bit mask,
    // READ_MODE carries bitfields, and CHIP_VERSION, with 0 where the others have 1, is the
    // read-only one. The doubles are complete before the document is built on them.
    DocumentTest()
        : camera_("KOTA2", "ZI-S110"), prompt_(&trace_), hook_(&trace_), host_(&trace_),
          sink_(&trace_) {
        camera_.addRegister("ROW_START", 0x01, 0x07FF, 1, 12);
        camera_.addRegister("READ_MODE", 0x20, 0xFFFF, 1, 0x8003,
                            {{"MIRROR_ROW", 0x8000}, {"SKIP", 0x0030}, {"BIN", 0x0003}});
        camera_.addRegister("CHIP_VERSION", 0x00, 0xFFFF, 0, 0x1234);
        camera_.finish();
        camera_.trace = &trace_;
        library_.cameras = {&camera_.cam};
        library_.trace = &trace_;
        // The settings live in the test's own folder, so a run neither reads nor changes settings
        // kept elsewhere.
        settings_.SetPath(folder_.path() / "Vistrel.ini");
        document_ = std::make_unique<CImageDoc>(
            CImageDoc::Services{library_, hook_, prompt_, settings_, sink_});
        document_->SetHost(&host_);
    }
    // The document goes before any member is destroyed, so whatever it still tells the host,
    // library or trace on its way out reaches live objects.
    ~DocumentTest() override { document_.reset(); }

    // Opens the fake board and clears the trace of the open.
    void open() {
        // A failed ASSERT leaves only this helper, not the test that called it; after a failed
        // open the later failures in that test are consequences, so read the first one.
        ASSERT_TRUE(document_->OnNewDocument());
        trace_.clear();
    }

    // One list for all the doubles: separate lists could not show that, for example, the hook's
    // check lies between the host's push and pop.
    shelltest::Trace trace_;
    FakeCamera camera_;
    FakeLibrary library_;
    shelltest::ScriptedPrompt prompt_;
    shelltest::ScriptedHook hook_;
    shelltest::RecordingHost host_;
    shelltest::RecordingSink sink_;
    testsupport::TestFolder folder_{"shell_document"};
    CIniSettings settings_; // ends before the folder is removed
    std::unique_ptr<CImageDoc> document_;
};

// The write road, one row per hook result and answer. The trace lists, in order, what the
// text's steps do: the read of the old value, questions, holds (push0 pause, push2 stop, "x" a
// push the full stack refused), the hook's passes, the write, the watcher's post, the log (also
// of a write the board refused).
TEST_F(DocumentTest, WriteRoadFollowsTheHookFlagsAndAnswers) {
    struct Case {
        const char* name;
        const char* reg;
        uint16_t value;
        // Bits the hook returns from its check, as the rows use them: 1 format change, 2 no
        // output, 4 apply after, 8 unsupported register, 16 combination and 32 value to be
        // confirmed. They combine, so 8 | 16 | 32 asks three questions in that order.
        uint16_t flags;
        // Only the answers that matter are listed; a question missing here is answered with yes,
        // which is why the row with three confirmations has an empty map and still writes.
        std::map<unsigned, int> answers;
        bool failRead;
        bool failWrite;
        bool streaming;
        // How many holds the host's stack takes. With 0 each push is refused, and the document
        // must then leave out the matching pop, or it would release a hold that belongs to someone
        // else.
        size_t capacity;
        bool expectedResult;
        uint16_t expectedValue; // in the sensor afterwards
        const char* expectedTrace;
        size_t expectedDepth; // holds left: none, the no-output stop is not a hold
        bool expectedOutput;
    };
    const int no = kWarningNo;
    // Reading a row: writing 0x0FFF to ROW_START, mask 0x07FF, leaves 0x0800 outside the mask, so
    // 61223 is asked before the hook is consulted; yes writes all of 0x0FFF, no leaves 12 in the
    // sensor. With hook flag 1 a second hold, push2, and apause surround the write. If the board
    // refuses that write, post, apply, pending and refresh are absent, 61228 is asked, and
    // whatever the answer the result is false, but aresume and pop still come.
    const Case cases[] = {
        {"plain",
         "ROW_START",
         0x123,
         0,
         {},
         false,
         false,
         false,
         101,
         true,
         0x123,
         "read push0 check pop write post log",
         0,
         true},
        {"outside mask, yes writes the full value",
         "ROW_START",
         0x0FFF,
         0,
         {},
         false,
         false,
         false,
         101,
         true,
         0x0FFF,
         "read ask61223 push0 check pop write post log",
         0,
         true},
        {"outside mask, no",
         "ROW_START",
         0x0FFF,
         0,
         {{61223, no}},
         false,
         false,
         false,
         101,
         false,
         12,
         "read ask61223",
         0,
         true},
        {"read-only, yes",
         "CHIP_VERSION",
         0x4321,
         0,
         {},
         false,
         false,
         false,
         101,
         true,
         0x4321,
         "read ask61222 push0 check pop write post log",
         0,
         true},
        {"read-only, no",
         "CHIP_VERSION",
         0x4321,
         0,
         {{61222, no}},
         false,
         false,
         false,
         101,
         false,
         0x1234,
         "read ask61222",
         0,
         true},
        {"unsupported register, no",
         "ROW_START",
         5,
         8,
         {{61225, no}},
         false,
         false,
         false,
         101,
         false,
         12,
         "read push0 check pop ask61225",
         0,
         true},
        {"three confirmations",
         "ROW_START",
         5,
         8 | 16 | 32,
         {},
         false,
         false,
         false,
         101,
         true,
         5,
         "read push0 check pop ask61225 ask61226 ask61227 write post log",
         0,
         true},
        {"combination declined",
         "ROW_START",
         5,
         8 | 16,
         {{61226, no}},
         false,
         false,
         false,
         101,
         false,
         12,
         "read push0 check pop ask61225 ask61226",
         0,
         true},
        {"value declined",
         "ROW_START",
         5,
         32,
         {{61227, no}},
         false,
         false,
         false,
         101,
         false,
         12,
         "read push0 check pop ask61227",
         0,
         true},
        // The hook's apply pass (the program's new frame) only once the board took the write.
        {"format change, applied after the write",
         "ROW_START",
         5,
         1,
         {},
         false,
         false,
         false,
         101,
         true,
         5,
         "read push0 check pop push2 apause write post log apply pending pop refresh aresume",
         0,
         true},
        {"format change, apply after",
         "ROW_START",
         5,
         1 | 4,
         {},
         false,
         false,
         false,
         101,
         true,
         5,
         "read push0 check pop push2 apause write post log apply pending pop refresh aresume",
         0,
         true},
        {"no output while streaming",
         "ROW_START",
         5,
         2,
         {},
         false,
         false,
         true,
         101,
         true,
         5,
         "read push0 check pop output0 write post log ask61224",
         0,
         false},
        {"no output while stopped shows nothing",
         "ROW_START",
         5,
         2,
         {},
         false,
         false,
         false,
         101,
         true,
         5,
         "read push0 check pop output0 write post log",
         0,
         false},
        {"no output and apply-after: no restart",
         "ROW_START",
         5,
         2 | 4,
         {},
         false,
         false,
         false,
         101,
         true,
         5,
         "read push0 check pop output0 write post log",
         0,
         false},
        {"failed write declined keeps holds balanced",
         "ROW_START",
         5,
         1,
         {{61228, no}},
         false,
         true,
         false,
         101,
         false,
         12,
         "read push0 check pop push2 apause write log ask61228 aresume pop",
         0,
         true},
        // Going on after a refused write goes on with the writes after it: this one changed
        // nothing on the sensor, so the program's frame stays too.
        {"failed write continued is still a failure",
         "ROW_START",
         5,
         1 | 4,
         {},
         false,
         true,
         false,
         101,
         false,
         12,
         "read push0 check pop push2 apause write log ask61228 aresume pop",
         0,
         true},
        {"failed format change continued leaves the frame",
         "ROW_START",
         5,
         1,
         {},
         false,
         true,
         false,
         101,
         false,
         12,
         "read push0 check pop push2 apause write log ask61228 aresume pop",
         0,
         true},
        // The stream stopped before the write goes on: the sensor still sends, and nothing says
        // it stopped.
        {"no output refused: the output stays",
         "ROW_START",
         5,
         2,
         {{61228, no}},
         false,
         true,
         true,
         101,
         false,
         12,
         "read push0 check pop output0 write log ask61228 output1",
         0,
         true},
        {"full hold stack: no pop for a refused push",
         "ROW_START",
         5,
         1,
         {},
         false,
         false,
         false,
         0,
         true,
         5,
         "read push0x check push2x apause write post log apply pending refresh aresume",
         0,
         true},
        {"old value unreadable",
         "ROW_START",
         5,
         0,
         {},
         true,
         false,
         false,
         101,
         true,
         5,
         "read ask61221 push0 check pop write post log",
         0,
         true},
    };
    // The document, host, hook, prompt and trace are shared by all rows, so each row sets them
    // afresh; only the camera is new.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new camera brings each row back to 12 and 0x1234, whatever the row before wrote. It
        // has no trace yet and lives only for this pass of the loop.
        FakeCamera camera("KOTA2", "ZI-S110");
        camera.addRegister("ROW_START", 0x01, 0x07FF, 1, 12);
        camera.addRegister("CHIP_VERSION", 0x00, 0xFFFF, 0, 0x1234);
        camera.finish();
        library_.cameras = {&camera.cam};
        ASSERT_TRUE(document_->OnOpenDocument("sensor_data/x.sdat"));
        zi_reg_t* reg = camera.reg(c.reg);
        const uint8_t address = reg->reg_addr;
        const uint16_t before = camera.value(address);
        // The watcher starts from the value now in the sensor. A post follows a changed value, so
        // a written 5 over 12 is posted while a declined write has nothing to post.
        ASSERT_TRUE(
            AddRegisterWatcher(document_->GetWatchList(), 0, &camera.cam, c.reg, before, 55, 3));
        // Failures are armed only after the open, which therefore cannot stumble over them; the
        // row is about the write alone.
        if (c.failRead)
            camera.failingReads.insert(address);
        if (c.failWrite)
            camera.failingWrites.insert(address);
        camera.trace = &trace_;
        hook_.checkFlags = c.flags;
        hook_.oldValues.clear();
        prompt_.answers = c.answers;
        host_.streaming = c.streaming;
        host_.capacity = c.capacity;
        // Hold depth and output are forced back to their resting state, so a row that ended
        // wrongly does not also spoil the ones after it.
        host_.depth = 0;
        host_.output = true;
        sink_.posts.clear();
        // Cleared last, after the open and all the scripting, so the trace starts with the write's
        // first step.
        trace_.clear();

        EXPECT_EQ(document_->WriteRegister(reg, c.value), c.expectedResult);
        EXPECT_EQ(joined(trace_), c.expectedTrace);
        EXPECT_EQ(camera.value(address), c.expectedValue);
        EXPECT_EQ(host_.depth, c.expectedDepth);
        EXPECT_EQ(host_.output, c.expectedOutput);
        // A declined or refused write posts nothing, and back() on an empty vector is undefined,
        // hence the guard.
        if (!sink_.posts.empty()) {
            EXPECT_EQ(sink_.posts.back().lParam, c.value); // only the value really written
        }
        // When the old value cannot be read the hook is given one that differs from the new value
        // in every bit of the mask, so that no change is hidden from it. For value 5 and mask
        // 0x07FF that is 0x07FA.
        if (c.failRead && !hook_.oldValues.empty()) {
            EXPECT_EQ(hook_.oldValues.front(), (c.value ^ reg->bitmask) & 0xFFFF);
        }

        camera.trace = nullptr;
        // Must run while the local camera still exists: the document holds a pointer to it, and
        // the next open would otherwise begin by closing a session on a destroyed camera.
        document_->CloseCamera();
        EXPECT_EQ(host_.depth, 0u); // a no-output stop is released with the session
        // Drops the pointer to the camera that ends with this pass.
        library_.cameras.clear();
    }
}

TEST_F(DocumentTest, NoOutputStopLeavesTheHoldStackAloneAndEndsWithTheWriteThatRestoresOutput) {
    open();
    zi_reg_t* reg = camera_.reg("ROW_START");
    // Flag 2 stops the output through the host's output switch, not through a hold, so the depth
    // stays 0 while the stream is off.
    hook_.checkFlags = 2;
    ASSERT_TRUE(document_->WriteRegister(reg, 1));
    EXPECT_FALSE(host_.output);
    EXPECT_EQ(host_.depth, 0u);
    // A second no-output write tells the stream nothing new.
    trace_.clear();
    ASSERT_TRUE(document_->WriteRegister(reg, 2));
    // No output0 this time, because the output is off already. There is no post in these traces
    // either, since this test registers no watcher.
    EXPECT_EQ(joined(trace_), "read push0 check pop write log");
    EXPECT_EQ(host_.depth, 0u);
    trace_.clear();
    // A check result without bit 2 ends the stop, and output1 comes only after the write has
    // reached the board and the log. With 2 | 4 together, as in the table of the write road, the
    // output stays off.
    hook_.checkFlags = 4;
    ASSERT_TRUE(document_->WriteRegister(reg, 3));
    EXPECT_EQ(joined(trace_), "read push0 check pop write log output1");
    EXPECT_EQ(host_.depth, 0u);
    EXPECT_TRUE(host_.output);
}

// A field write reads the register, replaces the field's bits and writes the whole register back.
// SKIP has mask 0x0030, so 2 becomes 0x0020 and 0x8003 turns into 0x8023 with BIN and MIRROR_ROW
// untouched. The value 4 would be 0x0040, outside the mask, and is refused rather than cut down to
// 0.
TEST_F(DocumentTest, BitfieldWritesAreReadModifyWritesThatNeverSpillOrGuess) {
    struct Case {
        const char* reg;
        const char* field;
        uint16_t value;
        // Makes the read half of the read-modify-write fail. Writing anyway would put invented
        // values into the neighbouring fields, so the write must not happen.
        bool failRead;
        bool expectedResult;
        uint16_t expectedRegister; // READ_MODE starts at 0x8003
    } cases[] = {
        {"READ_MODE", "SKIP", 2, false, true, 0x8023},
        {"read_mode", "skip", 1, false, true, 0x8013}, // names ignore case
        {"READ_MODE", "MIRROR_ROW", 0, false, true, 0x0003},
        {"READ_MODE", "BIN", 0, false, true, 0x8000},
        {"READ_MODE", "SKIP", 4, false, false, 0x8003}, // beyond the 2-bit field: refused
        {"READ_MODE", "BIN", 0xFFFF, false, false, 0x8003},
        {"READ_MODE", "SKIP", 1, true, false, 0x8003}, // unknown neighbours: nothing written
        {"READ_MODE", "NO_FIELD", 1, false, false, 0x8003},
        {"NO_REG", "SKIP", 1, false, false, 0x8003},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reg) + "." + c.field);
        // Set directly in the fake and not through the document, so each row starts from the same
        // bits even if the row before went wrong.
        camera_.registers[{0, 0x20}] = 0x8003;
        camera_.failingReads.clear();
        if (c.failRead)
            camera_.failingReads.insert(0x20);
        // The counter runs on over all rows, so only the difference belongs to this one.
        const int writesBefore = camera_.writes;
        EXPECT_EQ(document_->WriteBitfieldByName(c.reg, c.field, c.value), c.expectedResult);
        EXPECT_EQ(camera_.value(0x20), c.expectedRegister);
        // The register's value alone would not show a refused call that writes the old value back;
        // the count does.
        EXPECT_EQ(camera_.writes - writesBefore, c.expectedResult ? 1 : 0);
    }
    camera_.failingReads.clear();
    camera_.registers[{0, 0x20}] = 0x8023;
    // Field values come back shifted down: 0x8023 & 0x0030 is 0x0020, read as 2, and the top bit
    // of MIRROR_ROW reads as 1.
    EXPECT_EQ(document_->ReadBitfield("READ_MODE", "skip"), 2);
    EXPECT_EQ(document_->ReadBitfield("READ_MODE", "MIRROR_ROW"), 1);
    // An unknown field reads as 0, the same as a field that really holds 0, so a caller cannot
    // tell the two apart from this result.
    EXPECT_EQ(document_->ReadBitfield("READ_MODE", "NO_FIELD"), 0);
}

TEST_F(DocumentTest, ReadsRestoreTheCacheModeAndNotifyOnlyRealValues) {
    open();
    const zi_reg_t* reg = camera_.reg("ROW_START");
    ASSERT_TRUE(
        AddRegisterWatcher(document_->GetWatchList(), 0, &camera_.cam, "ROW_START", 12, 55, 4));
    // Both starting modes are needed. From 0, a read that forgot to restore would leave 1 for the
    // next read to see; from 1, a restore that simply switched the cache off would show.
    for (const int32_t modeBefore : {0, 1}) {
        camera_.modes[ZI_USE_REG_CACHE] = modeBefore;
        camera_.cacheModeAtRead.clear();
        // With true the read runs with the cache mode at 1, with false it runs in whatever mode is
        // set; the recorded modes are therefore 1 and then modeBefore.
        document_->ReadRegister(reg, true);
        document_->ReadRegister(reg, false);
        EXPECT_EQ(camera_.cacheModeAtRead, (std::vector<int32_t>{1, modeBefore}));
        EXPECT_EQ(camera_.modes[ZI_USE_REG_CACHE], modeBefore);
    }
    // Differs from the 12 the watcher knows, so a post would follow if a failed read were ever
    // taken for a value.
    camera_.registers[{0, 0x01}] = 99;
    camera_.failingReads.insert(0x01);
    prompt_.asked.clear();
    EXPECT_FALSE(document_->ReadRegisterValue(reg, true).has_value());
    // The plain reader turns the failure into 0, while ReadRegisterValue above keeps it apart as
    // an empty optional. Each of the two calls reports the error once.
    EXPECT_EQ(document_->ReadRegister(reg, true), 0);
    EXPECT_EQ(prompt_.asked, (std::vector<unsigned>{kMsgRegisterReadError, kMsgRegisterReadError}));
    // Covers the earlier reads too: they returned the 12 the watcher already had, and an unchanged
    // value is not posted.
    EXPECT_TRUE(sink_.posts.empty());
    camera_.failingReads.clear();
    EXPECT_EQ(document_->ReadRegisterByName("row_start", true), 99);
    ASSERT_EQ(sink_.posts.size(), 1u);
    EXPECT_EQ(sink_.posts[0].lParam, 99);
}

TEST_F(DocumentTest, ReadAllRegistersNotifiesEveryValueUnderOnePause) {
    open();
    // The watchers start from 0, which neither register holds (12 and 0x1234), so both reads count
    // as changes and are posted.
    ASSERT_TRUE(
        AddRegisterWatcher(document_->GetWatchList(), 0, &camera_.cam, "ROW_START", 0, 55, 1));
    ASSERT_TRUE(
        AddRegisterWatcher(document_->GetWatchList(), 0, &camera_.cam, "CHIP_VERSION", 0, 56, 2));
    // READ_MODE is the second of the three registers, so the failure falls in the middle of the
    // pass.
    camera_.failingReads.insert(0x20);
    document_->ReadAllRegisters();
    // The failed second read does not end the pass: CHIP_VERSION is still read and posted, and the
    // error is said once at the end, before the pause is released.
    EXPECT_EQ(joined(trace_), "push0 read post read read post ask61221 pop");
    EXPECT_EQ(host_.depth, 0u);
}

TEST_F(DocumentTest, ApplyRegisterListWritesInOrderAndRestoresTheAddressSpace) {
    open();
    // Kept on the heap because the list is a structure of fixed arrays.
    auto list = std::make_unique<zi_regList_t>();
    std::memset(list.get(), 0, sizeof *list);
    // Appends one entry to the parallel arrays; count is both the next free index and the length.
    auto add = [&](const char* reg, const char* field, uint16_t value, uint32_t space) {
        const uint16_t i = list->count++;
        std::strcpy(list->regName[i], reg);
        std::strcpy(list->bitfieldName[i], field);
        list->value[i] = value;
        list->addrSpace[i] = space;
    };
    // An empty field name means the whole register is written; the next entry names a field and
    // changes only its bits, 0x8003 to 0x8033 for SKIP 3.
    add("ROW_START", "", 7, 0);
    add("READ_MODE", "SKIP", 3, 0);
    add("missing", "", 1, 0);
    camera_.modes[3] = 0;
    // The list is not all or nothing: the call reports failure, yet the two entries before the
    // missing one stay written.
    EXPECT_FALSE(document_->ApplyRegisterList(list.get())); // the missing entry is reported
    EXPECT_EQ(camera_.value(0x01), 7);
    EXPECT_EQ(camera_.value(0x20), 0x8033);
    EXPECT_EQ(camera_.modes[3], 0);
    // No list means nothing to write, which counts as success.
    EXPECT_TRUE(document_->ApplyRegisterList(nullptr));
}

TEST_F(DocumentTest, CheckAllRegistersMarksWhatTheHookCallsUnsupported) {
    open();
    // The hook gives the same answer for every check, so each register and field has to end up
    // marked.
    hook_.checkFlags = 8;
    // The flags of the hook's apply pass count as well: bit 2 there is what turns the host's
    // output off at the end.
    hook_.applyFlags = 2;
    document_->CheckAllRegisters();
    // The marking replaces the access value a register had, the 0 of CHIP_VERSION as well as the 1
    // of the others.
    for (const zi_reg_t& reg : camera_.regs)
        EXPECT_EQ(reg.rw, 2) << reg.unique_desc;
    // Index 1 is READ_MODE, the second register added and the only one with fields; they are
    // marked along with their register.
    for (const zi_bitfield_t& field : camera_.fields[1])
        EXPECT_EQ(field.rw, 2) << field.id;
    EXPECT_FALSE(host_.output);
}

// Results of zi_OpenCameras mapped to the messages and the camera taken.
TEST_F(DocumentTest, OpenResultsMapToMessagesAndEveryFailureClosesTheBoards) {
    // A deque never moves its elements when it grows at the end, so the cam pointers taken from it
    // below stay valid.
    std::deque<FakeCamera> boards;
    for (int i = 0; i < ZI_MAX_CAMERAS; ++i)
        boards.emplace_back("KOTA2", "ZI-S110");
    struct Case {
        const char* name;
        int result;
        size_t boards;
        // What the chooser returns when it is shown: an index, or -1 for cancel. Anything outside
        // the list falls back to the first board, so 5 with three boards gives board 0.
        int choice;
        bool opened;
        // Empty for some failures too: OpenCamera itself stays silent there, and OnNewDocument or
        // OnOpenDocument finds the words.
        std::vector<unsigned> messages;
        int expectedCamera; // index into boards, -1 none
        // The chooser appears only when there is something to choose, so a single board is taken
        // without asking.
        size_t chooserCalls;
    } cases[] = {
        {"one board", 0, 1, 0, true, {}, 0, 0},
        {"success without a board", 0, 0, 0, false, {}, -1, 0},
        {"description has errors", 7, 1, 0, false, {61220}, -1, 0},
        {"older sensor", 10, 1, 0, false, {61248}, -1, 0},
        {"no matching description", 8, 1, 0, false, {}, -1, 0},
        {"refused", 1, 1, 0, false, {}, -1, 0},
        {"chooser picks the second", 0, 2, 1, true, {}, 1, 1},
        {"chooser cancelled takes the first", 0, 2, -1, true, {}, 0, 1},
        {"choice past the count takes the first", 0, 3, 5, true, {}, 0, 1},
        {"thirty-two boards", 0, 32, 31, true, {}, 31, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        library_.result = c.result;
        library_.cameras.clear();
        for (size_t i = 0; i < c.boards; ++i)
            library_.cameras.push_back(&boards[i].cam);
        library_.closes = 0;
        prompt_.asked.clear();
        prompt_.chooserCalls.clear();
        prompt_.cameraChoice = c.choice;

        EXPECT_EQ(document_->OpenCamera("sensor_data"), c.opened);
        EXPECT_EQ(prompt_.asked, c.messages);
        EXPECT_EQ(prompt_.chooserCalls.size(), c.chooserCalls);
        // Every failed open closes the library exactly once, also when it reported success but had
        // no board; an opened camera leaves it open.
        EXPECT_EQ(library_.closes, c.opened ? 0 : 1);
        EXPECT_EQ(document_->GetCamera(), c.expectedCamera < 0
                                              ? nullptr
                                              : &boards[static_cast<size_t>(c.expectedCamera)].cam);
        document_->CloseCamera();
    }
}

// A description folder whose file is broken is not a folder without a match: the library's
// reason (file, line, fault) is said once, and the question about locating files is not asked.
// A folder that merely holds no match still asks it, in its own words.
TEST_F(DocumentTest, ABrokenDescriptionIsSaidAsItIsNotAsMissing) {
    const std::string reason =
        "sensor_data/ZI-S110.sdat: line 41: section [REGISTERS] has no [END] line (result 4)";
    struct Case {
        int result;
        std::string description;
        // The fake prompt records 0 for a message in free words and the message's number for a
        // fixed one.
        std::vector<unsigned> asked;
        std::string said;
    } cases[] = {
        {ZI_SDAT_SECTION_ERROR, reason, {0}, "The sensor description " + reason},
        {ZI_SENSOR_FORMAT_ERROR,
         "sensor_data/ZI-S110.sdat: WIDTH 0: a frame has at least one column (result 11)",
         {0},
         "The sensor description sensor_data/ZI-S110.sdat: WIDTH 0: a frame has at least one "
         "column (result 11)"},
        // A duplicate register name gives the same code as no board at all.
        {ZI_CAMERA_ERROR, reason, {0}, "The sensor description " + reason},
        {ZI_SENSOR_NOT_FOUND,
         "",
         {kMsgLocateSensorData},
         std::string(MessageText(kMsgLocateSensorData))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        library_.result = c.result;
        library_.description = c.description;
        library_.paths.clear();
        prompt_.asked.clear();
        prompt_.texts.clear();
        // No ends the search here; yes would lead on to choosing a file and a fourth open.
        prompt_.answers[kMsgLocateSensorData] = kWarningNo;
        EXPECT_FALSE(document_->OnNewDocument());
        EXPECT_EQ(library_.paths.size(), 3u); // every folder was tried
        EXPECT_EQ(prompt_.asked, c.asked);
        // Three folders failed with the same reason, yet there is one message: the reason is kept
        // until the search is over and not shown per folder.
        ASSERT_EQ(prompt_.texts.size(), 1u);
        EXPECT_EQ(prompt_.texts[0], c.said);
        EXPECT_EQ(document_->GetCamera(), nullptr);
    }
}

TEST_F(DocumentTest, NewDocumentTriesTheFoldersThenAsksForAFile) {
    library_.result = ZI_SENSOR_NOT_FOUND;
    prompt_.answers[kMsgLocateSensorData] = kWarningNo;
    EXPECT_FALSE(document_->OnNewDocument());
    // The folders are tried in this fixed order, and the question comes only after the last of
    // them has failed.
    EXPECT_EQ(library_.paths, (std::vector<std::string>{"sensor_data", ".", "../../sensor_data"}));
    EXPECT_EQ(prompt_.asked, (std::vector<unsigned>{kMsgLocateSensorData}));
    EXPECT_EQ(document_->GetTitle(), "");

    // Yes, a file that fails too: "Camera not found".
    prompt_.answers.clear();
    prompt_.asked.clear();
    library_.paths.clear();
    // The answer is now yes, so this file is tried after the same three folders; the next check
    // expects it as the fourth path.
    prompt_.fileChoice = "elsewhere/S110.SDAT";
    EXPECT_FALSE(document_->OnNewDocument());
    EXPECT_EQ(library_.paths, (std::vector<std::string>{"sensor_data", ".", "../../sensor_data",
                                                        "elsewhere/S110.SDAT"}));
    EXPECT_EQ(prompt_.asked, (std::vector<unsigned>{kMsgLocateSensorData, kMsgCameraNotFound}));
    EXPECT_EQ(document_->GetCamera(), nullptr);

    // The second folder answers.
    library_.paths.clear();
    prompt_.asked.clear();
    int calls = 0;
    // Fails every open but the second. The result is set before the base call, because the base
    // fills in the count and returns according to it.
    struct SecondFolder : FakeLibrary {
        int* calls;
        int openCameras(_zi_camera_t** out, unsigned short* count, const char* path) override {
            result = ++*calls == 2 ? ZI_CAMERA_SUCCESS : ZI_SENSOR_NOT_FOUND;
            return FakeLibrary::openCameras(out, count, path);
        }
    } second;
    second.calls = &calls;
    second.cameras = {&camera_.cam};
    // A second document with its own library but no host: opening must work without one. It is
    // declared after the library and so destroyed before it.
    CImageDoc document(CImageDoc::Services{second, hook_, prompt_, settings_, sink_});
    EXPECT_TRUE(document.OnNewDocument());
    // The search stops at the first folder that opens, so the third is not tried.
    EXPECT_EQ(second.paths, (std::vector<std::string>{"sensor_data", "."}));
    EXPECT_EQ(document.GetTitle(), "KOTA2 [ZI-S110]");
    // A second new document while a camera is open is refused.
    EXPECT_FALSE(document.OnNewDocument());
    EXPECT_EQ(prompt_.asked, (std::vector<unsigned>{kMsgCameraAlreadyOpen}));
}

// A file the user named that cannot be opened is never a silent failure: what went wrong is
// said once, as the device library's own message where it has one, else in words; without any
// board the board layer's reason is named.
TEST_F(DocumentTest, AFileThatCannotBeOpenedSaysWhyOnce) {
    struct Case {
        int result;
        // The board layer's own words; when present they follow the general sentence on a new
        // line, and when empty nothing is added.
        std::string boardProblem;
        std::vector<unsigned> asked;
        std::string said; // the text of the last message
    } cases[] = {
        {ZI_SDAT_OPEN_ERROR, "", {0}, "\"x/S.sdat\" could not be opened."},
        {ZI_SDAT_KEY_ERROR, "", {0}, "The sensor description \"x/S.sdat\" has errors."},
        {ZI_SENSOR_NOT_FOUND,
         "",
         {0},
         "No sensor description in \"x/S.sdat\" matches the sensor on the board."},
        {ZI_SENSOR_FILE_ERROR,
         "",
         {kMsgSensorDataMismatch},
         std::string(MessageText(kMsgSensorDataMismatch))},
        {ZI_CAMERA_ERROR, "", {0}, "No evaluation board was found."},
        {ZI_CAMERA_ERROR,
         "ZIUSB_SIM: bad entry '9=X:y'",
         {0},
         "No evaluation board was found.\nZIUSB_SIM: bad entry '9=X:y'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        library_.result = c.result;
        library_.problem = c.boardProblem;
        prompt_.asked.clear();
        prompt_.texts.clear();
        EXPECT_FALSE(document_->OnOpenDocument("x/S.sdat"));
        EXPECT_EQ(prompt_.asked, c.asked);
        ASSERT_FALSE(prompt_.texts.empty());
        EXPECT_EQ(prompt_.texts.back(), c.said);
        // Only the first ten characters are compared, enough to see that the stored problem is the
        // one shown without tying the test to its full wording.
        EXPECT_EQ(document_->OpenProblem().substr(0, 10), c.said.substr(0, 10));
        // The user has already seen the reason, and a caller can learn from this flag that it need
        // not repeat it.
        EXPECT_TRUE(document_->OpenProblemTold());
    }

    // The folders of a new document find no board: that is said before the question.
    library_.result = ZI_CAMERA_ERROR;
    library_.problem = "ZIUSB_SIM: bad entry '9=X:y'";
    prompt_.answers[kMsgLocateSensorData] = kWarningNo;
    prompt_.texts.clear();
    EXPECT_FALSE(document_->OnNewDocument());
    ASSERT_EQ(prompt_.texts.size(), 1u);
    // The reason and the question share one prompt, separated by a blank line, so the user sees a
    // single dialog.
    EXPECT_EQ(prompt_.texts[0], "No evaluation board was found.\nZIUSB_SIM: bad entry '9=X:y'\n\n" +
                                    std::string(MessageText(kMsgLocateSensorData)));
    // Unlike a named file that failed, a search that ended with a declined question does not count
    // as told.
    EXPECT_FALSE(document_->OpenProblemTold());
}

TEST_F(DocumentTest, TitleChecksCloseTheBoardsOnEveryFailure) {
    struct Case {
        const char* name;
        const char* transport;
        // A value of -1 in this table means that the camera has no sensor description at all, set
        // up below as a null pointer.
        int sensorType;
        uint32_t product;
        uint16_t startResult;
        std::map<unsigned, int> answers;
        bool expected;
        std::vector<unsigned> messages;
    } cases[] = {
        {"ok", "USB 2.0", ZI_S110, ZI_KOTA_2, 0, {}, true, {}},
        {"usb 1", "USB 1.1", ZI_S110, ZI_KOTA_2, 0, {}, false, {61218}},
        {"soc on kota1, no",
         "USB 2.0",
         ZI_S108_SOC,
         ZI_KOTA_1,
         0,
         {{61249, kWarningNo}},
         false,
         {61249}},
        {"soc on kota1a, yes", "USB 2.0", ZI_S104_SOC, ZI_KOTA_1A, 0, {}, true, {61249}},
        {"soc on kota2", "USB 2.0", ZI_S104_SOC, ZI_KOTA_2, 0, {}, true, {}},
        {"transport fails", "USB 2.0", ZI_S110, ZI_KOTA_2, 1, {}, false, {61219}},
        {"no sensor description", "USB 2.0", -1, ZI_KOTA_2, 0, {}, false, {61220}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::strcpy(camera_.cam.transportName, c.transport);
        camera_.cam.sensor = c.sensorType < 0 ? nullptr : &camera_.sensor;
        camera_.sensor.sensorType = c.sensorType;
        camera_.cam.productID = c.product;
        camera_.startResult = c.startResult;
        prompt_.answers = c.answers;
        prompt_.asked.clear();
        library_.closes = 0;
        camera_.transportStops = 0;
        EXPECT_EQ(document_->OnOpenDocument("sensor_data/ZI-S110.sdat"), c.expected);
        EXPECT_EQ(prompt_.asked, c.messages);
        EXPECT_EQ(document_->GetCamera() != nullptr, c.expected);
        // A camera refused by these checks was already open, so the document has to close the
        // boards itself.
        EXPECT_EQ(library_.closes, c.expected ? 0 : 1);
        document_->CloseCamera();
        // One close in total either way: after a refusal CloseCamera adds none, after a success it
        // is the one that closes.
        EXPECT_EQ(library_.closes, 1);
        // The transport is stopped exactly once in every row, also where starting it failed or the
        // camera was turned down.
        EXPECT_EQ(camera_.transportStops, 1);
    }
    // The last row leaves a null sensor; the pointer is put back before the fixture is taken down.
    camera_.cam.sensor = &camera_.sensor;
}

TEST_F(DocumentTest, ReopeningTearsDownTheSessionBeforeTheBoardsClose) {
    open();
    RegisterWatchList* first = document_->GetWatchList();
    ASSERT_TRUE(AddRegisterWatcher(first, 0, &camera_.cam, "ROW_START", 12, 55, 1));
    // Leaves a no-output stop active, so the reopening has to end it along with the old session.
    hook_.checkFlags = 2;
    ASSERT_TRUE(document_->WriteRegister(camera_.reg("ROW_START"), 3));
    hook_.checkFlags = 0;
    trace_.clear();
    ASSERT_TRUE(document_->OnOpenDocument("sensor_data/ZI-S110.sdat"));
    // The dependents go first, then the boards.
    EXPECT_EQ(joined(trace_), "closing closeall reopened");
    EXPECT_EQ(host_.depth, 0u);
    // The reopened session has a list of its own, without the watcher added above. Pointers to the
    // old list, such as first, must not be used from here on.
    ASSERT_NE(document_->GetWatchList(), nullptr);
    EXPECT_TRUE(document_->GetWatchList()->watchers().empty());
    EXPECT_EQ(host_.closings, 1);
    EXPECT_EQ(host_.reopenings, 1);
    document_->CloseCamera();
    // Without a session there is no watch list, so callers have to expect null after a close.
    EXPECT_EQ(document_->GetWatchList(), nullptr);
    EXPECT_EQ(host_.closings, 2);
}

// The last folder becomes apps_data and the extension .ini, while the path before it and the kind
// of slash are kept. The ending -DEV is dropped, S101-DEV giving S101, but the dash in ZI-S110
// stays.
TEST(FindSensorFiles, MapsTheDescriptionToItsPresetFileAndNeverToItself) {
    struct Case {
        const char* path;
        // Empty for a path that does not end in .sdat, in upper or lower case; handing such a path
        // back would make a file its own preset file.
        std::optional<std::string> expected;
    } cases[] = {
        {"sensor_data\\S101-DEV.sdat", "apps_data\\S101.ini"},
        {"sensor_data/ZI-S110.SDAT", "apps_data/ZI-S110.ini"},
        {"/home/u/sensor_data/a.Sdat", "/home/u/apps_data/a.ini"},
        {"other/ZI-S110.txt", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CImageDoc::FindSensorFiles(c.path), c.expected);
    }
}

} // namespace
