// An application of Ravicam whose threads call the exports in an order chosen at random: on one
// simulated camera, and on two, four application threads each pick a fixed number of calls from
// stream starts of all three kinds and stops, format changes and queries, quick and full
// snapshots, presets and options, recordings (on, off, and on right after a start), a
// disconnect with a reconnect, and a disconnect of every camera with a new search. Frame and
// movie callbacks make lifecycle calls of their own at random: a disconnect, a disconnect of all
// cameras, a search, a connect, a stop, a configuration, of their own camera and of the other
// one. Only the exports of libRavicam.so are used. Run again under ThreadSanitizer. A case of its
// own ends the process (exit() from the test's thread, from an application thread or inside a
// frame callback) at a random point of a random schedule, in a child process.
//
// Every choice of a thread comes from its own generator, seeded from the run's seed and the
// thread's number, so a seed names the schedule of choices (the threads' interleaving still
// varies from run to run). A failure prints the seed and each thread's last calls;
// RAVICAM_RANDOM_SEED runs that seed alone, RAVICAM_RANDOM_CALLS sets the calls of each thread,
// and RAVICAM_RANDOM_WITHOUT leaves kinds of call out (for example "reconnect,reconnect-all").
//
// What the application may expect, and the test checks:
// - every frame a callback receives comes with its camera's key and has the size of a format that
//   camera may have in force at that moment;
// - once a stop returns 1 (or a disconnect returns) the stream started before it has ended: no
//   callback of it runs and nothing is written into the blocks it was given (they are made
//   inaccessible then, so a late write faults where it is made); a snapshot writes into its
//   block only while the call runs;
// - every call answers 0 or 1, and none takes longer than a minute and a half (a watchdog says
//   which), also those made inside callbacks (two cameras whose callbacks disconnect each other
//   both return);
// - every recording (a tvn_RecordMovieOn that answered 1) gets exactly one end call (kind 0),
//   whatever ends it, and no movie frame after it;
// - tvn_RecordMovieOn made at once after a start that answered 1 answers 1, unless a call that
//   ends the stream (a stop, a full snapshot, a disconnect, a search) began on that camera
//   meanwhile;
// - descriptors come back to their count, and each camera still connects, changes its format,
//   streams frames of the size it reports and takes snapshots;
// - a process ended at any point ends within a bound, with no sanitizer report, and no callback
//   runs after Ravicam's teardown.
//
// A lifecycle call made inside a callback only asks: its camera's streams end, and its
// recordings' end calls come, later; they are counted as ended once a call of an application
// thread that waits for that end (a disconnect, a search) returned.
#include "Ravicam.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Present in sanitizer builds only: the report of a sanitizer then ends with the schedule's.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// Longer than the library's bounded waits that a working call may run into (a turn, the calls
// a disconnect waits for, another connect: 60 s at most), so only a call that hangs trips it.
constexpr auto kCallBound = std::chrono::seconds(90);
constexpr int kApplicationThreads = 4;
constexpr int kDefaultCallsPerThread = 16;
constexpr unsigned kDefaultSeeds[] = {1, 2, 4};
// Caps the simulated sensors' rate, sparing a loaded machine under the sanitizers.
constexpr const char* kFramesPerSecond = "60";
constexpr size_t kCallsRemembered = 16;
constexpr size_t kFailuresKept = 20;
// The share of stream and recording tickets whose callback makes a lifecycle call.
constexpr unsigned kCallbackActionPercent = 30;

struct Size {
    int width = 0;
    int height = 0;
    auto operator<=>(const Size&) const = default;
};

std::string toText(const Size& size) {
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

// A simulated camera: its description is its Quintar part's own with a small array.
struct CameraPart {
    const char* part;
    const char* key;
    const char* board; // product of its ZIUSB_SIM entry
    unsigned sensorKind;
    Size array;
    // The sizes the threads set, the array's first. Trivially destructible, as every global the
    // threads read: a child process's threads go on calling while its exit runs.
    std::array<Size, 3> formats;
};

const CameraPart kZs1m200{"ZS1M200", "TVNQT1M001[1]", "KOTA2",
                          1,         {160, 120},      {{{160, 120}, {96, 72}, {64, 48}}}};
const CameraPart kZs2m200{"ZS2M200", "TVNQT2M001[1]", "KOTA2@12/200",
                          2,         {128, 96},       {{{128, 96}, {80, 60}, {48, 36}}}};

struct Layout {
    const char* name;
    std::vector<const CameraPart*> cameras;
};

const Layout kOneCamera{"OneCamera", {&kZs1m200}};
const Layout kTwoCameras{"TwoCameras", {&kZs1m200, &kZs2m200}};

// A frame's bytes at two bytes a sample, the most any raw format of these sensors takes.
size_t frameRoom(const CameraPart& part) {
    return static_cast<size_t>(part.array.width) * static_cast<size_t>(part.array.height) * 2;
}

void writeDescription(const CameraPart& part, const fs::path& target) {
    std::ifstream in(std::string(ZI_SOURCE_DIR "/tovane_sensor_data/") + part.part + ".sdat");
    std::ofstream out(target, std::ios::trunc);
    const auto startsWith = [](const std::string& line, const char* prefix) {
        return line.rfind(prefix, 0) == 0;
    };
    const auto field = [](const std::string& line) { return line.substr(0, line.find('=')); };
    std::string line;
    while (std::getline(in, line)) {
        if (startsWith(line, "WIDTH = ") || startsWith(line, "FULL_WIDTH = "))
            out << field(line) << "= " << part.array.width << "\n";
        else if (startsWith(line, "HEIGHT = ") || startsWith(line, "FULL_HEIGHT = "))
            out << field(line) << "= " << part.array.height << "\n";
        else if (startsWith(line, "ROW_WINDOW_SIZE_REG = "))
            out << "ROW_WINDOW_SIZE_REG = {0x03, SENSOR, 0x07FF, RW, 0x" << std::hex
                << part.array.height - 1 << std::dec << ", \"Rows\", \"\"}\n";
        else if (startsWith(line, "COL_WINDOW_SIZE_REG = "))
            out << "COL_WINDOW_SIZE_REG = {0x04, SENSOR, 0x07FF, RW, 0x" << std::hex
                << part.array.width - 1 << std::dec << ", \"Columns\", \"\"}\n";
        else
            out << line << "\n";
    }
}

unsigned environmentNumber(const char* name, unsigned fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
}

int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

double secondsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// A block of the application's memory given to a stream or a snapshot. Once its stream has
// ended (or its snapshot returned) it is sealed: any later access faults, and the sanitizer
// names the code that made it.
class AppBlock {
public:
    explicit AppBlock(size_t bytes) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        bytes_ = (bytes + page - 1) / page * page;
        void* mapped =
            mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        data_ = mapped == MAP_FAILED ? nullptr : static_cast<unsigned char*>(mapped);
    }
    ~AppBlock() {
        if (data_ != nullptr)
            munmap(data_, bytes_);
    }
    AppBlock(const AppBlock&) = delete;
    AppBlock& operator=(const AppBlock&) = delete;

    unsigned char* data() const { return data_; }
    void seal() {
        if (data_ != nullptr)
            mprotect(data_, bytes_, PROT_NONE);
    }

private:
    unsigned char* data_ = nullptr;
    size_t bytes_ = 0;
};

class ScheduleRun;

// A lifecycle call a frame or movie callback makes once, at its `atFrame`th frame.
enum class CallbackActionKind {
    None,
    DisconnectOwn,
    DisconnectOther,
    DisconnectAll,
    Search,
    ConnectOwn,
    ConnectOther,
    StopOwn,
    StopOther,
    SetConfigOwn,
    SetConfigOther,
    GetConfigOther,
    RecordOffOwn, // movie callbacks only
};

constexpr CallbackActionKind kCallbackActions[] = {
    CallbackActionKind::DisconnectOwn, CallbackActionKind::DisconnectOther,
    CallbackActionKind::DisconnectAll, CallbackActionKind::Search,
    CallbackActionKind::ConnectOwn,    CallbackActionKind::ConnectOther,
    CallbackActionKind::StopOwn,       CallbackActionKind::StopOther,
    CallbackActionKind::SetConfigOwn,  CallbackActionKind::SetConfigOther,
    CallbackActionKind::GetConfigOther, CallbackActionKind::RecordOffOwn,
};

struct CallbackAction {
    CallbackActionKind kind = CallbackActionKind::None;
    int atFrame = 1;
    unsigned value = 0;
};

// One recording of the application (a tvn_RecordMovieOn that answered 1): what its movie
// callback is given as `user`. Kept until the run ends.
struct RecordingTicket {
    ScheduleRun* run = nullptr;
    size_t camera = 0;
    std::string startedBy;
    CallbackAction action;
    std::atomic<bool> began{false}; // its tvn_RecordMovieOn answered 1
    std::atomic<bool> actionDone{false};
    std::atomic<int> frames{0};
    std::atomic<int> ends{0};
    std::atomic<bool> reportedLate{false};
};

// One stream start of the application: what the callback it set is given as `user`, and the
// blocks it gave. Kept until the run ends, so a late callback finds it.
struct StreamTicket {
    ScheduleRun* run = nullptr;
    size_t camera = 0;
    std::string startedBy; // thread and call, for the report
    int outFormat = 0;     // of the callback; 0 for a stream of blocks
    std::vector<std::unique_ptr<AppBlock>> blocks;
    uint64_t opened = 0;  // the run's sequence number taken when the start returned
    std::string closedBy; // written before `closed` is set, read after it is seen
    std::atomic<bool> closed{false};
    std::atomic<bool> reportedLate{false};
    std::atomic<int> inCallback{0};
    std::atomic<int> frames{0};
    CallbackAction action;
    std::atomic<bool> actionDone{false};
};

// What the application knows of one camera.
struct CameraState {
    const CameraPart* part = nullptr;
    char key[32] = {}; // as the exports take it
    TVN_HWND window = 0;
    std::vector<int> events; // two eventfds of each application thread

    std::mutex mutex; // guards every member below
    // Sizes in force: those confirmed by the last change to end with no other in flight, and
    // while changes (or disconnects, which open the full array) run, every size they may leave.
    std::set<Size> confirmed;
    std::set<Size> changing;
    std::set<Size> changed;
    int changesInFlight = 0;
    std::vector<Size> requested; // every size a change asked for, in order
    std::vector<StreamTicket*> openTickets;
    int asyncEnds = 0; // ends a callback asked that no application call has waited for yet
    // A callback disconnected the camera: an application thread connects it again before its
    // next call, as an application that notices would.
    std::atomic<bool> needsConnect{false};

    // Calls that end the camera's stream begun so far (stops, full snapshots, disconnects,
    // searches; also from callbacks), and those under way: a recording refused right after a
    // start is explained only by one of them.
    std::atomic<uint64_t> enders{0};
    std::atomic<int> endersInFlight{0};
    // One of those calls is under way, or an end a callback asked is still to come.
    bool endingUnderWay() {
        std::lock_guard lock(mutex);
        return endersInFlight.load() > 0 || asyncEnds > 0;
    }

    // A callback asked for the camera's end (a disconnect, a disconnect of all, a search): it
    // comes later, opening the whole array, and counts as a change in flight until an
    // application thread's call that waits for it returns (resolveAsyncEnds).
    void beginAsyncEnd() {
        beginChange(part->array);
        std::lock_guard lock(mutex);
        ++asyncEnds;
    }
    void resolveAsyncEnds() {
        int pending = 0;
        {
            std::lock_guard lock(mutex);
            pending = std::exchange(asyncEnds, 0);
        }
        for (int i = 0; i < pending; ++i)
            endChange(part->array, true);
    }

    void beginChange(Size size) {
        std::lock_guard lock(mutex);
        if (changesInFlight++ == 0) {
            changing.clear();
            changed.clear();
        }
        changing.insert(size);
        requested.push_back(size);
    }
    void endChange(Size size, bool done) {
        std::lock_guard lock(mutex);
        if (done)
            changed.insert(size);
        if (--changesInFlight == 0) {
            if (!changed.empty())
                confirmed = changed;
            changing.clear();
        }
    }
    std::set<Size> sizesInForce() {
        std::lock_guard lock(mutex);
        std::set<Size> sizes = confirmed;
        sizes.insert(changing.begin(), changing.end());
        return sizes;
    }

    // The sizes that may come into force while a call runs: those in force when it begins and
    // those that changes ask for until it ends.
    class SizesDuring {
    public:
        explicit SizesDuring(CameraState& camera) : camera_(camera) {
            sizes_ = camera.sizesInForce();
            std::lock_guard lock(camera.mutex);
            firstRequest_ = camera.requested.size();
        }
        std::set<Size> sizes() {
            std::lock_guard lock(camera_.mutex);
            std::set<Size> sizes = sizes_;
            sizes.insert(camera_.requested.begin() + static_cast<long>(firstRequest_),
                         camera_.requested.end());
            return sizes;
        }

    private:
        CameraState& camera_;
        std::set<Size> sizes_;
        size_t firstRequest_ = 0;
    };
};

// A call that ends the camera's stream, counted from its beginning to its end.
class EnderCall {
public:
    explicit EnderCall(CameraState& camera) : camera_(camera) {
        ++camera_.enders;
        ++camera_.endersInFlight;
    }
    ~EnderCall() { --camera_.endersInFlight; }
    EnderCall(const EnderCall&) = delete;
    EnderCall& operator=(const EnderCall&) = delete;

private:
    CameraState& camera_;
};

std::string toText(const std::set<Size>& sizes) {
    std::string text;
    for (const Size& size : sizes)
        text += (text.empty() ? "" : ", ") + toText(size);
    return text;
}

// The kinds of call a thread picks from, with their weights.
enum class CallKind {
    Start,
    StartBuffers,
    StartCallback,
    Stop,
    SetFormat,
    GetFormat,
    QuickNext,
    Snapshot,
    SetConfig,
    GetConfig,
    SetOption,
    GetOption,
    Reconnect,
    ReconnectAll,
    Record,
    RecordOff,
    StartAndRecord,
};

struct WeightedKind {
    CallKind kind;
    const char* name; // as RAVICAM_RANDOM_WITHOUT names it
    double weight;
};

constexpr WeightedKind kCallKinds[] = {
    {CallKind::Start, "start", 5},           {CallKind::StartBuffers, "start2", 8},
    {CallKind::StartCallback, "start3", 10}, {CallKind::Stop, "stop", 12},
    {CallKind::SetFormat, "set-format", 7},  {CallKind::GetFormat, "get-format", 5},
    {CallKind::QuickNext, "quick-next", 8},  {CallKind::Snapshot, "snapshot", 8},
    {CallKind::SetConfig, "set-config", 4},  {CallKind::GetConfig, "get-config", 4},
    {CallKind::SetOption, "set-option", 8},  {CallKind::GetOption, "get-option", 3},
    {CallKind::Reconnect, "reconnect", 3},   {CallKind::ReconnectAll, "reconnect-all", 1},
    {CallKind::Record, "record", 5},         {CallKind::RecordOff, "record-off", 3},
    {CallKind::StartAndRecord, "start-record", 5},
};

// The weights of the kinds of call; RAVICAM_RANDOM_WITHOUT (a list of names) leaves kinds out,
// to look for one fault past another that ends the process first.
std::vector<double> callWeights() {
    const char* without = std::getenv("RAVICAM_RANDOM_WITHOUT");
    std::set<std::string> leftOut;
    std::istringstream names(without != nullptr ? without : "");
    for (std::string name; std::getline(names, name, ',');)
        leftOut.insert(name);
    std::vector<double> weights;
    for (const WeightedKind& kind : kCallKinds)
        weights.push_back(leftOut.count(kind.name) != 0 ? 0.0 : kind.weight);
    return weights;
}

// RAVICAM_RANDOM_WITHOUT may name "callback-calls" as well: callbacks then make no calls.
bool callbackActionsLeftOut() {
    const char* without = std::getenv("RAVICAM_RANDOM_WITHOUT");
    return without != nullptr && std::string(",") .append(without).append(",").find(",callback-calls,") !=
                                     std::string::npos;
}

// Every random value a call may use is drawn for every call, so the sequence of choices depends
// on the seed alone, never on what earlier calls answered.
struct Choice {
    CallKind kind;
    size_t camera;
    bool withWindow;
    unsigned a;
    unsigned b;
    int pauseMs;
    CallbackAction action; // of a stream or recording the call begins
};

// Options set at random, with a value (or a pointer to one) each. The trigger wait is left out:
// a snapshot would wait 30 s for a trigger no one gives.
const float kGamma = 2.2f;
const float kMatrix[9] = {1.1f, -0.05f, -0.05f, -0.1f, 1.2f, -0.1f, 0.0f, -0.2f, 1.2f};

unsigned long floatBits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

struct OptionChoice {
    int option;
    unsigned long value;
};

const OptionChoice kOptions[] = {
    {TVN_OPT_REDRAW, 0},
    {TVN_OPT_SCROLL_X, 3},
    {TVN_OPT_SCROLL_Y, 0},
    {TVN_OPT_ZOOM_X, floatBits(1.5f)},
    {TVN_OPT_ZOOM_Y, floatBits(1.0f)},
    {TVN_OPT_SHUTTER_SNAPSHOT, 1},
    {TVN_OPT_SHUTTER_SNAPSHOT, 0},
    {TVN_OPT_8BIT_MODE, 1},
    {TVN_OPT_8BIT_MODE, 0},
    {TVN_OPT_GAMMA_ON, 1},
    {TVN_OPT_GAMMA, reinterpret_cast<unsigned long>(&kGamma)},
    {TVN_OPT_COLOR_ON, 1},
    {TVN_OPT_COLOR_MODE, 1},
    {TVN_OPT_COLOR_MATRIX, reinterpret_cast<unsigned long>(kMatrix)},
    {TVN_OPT_DEMOSAIC_FAST, 0},
    {TVN_OPT_DEMOSAIC_BEST, 0},
    {TVN_OPT_ZOOM_TO_WIDTH, 200},
    {TVN_OPT_FIXED_SNAPSHOT_TIMING, 1},
    {TVN_OPT_DISPLAY_SUSPEND, 0},
    {TVN_OPT_DISPLAY_RESUME, 0},
    {TVN_OPT_GAMMA_INVERSE, reinterpret_cast<unsigned long>(&kGamma)},
};

// The last calls of one thread, and the one it is in, as fixed lines: a process that dies
// under a sanitizer prints them without taking a lock or allocating.
constexpr size_t kLineLength = 200;

struct ThreadCalls {
    char name[64] = {};
    char last[kCallsRemembered][kLineLength] = {};
    size_t written = 0; // lines ever written, the newest at (written - 1) % kCallsRemembered
    char current[kLineLength] = {};
    SteadyClock::time_point since;
    bool inCall = false;
};

void copyLine(char (&line)[kLineLength], const std::string& text) {
    const size_t length = std::min(text.size(), kLineLength - 1);
    std::memcpy(line, text.data(), length);
    line[length] = '\0';
}

void onFrame(char* key, int outFormat, unsigned char* buffer, int bytes, int rawFormat, void* user);
void onMovie(char* key, int kind, unsigned char* buffer, int bytes, unsigned int grabTick,
             char* timeStamp, void* user);

class ScheduleRun {
public:
    ScheduleRun(const Layout& layout, unsigned seed, unsigned callsPerThread)
        : layout_(layout), seed_(seed), callsPerThread_(callsPerThread) {
        const size_t applicationThreads = kApplicationThreads;
        const size_t cameras = layout.cameras.size();
        threads_.resize(applicationThreads + 3 * cameras);
        for (size_t thread = 0; thread < threads_.size(); ++thread) {
            char* name = threads_[thread].name;
            const size_t size = sizeof threads_[thread].name;
            if (thread < applicationThreads)
                std::snprintf(name, size, "thread %zu", thread);
            else if (thread < applicationThreads + cameras)
                std::snprintf(name, size, "final checks of camera %zu", thread - applicationThreads);
            else
                std::snprintf(name, size, "%s callbacks of camera %zu",
                              (thread - applicationThreads - cameras) % 2 == 0 ? "frame" : "movie",
                              (thread - applicationThreads - cameras) / 2);
        }
        std::snprintf(heading_, sizeof heading_,
                      "Random schedule %s, seed %u, %u calls a thread. Replay: "
                      "RAVICAM_RANDOM_SEED=%u RAVICAM_RANDOM_CALLS=%u "
                      "camdll_random_schedule_tests --gtest_filter='*%s*'\n",
                      layout.name, seed, callsPerThread, seed, callsPerThread, layout.name);
        for (const CameraPart* part : layout.cameras) {
            auto camera = std::make_unique<CameraState>();
            camera->part = part;
            std::snprintf(camera->key, sizeof camera->key, "%s", part->key);
            camera->confirmed = {part->array};
            cameras_.push_back(std::move(camera));
        }
    }
    ScheduleRun(const ScheduleRun&) = delete;
    ScheduleRun& operator=(const ScheduleRun&) = delete;

    size_t cameraCount() const { return cameras_.size(); }
    CameraState& camera(size_t index) { return *cameras_[index]; }
    char* key(size_t camera) { return cameras_[camera]->key; }
    uint64_t nextSequence() { return ++sequence_; }

    // Calls `body` as call `text` of `thread`, remembered for the report and watched by the
    // watchdog; an int result must be 0 or 1.
    template <typename Body> auto call(int thread, const std::string& text, Body&& body) {
        begin(thread, text);
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            end(thread, text, "", false);
        } else {
            const auto result = body();
            end(thread, text, " -> " + std::to_string(result), result == 1);
            if (result != 0 && result != 1)
                fail(std::string(threads_[thread].name) + ": " + text + " answered " +
                     std::to_string(result));
            return result;
        }
    }

    void fail(const std::string& what) {
        std::lock_guard lock(failuresMutex_);
        if (failures_.size() < kFailuresKept) {
            failures_.push_back(what);
            std::fprintf(stderr, "random schedule %s seed %u: %s\n", layout_.name, seed_,
                         what.c_str());
        }
        ++failureCount_;
    }
    bool failed() {
        std::lock_guard lock(failuresMutex_);
        return failureCount_ > 0;
    }

    // The seed, how to replay it, what failed and each thread's last calls.
    std::string report() {
        std::string out = heading_;
        {
            std::lock_guard lock(failuresMutex_);
            for (const std::string& failure : failures_)
                out += "  failure: " + failure + "\n";
            if (failureCount_ > failures_.size())
                out += "  ... and " + std::to_string(failureCount_ - failures_.size()) +
                       " more failures\n";
        }
        std::lock_guard lock(callsMutex_);
        const auto now = SteadyClock::now();
        for (const ThreadCalls& thread : threads_) {
            out += std::string("  ") + thread.name + ", last calls:\n";
            for (size_t i = thread.written > kCallsRemembered ? thread.written - kCallsRemembered
                                                              : 0;
                 i < thread.written; ++i)
                out += std::string("    ") + thread.last[i % kCallsRemembered] + "\n";
            if (thread.inCall)
                out += "    in flight for " +
                       std::to_string(static_cast<int>(secondsBetween(thread.since, now))) +
                       " s: " + thread.current + "\n";
        }
        return out;
    }

    // The same for a process a sanitizer is ending: the locks may be held by the threads it
    // stopped, so the lines are read as they are, and written straight to the descriptor.
    __attribute__((no_sanitize("thread", "address"))) void writeReportWhileDying() const {
        writeRaw(heading_);
        for (const ThreadCalls& thread : threads_) {
            writeRaw("  ");
            writeRaw(thread.name);
            writeRaw(", last calls:\n");
            for (size_t i = thread.written > kCallsRemembered ? thread.written - kCallsRemembered
                                                              : 0;
                 i < thread.written; ++i) {
                writeRaw("    ");
                writeRaw(thread.last[i % kCallsRemembered]);
                writeRaw("\n");
            }
            if (thread.inCall) {
                writeRaw("    in flight: ");
                writeRaw(thread.current);
                writeRaw("\n");
            }
        }
    }

    // Ends the process when a call has not returned within kCallBound.
    void watch() {
        std::unique_lock lock(callsMutex_);
        while (!watchEnded_) {
            std::optional<SteadyClock::time_point> oldest;
            for (const ThreadCalls& thread : threads_)
                if (thread.inCall && (!oldest || thread.since < *oldest))
                    oldest = thread.since;
            if (!oldest) {
                callsChanged_.wait(lock);
                continue;
            }
            if (SteadyClock::now() >= *oldest + kCallBound) {
                lock.unlock();
                std::fprintf(stderr, "A call did not return within %lld s.\n%s",
                             static_cast<long long>(kCallBound.count()), report().c_str());
                std::fflush(stderr);
                std::abort();
            }
            callsChanged_.wait_until(lock, *oldest + kCallBound);
        }
    }
    void endWatch() {
        std::lock_guard lock(callsMutex_);
        watchEnded_ = true;
        callsChanged_.notify_all();
    }

    // A stream start returned: its ticket opens (the stream may deliver until a later stop), or,
    // refused, closes at once.
    void startReturned(StreamTicket& ticket, int result) {
        ticket.opened = nextSequence();
        if (result != 1) {
            close(ticket, "its start returned " + std::to_string(result));
            return;
        }
        CameraState& state = camera(ticket.camera);
        std::lock_guard lock(state.mutex);
        state.openTickets.push_back(&ticket);
    }

    // A stop that returned 1, or a disconnect, that began at `sequence`: every stream whose
    // start had returned by then has ended.
    void streamsEnded(size_t cameraIndex, uint64_t sequence, const std::string& why) {
        CameraState& state = camera(cameraIndex);
        std::lock_guard lock(state.mutex);
        auto& open = state.openTickets;
        for (auto it = open.begin(); it != open.end();) {
            if ((*it)->opened < sequence) {
                close(**it, why);
                it = open.erase(it);
            } else {
                ++it;
            }
        }
    }

    StreamTicket& newTicket(size_t camera, const std::string& startedBy, int outFormat) {
        auto ticket = std::make_unique<StreamTicket>();
        ticket->outFormat = outFormat;
        return keepTicket(tickets_, std::move(ticket), camera, startedBy);
    }

    void checkFrame(StreamTicket& ticket, const char* key, int outFormat, int bytes,
                    int rawFormat) {
        CameraState& state = camera(ticket.camera);
        const std::string where = std::string("frame callback of the stream started by ") +
                                  ticket.startedBy + " on " + state.part->key;
        if (ticket.closed.load() && !ticket.reportedLate.exchange(true))
            fail(where + " ran after " + ticket.closedBy);
        if (key == nullptr || std::strcmp(key, state.part->key) != 0)
            fail(where + " was given the key " + (key ? key : "(null)"));
        if (outFormat != ticket.outFormat)
            fail(where + " was given output format " + std::to_string(outFormat));
        const int bytesPerPixel = outFormat == TVN_OUT_RGB32     ? 4
                                  : rawFormat == TVN_RAW_BAYER8  ? 1
                                  : rawFormat == TVN_RAW_BAYER10 ? 2
                                                                 : 0;
        const std::set<Size> sizes = state.sizesInForce();
        const bool known = std::any_of(sizes.begin(), sizes.end(), [&](const Size& size) {
            return bytes == size.width * size.height * bytesPerPixel;
        });
        if (!known)
            fail(where + ": a frame of " + std::to_string(bytes) + " bytes, raw format " +
                 std::to_string(rawFormat) + ", while the formats in force are " + toText(sizes));
        std::lock_guard lock(framesMutex_);
        ++ticket.frames;
        framesArrived_.notify_all();
    }

    // Waits (bounded) until the stream of `ticket` delivered `count` frames.
    bool waitForFrames(StreamTicket& ticket, int count) {
        std::unique_lock lock(framesMutex_);
        return framesArrived_.wait_for(lock, kCallBound,
                                       [&] { return ticket.frames.load() >= count; });
    }

    RecordingTicket& newRecording(size_t camera, const std::string& startedBy,
                                  const CallbackAction& action) {
        auto ticket = std::make_unique<RecordingTicket>();
        ticket->action = action;
        return keepTicket(recordings_, std::move(ticket), camera, startedBy);
    }

    // A call of the movie callback: frames of the sizes in force, 4 bytes a pixel, none after
    // the recording's end call, and one end call at most.
    void checkMovie(RecordingTicket& ticket, const char* key, int kind, const unsigned char* buffer,
                    int bytes) {
        CameraState& state = camera(ticket.camera);
        const std::string where = std::string("movie callback of the recording started by ") +
                                  ticket.startedBy + " on " + state.part->key;
        if (key == nullptr || std::strcmp(key, state.part->key) != 0)
            fail(where + " was given the key " + (key ? key : "(null)"));
        if (kind == 0) {
            if (buffer != nullptr || bytes != 0)
                fail(where + ": an end call with a frame");
            if (++ticket.ends == 2)
                fail(where + ": a second end call");
            return;
        }
        if (kind != 1) {
            fail(where + ": a call of kind " + std::to_string(kind));
            return;
        }
        if (ticket.ends.load() > 0 && !ticket.reportedLate.exchange(true))
            fail(where + ": a movie frame after its end call");
        const std::set<Size> sizes = state.sizesInForce();
        const bool known = std::any_of(sizes.begin(), sizes.end(), [&](const Size& size) {
            return bytes == size.width * size.height * 4;
        });
        if (!known)
            fail(where + ": a movie frame of " + std::to_string(bytes) +
                 " bytes while the formats in force are " + toText(sizes));
        ++ticket.frames;
    }

    // Once every camera has been disconnected: each recording got exactly one end call.
    void checkRecordingsEnded(const std::string& when) {
        std::lock_guard lock(ticketsMutex_);
        for (const auto& ticket : recordings_)
            if (ticket->began.load() && ticket->ends.load() != 1)
                fail("the recording started by " + ticket->startedBy + " on " +
                     cameras_[ticket->camera]->part->key + " got " +
                     std::to_string(ticket->ends.load()) + " end calls by " + when);
    }

    // Recordings begun, end calls made, movie frames.
    std::string describeRecordings() {
        std::lock_guard lock(ticketsMutex_);
        int began = 0, ends = 0, frames = 0;
        for (const auto& ticket : recordings_) {
            began += ticket->began.load() ? 1 : 0;
            ends += ticket->ends.load();
            frames += ticket->frames.load();
        }
        return std::to_string(began) + " recordings, " + std::to_string(ends) + " end calls, " +
               std::to_string(frames) + " movie frames";
    }

    // A callback disconnected every camera (or searched, which lists none from there): an
    // application thread searches and connects them again before its next call.
    std::atomic<bool> needsSearch{false};

    // The report's line of the callbacks of `camera` (its capture thread, or with `movie` its
    // display thread).
    int callbackThread(size_t camera, bool movie) const {
        return kApplicationThreads + static_cast<int>(cameras_.size()) +
               2 * static_cast<int>(camera) + (movie ? 1 : 0);
    }

    // A lifecycle call made inside a callback of `cameraIndex`. Ends it asks (a disconnect, a
    // disconnect of all cameras, a search) come later: they are changes in flight until an
    // application thread's call has waited for them.
    void callbackAction(size_t cameraIndex, const CallbackAction& action, bool movie,
                        const std::string& by) {
        const int thread = callbackThread(cameraIndex, movie);
        const size_t other = cameras_.size() > 1 ? 1 - cameraIndex : cameraIndex;
        const auto own = [&](CallbackActionKind kind) {
            return kind == CallbackActionKind::DisconnectOwn ||
                   kind == CallbackActionKind::ConnectOwn || kind == CallbackActionKind::StopOwn ||
                   kind == CallbackActionKind::SetConfigOwn ||
                   kind == CallbackActionKind::RecordOffOwn;
        };
        const size_t target = own(action.kind) ? cameraIndex : other;
        char* targetKey = key(target);
        const std::string k = targetKey;
        const std::string in =
            " in a " + std::string(movie ? "movie" : "frame") + " callback of " + by;
        switch (action.kind) {
        case CallbackActionKind::None:
            return;
        case CallbackActionKind::DisconnectOwn:
        case CallbackActionKind::DisconnectOther:
            ++camera(target).enders;
            camera(target).beginAsyncEnd();
            call(thread, "tvn_DisconnectCamera(" + k + ")" + in,
                 [&] { tvn_DisconnectCamera(targetKey); });
            camera(target).needsConnect = true;
            return;
        case CallbackActionKind::DisconnectAll:
        case CallbackActionKind::Search:
            for (auto& state : cameras_) {
                ++state->enders;
                state->beginAsyncEnd();
            }
            if (action.kind == CallbackActionKind::DisconnectAll)
                call(thread, "tvn_DisconnectAllCameras()" + in, [] { tvn_DisconnectAllCameras(); });
            else
                call(thread, "tvn_SearchAllCameras()" + in, [] { return tvn_SearchAllCameras(); });
            needsSearch = true;
            return;
        case CallbackActionKind::ConnectOwn:
        case CallbackActionKind::ConnectOther:
            call(thread, "tvn_ConnectCameraDisplay(" + k + ")" + in,
                 [&] { return tvn_ConnectCameraDisplay(targetKey); });
            return;
        case CallbackActionKind::StopOwn:
        case CallbackActionKind::StopOther: {
            const EnderCall ender(camera(target));
            call(thread, "tvn_StopVideoStream(" + k + ")" + in,
                 [&] { return tvn_StopVideoStream(targetKey); });
            return;
        }
        case CallbackActionKind::SetConfigOwn:
        case CallbackActionKind::SetConfigOther: {
            const unsigned code = 1001 + action.value % 5;
            call(thread, "tvn_SetCameraConfig(" + k + ", 11, " + std::to_string(code) + ")" + in,
                 [&] { return tvn_SetCameraConfig(targetKey, TVN_CFG_EXPOSURE, code); });
            return;
        }
        case CallbackActionKind::GetConfigOther: {
            unsigned int code = 0;
            call(thread, "tvn_GetCameraConfig(" + k + ", 12)" + in,
                 [&] { return tvn_GetCameraConfig(targetKey, TVN_CFG_GLOBAL_GAIN, &code); });
            return;
        }
        case CallbackActionKind::RecordOffOwn:
            call(thread, "tvn_RecordMovieOff(" + k + ")" + in,
                 [&] { tvn_RecordMovieOff(targetKey); });
            return;
        }
    }

    // A block for a snapshot, sealed after the call and kept until the run ends.
    AppBlock& snapshotBlock(size_t camera) {
        auto block = std::make_unique<AppBlock>(frameRoom(*cameras_[camera]->part));
        std::lock_guard lock(ticketsMutex_);
        snapshotBlocks_.push_back(std::move(block));
        return *snapshotBlocks_.back();
    }

    // What the schedule did: the calls of each export, how many answered 1 and the longest,
    // and the frames the callbacks received.
    std::string describeCalls() {
        std::string text;
        {
            std::lock_guard lock(callsMutex_);
            for (const auto& [name, tally] : tally_) {
                char counts[64];
                std::snprintf(counts, sizeof counts, " %d/%d (%.1f s)", tally.successes,
                              tally.calls, tally.longest);
                text += (text.empty() ? "" : ", ") + name.substr(name.find('_') + 1) + counts;
            }
        }
        std::lock_guard lock(ticketsMutex_);
        int frames = 0;
        for (const auto& ticket : tickets_)
            frames += ticket->frames.load();
        return text + "; " + std::to_string(frames) + " callback frames";
    }

private:
    // A stream's or a recording's ticket of `camera`, for the call `startedBy`: kept until the run
    // ends, as a late callback may still be given it.
    template <typename Ticket>
    Ticket& keepTicket(std::deque<std::unique_ptr<Ticket>>& kept, std::unique_ptr<Ticket> ticket,
                       size_t camera, const std::string& startedBy) {
        ticket->run = this;
        ticket->camera = camera;
        ticket->startedBy = startedBy;
        std::lock_guard lock(ticketsMutex_);
        kept.push_back(std::move(ticket));
        return *kept.back();
    }

    void begin(int thread, const std::string& text) {
        const auto now = SteadyClock::now();
        char started[32];
        std::snprintf(started, sizeof started, "+%.3f s ", secondsBetween(started_, now));
        std::lock_guard lock(callsMutex_);
        ThreadCalls& calls = threads_[thread];
        copyLine(calls.current, started + text);
        calls.since = now;
        calls.inCall = true;
        callsChanged_.notify_all();
    }
    void end(int thread, const std::string& text, const std::string& result, bool succeeded) {
        const auto now = SteadyClock::now();
        std::lock_guard lock(callsMutex_);
        Tally& tally = tally_[text.substr(0, text.find('('))];
        ++tally.calls;
        tally.successes += succeeded ? 1 : 0;
        tally.longest = std::max(tally.longest, secondsBetween(threads_[thread].since, now));
        ThreadCalls& threadCalls = threads_[thread];
        char took[32];
        std::snprintf(took, sizeof took, " (%.3f s)", secondsBetween(threadCalls.since, now));
        copyLine(threadCalls.last[threadCalls.written++ % kCallsRemembered],
                 threadCalls.current + result + took);
        threadCalls.inCall = false;
        callsChanged_.notify_all();
    }

    // Written for a dying process: no lock, no allocation, no call a sanitizer intercepts.
    __attribute__((no_sanitize("thread", "address"))) static void writeRaw(const char* text) {
        size_t length = 0;
        while (text[length] != '\0')
            ++length;
        [[maybe_unused]] const long written = syscall(SYS_write, STDERR_FILENO, text, length);
    }

    void close(StreamTicket& ticket, const std::string& why) {
        ticket.closedBy = why;
        ticket.closed = true;
        if (ticket.inCallback.load() > 0)
            fail("a frame callback of the stream started by " + ticket.startedBy + " on " +
                 cameras_[ticket.camera]->part->key + " was running when " + why);
        for (auto& block : ticket.blocks)
            block->seal();
    }

    const Layout& layout_;
    const unsigned seed_;
    const unsigned callsPerThread_;
    const SteadyClock::time_point started_ = SteadyClock::now();
    char heading_[400] = {};
    std::vector<std::unique_ptr<CameraState>> cameras_;
    std::atomic<uint64_t> sequence_{0};

    std::mutex failuresMutex_; // guards failures_, failureCount_
    std::vector<std::string> failures_;
    size_t failureCount_ = 0;

    // Guards threads_' entries (which only a dying process reads without it) and watchEnded_.
    std::mutex callsMutex_;
    std::condition_variable callsChanged_;
    std::vector<ThreadCalls> threads_;
    struct Tally {
        int calls = 0;
        int successes = 0;  // results of 1
        double longest = 0; // seconds
    };
    std::map<std::string, Tally> tally_; // by export
    bool watchEnded_ = false;

    std::mutex ticketsMutex_; // guards tickets_, recordings_, snapshotBlocks_
    std::deque<std::unique_ptr<StreamTicket>> tickets_;
    std::deque<std::unique_ptr<RecordingTicket>> recordings_;
    std::deque<std::unique_ptr<AppBlock>> snapshotBlocks_;

    std::mutex framesMutex_; // orders ticket frame counts with framesArrived_
    std::condition_variable framesArrived_;
};

// Set (in a child process) once the process may end inside the next frame callback.
std::atomic<bool> exitInNextFrameCallback{false};
// How the child's end came in fact (a frame callback may not come).
std::atomic<const char*> childEndedBy{""};
// Set (in a child process) by its exit handler once Ravicam's teardown is over; a callback after
// it is counted.
std::atomic<bool> teardownOver{false};
std::atomic<int> callbacksAfterTeardown{0};

void onFrame(char* key, int outFormat, unsigned char*, int bytes, int rawFormat, void* user) {
    auto* ticket = static_cast<StreamTicket*>(user);
    if (teardownOver.load())
        ++callbacksAfterTeardown;
    ++ticket->inCallback;
    ticket->run->checkFrame(*ticket, key, outFormat, bytes, rawFormat);
    if (exitInNextFrameCallback.exchange(false)) {
        // The callback never returns: it is no longer counted as running.
        --ticket->inCallback;
        childEndedBy = "exit() inside a frame callback";
        std::exit(0);
    }
    if (ticket->action.kind != CallbackActionKind::None &&
        ticket->frames.load() >= ticket->action.atFrame && !ticket->actionDone.exchange(true))
        ticket->run->callbackAction(ticket->camera, ticket->action, false,
                                    "the stream started by " + ticket->startedBy);
    --ticket->inCallback;
}

void onMovie(char* key, int kind, unsigned char* buffer, int bytes, unsigned int, char*,
             void* user) {
    auto* ticket = static_cast<RecordingTicket*>(user);
    if (teardownOver.load())
        ++callbacksAfterTeardown;
    ticket->run->checkMovie(*ticket, key, kind, buffer, bytes);
    if (kind == 1 && ticket->action.kind != CallbackActionKind::None &&
        ticket->frames.load() >= ticket->action.atFrame && !ticket->actionDone.exchange(true))
        ticket->run->callbackAction(ticket->camera, ticket->action, true,
                                    "the recording started by " + ticket->startedBy);
}

std::atomic<ScheduleRun*> runningRun{nullptr};

void printScheduleOnDeath() {
    if (ScheduleRun* run = runningRun.load())
        run->writeReportWhileDying();
}

// While it lives, a sanitizer's report ends with the run's schedule and a watchdog ends the
// process when a call hangs.
class Watched {
public:
    explicit Watched(ScheduleRun& run) : run_(run), watchdog_([&run] { run.watch(); }) {
        runningRun = &run;
    }
    ~Watched() {
        run_.endWatch();
        watchdog_.join();
        runningRun = nullptr;
    }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

private:
    ScheduleRun& run_;
    std::thread watchdog_;
};

// One application thread: its calls, each chosen by its own generator.
class ApplicationThread {
public:
    ApplicationThread(ScheduleRun& run, int index, unsigned seed)
        : run_(run), index_(index), kind_(weights_.begin(), weights_.end()) {
        std::seed_seq sequence{seed, static_cast<unsigned>(index)};
        random_.seed(sequence);
    }

    void runCalls(unsigned calls) {
        for (unsigned call = 0; call < calls; ++call) {
            const Choice choice = draw();
            std::this_thread::sleep_for(std::chrono::milliseconds(choice.pauseMs));
            repairAfterCallbacks(choice, call);
            perform(choice, call);
        }
    }

    // What the callbacks ended, an application that notices brings back: a search after a
    // disconnect of all cameras (or a search) made in a callback, a connect after a disconnect.
    void repairAfterCallbacks(const Choice& c, unsigned callNumber) {
        if (run_.needsSearch.exchange(false))
            reconnectAll(c, callNumber, false);
        for (size_t i = 0; i < run_.cameraCount(); ++i)
            if (run_.camera(i).needsConnect.exchange(false))
                connect(i, true);
    }

private:
    Choice draw() {
        std::uniform_int_distribution<unsigned> any(0, 1u << 16);
        Choice choice{};
        choice.kind = kCallKinds[kind_(random_)].kind;
        // Two thirds of the calls of a run on two cameras go to the first one.
        choice.camera = run_.cameraCount() > 1 && any(random_) % 3 == 2 ? 1 : 0;
        choice.withWindow = any(random_) % 2 == 1;
        choice.a = any(random_);
        choice.b = any(random_);
        choice.pauseMs = static_cast<int>(any(random_) % 41);
        const unsigned roll = any(random_);
        const unsigned which = any(random_);
        const unsigned frame = any(random_);
        const unsigned value = any(random_);
        if (!callbackActionsLeftOut() && roll % 100 < kCallbackActionPercent) {
            choice.action.kind = kCallbackActions[which % std::size(kCallbackActions)];
            choice.action.atFrame = 1 + static_cast<int>(frame % 5);
            choice.action.value = value;
        }
        return choice;
    }

    std::string label(unsigned call) const {
        return "thread " + std::to_string(index_) + " call " + std::to_string(call);
    }

    // A stream start of the kind `kind` names (a call of kind Start, StartBuffers or
    // StartCallback); its answer.
    int start(const Choice& c, CallKind kind, unsigned callNumber) {
        CameraState& camera = run_.camera(c.camera);
        char* key = run_.key(c.camera);
        const std::string k = key;
        const TVN_HWND window = c.withWindow ? camera.window : 0;
        const std::string w = c.withWindow ? "window" : "0";
        const int event1 = camera.events[2 * index_];
        const int event2 = camera.events[2 * index_ + 1];
        switch (kind) {
        default:
            return run_.call(index_, "tvn_StartVideoStream(" + k + ", " + w + ")",
                             [&] { return tvn_StartVideoStream(key, window); });
        case CallKind::StartBuffers: {
            StreamTicket& ticket = run_.newTicket(c.camera, label(callNumber), 0);
            const bool two = c.a % 2 == 1;
            for (int i = 0; i < (two ? 2 : 1); ++i)
                ticket.blocks.push_back(std::make_unique<AppBlock>(frameRoom(*camera.part)));
            unsigned int format = 0;
            const int result = run_.call(
                index_,
                "tvn_StartVideoStream2(" + k + ", " + w + (two ? ", two blocks)" : ", one block)"),
                [&] {
                    return tvn_StartVideoStream2(key, window, &format, ticket.blocks[0]->data(),
                                                 event1, two ? ticket.blocks[1]->data() : nullptr,
                                                 two ? event2 : 0);
                });
            run_.startReturned(ticket, result);
            return result;
        }
        case CallKind::StartCallback: {
            const int outFormat = c.a % 2 == 1 ? TVN_OUT_RGB32 : TVN_OUT_RAW;
            StreamTicket& ticket = run_.newTicket(c.camera, label(callNumber), outFormat);
            ticket.action = c.action;
            const int result = run_.call(
                index_,
                "tvn_StartVideoStream3(" + k + ", " + w + ", " + std::to_string(outFormat) + ")",
                [&] { return tvn_StartVideoStream3(key, window, onFrame, outFormat, &ticket); });
            run_.startReturned(ticket, result);
            return result;
        }
        }
    }

    // tvn_RecordMovieOn with a recording ticket of its own; its answer.
    int record(const Choice& c, unsigned callNumber) {
        char* key = run_.key(c.camera);
        RecordingTicket& recording = run_.newRecording(c.camera, label(callNumber), c.action);
        const int result =
            run_.call(index_, "tvn_RecordMovieOn(" + std::string(key) + ")",
                      [&] { return tvn_RecordMovieOn(key, onMovie, &recording); });
        if (result == 1)
            recording.began = true;
        return result;
    }

    void perform(const Choice& c, unsigned callNumber) {
        CameraState& camera = run_.camera(c.camera);
        char* key = run_.key(c.camera);
        const std::string k = key;
        const TVN_HWND window = c.withWindow ? camera.window : 0;
        const std::string w = c.withWindow ? "window" : "0";
        switch (c.kind) {
        case CallKind::Start:
        case CallKind::StartBuffers:
        case CallKind::StartCallback:
            start(c, c.kind, callNumber);
            break;
        case CallKind::Record:
            record(c, callNumber);
            break;
        case CallKind::RecordOff:
            run_.call(index_, "tvn_RecordMovieOff(" + k + ")", [&] { tvn_RecordMovieOff(key); });
            break;
        case CallKind::StartAndRecord: {
            // A start that answered 1 is a running stream: a recording made at once begins,
            // unless a call that ends the stream began meanwhile or was under way.
            const uint64_t endersBefore = camera.enders.load();
            const bool endingBefore = camera.endingUnderWay();
            constexpr CallKind kinds[] = {CallKind::Start, CallKind::StartBuffers,
                                          CallKind::StartCallback};
            if (start(c, kinds[c.b % 3], callNumber) != 1)
                break;
            if (record(c, callNumber) == 0 && camera.enders.load() == endersBefore &&
                !endingBefore && !camera.endingUnderWay())
                run_.fail(label(callNumber) + ": tvn_RecordMovieOn(" + k +
                          ") answered 0 right after a start that answered 1, with no call "
                          "that ends the stream under way");
            break;
        }
        case CallKind::Stop: {
            const EnderCall ender(camera);
            const uint64_t began = run_.nextSequence();
            const int result = run_.call(index_, "tvn_StopVideoStream(" + k + ")",
                                         [&] { return tvn_StopVideoStream(key); });
            if (result == 1)
                run_.streamsEnded(c.camera, began, label(callNumber) + "'s stop returned 1");
            break;
        }
        case CallKind::SetFormat: {
            const Size size = camera.part->formats[c.a % camera.part->formats.size()];
            camera.beginChange(size);
            const int result =
                run_.call(index_, "tvn_SetVideoFormat(" + k + ", " + toText(size) + ")",
                          [&] { return tvn_SetVideoFormat(key, size.width, size.height); });
            camera.endChange(size, result == 1);
            break;
        }
        case CallKind::GetFormat: {
            unsigned int width = 0, height = 0;
            CameraState::SizesDuring during(camera);
            const int result = run_.call(index_, "tvn_GetVideoFormat(" + k + ")", [&] {
                return tvn_GetVideoFormat(key, &width, &height, nullptr);
            });
            const Size size{static_cast<int>(width), static_cast<int>(height)};
            const std::set<Size> sizes = during.sizes();
            if (result == 1 && sizes.count(size) == 0)
                run_.fail(label(callNumber) + ": tvn_GetVideoFormat(" + k + ") answered " +
                          toText(size) + " while the formats in force are " + toText(sizes));
            break;
        }
        case CallKind::QuickNext:
        case CallKind::Snapshot: {
            // A full snapshot stops the stream (ending its recording).
            std::optional<EnderCall> ender;
            if (c.kind == CallKind::Snapshot)
                ender.emplace(camera);
            AppBlock& block = run_.snapshotBlock(c.camera);
            unsigned int format = 0;
            if (c.kind == CallKind::QuickNext) {
                const int extra = static_cast<int>(c.a % 3);
                run_.call(index_,
                          "tvn_SnapshotImage2QuickNext(" + k + ", " + w + ", " +
                              std::to_string(extra) + ")",
                          [&] {
                              return tvn_SnapshotImage2QuickNext(key, window, block.data(), &format,
                                                                 extra);
                          });
            } else {
                run_.call(index_, "tvn_SnapshotImage2(" + k + ", " + w + ")",
                          [&] { return tvn_SnapshotImage2(key, window, block.data(), &format); });
            }
            block.seal();
            break;
        }
        case CallKind::SetConfig: {
            const int item = TVN_CFG_EXPOSURE + static_cast<int>(c.a % 5);
            // Exposures of 1 to 5 ms keep the frames quick; gains of 1.0 to 5.0.
            const unsigned code = 1001 + c.b % (item == TVN_CFG_EXPOSURE ? 5 : 12);
            run_.call(index_,
                      "tvn_SetCameraConfig(" + k + ", " + std::to_string(item) + ", " +
                          std::to_string(code) + ")",
                      [&] { return tvn_SetCameraConfig(key, item, code); });
            break;
        }
        case CallKind::GetConfig: {
            const int item = TVN_CFG_EXPOSURE + static_cast<int>(c.a % 5);
            unsigned int code = 0;
            const int result =
                run_.call(index_, "tvn_GetCameraConfig(" + k + ", " + std::to_string(item) + ")",
                          [&] { return tvn_GetCameraConfig(key, item, &code); });
            const unsigned last = item == TVN_CFG_EXPOSURE ? 1040 : 1020;
            if (result == 1 && (code < 1001 || code > last))
                run_.fail(label(callNumber) + ": tvn_GetCameraConfig(" + k + ", " +
                          std::to_string(item) + ") answered code " + std::to_string(code));
            break;
        }
        case CallKind::SetOption: {
            const OptionChoice& option = kOptions[c.a % std::size(kOptions)];
            run_.call(index_, "tvn_SetMiscOption(" + k + ", " + std::to_string(option.option) + ")",
                      [&] { return tvn_SetMiscOption(key, option.option, option.value); });
            break;
        }
        case CallKind::GetOption: {
            const int option = c.a % 2 == 0 ? TVN_OPT_SENSOR_TYPE : TVN_OPT_8BIT_MODE;
            unsigned int value = 99;
            const int result =
                run_.call(index_, "tvn_GetMiscOption(" + k + ", " + std::to_string(option) + ")",
                          [&] { return tvn_GetMiscOption(key, option, &value); });
            const bool right =
                option == TVN_OPT_SENSOR_TYPE ? value == camera.part->sensorKind : value <= 1;
            if (result == 1 && !right)
                run_.fail(label(callNumber) + ": tvn_GetMiscOption(" + k + ", " +
                          std::to_string(option) + ") answered " + std::to_string(value));
            break;
        }
        case CallKind::Reconnect:
            disconnect(c.camera, callNumber);
            connect(c.camera, c.b % 8 != 0);
            break;
        case CallKind::ReconnectAll:
            reconnectAll(c, callNumber, true);
            break;
        }
    }

    void disconnect(size_t cameraIndex, unsigned callNumber) {
        CameraState& camera = run_.camera(cameraIndex);
        char* key = run_.key(cameraIndex);
        const EnderCall ender(camera);
        const uint64_t began = run_.nextSequence();
        camera.beginChange(camera.part->array); // a disconnect opens the whole array
        run_.call(index_, "tvn_DisconnectCamera(" + std::string(key) + ")",
                  [&] { tvn_DisconnectCamera(key); });
        // It returns once the camera has ended, also when a callback asked for that end.
        run_.streamsEnded(cameraIndex, began, label(callNumber) + "'s disconnect returned");
        camera.resolveAsyncEnds();
        camera.endChange(camera.part->array, true);
    }

    void connect(size_t cameraIndex, bool withDisplay) {
        char* key = run_.key(cameraIndex);
        const int connected =
            withDisplay ? run_.call(index_, "tvn_ConnectCameraDisplay(" + std::string(key) + ")",
                                    [&] { return tvn_ConnectCameraDisplay(key); })
                        : run_.call(index_, "tvn_ConnectCameraNoDisplay(" + std::string(key) + ")",
                                    [&] { return tvn_ConnectCameraNoDisplay(key); });
        // A connect that answers 1 came after every end a callback asked of the camera (it
        // waits for them); one that answers 0 may have found the camera gone from the list.
        if (connected == 1)
            run_.camera(cameraIndex).resolveAsyncEnds();
    }

    // A disconnect of all cameras (with `disconnectFirst`) and a search, then a connect of each.
    void reconnectAll(const Choice& c, unsigned callNumber, bool disconnectFirst) {
        std::deque<EnderCall> enders;
        for (size_t i = 0; i < run_.cameraCount(); ++i) {
            enders.emplace_back(run_.camera(i));
            run_.camera(i).beginChange(run_.camera(i).part->array);
        }
        if (disconnectFirst) {
            const uint64_t disconnectBegan = run_.nextSequence();
            run_.call(index_, "tvn_DisconnectAllCameras()", [] { tvn_DisconnectAllCameras(); });
            for (size_t i = 0; i < run_.cameraCount(); ++i)
                run_.streamsEnded(i, disconnectBegan,
                                  label(callNumber) + "'s disconnect-all returned");
        }
        // A search disconnects every camera first as well.
        const uint64_t searchBegan = run_.nextSequence();
        run_.call(index_, "tvn_SearchAllCameras()", [] { return tvn_SearchAllCameras(); });
        // The search has waited for the ends that callbacks asked before it, too.
        for (size_t i = 0; i < run_.cameraCount(); ++i) {
            run_.streamsEnded(i, searchBegan, label(callNumber) + "'s search returned");
            run_.camera(i).resolveAsyncEnds();
            run_.camera(i).endChange(run_.camera(i).part->array, true);
        }
        for (size_t i = 0; i < run_.cameraCount(); ++i)
            connect(i, (c.b >> (3 * i)) % 8 != 0);
    }

    ScheduleRun& run_;
    const int index_;
    const std::vector<double> weights_ = callWeights();
    std::discrete_distribution<size_t> kind_;
    std::mt19937 random_;
};

struct RunParameters {
    const Layout* layout;
    unsigned seed;
};

void PrintTo(const RunParameters& parameters, std::ostream* out) {
    *out << parameters.layout->name << ", seed " << parameters.seed;
}

std::vector<RunParameters> runsToMake() {
    const unsigned chosen = environmentNumber("RAVICAM_RANDOM_SEED", 0);
    std::vector<unsigned> seeds(std::begin(kDefaultSeeds), std::end(kDefaultSeeds));
    if (chosen != 0)
        seeds = {chosen};
    std::vector<RunParameters> runs;
    for (const Layout* layout : {&kOneCamera, &kTwoCameras})
        for (unsigned seed : seeds)
            runs.push_back({layout, seed});
    return runs;
}

// The descriptions of a layout's cameras in a folder of the test's, named by WINDIR, and the
// simulated boards that carry them, named by ZIUSB_SIM (a child process inherits both).
class ScheduleFolder {
public:
    explicit ScheduleFolder(const Layout& layout) {
        folder_ = fs::path(::testing::TempDir()) / ("ravicam_random_" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "tovane_sensor_data");
        std::string boards;
        int board = 0;
        for (const CameraPart* part : layout.cameras) {
            const fs::path description =
                folder_ / "tovane_sensor_data" / (std::string(part->part) + ".sdat");
            writeDescription(*part, description);
            boards +=
                std::to_string(board++) + "=" + part->board + ":" + description.string() + ";";
        }
        ::setenv("WINDIR", folder_.c_str(), 1);
        ::setenv("ZIUSB_SIM", boards.c_str(), 1);
        ::setenv("ZIUSB_SIM_FPS", kFramesPerSecond, 1);
    }
    ~ScheduleFolder() {
        ::unsetenv("WINDIR");
        fs::remove_all(folder_);
    }
    ScheduleFolder(const ScheduleFolder&) = delete;
    ScheduleFolder& operator=(const ScheduleFolder&) = delete;
    const fs::path& path() const { return folder_; }

private:
    fs::path folder_;
};

class RandomSchedule : public ::testing::TestWithParam<RunParameters> {
protected:
    void SetUp() override {
        folder_ = std::make_unique<ScheduleFolder>(*GetParam().layout);
        if (__sanitizer_set_death_callback != nullptr)
            __sanitizer_set_death_callback(printScheduleOnDeath);
    }
    void TearDown() override {
        tvn_DisconnectAllCameras();
        folder_.reset();
    }

private:
    std::unique_ptr<ScheduleFolder> folder_;
};

// Lists and connects the run's cameras, makes their windows and events, and runs a stream of
// each kind once, so that what first streams open stays out of the descriptor count. False
// (with the failure recorded) when a camera does not come up.
void prepareCameras(ScheduleRun& run) {
    ASSERT_EQ(tvn_SearchAllCameras(), 1);
    std::vector<std::string> listed;
    for (char* key = tvn_SelectCameraFirst(); key != nullptr; key = tvn_SelectCameraNext())
        listed.push_back(key);
    ASSERT_EQ(listed.size(), run.cameraCount());
    for (size_t i = 0; i < run.cameraCount(); ++i) {
        CameraState& camera = run.camera(i);
        ASSERT_EQ(listed[i], camera.part->key);
        ASSERT_EQ(tvn_ConnectCameraDisplay(run.key(i)), 1);
        camera.window =
            ravicam_CreateMemoryWindow(camera.part->array.width, camera.part->array.height, 32);
        ASSERT_NE(camera.window, 0u);
        for (int e = 0; e < 2 * kApplicationThreads; ++e) {
            camera.events.push_back(eventfd(0, EFD_NONBLOCK));
            ASSERT_GT(camera.events.back(), 0);
        }
        AppBlock block(frameRoom(*camera.part));
        ASSERT_EQ(tvn_StartVideoStream2(run.key(i), camera.window, nullptr, block.data(),
                                        camera.events[0], nullptr, 0),
                  1);
        ASSERT_EQ(tvn_StopVideoStream(run.key(i)), 1);
        StreamTicket& ticket = run.newTicket(i, "the warm-up", TVN_OUT_RGB32);
        const int started = tvn_StartVideoStream3(run.key(i), 0, onFrame, TVN_OUT_RGB32, &ticket);
        run.startReturned(ticket, started);
        ASSERT_EQ(started, 1);
        const uint64_t stopBegan = run.nextSequence();
        ASSERT_EQ(tvn_StopVideoStream(run.key(i)), 1);
        run.streamsEnded(i, stopBegan, "the warm-up's stop returned 1");
        eventfd_t warmUpFrames = 0;
        eventfd_read(camera.events[0], &warmUpFrames);
    }
}

// The camera works after the schedule: it connects again (with display), takes a format,
// reports it, streams frames of it and takes both kinds of snapshot.
void checkCameraWorks(ScheduleRun& run, size_t cameraIndex) {
    const int thread = kApplicationThreads + static_cast<int>(cameraIndex);
    CameraState& camera = run.camera(cameraIndex);
    char* key = run.key(cameraIndex);
    const std::string k = key;
    SCOPED_TRACE(k);
    const uint64_t stopBegan = run.nextSequence();
    EXPECT_EQ(run.call(thread, "tvn_StopVideoStream(" + k + ")",
                       [&] { return tvn_StopVideoStream(key); }),
              1);
    run.streamsEnded(cameraIndex, stopBegan, "the final stop returned 1");
    const uint64_t disconnectBegan = run.nextSequence();
    camera.beginChange(camera.part->array);
    run.call(thread, "tvn_DisconnectCamera(" + k + ")", [&] { tvn_DisconnectCamera(key); });
    run.streamsEnded(cameraIndex, disconnectBegan, "the final disconnect returned");
    camera.endChange(camera.part->array, true);
    ASSERT_EQ(run.call(thread, "tvn_ConnectCameraDisplay(" + k + ")",
                       [&] { return tvn_ConnectCameraDisplay(key); }),
              1);

    const Size size = camera.part->formats[1];
    camera.beginChange(size);
    const int changed = run.call(thread, "tvn_SetVideoFormat(" + k + ", " + toText(size) + ")",
                                 [&] { return tvn_SetVideoFormat(key, size.width, size.height); });
    camera.endChange(size, changed == 1);
    EXPECT_EQ(changed, 1);
    unsigned int width = 0, height = 0;
    EXPECT_EQ(run.call(thread, "tvn_GetVideoFormat(" + k + ")",
                       [&] { return tvn_GetVideoFormat(key, &width, &height, nullptr); }),
              1);
    EXPECT_EQ(toText(Size{static_cast<int>(width), static_cast<int>(height)}), toText(size));

    StreamTicket& ticket = run.newTicket(cameraIndex, "the final checks", TVN_OUT_RAW);
    const int started = run.call(thread, "tvn_StartVideoStream3(" + k + ", 0, 91)", [&] {
        return tvn_StartVideoStream3(key, 0, onFrame, TVN_OUT_RAW, &ticket);
    });
    run.startReturned(ticket, started);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(run.waitForFrames(ticket, 3)) << "no frames within a minute";
    const uint64_t lastStopBegan = run.nextSequence();
    EXPECT_EQ(run.call(thread, "tvn_StopVideoStream(" + k + ")",
                       [&] { return tvn_StopVideoStream(key); }),
              1);
    run.streamsEnded(cameraIndex, lastStopBegan, "the final stop returned 1");

    unsigned int format = 0;
    AppBlock& full = run.snapshotBlock(cameraIndex);
    EXPECT_EQ(run.call(thread, "tvn_SnapshotImage2(" + k + ", 0)",
                       [&] { return tvn_SnapshotImage2(key, 0, full.data(), &format); }),
              1);
    full.seal();
    EXPECT_TRUE(format == TVN_RAW_BAYER8 || format == TVN_RAW_BAYER10) << format;
    AppBlock& quick = run.snapshotBlock(cameraIndex);
    EXPECT_EQ(
        run.call(thread, "tvn_SnapshotImage2QuickNext(" + k + ", 0, 0)",
                 [&] { return tvn_SnapshotImage2QuickNext(key, 0, quick.data(), &format, 0); }),
        1);
    quick.seal();
}

TEST_P(RandomSchedule, CallsOfFourThreadsInARandomOrder) {
    const RunParameters parameters = GetParam();
    const unsigned calls = environmentNumber("RAVICAM_RANDOM_CALLS", kDefaultCallsPerThread);
    ScheduleRun run(*parameters.layout, parameters.seed, calls);
    Watched watched(run);
    std::printf("Random schedule %s, seed %u, %u calls a thread\n", parameters.layout->name,
                parameters.seed, calls);
    prepareCameras(run);
    if (HasFatalFailure())
        return;
    const int descriptorsBefore = openDescriptors();

    const auto began = SteadyClock::now();
    std::vector<std::thread> threads;
    for (int index = 0; index < kApplicationThreads; ++index)
        threads.emplace_back([&run, index, &parameters, calls] {
            ApplicationThread(run, index, parameters.seed).runCalls(calls);
        });
    for (std::thread& thread : threads)
        thread.join();
    std::printf("  %.1f s of random calls (calls answering 1 / calls, longest): %s\n",
                secondsBetween(began, SteadyClock::now()), run.describeCalls().c_str());

    // A callback may have disconnected every camera or searched (which lists none from a
    // callback): a search lists them again, once every end asked has come.
    for (size_t i = 0; i < run.cameraCount(); ++i) {
        ++run.camera(i).enders;
        run.camera(i).beginChange(run.camera(i).part->array);
    }
    const uint64_t searchBegan = run.nextSequence();
    EXPECT_EQ(run.call(kApplicationThreads, "tvn_SearchAllCameras()",
                       [] { return tvn_SearchAllCameras(); }),
              1);
    for (size_t i = 0; i < run.cameraCount(); ++i) {
        run.streamsEnded(i, searchBegan, "the search after the schedule returned");
        run.camera(i).resolveAsyncEnds();
        run.camera(i).endChange(run.camera(i).part->array, true);
    }
    run.checkRecordingsEnded("the search after the schedule");

    // The cameras are checked at once, as an application of several cameras would use them.
    std::vector<std::thread> checks;
    for (size_t i = 0; i < run.cameraCount(); ++i)
        checks.emplace_back([&run, i] { checkCameraWorks(run, i); });
    for (std::thread& check : checks)
        check.join();
    EXPECT_EQ(openDescriptors(), descriptorsBefore) << "descriptors left open";

    const uint64_t disconnectBegan = run.nextSequence();
    tvn_DisconnectAllCameras();
    for (size_t i = 0; i < run.cameraCount(); ++i) {
        run.streamsEnded(i, disconnectBegan, "the last disconnect-all returned");
        ravicam_DestroyMemoryWindow(run.camera(i).window);
        eventfd_t signalled = 0, frames = 0;
        for (int event : run.camera(i).events) {
            if (eventfd_read(event, &signalled) == 0)
                frames += signalled;
            ::close(event);
        }
        std::printf("  %s: %llu frames written into stream blocks\n", run.key(i),
                    static_cast<unsigned long long>(frames));
    }
    run.checkRecordingsEnded("the last disconnect of all cameras");
    std::printf("  %s\n", run.describeRecordings().c_str());
    EXPECT_FALSE(run.failed()) << "see the schedule's report";
    if (HasFailure())
        std::fprintf(stderr, "%s", run.report().c_str());
}

std::string runName(const ::testing::TestParamInfo<RunParameters>& info) {
    return std::string(info.param.layout->name) + "_seed" + std::to_string(info.param.seed);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomSchedule, ::testing::ValuesIn(runsToMake()), runName);

// --- the process ends at a random point of a random schedule ---

// How the child process ends, drawn from its seed.
enum class RandomEnding { ExitFromMain, ExitFromApplicationThread, ExitInFrameCallback };

const char* toText(RandomEnding ending) {
    switch (ending) {
    case RandomEnding::ExitFromMain:
        return "exit() from the test's thread";
    case RandomEnding::ExitFromApplicationThread:
        return "exit() from an application thread";
    case RandomEnding::ExitInFrameCallback:
        return "exit() inside a frame callback";
    }
    return "";
}

constexpr auto kChildBound = std::chrono::seconds(150);
// Seeds of each ending (an application thread; an application thread; a frame callback).
constexpr unsigned kDefaultEndSeeds[] = {3, 4, 5};

std::atomic<ScheduleRun*> childRun{nullptr};
RandomEnding childEnding = RandomEnding::ExitFromMain;
int childEndAfterMs = 0;

// The child's exit handler, registered before its first call of Ravicam: it runs after
// Ravicam's teardown. From then on no callback runs; every recording has had its one end call.
void checkChildAtEnd() {
    ScheduleRun* run = childRun.load();
    teardownOver = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    if (run == nullptr)
        std::_Exit(4);
    if (callbacksAfterTeardown.load() != 0)
        run->fail(std::to_string(callbacksAfterTeardown.load()) +
                  " callbacks ran after Ravicam's teardown");
    run->checkRecordingsEnded("the end of Ravicam's teardown");
    std::printf("random-end ok: %s after %d ms; %s; %s\n", childEndedBy.load(), childEndAfterMs,
                run->describeRecordings().c_str(), run->describeCalls().c_str());
    std::fflush(stdout);
    if (run->failed()) {
        std::fprintf(stderr, "%s", run->report().c_str());
        std::fflush(stderr);
        std::_Exit(3);
    }
}

// The child: a random schedule on two cameras that the process ends in the middle of. Runs only
// in a process the test below starts.
TEST(RandomProcessEndChild, Run) {
    const char* seedText = std::getenv("RAVICAM_RANDOM_END_CHILD");
    if (seedText == nullptr)
        GTEST_SKIP() << "runs in a child process of RandomProcessEnd only";
    const unsigned seed = static_cast<unsigned>(std::strtoul(seedText, nullptr, 10));
    std::seed_seq sequence{seed, 0xE17u};
    std::mt19937 random(sequence);
    childEnding = static_cast<RandomEnding>(random() % 3);
    childEndAfterMs = 200 + static_cast<int>(random() % 2300);
    std::atexit(checkChildAtEnd);
    const unsigned calls = environmentNumber("RAVICAM_RANDOM_CALLS", kDefaultCallsPerThread);
    // Never freed: the threads and callbacks use it to the process's last moment.
    auto* run = new ScheduleRun(kTwoCameras, seed, calls);
    childRun = run;
    runningRun = run;
    if (__sanitizer_set_death_callback != nullptr)
        __sanitizer_set_death_callback(printScheduleOnDeath);
    std::thread([run] { run->watch(); }).detach();
    prepareCameras(*run);
    if (HasFatalFailure())
        std::_Exit(5);
    for (int index = 0; index < kApplicationThreads; ++index)
        std::thread([run, index, seed, calls] {
            ApplicationThread(*run, index, seed).runCalls(calls);
        }).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(childEndAfterMs));
    // The process's end ends every stream: a recording refused from now on is explained.
    for (size_t i = 0; i < run->cameraCount(); ++i)
        ++run->camera(i).enders;
    childEndedBy = toText(childEnding);
    switch (childEnding) {
    case RandomEnding::ExitFromMain:
        std::exit(0);
    case RandomEnding::ExitFromApplicationThread:
        std::thread([] { std::exit(0); }).detach();
        break;
    case RandomEnding::ExitInFrameCallback: {
        exitInNextFrameCallback = true;
        // Streams with a callback of the test's own, in case none of the schedule's runs (a
        // start refused while a stream of another kind runs, or on a camera a callback ended).
        const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
        while (SteadyClock::now() < deadline) {
            for (size_t i = 0; i < run->cameraCount(); ++i) {
                // A stream without a callback would keep its own: stopped first.
                const uint64_t stopBegan = run->nextSequence();
                if (tvn_StopVideoStream(run->key(i)) == 1)
                    run->streamsEnded(i, stopBegan, "the ending's stop returned 1");
                StreamTicket& ticket = run->newTicket(i, "the ending", TVN_OUT_RAW);
                run->startReturned(ticket, tvn_StartVideoStream3(run->key(i), 0, onFrame,
                                                                 TVN_OUT_RAW, &ticket));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        // No frame callback came (every camera gone): the process ends from here.
        if (exitInNextFrameCallback.exchange(false)) {
            childEndedBy = "exit() from the test's thread (no frame callback came)";
            std::exit(0);
        }
        break;
    }
    }
    // The process ends meanwhile; this is a hang.
    std::this_thread::sleep_for(kChildBound);
    std::fprintf(stderr, "the process did not end\n");
    std::_Exit(6);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each seed's child must end within a bound, with status 0 (its exit handler's checks passed)
// and no sanitizer report. RAVICAM_RANDOM_SEED runs that seed alone.
TEST(RandomProcessEnd, EndsAtARandomPointOfARandomSchedule) {
    const ScheduleFolder folder(kTwoCameras);
    const unsigned chosen = environmentNumber("RAVICAM_RANDOM_SEED", 0);
    std::vector<unsigned> seeds(std::begin(kDefaultEndSeeds), std::end(kDefaultEndSeeds));
    if (chosen != 0)
        seeds = {chosen};
    for (const unsigned seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed) + "; replay: RAVICAM_RANDOM_SEED=" +
                     std::to_string(seed) +
                     " camdll_random_schedule_tests --gtest_filter='RandomProcessEnd.*'");
        const fs::path out = folder.path() / ("child_out_" + std::to_string(seed));
        const fs::path err = folder.path() / ("child_err_" + std::to_string(seed));
        const auto began = SteadyClock::now();
        const pid_t child = fork();
        if (child == 0) {
            const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(outFd, STDOUT_FILENO);
            dup2(errFd, STDERR_FILENO);
            const std::string seedText = std::to_string(seed);
            ::setenv("RAVICAM_RANDOM_END_CHILD", seedText.c_str(), 1);
            execl("/proc/self/exe", "camdll_random_schedule_tests",
                  "--gtest_filter=RandomProcessEndChild.Run", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        bool ended = false;
        while (SteadyClock::now() - began < kChildBound) {
            if (waitpid(child, &status, WNOHANG) == child) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        const std::string childOut = readFile(out);
        const std::string childErr = readFile(err);
        const size_t line = childOut.find("random-end ok");
        std::printf("seed %u: %.1f s, %s", seed, secondsBetween(began, SteadyClock::now()),
                    line == std::string::npos ? "no verdict of the child\n"
                                              : childOut.substr(line).c_str());
        EXPECT_TRUE(ended) << "the child did not end within " << kChildBound.count() << " s";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                    : "exit status " + std::to_string(WEXITSTATUS(status)));
        EXPECT_NE(line, std::string::npos) << "the child's check after Ravicam's teardown";
        EXPECT_EQ(childErr.find("Sanitizer"), std::string::npos);
        EXPECT_EQ(childErr.find("runtime error"), std::string::npos);
        if (HasFailure())
            std::fprintf(stderr, "the child's stderr:\n%s\n", childErr.substr(0, 20000).c_str());
    }
}

} // namespace
