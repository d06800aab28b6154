// What the libraries linked into the program say outside an operation that takes it for its own
// message (a converter plug-in that would not load, a board the driver could not open again)
// reaches the window's notices instead of standard error. The libraries speak on any thread;
// the lines are carried to the window thread and told there.
#pragma once

#include "report/report.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zi::shell {

class LibraryReportRelay {
public:
    // From now on every line said through the reporting channel is posted to `context`'s thread
    // and handed to `tell` there as "source: text". `context` must outlive the relay.
    LibraryReportRelay(QObject* context, std::function<void(const std::string&)> tell);
    // The channel goes back to what it was before (standard error); a line on its way in
    // another thread finishes first. Lines not yet told (the event loop never got to them) are
    // said on the channel restored, so none is lost.
    ~LibraryReportRelay();
    LibraryReportRelay(const LibraryReportRelay&) = delete;
    // On the window thread: tells the lines waiting for the event loop now (the program is about
    // to end without returning to it).
    void tellNow() { tellPending(target_); }
    LibraryReportRelay& operator=(const LibraryReportRelay&) = delete;

private:
    // Shared with the sink and the posted calls, which may outlive the relay.
    struct Target {
        std::mutex mutex;           // guards everything below
        QObject* context = nullptr; // null once the relay has ended
        std::function<void(const std::string&)> tell;
        std::vector<zi::report::ThreadCapture::Line> pending;
        bool tellPosted = false; // a call to tellPending is on its way to the window thread
    };
    static void add(const std::shared_ptr<Target>& target, std::string_view source,
                    std::string_view text);
    static void tellPending(const std::shared_ptr<Target>& target);

    std::shared_ptr<Target> target_;
    zi::report::Sink previous_;
};

} // namespace zi::shell
