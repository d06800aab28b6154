// The rule for a board that does not answer, request by request on a clock the test moves: which
// silence of the board is told.
#include "shell/unanswered_board.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using zi::shell::UnansweredBoard;
using namespace std::chrono_literals;

enum class Kind { Read, Write };
enum class Outcome {
    Unanswered,    // failed after waiting out the time-out
    Refused,       // failed at once
    Answered,      // the board answered
    CacheAnswered, // a read the register cache may have answered
};
struct Step {
    Kind kind;
    Outcome outcome;
    bool pauseOverFirst = false; // the clock passes the pause before this request
};

// Runs the steps; for each, whether a notice was given.
std::vector<bool> toldAt(const std::vector<Step>& steps) {
    std::chrono::steady_clock::time_point now{};
    UnansweredBoard rule([&now] { return now; });
    rule.SetBoardName("KOTA2");
    std::vector<bool> told;
    for (const Step& step : steps) {
        if (step.pauseOverFirst)
            now += UnansweredBoard::kPause;
        const bool failed = step.outcome == Outcome::Unanswered || step.outcome == Outcome::Refused;
        const bool unanswered = step.outcome == Outcome::Unanswered;
        std::optional<std::string> notice;
        if (step.kind == Kind::Read)
            rule.NoteRead("GAIN", !failed, unanswered, step.outcome == Outcome::CacheAnswered, notice);
        else
            rule.NoteWrite("GAIN", !failed, unanswered, notice);
        told.push_back(notice.has_value());
    }
    return told;
}

TEST(UnansweredBoard, OneSilenceOfTheBoardIsToldOnce) {
    using K = Kind;
    using O = Outcome;
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<bool> told;
    };
    const std::vector<Case> cases = {
        {"reads unanswered again after the pause",
         {{K::Read, O::Unanswered}, {K::Read, O::Unanswered, true}},
         {true, false}},
        {"a write the board took meanwhile says nothing of its reads",
         {{K::Read, O::Unanswered}, {K::Write, O::Answered, true}, {K::Read, O::Unanswered}},
         {true, false, false}},
        {"nor does a read the cache may have answered",
         {{K::Read, O::Unanswered}, {K::Read, O::CacheAnswered, true}, {K::Read, O::Unanswered}},
         {true, false, false}},
        {"a read the board answered ends the silence",
         {{K::Read, O::Unanswered}, {K::Read, O::Answered, true}, {K::Read, O::Unanswered}},
         {true, false, true}},
        {"writes and reads unanswered: one silence until both answer again",
         {{K::Write, O::Unanswered},
          {K::Read, O::Unanswered, true},
          {K::Write, O::Answered, true},
          {K::Read, O::Unanswered},
          {K::Read, O::Answered, true},
          {K::Write, O::Unanswered}},
         {true, false, false, false, false, true}},
        {"a refused request is no silence",
         {{K::Read, O::Refused}, {K::Write, O::Refused}, {K::Read, O::Unanswered}},
         {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(toldAt(c.steps), c.told);
    }
}

} // namespace
