// Numbered capture names: the 4-digit number, the first free number in a folder, whole
// sequences skipped, the folder made, and the still capture's numbering across name changes.
#include "shell/capture_names.h"
#include "shell/output_space.h"
#include "shell/still_capture.h"

#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"

#include "read_back.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace zi::shell;
using namespace capturetest;
namespace fs = std::filesystem;
namespace param = imaging::param;

namespace {

void Touch(const fs::path& path) {
    std::ofstream(path) << "x";
}

} // namespace

TEST(CaptureNames, NumberedNames) {
    struct Case {
        const char* name;
        int number;
        bool increment;
        const char* expected;
    };
    for (const Case& c :
         {Case{"C:\\a\\shot.raw", 7, true, "C:\\a\\shot0007.raw"},
          Case{"/data/run.2/shot.raw", 12, true, "/data/run.2/shot0012.raw"},
          Case{"shot.raw", 10000, true, "shot10000.raw"},
          Case{"capture/video", 3, true, "capture/video0003"},
          Case{"C:\\a\\shot.raw", 7, false, "C:\\a\\shot.raw"}, Case{"", 7, true, ""}}) {
        EXPECT_EQ(MakeNumberedName(c.name, c.number, c.increment), c.expected) << c.name;
    }
}

TEST(CaptureNames, FirstFreeStillNumber) {
    ScratchFolder folder("still_numbers");
    // Any file of a number counts, whatever its three-letter extension or case.
    Touch(folder.path() / "shot0000.raw");
    Touch(folder.path() / "SHOT0001.TXT");
    Touch(folder.path() / "shot0003.bmp");
    Touch(folder.path() / "shot0002.jpeg"); // not a three-letter extension
    Touch(folder.path() / "other0002.raw");
    int number = 0;
    ASSERT_TRUE(NextFreeStillNumber(folder.file("shot"), number, true));
    EXPECT_EQ(number, 2);
    number = 3;
    ASSERT_TRUE(NextFreeStillNumber(folder.file("shot"), number, true));
    EXPECT_EQ(number, 4);

    // Without increment nothing is searched.
    number = 0;
    ASSERT_TRUE(NextFreeStillNumber(folder.file("shot"), number, false));
    EXPECT_EQ(number, 0);
    EXPECT_FALSE(NextFreeStillNumber("", number, true));

    // A missing folder is made, one level only.
    number = 5;
    ASSERT_TRUE(NextFreeStillNumber(folder.file("new/shot"), number, true));
    EXPECT_TRUE(fs::is_directory(folder.path() / "new"));
    EXPECT_EQ(number, 5);
    EXPECT_FALSE(NextFreeStillNumber(folder.file("a/b/shot"), number, true));
}

TEST(CaptureNames, SequencesAreSkippedWhole) {
    ScratchFolder folder("sequence_numbers");
    Touch(folder.path() / "video00000000.avi");
    Touch(folder.path() / "video00000001.avi");
    Touch(folder.path() / "video00010000.avi");
    Touch(folder.path() / "video0002.avi");     // no recording number: not a sequence
    Touch(folder.path() / "video00030000.raw"); // another extension
    std::string name = folder.file("video.avi");
    int number = 0;
    ASSERT_TRUE(NextFreeSequenceName(name, number, true));
    EXPECT_EQ(number, 2);
    EXPECT_EQ(name, folder.file("video0002.avi"));

    std::string fixed = folder.file("video.avi");
    ASSERT_TRUE(NextFreeSequenceName(fixed, number, false));
    EXPECT_EQ(fixed, folder.file("video.avi"));
    std::string deep = folder.file("x/y/video.avi");
    EXPECT_FALSE(NextFreeSequenceName(deep, number, true));
    std::string empty;
    EXPECT_FALSE(NextFreeSequenceName(empty, number, true));
}

namespace {

// A still capture of a small 8-bit Bayer frame, with the colour pipe's default formats (BMP with
// info, raw, text).
class StillNumbering : public ::testing::Test {
protected:
    void SetUp() override {
        sensor_.width = 4;
        sensor_.height = 2;
        sensor_.pixelBits = 8;
        sensor_.pixelBytes = 1;
        sensor_.bufferSize = 8;
        sensor_.imageType = ZI_BAYER_8;
        camera_.sensor = &sensor_;
        capture_ = std::make_unique<CStillCapture>(&camera_, &pipe_);
        capture_->clock = [] { return std::time_t{1709647629}; };
        ASSERT_TRUE(capture_->AllocateBuffers());
        picture_.assign(4 * 2 * 4, 0x80);
        raw_.Reserve(8);
        for (int i = 0; i < 8; ++i)
            raw_.bytes[i] = static_cast<uint8_t>(i);
        raw_.geometry = {4, 2, ZI_BAYER_8};
        capture_->StoreCapture({picture_.data(), picture_.size(), {4, 2, ZI_RGB32}}, raw_, nullptr);
        ASSERT_TRUE(capture_->HasCapture());
    }

    std::vector<std::string> Capture(const std::string& baseName) {
        capture_->settings.baseName = baseName;
        const CaptureResult result = capture_->CaptureStill();
        EXPECT_TRUE(result.ok()) << (result.failures.empty() ? "" : result.failures[0]);
        return result.written;
    }

    zi_sensor_t sensor_{};
    _zi_camera_t camera_{};
    CColorPipe pipe_;
    std::unique_ptr<CStillCapture> capture_;
    std::vector<uint8_t> picture_;
    RawFrame raw_;
};

} // namespace

// Numbers rise per capture; a new base name or folder starts again from the first number no
// file there uses, so files of an earlier run are never overwritten.
TEST_F(StillNumbering, RestartsOnANewNameOrFolder) {
    ScratchFolder folder("still_restart");
    Touch(folder.path() / "shot0000.raw"); // from an earlier run
    const std::vector<std::string> first = Capture(folder.file("shot"));
    EXPECT_EQ(first,
              (std::vector<std::string>{folder.file("shot0001.bmp"), folder.file("shot0001.raw"),
                                        folder.file("shot0001.txt")}));
    EXPECT_EQ(Capture(folder.file("shot"))[0], folder.file("shot0002.bmp"));
    EXPECT_EQ(Capture(folder.file("other"))[0], folder.file("other0000.bmp"));
    EXPECT_EQ(Capture(folder.file("shot"))[0], folder.file("shot0003.bmp"));
    EXPECT_EQ(Capture(folder.file("sub/shot"))[0], folder.file("sub/shot0000.bmp"));
    EXPECT_EQ(capture_->LastFileNames().raw, folder.file("sub/shot0000.raw"));

    // Increment off: the base name and extension, overwritten each time.
    capture_->settings.increment = false;
    EXPECT_EQ(Capture(folder.file("plain"))[0], folder.file("plain.bmp"));
    EXPECT_EQ(Capture(folder.file("plain"))[0], folder.file("plain.bmp"));

    // A folder that cannot be made is named in the failure.
    capture_->settings.increment = true;
    capture_->settings.baseName = folder.file("a/b/shot");
    const CaptureResult failed = capture_->CaptureStill();
    ASSERT_EQ(failed.failures.size(), 1u);
    EXPECT_EQ(failed.failures[0],
              "There was a problem finding the capture path [" + folder.file("a/b/shot") + "].");
}

// With both TIFF boxes ticked (as a preset may) each TIFF keeps its own file; the raw file holds
// the frame's bytes.
TEST_F(StillNumbering, BothTiffsAndTheRawFile) {
    ScratchFolder folder("still_tiffs");
    pipe_.SetParam(param::SaveRawTiff, 1);
    pipe_.SetParam(param::Save48bppColorTiff, 1);
    pipe_.SetParam(param::SaveJpeg, 1);
    const std::vector<std::string> written = Capture(folder.file("both"));
    EXPECT_EQ(written, (std::vector<std::string>{
                           folder.file("both0000.bmp"), folder.file("both0000.raw"),
                           folder.file("both0000.txt"), folder.file("both0000.tif"),
                           folder.file("both0000_rgb48.tif"), folder.file("both0000.jpg")}));
    EXPECT_EQ(ReadFile(folder.file("both0000.raw")),
              std::vector<uint8_t>(raw_.bytes.get(), raw_.bytes.get() + 8));
    EXPECT_NE(Shell("tiffinfo " + Quote(folder.file("both0000.tif"))).out.find("Bits/Sample: 8"),
              std::string::npos);
    // The picture's 8-bit grey 0x80 spread over 16 bits.
    const std::vector<uint16_t> colour =
        Words(MagickPixels(folder.file("both0000_rgb48.tif"), "rgb", 16));
    ASSERT_EQ(colour.size(), 4u * 2 * 3);
    EXPECT_EQ(colour[0], 0x8080);

    // One TIFF alone keeps the plain name.
    pipe_.SetParam(param::SaveRawTiff, 0);
    const std::vector<std::string> single = Capture(folder.file("one"));
    EXPECT_NE(std::find(single.begin(), single.end(), folder.file("one0000.tif")), single.end());
}

// A frame that is no raw Bayer frame gets no raw TIFF: the save (whose page offers no such box)
// writes the rest, and the description lists only the files written.
TEST_F(StillNumbering, NoRawTiffOfAColourFormat) {
    ScratchFolder folder("still_ycbcr");
    sensor_.pixelBytes = 2;
    sensor_.pixelBits = 16;
    sensor_.imageType = ZI_YCBCR;
    raw_.geometry = {4, 2, ZI_YCBCR};
    raw_.Reserve(16);
    capture_->StoreCapture({picture_.data(), picture_.size(), {4, 2, ZI_RGB32}}, raw_, nullptr);
    pipe_.SetParam(param::SaveRawTiff, 1);
    capture_->settings.baseName = folder.file("yuv");
    const CaptureResult result = capture_->CaptureStill();
    EXPECT_TRUE(result.ok()) << result.failures[0];
    EXPECT_EQ(result.written,
              (std::vector<std::string>{folder.file("yuv0000.bmp"), folder.file("yuv0000.raw"),
                                        folder.file("yuv0000.txt")}));
    EXPECT_FALSE(fs::exists(folder.path() / "yuv0000.tif"));
    EXPECT_TRUE(fs::exists(folder.path() / "yuv0000.bmp"));
    const std::vector<uint8_t> text = ReadFile(folder.file("yuv0000.txt"));
    const std::string description(text.begin(), text.end());
    EXPECT_EQ(description.find("Capture.tif"), std::string::npos) << description;
    EXPECT_NE(description.find("Capture.bmp"), std::string::npos) << description;
}

// A save where some files could not be written says which were saved and which not, and that
// a file left under a name it could not replace is an earlier capture's.
TEST_F(StillNumbering, APartlyFailedSaveSaysWhatWasSavedAndWhatIsEarlier) {
    ScratchFolder folder("still_partly");
    capture_->settings.increment = false;
    ASSERT_EQ(Capture(folder.file("plain")).size(), 3u); // bmp, raw, txt of the first capture
    const std::vector<uint8_t> earlierRaw = ReadFile(folder.file("plain.raw"));
    const uint64_t bmpBytes = ReadFile(folder.file("plain.bmp")).size();
    CaptureResult result;
    {
        // Room for the BMP (written first), not for the 8 raw bytes after it.
        struct Limit {
            explicit Limit(uint64_t bytes) { LimitOutputSpace(bytes); }
            ~Limit() { LimitOutputSpace(std::nullopt); }
        } limit(bmpBytes + 2);
        result = capture_->CaptureStill();
    }
    ASSERT_FALSE(result.ok());
    EXPECT_NE(std::find(result.written.begin(), result.written.end(), folder.file("plain.bmp")),
              result.written.end());
    EXPECT_NE(std::find(result.earlierKept.begin(), result.earlierKept.end(),
                        folder.file("plain.raw")),
              result.earlierKept.end());
    EXPECT_EQ(ReadFile(folder.file("plain.raw")), earlierRaw);
    const std::string notice = CaptureResultNotice(result);
    EXPECT_EQ(notice.rfind("The captured image was saved only in part. Saved:\n" +
                               folder.file("plain.bmp"),
                           0),
              0u)
        << notice;
    EXPECT_NE(notice.find("\nNot saved:\n"), std::string::npos) << notice;
    EXPECT_NE(notice.find(folder.file("plain.raw") + " is an earlier capture's file, kept as it "
                                                     "was."),
              std::string::npos)
        << notice;
    EXPECT_EQ(notice.find("could not be saved"), std::string::npos);

    // Nothing saved at all: said so, with every reason.
    CaptureResult none;
    none.failures = {"Unable to create the capture bitmap file: /x/a.bmp"};
    EXPECT_EQ(CaptureResultNotice(none),
              "The captured image could not be saved:\nUnable to create the capture bitmap file: "
              "/x/a.bmp");
    EXPECT_EQ(CaptureResultNotice(CaptureResult{}), "");
}
