// The files recordings leave, read back without the program's own code: an AVI is whole when its
// RIFF parts ("AVI ", then the "AVIX" parts of an OpenDML file past 1 GiB) fill the file exactly
// and a decoder (ffprobe, when installed) reads as many frames as its headers count (the main
// header's count, or the total in "dmlh" for an OpenDML file); a raw sequence is whole when the
// description beside it tells its frames and frame size and the file holds exactly that.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace randomuser {

// File names and their extensions as the program may write them, compared without case.
std::string LowerCase(std::string text);

// What is wrong with a file; empty when it is whole.
std::string ProblemOfAvi(const std::filesystem::path& file);
std::string ProblemOfRawSequence(const std::filesystem::path& file);
// Either, as the file's first bytes tell: a recording's name need not have its format's extension.
std::string ProblemOfRecording(const std::filesystem::path& file);

// The files under a folder that a recording may have written, whatever their names (links not
// followed, descriptions and settings left out): path -> size and time written.
struct FileStamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written;
    bool operator==(const FileStamp&) const = default;
};
using FolderSnapshot = std::map<std::filesystem::path, FileStamp>;
FolderSnapshot SnapshotRecordingFiles(const std::filesystem::path& folder);
// The files of `after` that are new or changed since `before`.
std::vector<std::filesystem::path> ChangedFiles(const FolderSnapshot& before,
                                                const FolderSnapshot& after);

} // namespace randomuser
