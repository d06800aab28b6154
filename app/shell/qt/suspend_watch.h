// Stops the live stream before the machine sleeps. While the stream runs it holds a "delay"
// inhibitor lock of the login manager (org.freedesktop.login1 on the system bus), so the
// machine waits for it; on PrepareForSleep(true) the stream stops, and with it the lock is
// let go. Without a system bus or a login manager nothing of this happens and the program runs
// as before.
#pragma once

#include "shell/stream_owner.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <functional>

namespace zi::shell {

class SuspendWatch : public QObject, private StreamObserver {
    Q_OBJECT
public:
    // Watches `bus` (the system bus in the program, a private bus in the tests) for `stream`;
    // `stopStream` stops it the way the user's Stop does.
    SuspendWatch(StreamOwner& stream, std::function<void()> stopStream,
                 const QDBusConnection& bus = QDBusConnection::systemBus(),
                 QObject* parent = nullptr);
    ~SuspendWatch() override;

    // An inhibitor lock is held now.
    bool holdsInhibitor() const { return inhibitor_.isValid(); }
    // The bus was reached and the signal subscribed.
    bool watching() const { return watching_; }

private slots:
    void prepareForSleep(bool start);

private:
    void streamChanged(const StreamState& state) override;
    void takeInhibitor();

    StreamOwner& stream_;
    std::function<void()> stopStream_;
    QDBusConnection bus_;
    bool watching_ = false;
    bool inhibitorAsked_ = false; // an Inhibit call is under way
    QDBusUnixFileDescriptor inhibitor_;
};

} // namespace zi::shell
