/*
 * Spares callers repeated driver time-outs when a board stops answering, and tells the user once
 * per silence. Before a request the gate asks the rule whether a pause is running; afterwards it
 * reports the outcome. An unanswered request starts a pause of kPause, in which requests are
 * refused without touching the board. The first request after the pause goes out as a probe: an
 * answer clears its kind's flag, another time-out starts a new pause. The rule's state is guarded
 * by mutex_, and missed_ counts both refused and unanswered requests.
 */
#include "shell/unanswered_board.h"

#include "shell/text_helpers.h"

#include "zidlib_unanswered_requests.h"

#include <utility>

namespace zi::shell {

void UnansweredBoard::SetBoardName(std::string name) {
    std::lock_guard lock(mutex_);
    boardName_ = std::move(name);
}

// Clears a pause that has run out, but not the unanswered flags, so Silent() stays true until a
// request really succeeds. At the exact end of the pause the request already goes through.
bool UnansweredBoard::Skipping() {
    std::lock_guard lock(mutex_);
    if (skippedUntil_ && clock_() < *skippedUntil_)
        return true;
    skippedUntil_.reset();
    return false;
}

bool UnansweredBoard::Silent() {
    std::lock_guard lock(mutex_);
    return readsUnanswered_ || writesUnanswered_;
}

bool UnansweredBoard::NoteRead(std::string_view what, bool succeeded, bool unanswered,
                               bool cacheMayAnswer, std::optional<std::string>& notice) {
    notice.reset();
    std::lock_guard lock(mutex_);
    if (succeeded) {
        // A success that a cache may have supplied proves nothing about the board, so the flags
        // stay as they are.
        if (!cacheMayAnswer)
            noteAnswered(Request::Read);
        return false;
    }
    // A failure the board did answer neither starts a pause nor ends a silence.
    if (!unanswered)
        return false;
    return noteUnanswered(what, Request::Read, notice);
}

bool UnansweredBoard::NoteWrite(std::string_view what, bool succeeded, bool unanswered,
                                std::optional<std::string>& notice) {
    notice.reset();
    std::lock_guard lock(mutex_);
    if (succeeded) {
        noteAnswered(Request::Write);
        return false;
    }
    if (!unanswered)
        return false;
    return noteUnanswered(what, Request::Write, notice);
}

void UnansweredBoard::noteAnswered(Request request) {
    (request == Request::Read ? readsUnanswered_ : writesUnanswered_) = false;
    // The notice is armed again only when neither kind is outstanding. If a read and a write both
    // timed out, a later good read leaves told_ set, and the next time-out stays quiet until a
    // write succeeds too.
    if (!readsUnanswered_ && !writesUnanswered_)
        told_ = false;
}

bool UnansweredBoard::noteUnanswered(std::string_view what, Request request,
                                     std::optional<std::string>& notice) {
    // Each further time-out moves the end of the pause to kPause from now.
    skippedUntil_ = clock_() + kPause;
    (request == Request::Read ? readsUnanswered_ : writesUnanswered_) = true;
    if (!told_) {
        told_ = true;
        const std::string name(what);
        notice = FormatString("The board %s did not answer the %s of %s within the driver's "
                              "time-out. Register reads and writes skip the board for %lld s, so "
                              "values shown may be old and changes are not made; the picture "
                              "goes on.",
                              boardName_.c_str(), request == Request::Read ? "read" : "write",
                              name.c_str(), static_cast<long long>(kPause.count()));
    }
    return true;
}

uint16_t UnansweredBoardGate::oneRequest(const std::function<uint16_t()>& ask,
                                         const NoteOutcome& note) {
    std::optional<std::string> notice;
    uint16_t result = ZI_CAMERA_ERROR;
    {
        // Held across the check, the request and the note, so a caller that queued behind a
        // request that timed out finds the pause set and does not wait out a time-out of its own.
        const std::lock_guard one(rule_.RequestLock());
        if (rule_.Skipping()) {
            ++missed_;
            return ZI_CAMERA_ERROR;
        }
        // Must exist before ask() runs, to see what goes unanswered during it.
        const UnansweredRequestWatch unanswered;
        result = ask();
        if (note(result == ZI_CAMERA_SUCCESS, unanswered.anyUnanswered(), notice))
            ++missed_;
    }
    // Told after the request lock is released, so a slow handler does not hold up other requests.
    if (notice && tell_)
        tell_(*notice);
    return result;
}

uint16_t UnansweredBoardGate::read(std::string_view what, bool cacheMayAnswer,
                                   const std::function<uint16_t()>& ask) {
    return oneRequest(ask, [&](bool succeeded, bool unanswered, std::optional<std::string>& notice) {
        return rule_.NoteRead(what, succeeded, unanswered, cacheMayAnswer, notice);
    });
}

uint16_t UnansweredBoardGate::write(std::string_view what, const std::function<uint16_t()>& ask) {
    return oneRequest(ask, [&](bool succeeded, bool unanswered, std::optional<std::string>& notice) {
        return rule_.NoteWrite(what, succeeded, unanswered, notice);
    });
}

// For callers that make the request themselves and report it through readDone. A refusal is
// counted here. Unlike read(), this pair does not take the request lock.
bool UnansweredBoardGate::mayRead(std::string_view /*what*/) {
    if (!rule_.Skipping())
        return true;
    ++missed_;
    return false;
}

void UnansweredBoardGate::readDone(std::string_view what, bool succeeded, bool unanswered,
                                   bool cacheMayAnswer) {
    std::optional<std::string> notice;
    if (rule_.NoteRead(what, succeeded, unanswered, cacheMayAnswer, notice))
        ++missed_;
    if (notice && tell_)
        tell_(*notice);
}

bool UnansweredBoardGate::mayWrite(std::string_view /*what*/) {
    if (!rule_.Skipping())
        return true;
    ++missed_;
    return false;
}

void UnansweredBoardGate::writeDone(std::string_view what, bool succeeded, bool unanswered) {
    std::optional<std::string> notice;
    if (rule_.NoteWrite(what, succeeded, unanswered, notice))
        ++missed_;
    if (notice && tell_)
        tell_(*notice);
}

} // namespace zi::shell
