// The transport lock: serialises a camera's register traffic, and keeps a transport restart
// from pulling the board from under a register request in flight.
//
// A plain mutex would do for both, but it is not fair: a restart that waits for it can lose to
// register requests asked after it, again and again, and on a board whose requests hang each
// of them costs a full request time-out. So a restart takes precedence: it waits for the
// holder (the request in flight) only, and register traffic asked while a restart waits goes
// after it. Register traffic among itself keeps the plain lock's order (none in particular).
//
// Recursive for both kinds: a list read below firmware level 10 falls back to single reads
// that take it again, and a thread that holds it never waits for itself.
#ifndef ZI_TRANSPORT_LOCK_H
#define ZI_TRANSPORT_LOCK_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace zi {

class TransportMutex {
public:
    enum class Kind { Request, Restart };

    TransportMutex() = default;
    TransportMutex(const TransportMutex&) = delete;
    TransportMutex& operator=(const TransportMutex&) = delete;

    void lock(Kind kind);
    void unlock();

    // How many threads wait for the lock now, by kind (tests watch them to order their steps).
    size_t waitingRequests() const;
    size_t waitingRestarts() const;
    // Waits until at least that many of each kind wait for the lock; false at the deadline.
    bool waitForWaiters(size_t requests, size_t restarts,
                        std::chrono::steady_clock::time_point deadline) const;

private:
    bool ownedByThisThread() const { return depth_ > 0 && owner_ == std::this_thread::get_id(); }

    mutable std::mutex mutex_;
    std::condition_variable released_;       // the lock came free
    mutable std::condition_variable queued_; // a thread began to wait (for waitForWaiters)
    std::thread::id owner_;
    size_t depth_ = 0;
    size_t waitingRequests_ = 0;
    size_t waitingRestarts_ = 0;
};

// Holds the transport lock for register traffic for the length of a scope.
class TransportLock {
public:
    explicit TransportLock(TransportMutex& mutex) : mutex_(mutex) {
        mutex_.lock(TransportMutex::Kind::Request);
    }
    ~TransportLock() { mutex_.unlock(); }
    TransportLock(const TransportLock&) = delete;
    TransportLock& operator=(const TransportLock&) = delete;

private:
    TransportMutex& mutex_;
};

// Holds the transport lock for a restart (opening or closing the board) for a scope.
class TransportRestartLock {
public:
    explicit TransportRestartLock(TransportMutex& mutex) : mutex_(mutex) {
        mutex_.lock(TransportMutex::Kind::Restart);
    }
    ~TransportRestartLock() { mutex_.unlock(); }
    TransportRestartLock(const TransportRestartLock&) = delete;
    TransportRestartLock& operator=(const TransportRestartLock&) = delete;

private:
    TransportMutex& mutex_;
};

} // namespace zi

#endif // ZI_TRANSPORT_LOCK_H
