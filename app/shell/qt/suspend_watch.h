// Finishes what runs before the machine sleeps and starts it again after. While the stream runs
// it holds a "delay" inhibitor lock of the login manager (org.freedesktop.login1 on the system
// bus), so the machine waits for it; on PrepareForSleep(true) the stream stops and a recording
// is finished (SuspendResume), and only then is the lock let go; on PrepareForSleep(false) a
// stream that ran starts again. Without a system bus or a login manager nothing of this happens
// and the program runs as before.
//
// The system bus is connected to only once it has answered a probe made off the window thread
// with a bounded wait: a bus daemon that is stopped would otherwise hold the window for minutes
// at start, and the program's end behind it.
#pragma once

#include "shell/stream_owner.h"
#include "shell/suspend_resume.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace zi::shell {

class SuspendWatch : public QObject, private StreamObserver {
    Q_OBJECT
public:
    // How long the probe of the system bus waits for an answer.
    static constexpr std::chrono::milliseconds kBusWait{3000};

    // Watches `bus` (a private bus in the tests) for `stream`.
    SuspendWatch(StreamOwner& stream, SuspendResume::Actions actions, const QDBusConnection& bus,
                 QObject* parent = nullptr);
    // Watches the system bus once it has answered the probe.
    SuspendWatch(StreamOwner& stream, SuspendResume::Actions actions, QObject* parent = nullptr);
    // Ends the probe at once when it still waits.
    ~SuspendWatch() override;

    // An inhibitor lock is held now.
    bool holdsInhibitor() const { return inhibitor_.isValid(); }
    // The bus was reached and the signal subscribed.
    bool watching() const { return watching_; }
    // The probe of the system bus has its answer (or none was made).
    bool busLookDone() const { return busLookDone_.load(); }

public slots:
    // The login manager's announcement (the tests may call it directly).
    void prepareForSleep(bool start);

private:
    void streamChanged(const StreamState& state) override;
    void takeInhibitor();
    void watchBus(const QDBusConnection& bus);

    StreamOwner& stream_;
    SuspendResume policy_;
    std::unique_ptr<QDBusConnection> bus_;
    bool watching_ = false;
    bool inhibitorAsked_ = false; // an Inhibit call is under way
    bool preparingSleep_ = false; // the lock stays until the sleep's work is done
    QDBusUnixFileDescriptor inhibitor_;
    std::atomic<bool> busLookDone_{true};
    int cancelProbe_[2] = {-1, -1}; // written to end the probe's wait
    std::thread probe_;
};

} // namespace zi::shell
