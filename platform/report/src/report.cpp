#include "report/report.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace zi::report {

namespace {

// Guards `currentSink`. The sink is called outside the lock, on a copy, so a sink may itself say
// something or be replaced while a line is on its way.
std::mutex sinkMutex;
std::shared_ptr<const Sink> currentSink;

// The innermost capture open on this thread.
thread_local ThreadCapture* threadCapture = nullptr;

} // namespace

Sink setSink(Sink sink) {
    std::shared_ptr<const Sink> replacement;
    if (sink)
        replacement = std::make_shared<const Sink>(std::move(sink));
    std::shared_ptr<const Sink> previous;
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        previous = std::exchange(currentSink, std::move(replacement));
    }
    return previous ? *previous : Sink{};
}

void say(std::string_view source, std::string_view text) {
    if (threadCapture != nullptr) {
        threadCapture->lines_.push_back({std::string(source), std::string(text)});
        return;
    }
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        sink = currentSink;
    }
    if (sink) {
        (*sink)(source, text);
        return;
    }
    // One write per line, so lines of two threads never interleave.
    std::string line;
    line.reserve(source.size() + text.size() + 3);
    line.append(source).append(": ").append(text).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

ThreadCapture::ThreadCapture() : outer_(threadCapture) {
    threadCapture = this;
}

ThreadCapture::~ThreadCapture() {
    threadCapture = outer_;
    for (const Line& line : lines_)
        say(line.source, line.text);
}

std::string ThreadCapture::takeFirst(std::string_view source) {
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
        if (it->source == source) {
            std::string text = std::move(it->text);
            lines_.erase(it);
            return text;
        }
    }
    return {};
}

bool ThreadCapture::take(std::string_view source, std::string_view text) {
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
        if (it->source == source && it->text == text) {
            lines_.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace zi::report
