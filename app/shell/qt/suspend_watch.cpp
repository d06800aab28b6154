#include "suspend_watch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <cstdio>

namespace zi::shell {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

SuspendWatch::SuspendWatch(StreamOwner& stream, std::function<void()> stopStream,
                           const QDBusConnection& bus, QObject* parent)
    : QObject(parent), stream_(stream), stopStream_(std::move(stopStream)), bus_(bus) {
    if (bus_.isConnected()) {
        watching_ = bus_.connect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"),
                                 this, SLOT(prepareForSleep(bool)));
    }
    stream_.AddObserver(*this);
    if (stream_.Running())
        takeInhibitor();
}

SuspendWatch::~SuspendWatch() {
    stream_.RemoveObserver(*this);
    if (watching_) {
        bus_.disconnect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"), this,
                        SLOT(prepareForSleep(bool)));
    }
}

void SuspendWatch::streamChanged(const StreamState& state) {
    if (state.running)
        takeInhibitor();
    else
        inhibitor_ = QDBusUnixFileDescriptor(); // closing the descriptor lets the lock go
}

void SuspendWatch::takeInhibitor() {
    if (!watching_ || inhibitorAsked_ || inhibitor_.isValid())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Vistrel")
         << QStringLiteral("The live stream stops before the machine sleeps")
         << QStringLiteral("delay");
    inhibitorAsked_ = true;
    // Not waited for: the window thread goes on while the login manager answers.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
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
    if (!start)
        return;
    if (stream_.Running() && stopStream_)
        stopStream_();
    // Whatever the stream did, the machine may sleep now.
    inhibitor_ = QDBusUnixFileDescriptor();
}

} // namespace zi::shell
