#include "recording_files.h"

#include "../capture/read_back.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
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

namespace {

// Little-endian words and four-character codes at places of a file, read as needed: a recording
// may be larger than memory would like to hold at once.
class RiffFile {
public:
    explicit RiffFile(const fs::path& path) : in_(path, std::ios::binary) {
        std::error_code error;
        size_ = fs::file_size(path, error);
        if (error || !in_)
            size_ = 0;
    }
    uint64_t size() const { return size_; }
    // Whether `count` bytes from `at` lie in the file.
    bool holds(uint64_t at, uint64_t count) const { return at <= size_ && count <= size_ - at; }
    std::string code(uint64_t at) { return bytes(at, 4); }
    uint32_t u32(uint64_t at) {
        const std::string b = bytes(at, 4);
        if (b.size() != 4)
            return 0;
        return static_cast<uint8_t>(b[0]) | static_cast<uint8_t>(b[1]) << 8 |
               static_cast<uint8_t>(b[2]) << 16 | uint32_t{static_cast<uint8_t>(b[3])} << 24;
    }

private:
    std::string bytes(uint64_t at, size_t count) {
        if (!holds(at, count))
            return {};
        std::string b(count, '\0');
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(at));
        in_.read(b.data(), static_cast<std::streamsize>(count));
        return in_ ? b : std::string();
    }

    std::ifstream in_;
    uint64_t size_ = 0;
};

// A chunk: its code, where its data starts, how many bytes of data it says it has, and where
// the next chunk starts (data are padded to an even length).
struct Chunk {
    std::string code;
    uint64_t data = 0;
    uint32_t size = 0;
    uint64_t next() const { return data + size + (size & 1); }
};

std::optional<Chunk> chunkAt(RiffFile& file, uint64_t at) {
    if (!file.holds(at, 8))
        return std::nullopt;
    return Chunk{file.code(at), at + 8, file.u32(at + 4)};
}

// The chunks inside a list's or a RIFF part's data, after its four-character type.
std::vector<Chunk> chunksIn(RiffFile& file, const Chunk& list) {
    std::vector<Chunk> chunks;
    const uint64_t end = std::min<uint64_t>(list.data + list.size, file.size());
    for (uint64_t at = list.data + 4; at + 8 <= end;) {
        const std::optional<Chunk> chunk = chunkAt(file, at);
        if (!chunk || chunk->next() <= at)
            break;
        chunks.push_back(*chunk);
        at = chunk->next();
    }
    return chunks;
}

std::optional<Chunk> listIn(RiffFile& file, const std::vector<Chunk>& chunks,
                            const std::string& type) {
    for (const Chunk& chunk : chunks) {
        if (chunk.code == "LIST" && file.code(chunk.data) == type)
            return chunk;
    }
    return std::nullopt;
}

} // namespace

std::string ProblemOfAvi(const fs::path& file) {
    RiffFile riff(file);
    const std::string name = file.string();
    // The parts, one after the other to the file's end: RIFF "AVI ", then (an OpenDML file past
    // the first part's size) RIFF "AVIX" parts.
    std::vector<Chunk> parts;
    for (uint64_t at = 0; at < riff.size() || parts.empty();) {
        const std::optional<Chunk> part = chunkAt(riff, at);
        const std::string form = part ? riff.code(part->data) : std::string();
        if (parts.empty()) {
            if (!part || part->code != "RIFF" || form != "AVI ")
                return name + ": no AVI header (" + std::to_string(riff.size()) + " bytes)";
        } else if (!part || part->code != "RIFF" || form != "AVIX") {
            return name + ": byte " + std::to_string(at) + " holds no RIFF \"AVIX\" part, though " +
                   std::to_string(parts.size()) + " part(s) end there and the file goes on to " +
                   std::to_string(riff.size()) + " bytes";
        }
        if (part->data + part->size > riff.size())
            return name + ": the RIFF size of part " + std::to_string(parts.size() + 1) +
                   " says it ends at byte " + std::to_string(part->data + part->size) +
                   ", the file has " + std::to_string(riff.size());
        parts.push_back(*part);
        at = std::min(part->next(), riff.size());
    }
    // The frames the headers count: the main header's, and in an OpenDML file the total of all
    // parts in "dmlh" (LIST "odml" in LIST "hdrl").
    const std::vector<Chunk> header = chunksIn(riff, parts.front());
    const std::optional<Chunk> hdrl = listIn(riff, header, "hdrl");
    std::optional<uint32_t> mainFrames;
    std::optional<uint32_t> totalFrames;
    if (hdrl) {
        const std::vector<Chunk> inHdrl = chunksIn(riff, *hdrl);
        for (const Chunk& chunk : inHdrl) {
            if (chunk.code == "avih" && chunk.size >= 20)
                mainFrames = riff.u32(chunk.data + 16);
        }
        if (const std::optional<Chunk> odml = listIn(riff, inHdrl, "odml")) {
            for (const Chunk& chunk : chunksIn(riff, *odml)) {
                if (chunk.code == "dmlh" && chunk.size >= 4)
                    totalFrames = riff.u32(chunk.data);
            }
        }
    }
    if (!mainFrames)
        return name + ": no main header (\"avih\" in LIST \"hdrl\")";
    if (parts.size() > 1 && !totalFrames)
        return name + ": " + std::to_string(parts.size()) +
               " RIFF parts, but no \"dmlh\" counts the frames of all";
    if (!ffprobeInstalled())
        return {};
    const capturetest::CommandOutput probe =
        capturetest::Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                           "stream=nb_read_frames -of default=noprint_wrappers=1 " +
                           capturetest::Quote(name));
    const long long decoded = probedNumber(probe.out, "nb_read_frames");
    if (probe.status != 0 || decoded < 0)
        return name + ": ffprobe cannot read it: " + probe.out;
    // A file of one part is read by its main header's count (a reader of AVI 1.0 knows no
    // other); "dmlh", where there is one, must agree. A file of several parts is read by "dmlh"
    // (the main header then counts the first part's frames, give or take the one a writer was
    // writing when it began the next part).
    if (parts.size() == 1 && decoded != *mainFrames)
        return name + ": its main header counts " + std::to_string(*mainFrames) +
               " frames, ffprobe decodes " + std::to_string(decoded);
    if (totalFrames && decoded != *totalFrames)
        return name + ": its \"dmlh\" counts " + std::to_string(*totalFrames) +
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

std::string ProblemOfRecording(const fs::path& file) {
    char magic[4] = {};
    std::ifstream(file, std::ios::binary).read(magic, sizeof magic);
    return std::string(magic, sizeof magic) == "RIFF" ? ProblemOfAvi(file)
                                                      : ProblemOfRawSequence(file);
}

FolderSnapshot SnapshotRecordingFiles(const fs::path& folder) {
    FolderSnapshot files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_symlink(error) || !it->is_regular_file(error))
            continue;
        // A recording's name is the user's: "4" makes "400000000", no extension. Only the
        // descriptions and the settings are never a recording.
        const std::string extension = LowerCase(it->path().extension().string());
        if (extension == ".txt" || extension == ".ini")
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
