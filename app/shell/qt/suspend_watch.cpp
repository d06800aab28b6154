#include "suspend_watch.h"

#include "shell/bus_probe.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace zi::shell {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

SuspendResume::Actions WithStream(SuspendResume::Actions actions, StreamOwner& stream) {
    if (!actions.streamRunning)
        actions.streamRunning = [&stream] { return stream.Running(); };
    if (!actions.streamPaused)
        actions.streamPaused = [&stream] { return stream.Paused(); };
    if (!actions.pauseStream)
        actions.pauseStream = [&stream] { stream.SetPaused(true); };
    return actions;
}

} // namespace

SuspendWatch::SuspendWatch(StreamOwner& stream, SuspendResume::Actions actions,
                           const QDBusConnection& bus, QObject* parent)
    : QObject(parent), stream_(stream), policy_(WithStream(std::move(actions), stream)) {
    stream_.AddObserver(*this);
    watchBus(bus);
}

SuspendWatch::SuspendWatch(StreamOwner& stream, SuspendResume::Actions actions, QObject* parent)
    : QObject(parent), stream_(stream), policy_(WithStream(std::move(actions), stream)) {
    stream_.AddObserver(*this);
    if (::pipe2(cancelProbe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        cancelProbe_[0] = cancelProbe_[1] = -1;
        return; // without a way to end its wait, no probe: the program never waits for it
    }
    busLookDone_ = false;
    probe_ = std::thread([this, address = SystemBusAddress(), cancel = cancelProbe_[0]] {
        const BusAnswer answer = ProbeMessageBus(address, kBusWait, cancel);
        if (answer == BusAnswer::NoAnswer) {
            std::fprintf(stderr,
                         "Vistrel: the system bus (%s) does not answer; the stream is not stopped "
                         "before the computer sleeps\n",
                         address.c_str());
        }
        // Connected on the window thread, which the watch belongs to; a watch gone by then
        // takes the call with it.
        QMetaObject::invokeMethod(
            this,
            [this, answer] {
                if (answer == BusAnswer::Answers)
                    watchBus(QDBusConnection::systemBus());
                busLookDone_ = true;
            },
            Qt::QueuedConnection);
    });
}

SuspendWatch::~SuspendWatch() {
    if (probe_.joinable()) {
        const char end = 1;
        [[maybe_unused]] const ssize_t written = ::write(cancelProbe_[1], &end, 1);
        probe_.join();
    }
    for (int fd : cancelProbe_) {
        if (fd >= 0)
            ::close(fd);
    }
    stream_.RemoveObserver(*this);
    if (watching_) {
        bus_->disconnect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"), this,
                         SLOT(prepareForSleep(bool)));
    }
}

void SuspendWatch::watchBus(const QDBusConnection& bus) {
    bus_ = std::make_unique<QDBusConnection>(bus);
    if (bus_->isConnected()) {
        watching_ = bus_->connect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"),
                                  this, SLOT(prepareForSleep(bool)));
    }
    if (stream_.Running())
        takeInhibitor();
}

void SuspendWatch::streamChanged(const StreamState& state) {
    if (state.running)
        takeInhibitor();
    else if (!preparingSleep_)
        inhibitor_ = QDBusUnixFileDescriptor(); // closing the descriptor lets the lock go
}

void SuspendWatch::takeInhibitor() {
    if (!watching_ || inhibitorAsked_ || inhibitor_.isValid())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Vistrel")
         << QStringLiteral("The live stream stops and a recording is finished before the "
                           "machine sleeps")
         << QStringLiteral("delay");
    inhibitorAsked_ = true;
    // Not waited for: the window thread goes on while the login manager answers.
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                inhibitorAsked_ = false;
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                if (reply.isError()) {
                    // Sleeping then simply does not wait for the stream; worth a line, no more.
                    std::fprintf(stderr, "Vistrel: no sleep inhibitor from the login manager: %s\n",
                                 reply.error().message().toLocal8Bit().constData());
                    return;
                }
                // A stream that stopped meanwhile needs no lock: the descriptor goes at once.
                if (stream_.Running())
                    inhibitor_ = reply.value();
            });
}

void SuspendWatch::prepareForSleep(bool start) {
    if (!start) {
        policy_.Woken();
        return;
    }
    // The lock is held until the stream has stopped and the recording's files are whole.
    preparingSleep_ = true;
    policy_.Sleeping();
    preparingSleep_ = false;
    // Whatever the stream did, the machine may sleep now.
    inhibitor_ = QDBusUnixFileDescriptor();
}

} // namespace zi::shell
