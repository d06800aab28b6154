// The saves of a settings file, made on a thread of the writer's own. A save replaces the file
// by a rename, and a rename over an existing file can wait until other files' data have reached
// the disk: the window thread that changes a setting must not wait for that. Changes queue in
// the order made; the thread takes every change waiting and saves them with one read and one
// rename, so the file is whole at every moment and the last value set wins. Until a change is
// in the file, reads find it among the changes waiting (Pending): every store of the process
// on that file sees what was set, at once. One writer serves one file for the whole process.
#pragma once

#include "ini/ini_file.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace zi::shell {

class SettingsWriter {
public:
    // How long the last owner waits for the changes still waiting to reach the file.
    static constexpr std::chrono::seconds kFinalFlushBound{20};

    // The writer of the file at `path`, shared by every store on that file in the process.
    static std::shared_ptr<SettingsWriter> For(const std::filesystem::path& path);

    explicit SettingsWriter(std::filesystem::path path);
    // Saves what is still waiting (within kFinalFlushBound) and ends the thread.
    ~SettingsWriter();
    SettingsWriter(const SettingsWriter&) = delete;
    SettingsWriter& operator=(const SettingsWriter&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Queues a change; the thread saves it. The caller checked that the file takes it
    // (IniFile::canWrite).
    void Queue(IniFile::Edit edit);

    // What a read of (section, key) finds among the changes not yet in the file: the last value
    // set, the key removed by a cleared section, or nothing (then the file answers).
    struct Lookup {
        enum class Found { Nothing, Value, Removed };
        Found found = Found::Nothing;
        std::string value;
    };
    Lookup Pending(std::string_view section, std::string_view key) const;

    // Waits up to `bound` until every change queued before the call has been saved, or its
    // save has failed. True when nothing is left waiting.
    bool Flush(std::chrono::milliseconds bound);

    // Changes queued while a batch is held wait for its end, so that what one action of the
    // user changes goes to the file in one save.
    class Batch {
    public:
        explicit Batch(std::shared_ptr<SettingsWriter> writer);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        std::shared_ptr<SettingsWriter> writer_;
    };

    // Changes queued, and saves that succeeded (one that changed no line wrote nothing), for
    // the tests.
    uint64_t Changes() const;
    uint64_t Saves() const;
    // Called on the writer's thread before each save, with nothing locked: the tests hold a
    // save there as a slow disk would. Set before the change whose save it is to hold.
    std::function<void()> beforeSave;

private:
    struct Change {
        uint64_t number = 0;
        IniFile::Edit edit;
    };

    void Run();
    // Under mutex_: changes queued that no save has tried yet and no batch holds back, or a
    // flush asked for while changes wait (it takes them all, failed and held ones too).
    bool WorkWaiting() const;
    void SaveWaiting(std::unique_lock<std::mutex>& lock);

    const std::filesystem::path path_;
    mutable std::mutex mutex_; // guards everything below
    // A change was queued, a batch ended, a flush or the end was asked for.
    std::condition_variable workChanged_;
    std::condition_variable saved_; // a save was made or failed
    std::deque<Change> waiting_;    // in the order queued; left once in the file
    uint64_t lastQueued_ = 0;       // number of the last change queued
    uint64_t lastTried_ = 0;        // number of the last change a save has tried
    uint64_t flushesAsked_ = 0;     // each flush asks for one more save of what waits
    uint64_t flushesServed_ = 0;    // flushes whose save has been made or has failed
    unsigned batches_ = 0;
    bool ending_ = false;
    bool failureTold_ = false; // said since the last save that succeeded
    uint64_t saves_ = 0;
    std::thread thread_; // started with the first change
};

} // namespace zi::shell
