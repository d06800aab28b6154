#include "shell/settings_writer.h"

#include "report/report.h"

#include <cerrno>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

namespace zi::shell {
namespace {

// The file's name as one key, however a store named it (relative or absolute).
std::string FileKey(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return (error ? path : absolute).lexically_normal().string();
}

} // namespace

std::shared_ptr<SettingsWriter> SettingsWriter::For(const std::filesystem::path& path) {
    // The writers of the files in use; a file's writer goes with its last store.
    static std::mutex registryMutex;
    static std::map<std::string, std::weak_ptr<SettingsWriter>> writers;
    const std::string key = FileKey(path);
    std::lock_guard lock(registryMutex);
    std::weak_ptr<SettingsWriter>& entry = writers[key];
    std::shared_ptr<SettingsWriter> writer = entry.lock();
    if (!writer) {
        writer = std::make_shared<SettingsWriter>(path);
        entry = writer;
    }
    // Entries of writers that went are dropped as others come, so the map stays small.
    for (auto it = writers.begin(); it != writers.end();) {
        if (it->second.expired())
            it = writers.erase(it);
        else
            ++it;
    }
    return writer;
}

SettingsWriter::SettingsWriter(std::filesystem::path path) : path_(std::move(path)) {}

SettingsWriter::~SettingsWriter() {
    const bool flushed = Flush(kFinalFlushBound);
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        if (!flushed && !failureTold_) {
            zi::report::say("Vistrel", "The settings not yet saved to " + path_.string() +
                                           " were not saved before the program ended: the "
                                           "disk did not take them in time.");
        }
    }
    workChanged_.notify_all();
    // A save under way ends with the disk's answer; the thread then sees the end.
    if (thread_.joinable())
        thread_.join();
}

void SettingsWriter::Queue(IniFile::Edit edit) {
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back({++lastQueued_, std::move(edit)});
        if (!thread_.joinable())
            thread_ = std::thread([this] { Run(); });
    }
    workChanged_.notify_all();
}

SettingsWriter::Lookup SettingsWriter::Pending(std::string_view section,
                                               std::string_view key) const {
    std::lock_guard lock(mutex_);
    // The newest change of the key decides; a section cleared after it was set removes it.
    for (auto it = waiting_.rbegin(); it != waiting_.rend(); ++it) {
        const IniFile::Edit& edit = it->edit;
        if (!IniFile::sameName(edit.section, section))
            continue;
        if (edit.kind == IniFile::Edit::Kind::ClearSection)
            return {Lookup::Found::Removed, {}};
        if (IniFile::sameName(edit.key, key))
            return {Lookup::Found::Value, edit.value};
    }
    return {};
}

bool SettingsWriter::Flush(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    if (waiting_.empty())
        return true;
    const uint64_t queuedBefore = lastQueued_;
    // A flush is one more try for changes whose save failed, too.
    const uint64_t ticket = ++flushesAsked_;
    workChanged_.notify_all();
    saved_.wait_for(lock, bound, [&] { return flushesServed_ >= ticket || waiting_.empty(); });
    return waiting_.empty() || waiting_.front().number > queuedBefore;
}

uint64_t SettingsWriter::Changes() const {
    std::lock_guard lock(mutex_);
    return lastQueued_;
}

uint64_t SettingsWriter::Saves() const {
    std::lock_guard lock(mutex_);
    return saves_;
}

bool SettingsWriter::WorkWaiting() const {
    const bool untried = lastTried_ < lastQueued_ && (batches_ == 0 || ending_);
    const bool flushAsked = flushesAsked_ > flushesServed_ && !waiting_.empty();
    return untried || flushAsked;
}

void SettingsWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // An idle writer sleeps until a change, a batch's end, a flush or the end wakes it:
        // each of them notifies, so no look at the clock is needed.
        workChanged_.wait(lock, [this] { return WorkWaiting() || ending_; });
        if (WorkWaiting())
            SaveWaiting(lock);
        else if (ending_)
            return;
    }
}

void SettingsWriter::SaveWaiting(std::unique_lock<std::mutex>& lock) {
    // Failed changes stay in the queue (reads keep seeing them) and go again with this save.
    std::vector<IniFile::Edit> edits;
    edits.reserve(waiting_.size());
    for (const Change& change : waiting_)
        edits.push_back(change.edit);
    const uint64_t upTo = lastQueued_;
    const uint64_t serving = flushesAsked_;
    lock.unlock();
    if (beforeSave)
        beforeSave();
    const bool saved = IniFile(path_).apply(edits);
    const int cause = errno;
    lock.lock();
    lastTried_ = upTo;
    if (saved) {
        ++saves_;
        failureTold_ = false;
        while (!waiting_.empty() && waiting_.front().number <= upTo)
            waiting_.pop_front();
    } else if (!failureTold_) {
        failureTold_ = true;
        const std::string text =
            "The settings could not be saved to " + path_.string() + " (" +
            std::error_code(cause, std::generic_category()).message() +
            "). They stay in effect while the program runs and are saved with the next change "
            "of a setting.";
        // Said without the lock, through the channel that reaches the window's notices (the
        // window's thread may be reading the settings meanwhile), and before a flush that
        // waits for this save returns.
        lock.unlock();
        zi::report::say("Vistrel", text);
        lock.lock();
    }
    flushesServed_ = serving;
    saved_.notify_all();
}

SettingsWriter::Batch::Batch(std::shared_ptr<SettingsWriter> writer) : writer_(std::move(writer)) {
    if (!writer_)
        return;
    std::lock_guard lock(writer_->mutex_);
    ++writer_->batches_;
}

SettingsWriter::Batch::~Batch() {
    if (!writer_)
        return;
    {
        std::lock_guard lock(writer_->mutex_);
        --writer_->batches_;
    }
    writer_->workChanged_.notify_all();
}

} // namespace zi::shell
