// A private message bus with a login manager of the test's own: a dbus-daemon started for the
// test, the login manager's connection that owns org.freedesktop.login1 on it, and a second
// connection for the program. The login manager hands out "delay" inhibitor descriptors and
// announces the sleep (PrepareForSleep) when the test says so.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace shelltest {

// The login manager's side: Inhibit answers with the writing end of a pipe whose reading end it
// keeps, so it sees the lock go when every copy of the writing end is closed.
class FakeLoginManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    struct Request {
        QString what, who, why, mode;
    };
    std::vector<Request> requests;
    std::vector<int> readEnds;

    ~FakeLoginManager() override {
        for (int fd : readEnds)
            ::close(fd);
    }

    // Whether the lock handed out last is still held by somebody.
    bool lastLockHeld() const {
        if (readEnds.empty())
            return false;
        char byte = 0;
        return ::read(readEnds.back(), &byte, 1) != 0; // 0: end of file, every writer closed
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        requests.push_back({what, who, why, mode});
        int fds[2] = {-1, -1};
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return {};
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        readEnds.push_back(fds[0]);
        QDBusUnixFileDescriptor handedOut(fds[1]); // a copy of its own
        ::close(fds[1]);
        return handedOut;
    }
};

class LoginManagerBus {
public:
    LoginManagerBus() = default;
    ~LoginManagerBus() {
        programBus_.reset();
        managerBus_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("program"));
        QDBusConnection::disconnectFromBus(QStringLiteral("login-manager"));
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.kill();
            daemon_.waitForFinished();
        }
    }
    LoginManagerBus(const LoginManagerBus&) = delete;
    LoginManagerBus& operator=(const LoginManagerBus&) = delete;

    // Starts the daemon and the login manager; an empty text when all is ready, else what failed.
    std::string Start() {
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                              QStringLiteral("--print-address=1")});
        daemon_.start();
        if (!daemon_.waitForStarted())
            return "dbus-daemon could not be started";
        if (!QTest::qWaitFor([this] { return daemon_.canReadLine(); }, 60000))
            return "dbus-daemon gave no address";
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        if (address_.isEmpty())
            return "dbus-daemon gave an empty address";
        managerBus_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address_, QStringLiteral("login-manager")));
        programBus_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address_, QStringLiteral("program")));
        if (!managerBus_->isConnected() || !programBus_->isConnected())
            return "the private bus does not take connections";
        if (!managerBus_->registerService(QStringLiteral("org.freedesktop.login1")) ||
            !managerBus_->registerObject(QStringLiteral("/org/freedesktop/login1"), &manager,
                                         QDBusConnection::ExportAllSlots))
            return "the login manager could not take its name";
        return {};
    }

    const QString& address() const { return address_; }
    QDBusConnection& programBus() { return *programBus_; }

    // PrepareForSleep(start) from the login manager.
    bool AnnounceSleep(bool start) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        signal << start;
        return managerBus_->send(signal);
    }

    // Returns once everything the login manager sent before was delivered to the program's
    // connection: its answer to a ping comes after its signals.
    bool Settle() {
        QDBusPendingCall ping = programBus_->asyncCall(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
        const bool answered = QTest::qWaitFor([&] { return ping.isFinished(); }, 60000);
        QTest::qWait(0);
        return answered;
    }

    FakeLoginManager manager;

private:
    QProcess daemon_;
    QString address_;
    std::unique_ptr<QDBusConnection> managerBus_;
    std::unique_ptr<QDBusConnection> programBus_;
};

} // namespace shelltest
