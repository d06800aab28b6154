// The random user's account of recordings that kept no file: each needs a notice of its own,
// seen after it started. A notice explains one recording only, however often its text comes:
// seven recordings that kept nothing and seven notices that say so (the same words each time)
// are all told; the same seven with four notices leave three untold.
#include "recording_watch.h"

#include "testsupport/test_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using randomuser::RecordingWatch;
using randomuser::SeenNotice;

const std::string kNothingRecorded =
    "The recording ended before any frame of the stream came (frames are recorded while the "
    "stream plays), so no file was written.";

class Recordings : public ::testing::Test {
protected:
    // `count` recordings that keep nothing, each started at one look and ended at the next;
    // the looks they started at.
    std::vector<uint64_t> recordNothing(RecordingWatch& watch, int count) {
        std::vector<uint64_t> starts;
        for (int i = 0; i < count; ++i) {
            const uint64_t start = look_;
            watch.Observe(look_++, true, 0, "capture/video.avi", "start " + std::to_string(i));
            watch.Observe(look_++, false, 0, "capture/video.avi", "end " + std::to_string(i));
            starts.push_back(start);
        }
        return starts;
    }

    testsupport::TestFolder folder_{"random_user_watch"};
    uint64_t look_ = 10;
};

TEST_F(Recordings, EachRecordingThatKeptNothingNeedsANoticeOfItsOwn) {
    struct Case {
        const char* what;
        int noticesShown; // one after each recording's end, for the first ones
        size_t untold;    // the problems expected
    };
    const Case cases[] = {
        {"seven recordings, seven notices of the same words", 7, 0},
        {"seven recordings, four notices", 4, 3},
        {"seven recordings, no notice", 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingWatch watch(folder_.path());
        const std::vector<uint64_t> starts = recordNothing(watch, 7);
        std::vector<SeenNotice> notices;
        for (int i = 0; i < c.noticesShown; ++i)
            notices.push_back({kNothingRecorded, starts[static_cast<size_t>(i)] + 1});
        const std::vector<std::string> problems = watch.Problems(notices);
        EXPECT_EQ(problems.size(), c.untold);
        for (const std::string& problem : problems)
            EXPECT_NE(problem.find("left no file and no notice said why"), std::string::npos)
                << problem;
    }
}

// A notice seen before a recording started says nothing of it; one seen later explains the
// first recording still untold, also when it came after the next one started (a notice shows
// once the event loop gets round to it).
TEST_F(Recordings, ANoticeExplainsOnlyARecordingThatStartedBeforeIt) {
    RecordingWatch watch(folder_.path());
    const std::vector<SeenNotice> early = {{"Please Configure File Name", look_ - 1}};
    const std::vector<uint64_t> starts = recordNothing(watch, 2);
    EXPECT_EQ(watch.Problems(early).size(), 2u);
    const std::vector<SeenNotice> late = {{kNothingRecorded, starts[1] + 1},
                                          {kNothingRecorded, starts[1] + 1}};
    EXPECT_TRUE(watch.Problems(late).empty());
    const std::vector<SeenNotice> oneLate = {{kNothingRecorded, starts[1] + 1}};
    const std::vector<std::string> problems = watch.Problems(oneLate);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("start 1"), std::string::npos) << problems[0];
}

// A recording's files are named as the user named the video, extension or none ("4" records
// to "400000000"); a still written meanwhile under another name is not the recording's, even
// when that name begins as the video's does.
TEST_F(Recordings, ARecordingsFilesAreKnownByTheirNameWhateverTheirExtension) {
    struct Case {
        const char* videoFile; // as the settings hold it
        const char* written;   // the file written while the recording ran
        size_t files;          // the files the recording left
    };
    const Case cases[] = {
        {"4", "400000000", 1},
        {"capture/video.raw", "capture/video00000000.raw", 1},
        {"seq", "seq", 1}, // not numbered
        {"1", "1150000.raw", 0}, // a still of the capture name "115"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.videoFile);
        testsupport::TestFolder folder{"random_user_watch_names"};
        fs::create_directories(folder.path() / "capture");
        RecordingWatch watch(folder.path());
        watch.Observe(look_++, true, 0, c.videoFile, "start");
        // Two frames of four bytes, as the description beside them tells.
        const fs::path written = folder.path() / c.written;
        std::ofstream(written, std::ios::binary) << "12345678";
        std::ofstream(fs::path(written).replace_extension(".txt"))
            << "Size of File = 4\nFrame 2 of 2\n";
        watch.Observe(look_++, false, 2, c.videoFile, "end");
        EXPECT_EQ(watch.FilesLeft(), c.files);
        const std::vector<std::string> problems = watch.Problems({});
        if (c.files == 0) {
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_NE(problems[0].find("left no file"), std::string::npos) << problems[0];
        } else {
            EXPECT_TRUE(problems.empty()) << problems[0];
        }
    }
}

} // namespace
