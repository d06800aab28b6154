/*
 * Turns the state seen at each look into episodes, one per recording, and judges them afterwards.
 * Opening an episode takes a snapshot of the folder, and closing it compares that with a new one,
 * so its files are known only once it has closed. Only the last episode can be open, which is why
 * Observe and ProgramEnded look at no other. Problems reads the folder again at the time of the
 * call.
 */
#include "recording_watch.h"

#include <algorithm>
#include <set>

namespace randomuser {
namespace fs = std::filesystem;

namespace {

// Whether `file` is one of the files recordings to `videoFile` (as the settings hold it:
// "capture\\video.avi", "a/b/seq.raw", "4") write: its stem, then the sequence's and the
// recording's four digits each when the names are numbered, then its own extension or none.
// Stills beside it ("capture0000.raw") are not.
bool isFileOfSequence(const fs::path& file, const std::string& videoFile) {
    const size_t slash = videoFile.find_last_of("/\\");
    const std::string videoName =
        LowerCase(slash == std::string::npos ? videoFile : videoFile.substr(slash + 1));
    const size_t dot = videoName.find_last_of('.');
    // Without a dot, npos makes this the whole name: "4" gives the stem "4" and no extension.
    const std::string stem = videoName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : videoName.substr(dot);
    const std::string name = LowerCase(file.filename().string());
    if (name.rfind(stem, 0) != 0)
        return false;
    std::string rest = name.substr(stem.size());
    constexpr size_t kNumberDigits = 8;
    // With "4", "400000000" leaves "00000000", which is dropped, and the empty rest matches. With
    // "video.raw", "video0000.raw" leaves "0000.raw": eight characters but not eight digits, so it
    // stays whole and fails to match ".raw".
    if (rest.size() >= kNumberDigits &&
        std::all_of(rest.begin(), rest.begin() + kNumberDigits,
                    [](char c) { return c >= '0' && c <= '9'; }))
        rest.erase(0, kNumberDigits);
    return rest == extension;
}

} // namespace

void RecordingWatch::Observe(uint64_t look, bool recording, uint32_t framesRecorded,
                             const std::string& videoFile, const std::string& action) {
    const bool running = !episodes_.empty() && episodes_.back().open;
    // Done before the close below, so the look that finds the recording stopped still adds its
    // count.
    if (running)
        episodes_.back().frames = std::max(episodes_.back().frames, framesRecorded);
    if (recording && !running) {
        Episode episode;
        episode.startedBy = action;
        episode.videoFile = videoFile;
        episode.startLook = look;
        episode.before = SnapshotRecordingFiles(folder_);
        episodes_.push_back(std::move(episode));
    } else if (!recording && running) {
        close(episodes_.back(), action);
    }
}

void RecordingWatch::ProgramEnded() {
    if (!episodes_.empty() && episodes_.back().open) {
        // Spares the episode the demand for a notice in Problems.
        episodes_.back().endedWithProgram = true;
        close(episodes_.back(), "the program's end");
    }
}

void RecordingWatch::close(Episode& episode, const std::string& action) {
    episode.open = false;
    episode.endedBy = action;
    for (const fs::path& file : ChangedFiles(episode.before, SnapshotRecordingFiles(folder_))) {
        // Stills taken meanwhile are new files too; the sequence's carry its name.
        if (LowerCase(file.extension().string()) == ".avi" ||
            isFileOfSequence(file, episode.videoFile))
            episode.files.push_back(file);
    }
}

// A file listed by two episodes counts twice.
size_t RecordingWatch::FilesLeft() const {
    size_t files = 0;
    for (const Episode& episode : episodes_)
        files += episode.files.size();
    return files;
}

std::vector<std::string> RecordingWatch::Problems(const std::vector<SeenNotice>& notices) const {
    std::vector<std::string> problems;
    std::set<fs::path> checked;
    // Kept per call, so asking again starts with every notice free.
    std::vector<bool> taken(notices.size(), false);
    for (const Episode& episode : episodes_) {
        const std::string which =
            "the recording started by " + episode.startedBy + " and ended by " + episode.endedBy;
        if (episode.files.empty() && !episode.endedWithProgram) {
            bool told = false;
            // Recordings started at looks 10 and 12 with one notice at look 13: the first takes it
            // and the second is reported.
            for (size_t i = 0; i < notices.size() && !told; ++i) {
                if (!taken[i] && notices[i].look >= episode.startLook)
                    taken[i] = told = true;
            }
            if (!told)
                problems.push_back(which + " left no file and no notice said why (it counted " +
                                   std::to_string(episode.frames) + " frames)");
        }
        for (const fs::path& file : episode.files) {
            // A file that several recordings wrote is checked once, and its problem is told under
            // the earliest of them.
            if (!checked.insert(file).second)
                continue;
            std::error_code error;
            if (!fs::exists(file, error))
                continue; // removed by a later recording that kept nothing under its name
            if (const std::string problem = ProblemOfRecording(file); !problem.empty())
                problems.push_back(which + ": " + problem);
        }
    }
    // Any other video the program left must be whole too.
    for (const auto& [file, stamp] : SnapshotRecordingFiles(folder_)) {
        // Files checked above are skipped, so no problem is told twice; these have no episode to
        // name.
        if (LowerCase(file.extension().string()) != ".avi" || checked.count(file) != 0)
            continue;
        if (const std::string problem = ProblemOfAvi(file); !problem.empty())
            problems.push_back(problem);
    }
    return problems;
}

} // namespace randomuser
