// The rule for a board that lets a register request wait out the driver's time-out: it does not
// answer, and reads and writes skip it for a pause instead of each waiting again, on every thread
// that makes its requests through the rule (the window's, the register-change hook's, the display
// thread's colour pipe). It is told once for one silence of the board: until the board answers
// again the kind of request it left unanswered, whatever else it answers meanwhile. The document
// owns the one rule of its session; each thread reads through a gate of its own that says how to
// tell.
#pragma once

#include "sensorctl/read_gate.h"

#include "zidlib.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zi::shell {

class UnansweredBoard {
public:
    static constexpr std::chrono::seconds kPause{10};
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `clock` measures the pause (tests put in their own).
    explicit UnansweredBoard(Clock clock) : clock_(std::move(clock)) {}

    // The board the notice names.
    void SetBoardName(std::string name);
    // Held by each request made through the rule's gates, from the look at the pause to the
    // note of its outcome: a request that waited for another thread's one is skipped when that
    // one went unanswered, instead of waiting out a time-out of its own after it.
    std::mutex& RequestLock() { return requestLock_; }
    // Whether reads and writes skip the board now.
    bool Skipping();
    // Whether the board left a kind of request unanswered and has not answered it since (the
    // pause may be over: the board is not known to answer again until it does).
    bool Silent();
    // After a read of `what` (a register's name, or a register of a bus device): whether it
    // succeeded, whether the board left a request of it unanswered until the driver's time-out
    // (a refusal is an answer), and whether the register cache may have answered it (then a
    // success is no sign that the board answers again). True when it counts as unanswered;
    // `notice` then holds the text to tell when the board's silence was not told yet.
    bool NoteRead(std::string_view what, bool succeeded, bool unanswered, bool cacheMayAnswer,
                  std::optional<std::string>& notice);
    // The same after a register write (never answered from the cache). A write that the board
    // did not answer makes reads and writes skip it as an unanswered read does.
    bool NoteWrite(std::string_view what, bool succeeded, bool unanswered,
                   std::optional<std::string>& notice);

private:
    enum class Request { Read, Write };
    // Under mutex_: a request that did not answer starts the pause and, once, the notice.
    bool noteUnanswered(std::string_view what, Request request, std::optional<std::string>& notice);
    // Under mutex_: the board answered a request of this kind.
    void noteAnswered(Request request);

    Clock clock_;
    std::mutex requestLock_;
    std::mutex mutex_; // guards everything below: every streaming thread reads through the rule
    std::string boardName_;
    std::optional<std::chrono::steady_clock::time_point> skippedUntil_;
    // The kinds of request the board left unanswered since it was last told; the silence ends
    // when it answers each of them again. A board whose reads hang may still take writes, and
    // those say nothing of its reads.
    bool readsUnanswered_ = false;
    bool writesUnanswered_ = false;
    bool told_ = false;
};

// The rule as the read gate of one thread, which tells what the rule has to say its own way.
class UnansweredBoardGate final : public sensorctl::ReadGate {
public:
    UnansweredBoardGate(UnansweredBoard& rule, std::function<void(const std::string&)> tell)
        : rule_(rule), tell_(std::move(tell)) {}

    bool mayRead(std::string_view what) override;
    void readDone(std::string_view what, bool succeeded, bool unanswered,
                  bool cacheMayAnswer) override;
    bool mayWrite(std::string_view what) override;
    void writeDone(std::string_view what, bool succeeded, bool unanswered) override;
    bool skipping() override { return rule_.Skipping(); }
    // One request at a time through the rule (RequestLock); what there is to tell is told after.
    uint16_t read(std::string_view what, bool cacheMayAnswer,
                  const std::function<uint16_t()>& ask) override;
    uint16_t write(std::string_view what, const std::function<uint16_t()>& ask) override;

    // Reads and writes through this gate that did not reach the board (skipped or unanswered).
    unsigned Missed() const { return missed_; }

private:
    // Notes a request's outcome with the rule; true when it counts as unanswered, with the
    // notice to tell, if any.
    using NoteOutcome =
        std::function<bool(bool succeeded, bool unanswered, std::optional<std::string>& notice)>;
    // One request under the rule's request lock, none while the rule skips the board; what there
    // is to tell is told after the lock.
    uint16_t oneRequest(const std::function<uint16_t()>& ask, const NoteOutcome& note);

    UnansweredBoard& rule_;
    std::function<void(const std::string&)> tell_;
    unsigned missed_ = 0;
};

} // namespace zi::shell
