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
    skippedUntil_ = clock_() + kPause;
    if (!told_) {
        told_ = true;
        const std::string name(reg.unique_desc, strnlen(reg.unique_desc, sizeof reg.unique_desc));
        notice = FormatString("The board %s did not answer the read of %s within the driver's "
                              "time-out. Register reads skip the board for %lld s, so values "
                              "shown may be old; the picture goes on.",
                              boardName_.c_str(), name.c_str(),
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
