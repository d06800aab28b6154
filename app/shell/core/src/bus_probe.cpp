/*
 * Finds out within a time limit whether a message bus answers at an address. The address list is
 * searched for its first unix socket path or abstract name, a non-blocking connection is made, the
 * opening line of the authentication is sent, and one line of reply counts as an answer. A single
 * deadline, fixed at the start, covers connecting, sending and reading together. Waiting goes
 * through one poll helper that also watches the caller's cancel descriptor, so a cancel is noticed
 * only while waiting.
 */
#include "shell/bus_probe.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zi::shell {
namespace {

struct UnixAddress {
    std::string path;
    bool abstract = false;
};

// "%xx" escapes of an address value undone.
std::string Unescape(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // An escape needs two hex digits after the percent sign: "%2fa" becomes "/a", while "%zz"
        // or a cut-off "%2" is kept as written.
        if (value[i] == '%' && i + 2 < value.size()) {
            const std::string hex = value.substr(i + 1, 2);
            char* end = nullptr;
            const long byte = std::strtol(hex.c_str(), &end, 16);
            if (end == hex.c_str() + 2) {
                out += static_cast<char>(byte);
                i += 2;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

// Entries are split by ';' and their key=value pairs by ','. In
// "tcp:host=h;unix:guid=1,path=/run/b" the first entry is passed over, guid is skipped and /run/b
// is returned. Splitting comes before unescaping, so an escaped ',' or ';' stays part of its
// value.
std::optional<UnixAddress> FirstUnixAddress(const std::string& address) {
    size_t start = 0;
    while (start <= address.size()) {
        size_t end = address.find(';', start);
        if (end == std::string::npos)
            end = address.size();
        const std::string entry = address.substr(start, end - start);
        if (entry.rfind("unix:", 0) == 0) {
            size_t at = 5;
            while (at < entry.size()) {
                size_t next = entry.find(',', at);
                if (next == std::string::npos)
                    next = entry.size();
                const std::string pair = entry.substr(at, next - at);
                const size_t equals = pair.find('=');
                if (equals != std::string::npos) {
                    const std::string key = pair.substr(0, equals);
                    const std::string value = Unescape(pair.substr(equals + 1));
                    if (key == "path" || key == "abstract")
                        return UnixAddress{value, key == "abstract"};
                }
                at = next + 1;
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Owns the descriptor, so that every early return of ProbeMessageBus closes it. Copies are deleted
// because two owners would close the same number twice.
class Socket {
public:
    Socket() : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Waits until `events` happen on `fd` or the deadline passes or `cancelFd` is readable.
BusAnswer WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline,
                  int cancelFd, bool& ready) {
    ready = false;
    for (;;) {
        // Worked out anew each round, so that interrupted polls do not stretch the wait past the
        // deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return BusAnswer::NoAnswer;
        pollfd fds[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
        // The cast above cuts to whole milliseconds, hence the added one: 2.7 ms left is cut to 2
        // and waited for as 3. Without it the poll would end early and the remaining 0.7 ms would
        // count as none.
        const int count = ::poll(fds, cancelFd >= 0 ? 2 : 1, static_cast<int>(left.count()) + 1);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return BusAnswer::NoBus;
        }
        // Looked at before the socket, so a cancel wins when both are ready at once.
        if (cancelFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            return BusAnswer::Cancelled;
        // poll reports errors and hang-ups unasked. They count as ready too, and the caller's next
        // call on the socket finds out what happened.
        if (fds[0].revents != 0) {
            ready = true;
            return BusAnswer::Answers;
        }
    }
}

} // namespace

std::string SystemBusAddress() {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (address != nullptr && *address != '\0')
        return address;
    return "unix:path=/var/run/dbus/system_bus_socket";
}

BusAnswer ProbeMessageBus(const std::string& address, std::chrono::milliseconds bound,
                          int cancelFd) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const std::optional<UnixAddress> unix = FirstUnixAddress(address);
    if (!unix || unix->path.empty())
        return BusAnswer::NoBus;
    sockaddr_un target{};
    target.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte, which the zeroed struct already holds, so the name
    // is copied in one byte later.
    const size_t offset = unix->abstract ? 1 : 0;
    if (unix->path.size() + offset >= sizeof target.sun_path)
        return BusAnswer::NoBus;
    std::memcpy(target.sun_path + offset, unix->path.data(), unix->path.size());
    // A path is counted with its closing zero byte. An abstract name is not, because each counted
    // byte is part of such a name and an extra zero would name another socket.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                               unix->path.size() + (unix->abstract ? 0 : 1));
    Socket socket;
    if (socket.fd() < 0)
        return BusAnswer::NoBus;
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&target), length) != 0) {
        // A listener whose queue is full accepts nobody now: it does not answer.
        if (errno == EAGAIN)
            return BusAnswer::NoAnswer;
        if (errno != EINPROGRESS)
            return BusAnswer::NoBus;
        bool ready = false;
        const BusAnswer waited = WaitFor(socket.fd(), POLLOUT, deadline, cancelFd, ready);
        if (!ready)
            return waited;
        // Writable only means that the connection attempt is over; SO_ERROR says whether it
        // succeeded.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return BusAnswer::NoBus;
    }
    // Every client begins so: a zero byte, then the first line of the authentication.
    std::string uid = std::to_string(::getuid());
    std::string hex;
    // The user id goes out as the hex codes of its decimal digits: 1000 becomes "31303030".
    for (const char digit : uid) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[(static_cast<unsigned char>(digit) >> 4) & 0xF];
        hex += kDigits[static_cast<unsigned char>(digit) & 0xF];
    }
    const std::string hello = std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n";
    size_t sent = 0;
    while (sent < hello.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
        // program. A partial send moves `sent` on, and the loop sends the rest.
        const ssize_t wrote =
            ::send(socket.fd(), hello.data() + sent, hello.size() - sent, MSG_NOSIGNAL);
        if (wrote > 0) {
            sent += static_cast<size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0 && errno == EAGAIN) {
            bool ready = false;
            const BusAnswer waited = WaitFor(socket.fd(), POLLOUT, deadline, cancelFd, ready);
            if (!ready)
                return waited;
            continue;
        }
        return BusAnswer::NoBus;
    }
    // Any reply line (OK, REJECTED, ERROR) says a bus is there and answers.
    std::string reply;
    for (;;) {
        bool ready = false;
        const BusAnswer waited = WaitFor(socket.fd(), POLLIN, deadline, cancelFd, ready);
        if (!ready)
            return waited;
        char buffer[256];
        const ssize_t got = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        if (got == 0)
            return BusAnswer::NoBus; // it hung up without a word
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return BusAnswer::NoBus;
        }
        // The line may come in pieces, so they are collected until a line end is seen. Each piece
        // passes WaitFor first, so a peer that never ends its line still runs into the deadline.
        reply.append(buffer, static_cast<size_t>(got));
        if (reply.find('\n') != std::string::npos)
            return BusAnswer::Answers;
    }
}

} // namespace zi::shell
