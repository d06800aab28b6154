// Whether a message bus answers, asked with a bounded wait and without a bus library. A bus
// daemon that is stopped (or any listener that never replies) holds a library's connect for
// minutes; the program asks this first, off the window thread, and only a bus that answered is
// connected to.
#pragma once

#include <chrono>
#include <string>

namespace zi::shell {

enum class BusAnswer {
    Answers,   // the bus replied to the start of the authentication
    NoAnswer,  // something listens there but did not reply in time
    NoBus,     // nothing listens there, or the address names no transport this can reach
    Cancelled, // the wait was ended from outside
};

// The system bus's address: DBUS_SYSTEM_BUS_ADDRESS, else the usual socket.
std::string SystemBusAddress();

// Connects to the first unix transport of `address` ("unix:path=..." or "unix:abstract=...",
// several separated by ';') and starts the authentication every client starts with; the bus
// answers when it replies with a line. Waits `bound` at most in all; something readable on
// `cancelFd` (when not -1) ends the wait at once.
BusAnswer ProbeMessageBus(const std::string& address, std::chrono::milliseconds bound,
                          int cancelFd = -1);

} // namespace zi::shell
