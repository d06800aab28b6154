// The reporting channel: one line on standard error by default, the program's sink when it sets
// one, and the sink before restored.
#include "report/report.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The comparison is of the whole captured text, so the ": " between source and text and the single
// newline at the end are part of what is held fixed here.
TEST(Report, WithoutASinkOneLineGoesToStandardErrorNamingTheSource) {
    testing::internal::CaptureStderr();
    zi::report::say("zidlib", "ZI-S110.sdat line 12: WIDTH must be above 0");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zidlib: ZI-S110.sdat line 12: WIDTH must be above 0\n");
}

// The capture of standard error spans both the sink's scope and the line after it, so one
// comparison at the end proves two things: the two lines said in the scope left nothing there, and
// the third got through.
TEST(Report, ASinkTakesEveryLineAndStandardErrorStaysQuietUntilItIsRemoved) {
    std::vector<std::string> lines;
    testing::internal::CaptureStderr();
    {
        zi::report::ScopedSink sink([&](std::string_view source, std::string_view text) {
            // The arguments are views, so the text is copied into strings that can outlive the
            // call.
            lines.push_back(std::string(source) + "|" + std::string(text));
        });
        zi::report::say("Ravicam", "display window 0x2a is gone");
        zi::report::say("zidlib", "ZIusb-0: the device is gone");
    }
    zi::report::say("zicom", "after the scope");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "zicom: after the scope\n");
    EXPECT_EQ(lines, (std::vector<std::string>{"Ravicam|display window 0x2a is gone",
                                               "zidlib|ZIusb-0: the device is gone"}));
}

TEST(Report, NestedSinksRestoreTheOuterOne) {
    std::string outer, inner;
    // Each sink appends to its own string, so a line that reached both, or the wrong one, would
    // change one of the two results: "a" must be only in inner and "b" only in outer.
    zi::report::ScopedSink first([&](std::string_view, std::string_view text) { outer += text; });
    {
        zi::report::ScopedSink second([&](std::string_view, std::string_view text) { inner += text; });
        zi::report::say("x", "a");
    }
    zi::report::say("x", "b");
    EXPECT_EQ(inner, "a");
    EXPECT_EQ(outer, "b");
}

// Lines said on several threads while the sink is replaced reach one sink or the other whole.
TEST(Report, LinesFromSeveralThreadsArriveWholeWhileTheSinkChanges) {
    // Four threads can be inside the sink at once, so the vector has a lock of its own instead of
    // relying on the channel to take turns.
    std::mutex guard;
    std::vector<std::string> received;
    auto collect = [&](std::string_view source, std::string_view text) {
        std::lock_guard<std::mutex> lock(guard);
        received.push_back(std::string(source) + ":" + std::string(text));
    };
    zi::report::ScopedSink sink(collect);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                zi::report::say("thread" + std::to_string(t), "line " + std::to_string(i));
        });
    // The same function is set again and again while the threads speak, so a line lost in an
    // exchange would leave fewer than 4 x 200 = 800 entries and a line delivered twice would leave
    // more.
    for (int i = 0; i < 50; ++i)
        zi::report::setSink(collect);
    for (std::thread& thread : threads)
        thread.join();
    std::lock_guard<std::mutex> lock(guard);
    ASSERT_EQ(received.size(), 800u);
    // rfind with position 0 can match only at the start, which makes it a starts-with test.
    for (const std::string& line : received)
        EXPECT_EQ(line.rfind("thread", 0), 0u) << line;
}

// An operation keeps its own thread's lines, takes those it says in its own words and lets the
// rest go on when it ends; another thread's lines are not held up meanwhile.
TEST(Report, ACaptureKeepsItsThreadsLinesAndSaysWhatIsNotTakenOnceItEnds) {
    std::mutex guard;
    std::vector<std::string> received;
    zi::report::ScopedSink sink([&](std::string_view source, std::string_view text) {
        std::lock_guard<std::mutex> lock(guard);
        received.push_back(std::string(source) + "|" + std::string(text));
    });
    {
        zi::report::ThreadCapture capture;
        zi::report::say("zidlib sensor description", "a.sdat: line 3: no [END] (result 4)");
        zi::report::say("zidlib", "ZIUSB_SIM: no such product");
        zi::report::say("zidlib sensor description", "b.sdat: WIDTH 0 (result 11)");
        // The join makes sure that the other thread's line has been said before the vector is
        // looked at.
        std::thread([] { zi::report::say("Ravicam", "from another thread"); }).join();
        {
            // This lock must be released before the capture ends: the capture then says its
            // remaining lines through the sink, which takes the same non-recursive mutex.
            std::lock_guard<std::mutex> lock(guard);
            EXPECT_EQ(received, (std::vector<std::string>{"Ravicam|from another thread"}));
        }
        {
            // A capture inside hands what it leaves to the one around it.
            zi::report::ThreadCapture inner;
            zi::report::say("zicom", "inner line");
        }
        // Three lines said directly plus the one that the inner capture left; the other thread's
        // line is not among them.
        ASSERT_EQ(capture.lines().size(), 4u);
        // Taking by source alone removes the earliest match, a.sdat, and leaves the b.sdat line to
        // be said later.
        EXPECT_EQ(capture.takeFirst("zidlib sensor description"),
                  "a.sdat: line 3: no [END] (result 4)");
        EXPECT_TRUE(capture.take("zidlib", "ZIUSB_SIM: no such product"));
        // The first take removed the line, so the same request now finds nothing.
        EXPECT_FALSE(capture.take("zidlib", "ZIUSB_SIM: no such product"));
        EXPECT_EQ(capture.takeFirst("nobody"), "");
    }
    std::lock_guard<std::mutex> lock(guard);
    // The other thread's line comes first because it went out while the capture was open; the
    // lines not taken follow in the order they were said.
    EXPECT_EQ(received, (std::vector<std::string>{"Ravicam|from another thread",
                                                  "zidlib sensor description|b.sdat: WIDTH 0 "
                                                  "(result 11)",
                                                  "zicom|inner line"}));
}

} // namespace
