// One channel for what the libraries have to say when there is no caller to return it to: a
// description refused while a folder is searched, a board that is gone, a display window that
// vanished. Each library links its own copy (nothing here is exported), so a program that links
// the libraries statically, as Vistrel does, routes every library's lines to its own window by
// setting the sink once; a shared library keeps the default, one line on standard error.
#pragma once

#include <functional>
#include <string_view>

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

} // namespace zi::report
