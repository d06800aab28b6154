/*
 * Answers usbdevfs requests against a descriptor table and an optional board, using one
 * mutex-guarded state shared by three kinds of thread. The preload's thread enters through
 * handle(): submit() queues a URB, discard() takes one back and reap() hands a finished one to the
 * program. controlLoop() and bulkLoop() take URBs from their queues, talk to the board with the
 * mutex released, and pass the result to finish(), which files it under the client that submitted
 * it. Whoever changes what can be reaped calls updateSignal() under the same lock, because the
 * program's poll depends on it. The threads start in the constructor and are joined before the
 * signal handlers and the FIFO go.
 */
#include "usb_emulation/emulated_usb_device.h"

#include "sim/sim_board.h"
#include "usbdrv/board_device.h"

#include <umockdev.h>

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

// How the host learns that a URB can be reaped. libusb polls the device node for POLLOUT and
// reaps when it is writable; the preload hands the program the node's file in the test bed,
// which is a regular file (always writable) unless made otherwise, and libusb would spin. The
// device makes the file a FIFO and keeps it full while nothing waits to be reaped, so the
// host's poll sleeps; when a URB completes it empties the FIFO and the poll wakes.

namespace zi::usbemu {

namespace {

// URB statuses are negative errno values, as usbdevfs stores them in the URB; the errors given to
// complete() are positive errno values for the ioctl itself.
constexpr int kStatusReset = -ECONNRESET;   // a URB the host discarded
constexpr int kStatusGone = -ESHUTDOWN;     // the device went away under the URB
constexpr int kStatusStall = -EPIPE;        // the endpoint stalled
constexpr int kStatusOverflow = -EOVERFLOW; // the device sent more than the URB had room for
// A control URB's buffer starts with these setup bytes and its data follows, so submission,
// answering and reaping all offset by this size.
constexpr std::size_t kSetupSize = 8;
// How long the bulk thread sleeps before it looks again whether the board is still there; a board
// can vanish without anyone notifying the condition variable.
constexpr auto kPresenceCheck = std::chrono::milliseconds(20);

// Standard requests and descriptor types the device answers on endpoint 0.
constexpr uint8_t kGetStatus = 0x00;
constexpr uint8_t kClearFeature = 0x01;
constexpr uint8_t kGetDescriptor = 0x06;
constexpr uint8_t kGetConfiguration = 0x08;
constexpr uint8_t kSetConfiguration = 0x09;
constexpr uint8_t kGetInterface = 0x0A;
constexpr uint8_t kSetInterface = 0x0B;
constexpr uint8_t kDescriptorDevice = 1;
constexpr uint8_t kDescriptorConfiguration = 2;
constexpr uint8_t kDescriptorString = 3;
constexpr uint8_t kDescriptorInterface = 4;
constexpr uint8_t kDescriptorEndpoint = 5;

// USB sends 16-bit fields low byte first: the bytes 0x34, 0x12 give 0x1234.
uint16_t le16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// One URB from submission to reaping. The GObjects stay with the preload's thread: only that
// thread reads the program's memory (at submission) and writes it back (at reaping); the
// device's threads work on `request` and `answer`.
struct Urb {
    UMockdevIoctlClient* client = nullptr;
    UMockdevIoctlData* urbData = nullptr;
    UMockdevIoctlData* bufferData = nullptr;
    gulong clientAddress = 0; // the URB's address in the program, which a discard names
    uint8_t type = 0;
    // The endpoint address with its direction bit: 0x82 is endpoint 2 towards the host.
    uint8_t endpoint = 0;
    int bufferLength = 0;
    std::vector<uint8_t> request; // control: setup and data; other out-URBs: the data
    std::vector<uint8_t> answer;  // what goes into the program's buffer (control: after setup)
    int status = 0;
    int actualLength = 0;
    // Set under the mutex, and only on a URB that a device thread is working on; a URB still
    // waiting in a queue is simply removed. The thread checks it once it holds the mutex again.
    bool discarded = false;
    bool finished = false; // completed towards the host (it may still be in a board's hands)

    Urb() = default;
    Urb(const Urb&) = delete;
    Urb& operator=(const Urb&) = delete;
    // The client reference is taken last in submit(), so a URB refused halfway releases only what
    // it had resolved until then.
    ~Urb() {
        if (bufferData != nullptr) {
            g_object_unref(bufferData);
        }
        if (urbData != nullptr) {
            g_object_unref(urbData);
        }
        if (client != nullptr) {
            g_object_unref(client);
        }
    }
    bool in() const { return (endpoint & 0x80) != 0; }
};

using UrbPtr = std::shared_ptr<Urb>;

// Outcome of one control request: status is 0 or a negative errno, and data holds the bytes for
// the host without the setup packet.
struct ControlAnswer {
    int status = 0;
    std::vector<uint8_t> data;
};

} // namespace

struct EmulatedUsbDevice::Impl {
    Impl(std::shared_ptr<sim::SimBoard> b, UsbDescriptorTable t)
        : board(std::move(b)), table(std::move(t)), alternate(table.currentAlternateSetting) {}

    // The pointer and the table are constant after construction, so every thread reads them
    // without the mutex. Calls into the board are made without it too, apart from the presence
    // check in gone().
    const std::shared_ptr<sim::SimBoard> board;
    const UsbDescriptorTable table;
    UMockdevIoctlBase* handler = nullptr;
    int signal = -1; // the FIFO, read and write end

    mutable std::mutex mutex; // guards everything below
    std::condition_variable wake;
    bool stopping = false;
    uint8_t alternate;
    bool interfacesHeld = false;
    // haltsToCome counts URBs that will still find a halt; bulkHalted is the halt in force.
    // Clearing the halt resets only the second, so a remaining count halts the endpoint again.
    int haltsToCome = 0;
    bool bulkHalted = false;
    bool sessionStarted = false; // a claim since the bulk thread last looked
    EmulatedDeviceCounts counts;
    // The open files of the device node. finish() delivers only to clients listed here, which
    // keeps results of a closed file from piling up in completed.
    std::set<UMockdevIoctlClient*> clients;
    std::deque<UrbPtr> controlQueue, bulkQueue;
    std::vector<UrbPtr> unserved; // URBs of endpoints nothing feeds: answered only by a discard
    // The URB each thread has taken off its queue and works on without the mutex. discard() and
    // forget() find it here, since it is in no queue at that time.
    UrbPtr controlActive, bulkActive;
    // Finished URBs of each client in the order they finished; reap() takes them from the front.
    std::map<UMockdevIoctlClient*, std::deque<UrbPtr>> completed;
    // Bytes the board sent for a discarded read: they go out first with the next read.
    std::vector<uint8_t> carried;
    // True when the carried bytes ended in a short packet. A short packet ends a bulk transfer, so
    // the next read must stop there and not append fresh data.
    bool carriedEndsShort = false;

    std::thread controlThread, bulkThread;

    // Atomic because handle() asks gone() before it takes the mutex.
    std::atomic<bool> removed{false}; // taken off the bus

    bool gone() const { return removed.load() || (board && !board->present()); }

    // --- the readiness signal (see the top of the file); the caller holds the mutex ---
    void updateSignal() {
        // Until attach() has opened the FIFO there is nothing to signal.
        if (signal < 0) {
            return;
        }
        // A vanished device counts as ready while a file is open, even with nothing finished: the
        // poll has to wake so that the host reaps and is told ENODEV.
        bool ready = gone() && !clients.empty();
        for (const auto& [client, urbs] : completed) {
            ready = ready || !urbs.empty();
        }
        static char page[4096];
        if (ready) {
            // The FIFO is non-blocking, so the loop ends with an error once it is empty; a
            // blocking descriptor would hang here with the mutex held.
            while (::read(signal, page, sizeof page) > 0) {
            }
        } else {
            // Fills until a write fails for lack of room. With a 64 KiB pipe, Linux's usual
            // capacity, 16 pages go in and the 17th write fails; from then on a poll for POLLOUT
            // sleeps.
            while (::write(signal, page, sizeof page) > 0) {
            }
        }
    }

    // The caller holds the mutex.
    void finish(const UrbPtr& urb, int status, int actualLength) {
        // The first result wins. A discard finishes a URB while a thread still works on it, and
        // the thread's own call afterwards must not queue it a second time.
        if (urb->finished) {
            return;
        }
        urb->finished = true;
        urb->status = status;
        urb->actualLength = actualLength;
        // If the file was closed meanwhile, nobody can reap the URB; it is dropped when its last
        // holder lets go.
        if (clients.count(urb->client) != 0) {
            completed[urb->client].push_back(urb);
        }
        updateSignal();
    }

    // --- endpoint 0 ---
    ControlAnswer answerStandard(uint8_t requestType, uint8_t request, uint16_t value,
                                 uint16_t index, uint16_t length) {
        const bool in = (requestType & 0x80) != 0;
        const uint8_t recipient = requestType & 0x1F;
        ControlAnswer answer;
        // Cuts the answer to what the host asked for: a request for 9 bytes of a 32-byte
        // configuration descriptor gets the first 9, from which the host reads the total length.
        auto give = [&](const std::vector<uint8_t>& bytes) {
            answer.data.assign(bytes.begin(),
                               bytes.begin() + std::min<std::size_t>(bytes.size(), length));
        };
        if (in && request == kGetDescriptor) {
            // The descriptor type is in the high byte and the index in the low one: 0x0302 asks
            // for string 2.
            const uint8_t type = static_cast<uint8_t>(value >> 8);
            const uint8_t number = static_cast<uint8_t>(value & 0xFF);
            if (type == kDescriptorDevice) {
                give(table.device);
            } else if (type == kDescriptorConfiguration && number < table.configurations.size()) {
                give(table.configurations[number]);
            } else if (type == kDescriptorString && !table.stringDescriptor(number).empty()) {
                give(table.stringDescriptor(number));
            } else {
                answer.status = kStatusStall;
            }
        } else if (in && request == kGetConfiguration) {
            give({table.firstConfigurationValue()});
        } else if (in && request == kGetInterface && recipient == 1) {
            // The lock is needed because USBDEVFS_SETINTERFACE changes the setting on the
            // preload's thread while this runs on the control thread. Interfaces other than 0
            // report setting 0.
            std::lock_guard lock(mutex);
            give({index == 0 ? alternate : uint8_t{0}});
        } else if (in && request == kGetStatus) {
            give({0, 0});
        } else if (!in && request == kSetInterface && recipient == 1 && index == 0) {
            std::lock_guard lock(mutex);
            alternate = static_cast<uint8_t>(value);
        } else if (!in && (request == kSetConfiguration || request == kClearFeature)) {
            // accepted; nothing of the board depends on them
        } else {
            answer.status = kStatusStall;
        }
        return answer;
    }

    // Runs on the control thread without the mutex, as the board may take its time. Standard
    // requests go to answerStandard(), vendor requests addressed to the device go to the board,
    // and other kinds stall.
    ControlAnswer answerControl(const Urb& urb) {
        ControlAnswer answer;
        if (urb.request.size() < kSetupSize) {
            answer.status = -EINVAL;
            return answer;
        }
        const uint8_t* setup = urb.request.data();
        const uint8_t requestType = setup[0];
        // The smaller of the length in the setup packet and the room behind it: a request for 64
        // bytes in a 24-byte buffer is limited to 24 - 8 = 16.
        const uint16_t length = std::min<uint16_t>(
            le16(&setup[6]), static_cast<uint16_t>(urb.request.size() - kSetupSize));
        // Bits 5 and 6 hold the kind of request: 0 standard, 1 class, 2 vendor. For 0xC0, 0xC0 >>
        // 5 is 6, and 6 & 3 is 2, a vendor request.
        const uint8_t kind = (requestType >> 5) & 3;
        if (kind == 0) {
            return answerStandard(requestType, setup[1], le16(&setup[2]), le16(&setup[4]), length);
        }
        if (kind != 2 || (requestType & 0x1F) != 0 || !board) {
            answer.status = kStatusStall; // class requests, or vendor requests of no board
            return answer;
        }
        usbdrv::VendorRequest request;
        request.direction = (requestType & 0x80) != 0 ? usbdrv::Direction::DeviceToHost
                                                      : usbdrv::Direction::HostToDevice;
        request.request = setup[1];
        request.value = le16(&setup[2]);
        request.index = le16(&setup[4]);
        // Serves both directions: for an out request it holds the host's data, for an in request
        // it is the buffer the board writes its answer into.
        std::vector<uint8_t> data(urb.request.begin() + kSetupSize,
                                  urb.request.begin() + kSetupSize + length);
        uint32_t transferred = 0;
        if (!board->vendorRequest(request, data.data(), length, transferred)) {
            // A board refuses a request it does not take by stalling endpoint 0.
            answer.status = board->present() ? kStatusStall : kStatusGone;
            return answer;
        }
        if (request.direction == usbdrv::Direction::DeviceToHost) {
            // The board's count is capped at the requested length, so resizing can only shorten
            // the buffer.
            data.resize(std::min<std::size_t>(transferred, length));
            answer.data = std::move(data);
        }
        return answer;
    }

    void controlLoop() {
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait(lock, [&] { return stopping || !controlQueue.empty(); });
            if (stopping) {
                return;
            }
            UrbPtr urb = controlQueue.front();
            controlQueue.pop_front();
            // Published before the mutex is released, so that a discard arriving while the board
            // works still finds the URB.
            controlActive = urb;
            lock.unlock();
            ControlAnswer answer = answerControl(*urb);
            lock.lock();
            controlActive.reset();
            // Everything is judged anew after relocking, because the device may have gone or the
            // URB been discarded during the board's work. A discarded URB gets no answer: the host
            // may already be reaping it on the other thread.
            if (gone()) {
                finish(urb, kStatusGone, 0);
            } else if (urb->discarded) {
                finish(urb, kStatusReset, 0);
            } else {
                // An out request reports the data behind the setup packet, so a 12-byte buffer
                // gives 4; an in request reports the bytes answered. The count is taken before the
                // data is moved into the URB. A failed request reports 0.
                const int moved = answer.status == 0 && (urb->request[0] & 0x80) == 0
                                      ? static_cast<int>(urb->request.size() - kSetupSize)
                                      : static_cast<int>(answer.data.size());
                urb->answer = std::move(answer.data);
                finish(urb, answer.status, answer.status == 0 ? moved : 0);
            }
        }
    }

    // --- the board's bulk-in stream ---
    uint16_t bulkPacketSize() const {
        // Byte 2 of an endpoint descriptor is its address, bytes 4 and 5 its maximum packet size.
        const uint8_t* endpoint = table.findDescriptor(kDescriptorEndpoint, [&](const uint8_t* d) {
            return d[2] == table.boardBulkInEndpoint;
        });
        // The low 11 bits are the size; the bits above encode extra transactions per microframe.
        // The result is at least 1 because readStream() and bulkLoop() divide by it.
        return endpoint == nullptr ? kHighSpeedBulkPacket
                                   : std::max<uint16_t>(le16(&endpoint[4]) & 0x7FF, 1);
    }

    // Reads for one URB of `length` bytes. The host asks in whole packets: a device whose
    // packet does not fit the URB's room overflows it. False when the board sent nothing.
    bool readStream(std::vector<uint8_t>& out, int length, int& status) {
        const std::size_t packet = bulkPacketSize();
        // Rounds up to whole packets: 1000 bytes with 512-byte packets ask for (1000 + 511) / 512
        // = 2 packets, 1024 bytes. If the board fills them, the host gets 1000 bytes and the
        // overflow status.
        const std::size_t want = (static_cast<std::size_t>(length) + packet - 1) / packet * packet;
        out.assign(want, 0);
        std::size_t got = 0;
        bool endsShort = false;
        {
            std::lock_guard lock(mutex);
            got = std::min(carried.size(), want);
            std::copy_n(carried.begin(), got, out.begin());
            carried.erase(carried.begin(), carried.begin() + static_cast<std::ptrdiff_t>(got));
            // The short end counts only when the last carried byte goes out with this read;
            // otherwise the rest still waits for a later one.
            endsShort = carried.empty() && carriedEndsShort && got > 0;
        }
        // After 700 carried bytes ending in a short packet the board is not asked at all. After
        // 1024 carried bytes ending in a full packet, a 4096-byte read asks it for the remaining
        // 3072.
        if (got < want && !endsShort) {
            uint32_t read = 0;
            const bool ok =
                board->bulkRead(out.data() + got, static_cast<uint32_t>(want - got), read);
            // A failed board read counts as silence only if there are no bytes at all; carried or
            // partly read bytes are still delivered.
            if (!ok && read == 0 && got == 0) {
                return false;
            }
            got += std::min<std::size_t>(read, want - got);
        }
        out.resize(got);
        status = 0;
        if (got > static_cast<std::size_t>(length)) {
            status = kStatusOverflow; // what did not fit is lost, as at a host controller
            out.resize(static_cast<std::size_t>(length));
        }
        return true;
    }

    // Serves one bulk URB at a time, in the order of submission. The mutex is held except while
    // the board is called, so state read before that call must be checked again after it.
    void bulkLoop() {
        std::unique_lock lock(mutex);
        while (true) {
            // Idle, the thread also watches for the board going away: every URB then fails.
            wake.wait_for(lock, kPresenceCheck, [&] { return stopping || !bulkQueue.empty(); });
            if (stopping) {
                return;
            }
            if (gone()) {
                failAllLocked();
            }
            if (bulkQueue.empty()) {
                continue;
            }
            UrbPtr urb = bulkQueue.front();
            bulkQueue.pop_front();
            // With haltBulkIn(2), the first URB stalls and leaves 1 to come. If the host then
            // clears the halt, the next URB stalls again and leaves 0; after a second clear the
            // stream flows. Without a clear, each following URB stalls.
            if (haltsToCome > 0 || bulkHalted) {
                haltsToCome = std::max(haltsToCome - 1, 0);
                bulkHalted = true;
                finish(urb, kStatusStall, 0);
                continue;
            }
            bulkActive = urb;
            // A claim only sets the flag; the session begins here, with the first bulk URB that
            // finds no halt. Bytes left from the session before are dropped, and the board hears
            // of the opening on this thread, before its first read.
            const bool newSession = std::exchange(sessionStarted, false);
            if (newSession) {
                carried.clear();
            }
            lock.unlock();
            if (newSession) {
                board->deviceOpened();
            }
            std::vector<uint8_t> data;
            int status = 0;
            const bool sent = readStream(data, urb->bufferLength, status);
            lock.lock();
            // readStream() takes carried bytes from the front, so bytes that come back go in at
            // the front again to keep the stream in order.
            if (sent && urb->discarded) {
                // The host gave up on this URB before the bytes arrived: they stay in the
                // device for the next read.
                carried.insert(carried.begin(), data.begin(), data.end());
                // With 512-byte packets, 700 bytes leave a remainder of 188 and so end short,
                // while 1024 bytes do not.
                carriedEndsShort = data.size() % bulkPacketSize() != 0 || data.empty();
            }
            // A discard, a closed file and a shutdown notify the condition variable, but a board
            // that goes away does not, hence the timed wait.
            while (!sent && !urb->discarded && !stopping && !gone()) {
                // Nothing came: the URB stays in flight until the host gives up on it.
                wake.wait_for(lock, kPresenceCheck);
            }
            bulkActive.reset();
            if (gone()) {
                // Bytes that arrived before the device vanished still travel with the failed URB,
                // and its actual length counts them.
                urb->answer = sent ? std::move(data) : std::vector<uint8_t>();
                finish(urb, kStatusGone, static_cast<int>(urb->answer.size()));
            } else if (urb->discarded || !sent) {
                finish(urb, kStatusReset, 0);
            } else {
                urb->answer = std::move(data);
                finish(urb, status, static_cast<int>(urb->answer.size()));
            }
        }
    }

    // The device went away: every URB still queued fails. The caller holds the mutex.
    void failAllLocked() {
        for (std::deque<UrbPtr>* queue : {&controlQueue, &bulkQueue}) {
            for (const UrbPtr& urb : *queue) {
                finish(urb, kStatusGone, 0);
            }
            queue->clear();
        }
        for (const UrbPtr& urb : unserved) {
            finish(urb, kStatusGone, 0);
        }
        unserved.clear();
        // Called even if no URB was queued, so that a client with nothing in flight also wakes and
        // learns that the device is gone.
        updateSignal();
    }

    // --- the usbdevfs requests, on the preload's thread ---
    static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        return static_cast<Impl*>(self)->handle(client);
    }
    static void onConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        std::lock_guard lock(impl->mutex);
        impl->clients.insert(client);
        // A file opened on a device that is already gone must find the signal ready at once.
        impl->updateSignal();
    }
    static void onVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        static_cast<Impl*>(self)->forget(client);
    }

    // A closed file: its URBs are dropped, as the kernel kills the URBs of a closed file.
    void forget(UMockdevIoctlClient* client) {
        // Declared before the lock and therefore destroyed after it, so the references these URBs
        // hold are released with the mutex free.
        std::vector<UrbPtr> dropped; // released after the lock
        std::lock_guard lock(mutex);
        clients.erase(client);
        for (std::deque<UrbPtr>* queue : {&controlQueue, &bulkQueue}) {
            for (auto it = queue->begin(); it != queue->end();) {
                if ((*it)->client == client) {
                    dropped.push_back(*it);
                    it = queue->erase(it);
                } else {
                    ++it;
                }
            }
        }
        std::erase_if(unserved, [&](const UrbPtr& urb) { return urb->client == client; });
        for (const UrbPtr& active : {controlActive, bulkActive}) {
            if (active && active->client == client) {
                // The URB cannot be taken away from its thread. The mark ends a wait for an
                // unanswered read, and finish() then drops the URB because its client is no longer
                // listed.
                active->discarded = true;
            }
        }
        completed.erase(client);
        wake.notify_all();
        updateSignal();
    }

    static void complete(UMockdevIoctlClient* client, long result, int error) {
        umockdev_ioctl_client_complete(client, result, error);
    }

    // For requests whose argument points to a T in the program: fetches that memory and copies it
    // out. False means it could not be read, which callers report as EFAULT.
    template <typename T> bool readArgument(UMockdevIoctlClient* client, T& value) {
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(T), nullptr);
        if (data == nullptr) {
            return false;
        }
        std::memcpy(&value, data->data, sizeof(T));
        g_object_unref(data);
        return true;
    }

    // Byte 2 of an interface descriptor is its number and byte 3 its alternate setting; a negative
    // alternateSetting accepts any.
    bool interfaceExists(unsigned number, int alternateSetting) const {
        return table.findDescriptor(kDescriptorInterface, [&](const uint8_t* d) {
            return d[2] == number && (alternateSetting < 0 || d[3] == alternateSetting);
        }) != nullptr;
    }

    bool endpointExists(uint8_t address) const {
        // Endpoint 0 has no descriptor of its own and exists on every device; the mask accepts it
        // as 0x00 and as 0x80.
        return (address & 0x7F) == 0 ||
               table.findDescriptor(kDescriptorEndpoint,
                                    [&](const uint8_t* d) { return d[2] == address; }) != nullptr;
    }

    gboolean handle(UMockdevIoctlClient* client) {
        const gulong request = umockdev_ioctl_client_get_request(client);
        // Handled before the check for a vanished device: URBs that finished or failed must stay
        // reapable after a disconnect, as USBDEVFS_CAP_REAP_AFTER_DISCONNECT promises the host.
        if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
            reap(client);
            return TRUE;
        }
        if (gone()) {
            complete(client, -1, ENODEV);
            return TRUE;
        }
        switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
            UMockdevIoctlData* data =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr);
            if (data == nullptr) {
                complete(client, -1, EFAULT);
                return TRUE;
            }
            // One URB per transfer whatever its length, as on a host controller that
            // gathers scattered buffers.
            const uint32_t capabilities =
                USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
            std::memcpy(data->data, &capabilities, sizeof capabilities);
            complete(client, 0, 0);
            g_object_unref(data);
            return TRUE;
        }
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE: {
            unsigned number = 0;
            if (!readArgument(client, number)) {
                complete(client, -1, EFAULT);
                return TRUE;
            }
            std::lock_guard lock(mutex);
            // Held interfaces hinder only claims. A release succeeds for any interface in the
            // table, whether or not it was claimed.
            if (!interfaceExists(number, -1)) {
                complete(client, -1, ENOENT);
            } else if (request == USBDEVFS_CLAIMINTERFACE && interfacesHeld) {
                complete(client, -1, EBUSY);
            } else {
                if (request == USBDEVFS_CLAIMINTERFACE) {
                    ++counts.claims;
                    sessionStarted = true;
                }
                complete(client, 0, 0);
            }
            return TRUE;
        }
        case USBDEVFS_SETINTERFACE: {
            usbdevfs_setinterface setting{};
            if (!readArgument(client, setting)) {
                complete(client, -1, EFAULT);
                return TRUE;
            }
            if (!interfaceExists(setting.interface, static_cast<int>(setting.altsetting))) {
                complete(client, -1, EINVAL);
                return TRUE;
            }
            std::lock_guard lock(mutex);
            // Only interface 0's setting is remembered, the one GET_INTERFACE reports; for other
            // interfaces a valid setting is accepted without effect.
            if (setting.interface == 0) {
                alternate = static_cast<uint8_t>(setting.altsetting);
            }
            complete(client, 0, 0);
            return TRUE;
        }
        case USBDEVFS_CLEAR_HALT: {
            unsigned endpoint = 0;
            if (!readArgument(client, endpoint)) {
                complete(client, -1, EFAULT);
                return TRUE;
            }
            std::lock_guard lock(mutex);
            ++counts.clearedHalts;
            if (endpoint == table.boardBulkInEndpoint) {
                // haltsToCome stays as it is, so halts still due strike after this one is cleared.
                bulkHalted = false;
            }
            complete(client, 0, 0);
            return TRUE;
        }
        case USBDEVFS_SUBMITURB:
            submit(client);
            return TRUE;
        case USBDEVFS_DISCARDURB:
            discard(client);
            return TRUE;
        // Both resets just report success; queued URBs, the halt and the carried bytes stay as
        // they are.
        case USBDEVFS_RESETEP:
        case USBDEVFS_RESET:
            complete(client, 0, 0);
            return TRUE;
        case USBDEVFS_GETDRIVER:
        case USBDEVFS_IOCTL:
            complete(client, -1, ENODATA); // no kernel driver is bound to an emulated device
            return TRUE;
        default:
            complete(client, -1, ENOTTY);
            return TRUE;
        }
    }

    // Checks the URB and copies what it needs from the program before queueing it, so the device's
    // threads need not touch the program's memory. A refused URB is answered with an error and is
    // not counted.
    void submit(UMockdevIoctlClient* client) {
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        auto urb = std::make_shared<Urb>();
        urb->urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        if (urb->urbData == nullptr) {
            complete(client, -1, EFAULT);
            return;
        }
        urb->clientAddress = urb->urbData->client_addr;
        const auto* header = reinterpret_cast<const usbdevfs_urb*>(urb->urbData->data);
        urb->type = header->type;
        urb->endpoint = header->endpoint;
        // A negative length is treated as an empty buffer.
        urb->bufferLength = std::max(header->buffer_length, 0);
        if (!endpointExists(urb->endpoint) ||
            (urb->type == USBDEVFS_URB_TYPE_CONTROL && urb->bufferLength < int{kSetupSize})) {
            complete(client, -1, urb->type == USBDEVFS_URB_TYPE_CONTROL ? EINVAL : ENOENT);
            return;
        }
        if (urb->bufferLength > 0) {
            // Follows the buffer pointer stored inside the program's URB structure and fetches as
            // many bytes as the URB claims to have.
            urb->bufferData =
                umockdev_ioctl_data_resolve(urb->urbData, offsetof(usbdevfs_urb, buffer),
                                            static_cast<gsize>(urb->bufferLength), nullptr);
            if (urb->bufferData == nullptr) {
                complete(client, -1, EFAULT);
                return;
            }
            // A control URB carries its setup packet to the device even when the data comes back,
            // so its buffer is copied in both directions; of the others only out-URBs carry data.
            const bool carriesData = urb->type == USBDEVFS_URB_TYPE_CONTROL || !urb->in();
            if (carriesData) {
                urb->request.assign(urb->bufferData->data,
                                    urb->bufferData->data + urb->bufferLength);
            }
        }
        // The reference also keeps the client's address from being reused while the URB lives;
        // URBs are matched to clients by comparing these pointers.
        urb->client = static_cast<UMockdevIoctlClient*>(g_object_ref(client));
        {
            std::lock_guard lock(mutex);
            ++counts.submitted;
            if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
                controlQueue.push_back(urb);
            } else if (urb->endpoint == table.boardBulkInEndpoint && board &&
                       urb->type == USBDEVFS_URB_TYPE_BULK) {
                bulkQueue.push_back(urb);
            } else {
                unserved.push_back(urb);
            }
            wake.notify_all();
        }
        complete(client, 0, 0);
    }

    // Looks for the URB in the queues, then among the unserved ones, then in the threads' hands.
    // The mutex is held throughout, so the URB cannot move from one place to the next during the
    // search.
    void discard(UMockdevIoctlClient* client) {
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        gulong address = 0;
        // Here the argument is the URB's address itself, not memory to read from, and it is
        // compared with the address noted at submission.
        std::memcpy(&address, arg->data,
                    std::min<std::size_t>(sizeof address, static_cast<std::size_t>(arg->data_len)));
        std::lock_guard lock(mutex);
        auto matches = [&](const UrbPtr& urb) {
            // The active slots may be empty, hence the null test. The client is compared too,
            // because two programs can have URBs at the same address.
            return urb && urb->client == client && urb->clientAddress == address && !urb->discarded;
        };
        for (std::deque<UrbPtr>* queue : {&controlQueue, &bulkQueue}) {
            auto it = std::find_if(queue->begin(), queue->end(), matches);
            if (it != queue->end()) {
                // No thread has seen this URB yet, so it can be taken out and finished at once.
                // The copy keeps it alive when its queue entry is erased.
                UrbPtr urb = *it;
                queue->erase(it);
                ++counts.discarded;
                finish(urb, kStatusReset, 0);
                complete(client, 0, 0);
                return;
            }
        }
        auto held = std::find_if(unserved.begin(), unserved.end(), matches);
        if (held != unserved.end()) {
            UrbPtr urb = *held;
            unserved.erase(held);
            ++counts.discarded;
            finish(urb, kStatusReset, 0);
            complete(client, 0, 0);
            return;
        }
        for (const UrbPtr& active : {controlActive, bulkActive}) {
            if (matches(active)) {
                // The host has it back at once, as from a kernel; what the board still sends
                // for it stays in the device (see bulkLoop).
                active->discarded = true;
                ++counts.discarded;
                finish(active, kStatusReset, 0);
                wake.notify_all();
                complete(client, 0, 0);
                return;
            }
        }
        complete(client, -1, EINVAL); // already completed: the host reaps it
    }

    void reap(UMockdevIoctlClient* client) {
        UrbPtr urb;
        {
            std::lock_guard lock(mutex);
            auto list = completed.find(client);
            if (list != completed.end() && !list->second.empty()) {
                urb = list->second.front();
                list->second.pop_front();
            }
            // Comes after the URB is taken out: if it was the last one, the FIFO is filled again
            // and the host's next poll sleeps.
            updateSignal();
            if (!urb) {
                // libusb reaps without waiting; a waiting reap is answered the same way.
                complete(client, -1, gone() ? ENODEV : EAGAIN);
                return;
            }
        }
        // The URB is out of the completed list and belongs to this call, so it is written without
        // the mutex.
        auto* header = reinterpret_cast<usbdevfs_urb*>(urb->urbData->data);
        header->status = urb->status;
        header->actual_length = urb->actualLength;
        if (urb->bufferData != nullptr && !urb->answer.empty()) {
            const std::size_t offset = urb->type == USBDEVFS_URB_TYPE_CONTROL ? kSetupSize : 0;
            // submit() refuses control URBs shorter than the setup packet, so this does not go
            // below zero. A 26-byte control buffer leaves room for 18 bytes of answer.
            const std::size_t room = static_cast<std::size_t>(urb->bufferLength) - offset;
            std::memcpy(urb->bufferData->data + offset, urb->answer.data(),
                        std::min(room, urb->answer.size()));
        }
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
        // The program gets back the address of the URB it submitted, by which it recognises the
        // transfer.
        if (slot == nullptr || !umockdev_ioctl_data_set_ptr(slot, 0, urb->urbData)) {
            complete(client, -1, EFAULT);
        } else {
            complete(client, 0, 0);
        }
        if (slot != nullptr) {
            g_object_unref(slot);
        }
    }
};

EmulatedUsbDevice::EmulatedUsbDevice(std::shared_ptr<sim::SimBoard> board,
                                     UsbDescriptorTable descriptors)
    : impl_(std::make_unique<Impl>(std::move(board), std::move(descriptors))) {
    // The threads start once Impl is complete, as they use its mutex and queues immediately.
    // Without a board there is no bulk thread, and submit() puts bulk URBs among the unserved
    // ones.
    impl_->controlThread = std::thread([impl = impl_.get()] { impl->controlLoop(); });
    if (impl_->board) {
        impl_->bulkThread = std::thread([impl = impl_.get()] { impl->bulkLoop(); });
    }
}

EmulatedUsbDevice::~EmulatedUsbDevice() {
    {
        std::lock_guard lock(impl_->mutex);
        // Set under the mutex so that a thread about to wait cannot miss it. A thread inside a
        // board call sees it only when that call returns, and the join waits for that.
        impl_->stopping = true;
        impl_->wake.notify_all();
    }
    if (impl_->controlThread.joinable()) {
        impl_->controlThread.join();
    }
    if (impl_->bulkThread.joinable()) {
        impl_->bulkThread.join();
    }
    if (impl_->handler != nullptr) {
        // The callbacks hold a plain pointer to Impl, so they are disconnected before it is
        // destroyed; others may still hold references to the handler.
        g_signal_handlers_disconnect_by_data(impl_->handler, impl_.get());
        g_object_unref(impl_->handler);
    }
    if (impl_->signal >= 0) {
        ::close(impl_->signal);
    }
}

const UsbDescriptorTable& EmulatedUsbDevice::descriptors() const {
    return impl_->table;
}

const std::shared_ptr<sim::SimBoard>& EmulatedUsbDevice::board() const {
    return impl_->board;
}

void EmulatedUsbDevice::holdInterfaces(bool held) {
    std::lock_guard lock(impl_->mutex);
    impl_->interfacesHeld = held;
}

void EmulatedUsbDevice::haltBulkIn(int count) {
    std::lock_guard lock(impl_->mutex);
    // Replaces the count left from an earlier call and does not lift a halt in force.
    impl_->haltsToCome = count;
}

void EmulatedUsbDevice::disconnect() {
    // Requests are refused from here on. The bulk thread fails the queued URBs: the notification
    // ends its wait for an unanswered read, and when idle it notices at its next check, within
    // about 20 ms.
    impl_->removed = true;
    std::lock_guard lock(impl_->mutex);
    impl_->wake.notify_all();
}

EmulatedDeviceCounts EmulatedUsbDevice::counts() const {
    // The copy is made under the mutex, so the four numbers belong to the same moment.
    std::lock_guard lock(impl_->mutex);
    return impl_->counts;
}

bool EmulatedUsbDevice::attach(UMockdevTestbed* testbed, const std::string& devnode,
                               const std::string& signalPath, std::string& error) {
    ::unlink(signalPath.c_str());
    // Creating a FIFO fails if the path exists, so the node's regular file had to be removed
    // first.
    if (::mkfifo(signalPath.c_str(), 0666) != 0) {
        error = "cannot make " + signalPath + ": " + std::strerror(errno);
        return false;
    }
    // Opening for reading and writing lets one descriptor both fill and empty the FIFO, and on
    // Linux the open does not wait for another end. updateSignal() relies on O_NONBLOCK to end its
    // loops.
    impl_->signal = ::open(signalPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (impl_->signal < 0) {
        error = "cannot open " + signalPath + ": " + std::strerror(errno);
        return false;
    }
    {
        std::lock_guard lock(impl_->mutex);
        // Fills the FIFO before the node is served, so the first poll of a program does not find
        // it writable with nothing to reap.
        impl_->updateSignal();
    }
    impl_->handler = umockdev_ioctl_base_new();
    // The callbacks are connected before the handler is attached, so that no client or request
    // arrives without a receiver.
    g_signal_connect(impl_->handler, "handle-ioctl", G_CALLBACK(Impl::onIoctl), impl_.get());
    g_signal_connect(impl_->handler, "client-connected", G_CALLBACK(Impl::onConnected),
                     impl_.get());
    g_signal_connect(impl_->handler, "client-vanished", G_CALLBACK(Impl::onVanished), impl_.get());
    GError* failure = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed, devnode.c_str(), impl_->handler, &failure)) {
        // The message is copied into error before g_clear_error() frees it. The handler and the
        // FIFO remain for the destructor to release.
        error = failure != nullptr ? failure->message : "umockdev refused the handler";
        g_clear_error(&failure);
        return false;
    }
    return true;
}

} // namespace zi::usbemu
