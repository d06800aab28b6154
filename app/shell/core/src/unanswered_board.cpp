#include "shell/unanswered_board.h"

#include "shell/text_helpers.h"

#include <cstring>
#include <utility>

namespace zi::shell {

void UnansweredBoard::SetBoardName(std::string name) {
    std::lock_guard lock(mutex_);
    boardName_ = std::move(name);
}

bool UnansweredBoard::Skipping() {
    std::lock_guard lock(mutex_);
    if (skippedUntil_ && clock_() < *skippedUntil_)
        return true;
    skippedUntil_.reset();
    return false;
}

bool UnansweredBoard::NoteRead(const zi_reg_t& reg, bool succeeded,
                               std::chrono::steady_clock::duration took, bool cacheMayAnswer,
                               std::optional<std::string>& notice) {
    notice.reset();
    std::lock_guard lock(mutex_);
    if (succeeded) {
        if (!cacheMayAnswer)
            told_ = false;
        return false;
    }
    if (took < kUnansweredRead)
        return false;
    return noteUnanswered(reg, "read", notice);
}

bool UnansweredBoard::NoteWrite(const zi_reg_t& reg, bool succeeded,
                                std::chrono::steady_clock::duration took,
                                std::optional<std::string>& notice) {
    notice.reset();
    std::lock_guard lock(mutex_);
    if (succeeded) {
        told_ = false;
        return false;
    }
    if (took < kUnansweredRead)
        return false;
    return noteUnanswered(reg, "write", notice);
}

bool UnansweredBoard::noteUnanswered(const zi_reg_t& reg, const char* request,
                                     std::optional<std::string>& notice) {
    skippedUntil_ = clock_() + kPause;
    if (!told_) {
        told_ = true;
        const std::string name(reg.unique_desc, strnlen(reg.unique_desc, sizeof reg.unique_desc));
        notice = FormatString("The board %s did not answer the %s of %s within the driver's "
                              "time-out. Register reads and writes skip the board for %lld s, so "
                              "values shown may be old and changes are not made; the picture "
                              "goes on.",
                              boardName_.c_str(), request, name.c_str(),
                              static_cast<long long>(kPause.count()));
    }
    return true;
}

bool UnansweredBoardGate::mayRead(const zi_reg_t& /*reg*/) {
    if (!rule_.Skipping())
        return true;
    ++missed_;
    return false;
}

void UnansweredBoardGate::readDone(const zi_reg_t& reg, bool succeeded,
                                   std::chrono::steady_clock::duration took,
                                   bool cacheMayAnswer) {
    std::optional<std::string> notice;
    if (rule_.NoteRead(reg, succeeded, took, cacheMayAnswer, notice))
        ++missed_;
    if (notice && tell_)
        tell_(*notice);
}

} // namespace zi::shell

namespace zi::shell {

bool UnansweredBoardGate::mayWrite(const zi_reg_t& /*reg*/) {
    if (!rule_.Skipping())
        return true;
    ++missed_;
    return false;
}

void UnansweredBoardGate::writeDone(const zi_reg_t& reg, bool succeeded,
                                    std::chrono::steady_clock::duration took) {
    std::optional<std::string> notice;
    if (rule_.NoteWrite(reg, succeeded, took, notice))
        ++missed_;
    if (notice && tell_)
        tell_(*notice);
}

} // namespace zi::shell
