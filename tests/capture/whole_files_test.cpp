// A disk that fills up while a capture file is written: each still writer leaves either the
// whole file or none (and never a hidden part of one), and a file that stood under the name
// before stays as it was. The space is limited in the file layer, as a full disk limits it.
#include "shell/capture_writers.h"
#include "shell/output_space.h"

#include "read_back.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace zi::shell;
using namespace capturetest;
namespace fs = std::filesystem;

namespace {

constexpr std::time_t kWhen = 1709647629;
constexpr int kWidth = 40;
constexpr int kHeight = 30;

// Lifts the limit whatever the test's end.
struct SpaceLimit {
    explicit SpaceLimit(uint64_t bytes) { LimitOutputSpace(bytes); }
    ~SpaceLimit() { LimitOutputSpace(std::nullopt); }
};

std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct StillWriter {
    const char* name;
    const char* file;
    std::function<WriteOutcome(const std::string&)> write;
};

} // namespace

TEST(WholeFiles, AStillFileIsWholeOrAbsent) {
    std::vector<uint8_t> bgr(size_t{kWidth} * kHeight * 3);
    for (size_t i = 0; i < bgr.size(); ++i)
        bgr[i] = static_cast<uint8_t>(i * 13);
    std::vector<uint16_t> samples(size_t{kWidth} * kHeight * 3);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint16_t>(i * 7);
    const std::string description(300, 'd');
    const std::vector<StillWriter> writers = {
        {"bmp", "still.bmp",
         [&](const std::string& f) { return WriteBmpFile(f, bgr.data(), kWidth, kHeight, "info"); }},
        {"raw", "still.raw",
         [&](const std::string& f) { return WriteRawFile(f, samples.data(), samples.size()); }},
        {"txt", "still.txt", [&](const std::string& f) { return WriteTextFile(f, description); }},
        {"raw tiff", "still.tif",
         [&](const std::string& f) {
             return WriteRawTiff(f, description, samples.data(), kWidth, kHeight, 10, kWhen);
         }},
        {"colour tiff", "still48.tif",
         [&](const std::string& f) {
             return WriteColorTiff48(f, description, samples.data(), kWidth, kHeight, kWhen);
         }},
        {"jpeg", "still.jpg",
         [&](const std::string& f) { return WriteJpegFile(f, 90, bgr.data(), kWidth, kHeight); }},
    };
    for (const StillWriter& writer : writers) {
        SCOPED_TRACE(writer.name);
        ScratchFolder folder("whole_still");
        const std::string name = folder.file(writer.file);
        // The size the whole file has, from a write with room enough.
        ASSERT_TRUE(writer.write(name).ok);
        const std::vector<uint8_t> whole = ReadFile(name);
        ASSERT_GT(whole.size(), 16u);
        fs::remove(name);

        // Room for all but the last bytes, for half, for none: nothing is left.
        for (const uint64_t room : {uint64_t{whole.size() - 1}, uint64_t{whole.size() / 2}, uint64_t{0}}) {
            SCOPED_TRACE("room " + std::to_string(room));
            {
                SpaceLimit limit(room);
                const WriteOutcome outcome = writer.write(name);
                EXPECT_FALSE(outcome.ok);
                EXPECT_NE(outcome.problem.find(name), std::string::npos) << outcome.problem;
                EXPECT_NE(outcome.problem.find("No space left on device"), std::string::npos)
                    << outcome.problem;
            }
            EXPECT_TRUE(FolderEntries(folder.path()).empty());
        }

        // An earlier file of the name outlives a write that fails.
        const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(earlier.data()),
                                                    static_cast<std::streamsize>(earlier.size()));
        {
            SpaceLimit limit(whole.size() / 3);
            EXPECT_FALSE(writer.write(name).ok);
        }
        EXPECT_EQ(ReadFile(name), earlier);
        EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{writer.file});

        // With room enough the file replaces it, byte for byte what it was above.
        {
            SpaceLimit limit(whole.size());
            ASSERT_TRUE(writer.write(name).ok);
        }
        EXPECT_EQ(ReadFile(name), whole);
    }
}
