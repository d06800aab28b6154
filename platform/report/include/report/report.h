// One channel for what the libraries have to say when there is no caller to return it to: a
// description refused while a folder is searched, a board that is gone, a display window that
// vanished. Each library links its own copy (nothing here is exported), so a program that links
// the libraries statically, as Vistrel does, routes every library's lines to its own window by
// setting the sink once; a shared library keeps the default, one line on standard error.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zi::report {

// Receives one event: the source that speaks ("zidlib", "Ravicam", ...) and one line of text.
// Called on whatever thread the event happens; a sink that touches a window must post.
using Sink = std::function<void(std::string_view source, std::string_view text)>;

// Replaces the sink; an empty one restores standard error. Returns the sink it replaced.
Sink setSink(Sink sink);

// Says one line from `source`: "source: text" on standard error unless a sink is set.
void say(std::string_view source, std::string_view text);

// Sets a sink for the length of a scope and restores the one before (tests, short brackets).
class ScopedSink {
public:
    explicit ScopedSink(Sink sink) : previous_(setSink(std::move(sink))) {}
    ~ScopedSink() { setSink(std::move(previous_)); }
    ScopedSink(const ScopedSink&) = delete;
    ScopedSink& operator=(const ScopedSink&) = delete;

private:
    Sink previous_;
};

// Keeps what the constructing thread says while it lives instead of sending it on, so an
// operation that reports its own failure (opening the cameras) can take the lines that belong
// to that failure into its own message. Lines of other threads go on as before. What is left
// when the capture ends is said then, to the capture around it or the sink: nothing is lost and
// nothing is said twice. Captures nest; each lives on one thread's stack.
class ThreadCapture {
public:
    struct Line {
        std::string source;
        std::string text;
    };

    ThreadCapture();
    ~ThreadCapture();
    ThreadCapture(const ThreadCapture&) = delete;
    ThreadCapture& operator=(const ThreadCapture&) = delete;

    // Removes and returns the text of the first line kept from `source`; empty when none.
    std::string takeFirst(std::string_view source);
    // Removes the first line kept with exactly this source and text; false when there is none.
    bool take(std::string_view source, std::string_view text);
    // Removes and returns every line kept, in the order said.
    std::vector<Line> takeAll() { return std::exchange(lines_, {}); }

    const std::vector<Line>& lines() const { return lines_; }

private:
    friend void say(std::string_view source, std::string_view text);

    std::vector<Line> lines_;
    ThreadCapture* outer_; // the capture this one interrupts on the same thread, if any
};

} // namespace zi::report
