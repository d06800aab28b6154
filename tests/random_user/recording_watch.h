// Every recording the random user starts and stops, as the Record video button shows it: the
// files it left (new or changed since it started) and, when it left none, the notice that said
// why. Each notice the program showed explains one recording at most, so seven recordings that
// kept nothing need seven notices, even when all seven say the same.
#pragma once

#include "recording_files.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace randomuser {

// A notice the program showed, with the number of the user's look at the program that first
// saw it (the looks are counted from 1, before and after every action).
struct SeenNotice {
    std::string text;
    uint64_t look = 0;
};

class RecordingWatch {
public:
    explicit RecordingWatch(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // The Record video button's state at the user's look number `look`, the frames the
    // recording counts, the video file name it takes (as the settings hold it), and the action
    // that led here.
    void Observe(uint64_t look, bool recording, uint32_t framesRecorded,
                 const std::string& videoFile, const std::string& action);
    // The program ended; a recording still running ended with it.
    void ProgramEnded();

    size_t Count() const { return episodes_.size(); }
    // The files the recordings left.
    size_t FilesLeft() const;
    // What is wrong: a file not whole, or a recording that left no file and no notice of its
    // own. `notices` in the order they were seen: in turn, each recording that left no file
    // takes the first notice seen after it started that no recording before took.
    std::vector<std::string> Problems(const std::vector<SeenNotice>& notices) const;

private:
    struct Episode {
        std::string startedBy;
        std::string endedBy;
        std::string videoFile; // as the settings held it at the start
        uint64_t startLook = 0;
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
