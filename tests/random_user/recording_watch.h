// Every recording the random user starts and stops, as the Record video button shows it: the
// files it left (new or changed since it started) and, when it left none, whether a notice came
// while it ran or shortly after it ended to say why.
#pragma once

#include "recording_files.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace randomuser {

struct SeenNotice {
    std::string text;
    std::chrono::steady_clock::time_point firstSeen;
};

class RecordingWatch {
public:
    // How long after a recording ended its notice may take to show.
    static constexpr std::chrono::seconds kNoticeGrace{5};

    explicit RecordingWatch(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // The Record video button's state now, the frames the recording counts, the video file
    // name it takes (as the settings hold it), and the action that led here.
    void Observe(bool recording, uint32_t framesRecorded, const std::string& videoFile,
                 const std::string& action);
    // The program ended; a recording still running ended with it.
    void ProgramEnded();

    size_t Count() const { return episodes_.size(); }
    // The files the recordings left.
    size_t FilesLeft() const;
    // What is wrong: a file not whole, or a recording that left no file and no notice.
    std::vector<std::string> Problems(const std::vector<SeenNotice>& notices) const;

private:
    struct Episode {
        std::string startedBy;
        std::string endedBy;
        std::string videoStem; // the numbered files of the sequence start with it
        std::chrono::steady_clock::time_point started;
        std::chrono::steady_clock::time_point ended;
        FolderSnapshot before;
        std::vector<std::filesystem::path> files;
        uint32_t frames = 0; // the most the recording counted
        bool open = true;
        bool endedWithProgram = false;
    };
    void close(Episode& episode, const std::string& action);

    std::filesystem::path folder_;
    std::vector<Episode> episodes_;
};

} // namespace randomuser
