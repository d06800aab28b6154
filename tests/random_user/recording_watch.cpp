#include "recording_watch.h"

#include <algorithm>
#include <set>

namespace randomuser {
namespace fs = std::filesystem;

namespace {

// The stem of a file name as the settings hold it ("capture\video.avi" or "a/b/seq.raw").
std::string stemOf(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = file.find_last_of('.');
    if (dot != std::string::npos)
        file.resize(dot);
    return LowerCase(file);
}

} // namespace

void RecordingWatch::Observe(uint64_t look, bool recording, uint32_t framesRecorded,
                             const std::string& videoFile, const std::string& action) {
    const bool running = !episodes_.empty() && episodes_.back().open;
    if (running)
        episodes_.back().frames = std::max(episodes_.back().frames, framesRecorded);
    if (recording && !running) {
        Episode episode;
        episode.startedBy = action;
        episode.videoStem = stemOf(videoFile);
        episode.startLook = look;
        episode.before = SnapshotRecordingFiles(folder_);
        episodes_.push_back(std::move(episode));
    } else if (!recording && running) {
        close(episodes_.back(), action);
    }
}

void RecordingWatch::ProgramEnded() {
    if (!episodes_.empty() && episodes_.back().open) {
        episodes_.back().endedWithProgram = true;
        close(episodes_.back(), "the program's end");
    }
}

void RecordingWatch::close(Episode& episode, const std::string& action) {
    episode.open = false;
    episode.endedBy = action;
    for (const fs::path& file : ChangedFiles(episode.before, SnapshotRecordingFiles(folder_))) {
        const std::string extension = LowerCase(file.extension().string());
        // Stills taken meanwhile are raw files too; the sequence's carry its name.
        if (extension == ".avi" || LowerCase(file.stem().string()).rfind(episode.videoStem, 0) == 0)
            episode.files.push_back(file);
    }
}

size_t RecordingWatch::FilesLeft() const {
    size_t files = 0;
    for (const Episode& episode : episodes_)
        files += episode.files.size();
    return files;
}

std::vector<std::string> RecordingWatch::Problems(const std::vector<SeenNotice>& notices) const {
    std::vector<std::string> problems;
    std::set<fs::path> checked;
    std::vector<bool> taken(notices.size(), false);
    for (const Episode& episode : episodes_) {
        const std::string which =
            "the recording started by " + episode.startedBy + " and ended by " + episode.endedBy;
        if (episode.files.empty() && !episode.endedWithProgram) {
            bool told = false;
            for (size_t i = 0; i < notices.size() && !told; ++i) {
                if (!taken[i] && notices[i].look >= episode.startLook)
                    taken[i] = told = true;
            }
            if (!told)
                problems.push_back(which + " left no file and no notice said why (it counted " +
                                   std::to_string(episode.frames) + " frames)");
        }
        for (const fs::path& file : episode.files) {
            if (!checked.insert(file).second)
                continue;
            std::error_code error;
            if (!fs::exists(file, error))
                continue; // removed by a later recording that kept nothing under its name
            const std::string problem = LowerCase(file.extension().string()) == ".avi"
                                            ? ProblemOfAvi(file)
                                            : ProblemOfRawSequence(file);
            if (!problem.empty())
                problems.push_back(which + ": " + problem);
        }
    }
    // Any other video the program left must be whole too.
    for (const auto& [file, stamp] : SnapshotRecordingFiles(folder_)) {
        if (LowerCase(file.extension().string()) != ".avi" || checked.count(file) != 0)
            continue;
        if (const std::string problem = ProblemOfAvi(file); !problem.empty())
            problems.push_back(problem);
    }
    return problems;
}

} // namespace randomuser
