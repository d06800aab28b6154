#include "recording_files.h"

#include "../capture/read_back.h"

#include <cctype>
#include <sstream>

namespace randomuser {
namespace fs = std::filesystem;

std::string LowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

namespace {

bool ffprobeInstalled() {
    static const bool installed = capturetest::Shell("command -v ffprobe").status == 0;
    return installed;
}

// The number after "key=" in ffprobe's output, or -1.
long long probedNumber(const std::string& probe, const std::string& key) {
    const size_t at = probe.find(key + "=");
    if (at == std::string::npos)
        return -1;
    try {
        return std::stoll(probe.substr(at + key.size() + 1));
    } catch (const std::exception&) {
        return -1;
    }
}

} // namespace

std::string ProblemOfAvi(const fs::path& file) {
    const std::vector<uint8_t> bytes = capturetest::ReadFile(file);
    const std::string name = file.string();
    // RIFF, size, "AVI ", then LIST hdrl with the main header (its frame count at byte 48).
    if (bytes.size() < 64 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
        std::string(bytes.begin() + 8, bytes.begin() + 12) != "AVI ")
        return name + ": no AVI header (" + std::to_string(bytes.size()) + " bytes)";
    const uint32_t riffSize = capturetest::U32At(bytes, 4);
    if (uint64_t{riffSize} + 8 != bytes.size())
        return name + ": the RIFF size says " + std::to_string(uint64_t{riffSize} + 8) +
               " bytes, the file has " + std::to_string(bytes.size());
    const uint32_t headerFrames = capturetest::U32At(bytes, 48);
    if (!ffprobeInstalled())
        return {};
    const capturetest::CommandOutput probe =
        capturetest::Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                           "stream=nb_read_frames -of default=noprint_wrappers=1 " +
                           capturetest::Quote(name));
    const long long decoded = probedNumber(probe.out, "nb_read_frames");
    if (probe.status != 0 || decoded < 0)
        return name + ": ffprobe cannot read it: " + probe.out;
    if (decoded != headerFrames)
        return name + ": its header counts " + std::to_string(headerFrames) +
               " frames, ffprobe decodes " + std::to_string(decoded);
    return {};
}

std::string ProblemOfRawSequence(const fs::path& file) {
    const fs::path descriptionFile = fs::path(file).replace_extension(".txt");
    std::error_code error;
    if (!fs::is_regular_file(descriptionFile, error))
        return file.string() + ": no description " + descriptionFile.string() + " beside it";
    const std::vector<uint8_t> text = capturetest::ReadFile(descriptionFile);
    std::istringstream lines(std::string(text.begin(), text.end()));
    long long frameBytes = -1;
    long long frames = 1; // a description of one frame has no "Frame ... of" line
    for (std::string line; std::getline(lines, line);) {
        const std::string plain = LowerCase(line);
        if (const size_t at = plain.find("size of file"); at != std::string::npos) {
            const size_t equals = plain.find('=', at);
            if (equals != std::string::npos)
                frameBytes = std::atoll(plain.c_str() + equals + 1);
        }
        if (plain.rfind("frame ", 0) == 0) {
            const size_t of = plain.find(" of ");
            if (of != std::string::npos)
                frames = std::atoll(plain.c_str() + of + 4);
        }
    }
    if (frameBytes <= 0)
        return descriptionFile.string() + " tells no frame size";
    const auto size = static_cast<long long>(fs::file_size(file, error));
    if (error)
        return file.string() + ": cannot be read";
    if (size != frames * frameBytes)
        return file.string() + " has " + std::to_string(size) + " bytes; its description tells " +
               std::to_string(frames) + " frames of " + std::to_string(frameBytes);
    return {};
}

FolderSnapshot SnapshotRecordingFiles(const fs::path& folder) {
    FolderSnapshot files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_symlink(error) || !it->is_regular_file(error))
            continue;
        const std::string extension = LowerCase(it->path().extension().string());
        if (extension != ".avi" && extension != ".raw")
            continue;
        FileStamp stamp;
        stamp.size = it->file_size(error);
        stamp.written = it->last_write_time(error);
        files[it->path()] = stamp;
    }
    return files;
}

std::vector<fs::path> ChangedFiles(const FolderSnapshot& before, const FolderSnapshot& after) {
    std::vector<fs::path> changed;
    for (const auto& [path, stamp] : after) {
        const auto it = before.find(path);
        if (it == before.end() || !(it->second == stamp))
            changed.push_back(path);
    }
    return changed;
}

} // namespace randomuser
