// Reading capture files back with programs that have nothing of ours in them (ImageMagick,
// libtiff's tiffinfo, libjpeg's djpeg, FFmpeg's ffprobe), and a scratch folder per test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace capturetest {

// The standard output of a shell command line, with its exit status.
struct CommandOutput {
    std::string out;
    int status = -1;
};

inline CommandOutput Shell(const std::string& commandLine) {
    CommandOutput result;
    std::FILE* pipe = ::popen((commandLine + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        result.out.append(buffer, n);
    result.status = ::pclose(pipe);
    return result;
}

inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// The pixels ImageMagick reads from a file, as raw samples: "rgb" or "gray", 8 or 16 bits
// (16-bit samples little-endian); empty when it reads none. (Its exit status is not looked at:
// it warns, and fails, about a BMP whose description follows the pixels, yet reads them.)
inline std::vector<uint8_t> MagickPixels(const std::string& file, const char* layout, int depth) {
    const CommandOutput output = Shell("convert " + Quote(file) + " -depth " +
                                       std::to_string(depth) + " -endian LSB " + layout + ":-");
    return {output.out.begin(), output.out.end()};
}

inline std::vector<uint16_t> Words(const std::vector<uint8_t>& bytes) {
    std::vector<uint16_t> words(bytes.size() / 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return words;
}

// A binary PPM (P6, 8 bits) as djpeg and ffmpeg write it.
struct Ppm {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};
inline Ppm ParsePpm(const std::string& bytes) {
    Ppm ppm;
    std::istringstream in(bytes);
    std::string magic;
    int maxValue = 0;
    in >> magic >> ppm.width >> ppm.height >> maxValue;
    in.get();
    if (magic != "P6" || maxValue != 255)
        return {};
    ppm.rgb.resize(static_cast<size_t>(ppm.width) * ppm.height * 3);
    in.read(reinterpret_cast<char*>(ppm.rgb.data()), static_cast<std::streamsize>(ppm.rgb.size()));
    return ppm;
}

// "key=value" lines of ffprobe's default output for the first video stream, with the frames
// counted by decoding.
inline std::string Probe(const std::string& file) {
    return Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                 "stream=codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames "
                 "-of default=noprint_wrappers=1 " +
                 Quote(file))
        .out;
}

// Every frame of a video decoded to blue, green, red bytes, top row first.
inline std::vector<uint8_t> DecodedFrames(const std::string& file) {
    const CommandOutput output =
        Shell("ffmpeg -v error -i " + Quote(file) + " -f rawvideo -pix_fmt bgr24 -");
    return {output.out.begin(), output.out.end()};
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
}
inline uint16_t U16At(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// A fresh folder for one test, removed afterwards.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name) {
        path_ = std::filesystem::temp_directory_path() /
                ("zi_capture_" + name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

} // namespace capturetest
