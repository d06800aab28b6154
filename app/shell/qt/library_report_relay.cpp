/*
 * Routes lines said on the reporting channel to the thread of a context object. The installed sink
 * stores each line in the shared target and posts one queued call, which takes the whole batch and
 * tells it. The destructor restores the previous sink first and then ends the target, so a line
 * that still arrives goes to the restored channel.
 */
#include "library_report_relay.h"

#include <QMetaObject>

#include <utility>

namespace zi::shell {

LibraryReportRelay::LibraryReportRelay(QObject* context,
                                       std::function<void(const std::string&)> tell)
    : target_(std::make_shared<Target>()) {
    target_->context = context;
    target_->tell = std::move(tell);
    // The sink holds its own reference to the target and none to the relay, so a call still inside
    // it stays valid while the relay is destroyed.
    previous_ = zi::report::setSink(
        [target = target_](std::string_view source, std::string_view text) {
            add(target, source, text);
        });
}

LibraryReportRelay::~LibraryReportRelay() {
    zi::report::setSink(std::move(previous_));
    std::vector<zi::report::ThreadCapture::Line> untold;
    {
        std::lock_guard<std::mutex> lock(target_->mutex);
        target_->context = nullptr;
        untold.swap(target_->pending);
    }
    for (const auto& line : untold)
        zi::report::say(line.source, line.text);
}

void LibraryReportRelay::add(const std::shared_ptr<Target>& target, std::string_view source,
                             std::string_view text) {
    {
        std::lock_guard<std::mutex> lock(target->mutex);
        if (target->context != nullptr) {
            target->pending.push_back({std::string(source), std::string(text)});
            if (!target->tellPosted) {
                target->tellPosted = true;
                // Queued even on the window thread: the lines are told once control returns to
                // the event loop, never inside the library call that said them.
                QMetaObject::invokeMethod(
                    target->context, [weak = std::weak_ptr<Target>(target)] {
                        if (const std::shared_ptr<Target> alive = weak.lock())
                            tellPending(alive);
                    },
                    Qt::QueuedConnection);
            }
            return;
        }
    }
    // Said by another thread while the relay ended: the channel restored takes it.
    zi::report::say(source, text);
}

void LibraryReportRelay::tellPending(const std::shared_ptr<Target>& target) {
    std::vector<zi::report::ThreadCapture::Line> lines;
    std::function<void(const std::string&)> tell;
    {
        std::lock_guard<std::mutex> lock(target->mutex);
        // Reset under the lock that also guards pending, so a line added after this batch posts a
        // new call.
        target->tellPosted = false;
        if (target->context == nullptr)
            return;
        lines.swap(target->pending);
        tell = target->tell;
    }
    // Told without the lock: a report made inside tell would enter add and lock the same mutex
    // again.
    for (const auto& line : lines)
        tell(line.source + ": " + line.text);
}

} // namespace zi::shell
