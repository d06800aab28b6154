/*
 * Takes still images from the camera, keeps one finished picture and writes it to files.
 * AllocateBuffers sizes the store, GrabStills or TakeScreenStill fills it, and LoadStill hands out
 * the still that StepStill has chosen. StoreCapture then keeps the processed picture with its
 * 48-bit and raw forms, and CaptureStill numbers the files and has WriteStill write them. The
 * frame store and the kept picture are shared under lock_, which the helpers ending in Locked
 * expect their caller to hold. WriteSnapshotFiles stands apart: it writes a picture passed to it
 * and uses none of the class's state.
 */
#include "shell/still_capture.h"

#include "shell/capture_names.h"
#include "shell/capture_writers.h"
#include "shell/raw_file_samples.h"
#include "shell/text_helpers.h"

#include "shell/output_file.h"

#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"
#include "imaging/raw_unpack.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>

namespace zi::shell {
namespace {

namespace param = imaging::param;

constexpr const char* kMsgNoMemory = "Not enough memory to create intermediate BMP file.";

// Rows of blue, green, red, bottom row first, from the picture's 4-byte pixels.
std::unique_ptr<uint8_t[]> BottomUpBgr(const uint8_t* picture, uint32_t width, uint32_t height) {
    // The size is widened to size_t before it is multiplied, so a large picture does not overflow
    // 32 bits. A failed allocation gives null instead of an exception, and callers must test for
    // it.
    std::unique_ptr<uint8_t[]> rows(new (std::nothrow) uint8_t[size_t{width} * height * 3]);
    if (!rows)
        return nullptr;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* source = picture + size_t{y} * width * 4;
        // Rows are packed without padding. In a 2 by 2 picture the top row lands at byte 6, after
        // the 6 bytes of the bottom row.
        uint8_t* row = rows.get() + size_t{height - 1 - y} * width * 3;
        for (uint32_t x = 0; x < width; ++x) {
            row[3 * x] = source[4 * x];
            row[3 * x + 1] = source[4 * x + 1];
            row[3 * x + 2] = source[4 * x + 2];
        }
    }
    return rows;
}

// The raw samples of a Bayer sensor as a raw TIFF shows them: one byte up to 8 bits, two bytes
// from 9 to 16. Other image types (colour formats from a system-on-chip sensor) are no raw TIFF.
bool RawTiffPossible(bool bayer, uint32_t bits, uint32_t bytesPerPixel) {
    // The byte count must match the depth: 12 bits in 2 bytes pass, 12 bits in 1 byte do not.
    return bayer && bits >= 8 && bits <= 16 && bytesPerPixel == (bits > 8 ? 2u : 1u);
}

} // namespace

CStillCapture::CStillCapture(_zi_camera_t* camera, CColorPipe* colorPipe)
    : camera_(camera), colorPipe_(colorPipe) {}

CStillCapture::~CStillCapture() = default;

// Sizes the three images together: if one allocation fails all three are emptied, and
// stillGeometry_ keeps its old value because it is set only after success. For 640 by 480 the
// display image takes 1228800 bytes and the 48-bit image 921600 samples.
bool CStillCapture::SizeImagesLocked(const zi_sensor_t& sensor) {
    const size_t pixels = size_t{sensor.width} * sensor.height;
    try {
        displayImage_.assign(pixels * 4, 0);
        colourImage48_.assign(pixels * 3, 0);
        // A sensor that reports 0 bytes per pixel is counted as 1, so the raw copy is not left
        // empty.
        rawCopy_.assign(pixels * std::max<uint32_t>(sensor.pixelBytes, 1), 0);
    } catch (const std::bad_alloc&) {
        displayImage_ = {};
        colourImage48_ = {};
        rawCopy_ = {};
        return false;
    }
    stillGeometry_ = {sensor.width, sensor.height, static_cast<uint32_t>(sensor.imageType)};
    return true;
}

// The store is one block with the frames back to back, so frame i starts at i * frameBytes_. A
// zero size or count is refused with the old store untouched, while a failed allocation empties
// the store and sets frameBytes_ to 0, which makes GrabStills refuse.
bool CStillCapture::SizeStoreLocked(size_t frameBytes, size_t frames) {
    if (frames == 0 || frameBytes == 0)
        return false;
    try {
        frameStore_.assign(frameBytes * frames, 0);
    } catch (const std::bad_alloc&) {
        frameStore_ = {};
        frameBytes_ = 0;
        return false;
    }
    frameBytes_ = frameBytes;
    return true;
}

bool CStillCapture::SizeForSensorLocked(const zi_sensor_t& sensor, size_t frames) {
    if (sensor.width == 0 || sensor.height == 0)
        return false;
    return SizeStoreLocked(sensor.bufferSize, frames) && SizeImagesLocked(sensor);
}

// Prepares for a new series and forgets the earlier one, including the kept picture, even when the
// allocation then fails. The pipe is read before lock_ is taken and told of a failure after it is
// released, so lock_ is not held during those calls.
bool CStillCapture::AllocateBuffers() {
    const zi_sensor_t* sensor = camera_ ? camera_->sensor : nullptr;
    // The count has to fit the 8-bit frameCount_, so only the low byte is used: 256 becomes 0,
    // which SizeStoreLocked refuses.
    const int frames = colorPipe_ ? colorPipe_->GetParam(param::NumCaptureFrames) & 255 : 0;
    bool allocated = false;
    {
        std::lock_guard lock(lock_);
        frameCount_ = static_cast<uint8_t>(frames);
        goodFrameCount_ = 0;
        currentIndex_ = 0;
        hasCapture_ = false;
        allocated = sensor != nullptr && SizeForSensorLocked(*sensor, static_cast<size_t>(frames));
    }
    if (!allocated && colorPipe_)
        colorPipe_->SetParam(param::CaptureMode, static_cast<int>(CaptureState::Failed));
    return allocated;
}

// Appends the register writes for flash light to the list and remembers the automatic state for
// LeaveFlashState. Lamp value 1 selects the xenon parameters, and other values, 0 included, select
// the LED ones.
void CStillCapture::EnterFlashState(zi_regList_t* list) {
    if (list == nullptr || colorPipe_ == nullptr)
        return;
    const int lamp = colorPipe_->GetParam(param::FlashLamp);
    const bool xenon = lamp == 1;
    const int firstMatrixId = xenon ? param::WbCustomXenonFirst : param::WbCustomLedFirst;
    float matrix[9];
    // The pipe holds whole numbers: matrix entries in thousandths, gains in 1024ths. An entry of
    // 1500 becomes 1.5, and so does a gain of 1536.
    for (int i = 0; i < 9; ++i)
        matrix[i] = static_cast<float>(colorPipe_->GetParam(firstMatrixId + i) / 1000.0);
    const float redGain = static_cast<float>(
        colorPipe_->GetParam(xenon ? param::WbXenonRedGain : param::WbLedRedGain) / 1024.0);
    const float blueGain = static_cast<float>(
        colorPipe_->GetParam(xenon ? param::WbXenonBlueGain : param::WbLedBlueGain) / 1024.0);
    const uint16_t before = list->count;
    // The state has to be saved before the flash white balance is set up, or LeaveFlashState would
    // bring back the flash settings.
    savedAutoState_ = SensorSaveAutoState(camera_, lamp);
    SensorSetFlashWhiteBalance(camera_, 1, static_cast<uint32_t>(lamp), redGain, blueGain, list);
    if (lamp != 0)
        SensorSetBaseMatrix(camera_, matrix, list);
    // The flash state counts as entered only if the calls added something to the list. Otherwise
    // LeaveFlashState has nothing to undo and returns at once.
    flashStateActive_ = list->count > before;
}

// Undoes EnterFlashState through the same kind of list. Clearing the flag and the saved state at
// the end makes a second call do nothing until the flash state is entered again.
void CStillCapture::LeaveFlashState(zi_regList_t* list) {
    if (list == nullptr || !flashStateActive_.load() || colorPipe_ == nullptr)
        return;
    const int lamp = colorPipe_->GetParam(param::FlashLamp);
    SensorSetFlashWhiteBalance(camera_, 0, static_cast<uint32_t>(lamp), 0.0f, 0.0f, list);
    if (savedAutoState_)
        SensorRestoreAutoState(camera_, *savedAutoState_, list);
    savedAutoState_.reset();
    flashStateActive_ = false;
}

bool CStillCapture::HasCapture() const {
    std::lock_guard lock(lock_);
    return hasCapture_;
}

std::optional<uint32_t> CStillCapture::KeptImageType() const {
    std::lock_guard lock(lock_);
    // rawGeometry_ still holds the values of an earlier picture after hasCapture_ is cleared, so
    // it must not be given out without this test.
    if (!hasCapture_)
        return std::nullopt;
    return rawGeometry_.imageType;
}

CaptureFileNames CStillCapture::LastFileNames() const {
    std::lock_guard lock(lock_);
    return names_;
}

namespace {

// A file of this name that stands after a failed write is an earlier capture's: the writers
// replace a file whole or not at all.
void NoteEarlierKept(const std::string& name, CaptureResult& result) {
    std::error_code error;
    // The overload with an error code does not throw when the query fails; the file is then not
    // listed as kept.
    if (std::filesystem::is_regular_file(NativeFileName(name), error))
        result.earlierKept.push_back(name);
}

} // namespace

// Gives an empty text when all went well. If the raw file was written and the BMP failed, the text
// names the raw file under Saved and the BMP's problem under Not saved.
std::string CaptureResultNotice(const CaptureResult& result) {
    if (result.ok())
        return {};
    std::string text;
    if (result.written.empty()) {
        text = "The captured image could not be saved:";
    } else {
        text = "The captured image was saved only in part. Saved:";
        for (const std::string& name : result.written)
            text += "\n" + NativeFileName(name);
        text += "\nNot saved:";
    }
    for (const std::string& failure : result.failures)
        text += "\n" + failure;
    for (const std::string& name : result.earlierKept)
        text += "\n" + NativeFileName(name) + " is an earlier capture's file, kept as it was.";
    return text;
}

CaptureResult CStillCapture::CaptureStill() {
    CaptureResult result;
    // The lock is held until the files are written, so StoreCapture cannot replace the picture
    // halfway through.
    std::lock_guard lock(lock_);
    if (!hasCapture_) {
        result.failures.push_back("There is no captured image to save.");
        return result;
    }
    const CaptureSettings& s = settings;
    Numbering& n = numbering_;
    // The numbering starts again for a new name or folder, from the first number no file there
    // uses yet, so files of an earlier session are never overwritten.
    if (s.baseName != n.lastBaseName) {
        n.lastBaseName = s.baseName;
        n.nextNumber = 0;
        n.searched = false;
    }
    const std::string folder = CaptureFolder(n.lastBaseName);
    // The folder is compared separately because CaptureFolder may give another one for an
    // unchanged base name, and the old folder's count would not apply there.
    if (folder != n.lastFolder) {
        n.lastFolder = folder;
        n.nextNumber = 0;
        n.searched = false;
    }
    if (!n.searched) {
        if (!NextFreeStillNumber(n.lastBaseName, n.nextNumber, s.increment)) {
            result.failures.push_back(FormatString(
                "There was a problem finding the capture path [%s].", s.baseName.c_str()));
            return result;
        }
        // Without increment nothing was searched: switching it on searches then.
        n.searched = s.increment;
    }
    // All formats of one capture share one number, so the files of a picture can be matched by
    // name.
    CaptureFileNames names;
    names.raw = MakeNumberedName(n.lastBaseName + ".raw", n.nextNumber, s.increment);
    names.txt = MakeNumberedName(n.lastBaseName + ".txt", n.nextNumber, s.increment);
    names.bmp = MakeNumberedName(n.lastBaseName + ".bmp", n.nextNumber, s.increment);
    names.tif = MakeNumberedName(n.lastBaseName + ".tif", n.nextNumber, s.increment);
    names.jpg = MakeNumberedName(n.lastBaseName + ".jpg", n.nextNumber, s.increment);
    WriteStill(names, result);
    // Stored only after WriteStill, which fills in the name of the colour TIFF.
    names_ = names;
    // The number moves on even if some files failed, so the next capture does not mix its files
    // with those of a partly saved one.
    if (s.increment)
        ++n.nextNumber;
    return result;
}

// Writes each format asked for and collects the outcomes in result; one writer's failure does not
// keep the next from being tried. CaptureStill calls this with lock_ held.
void CStillCapture::WriteStill(CaptureFileNames& names, CaptureResult& result) {
    CaptureFormats formats = colorPipe_ ? CaptureFormats::FromPipe(*colorPipe_) : CaptureFormats{};
    const uint32_t width = pictureGeometry_.width;
    const uint32_t height = pictureGeometry_.height;
    // Computed from the kept still's own geometry, not the picture's, since the raw frame and the
    // processed picture may differ in size.
    const size_t rawBytes = size_t{rawBytesPerPixel_} * rawGeometry_.width * rawGeometry_.height;
    // A raw TIFF is of a raw Bayer frame; a colour format (a system-on-chip sensor's output)
    // has none, and the capture page offers none for it.
    formats.rawTiff = formats.rawTiff && RawTiffPossible(rawIsBayer_, rawBits_, rawBytesPerPixel_) &&
                      rawCopy_.size() >= rawBytes;
    DescriptionInputs inputs;
    inputs.camera = camera_;
    inputs.colorPipe = colorPipe_;
    inputs.formats = formats;
    // The format of the kept still, whatever the sensor reads now: its readout may have changed
    // while the still waited (Preview mode, a preset), and the files hold the still.
    inputs.format =
        DescribedFormat{static_cast<int>(rawGeometry_.width), static_cast<int>(rawGeometry_.height),
                        static_cast<int>(rawGeometry_.imageType), static_cast<int>(rawBits_),
                        static_cast<int>(rawBytesPerPixel_)};
    inputs.width = static_cast<int>(width);
    inputs.height = static_cast<int>(height);
    inputs.when = clock();
    const std::string description = BuildCaptureDescription(inputs);

    // What each format's file came to; the description file, written last, lists only those
    // that were written.
    auto note = [&result](const std::string& name, const WriteOutcome& outcome) {
        if (outcome.ok) {
            result.written.push_back(name);
        } else {
            result.failures.push_back(outcome.problem);
            NoteEarlierKept(name, result);
        }
        return outcome.ok;
    };
    // Starts equal to the request, and a flag drops to false when its writer fails. The comparison
    // before the text file relies on this.
    CaptureFormats written = formats;
    if (formats.bmp) {
        std::unique_ptr<uint8_t[]> rows = BottomUpBgr(displayImage_.data(), width, height);
        if (!rows) {
            result.failures.push_back(kMsgNoMemory);
            return;
        }
        written.bmp =
            note(names.bmp, WriteBmpFile(names.bmp, rows.get(), static_cast<int>(width),
                                         static_cast<int>(height),
                                         formats.bmpInfo ? std::string_view(description) : ""));
    }
    if (formats.raw)
        written.raw = note(names.raw, WriteRawFile(names.raw, rawCopy_.data(),
                                                   std::min(rawBytes, rawCopy_.size())));
    // The files are listed in the order the page shows them: the description after the raw one.
    const size_t textListedAt = result.written.size();
    // With the BMP and raw files both written this is 2, so the text file is later inserted third,
    // ahead of the TIFF and JPEG names, although it is written last.
    if (formats.rawTiff) {
        written.rawTiff = note(names.tif, WriteRawTiff(names.tif, description, rawCopy_.data(),
                                                       static_cast<int>(rawGeometry_.width),
                                                       static_cast<int>(rawGeometry_.height),
                                                       static_cast<int>(rawBits_), inputs.when));
    }
    // With both TIFF kinds ticked (a preset may tick both) each keeps its own file.
    names.colourTif = formats.rawTiff ? MakeCapturePath(names.tif) + "_rgb48.tif" : names.tif;
    if (formats.colourTiff) {
        written.colourTiff =
            note(names.colourTif,
                 WriteColorTiff48(names.colourTif, description, colourImage48_.data(),
                                  static_cast<int>(width), static_cast<int>(height), inputs.when));
    }
    if (formats.jpeg) {
        std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[size_t{width} * height * 3]);
        if (!rgb) {
            result.failures.push_back(kMsgNoMemory);
            return;
        }
        // Here the order is red, green, blue with the top row first, unlike the BMP rows, so bytes
        // 0 and 2 of each pixel change places.
        for (size_t i = 0; i < size_t{width} * height; ++i) {
            rgb[3 * i] = displayImage_[4 * i + 2];
            rgb[3 * i + 1] = displayImage_[4 * i + 1];
            rgb[3 * i + 2] = displayImage_[4 * i];
        }
        note(names.jpg, WriteJpegFile(names.jpg, formats.jpegQuality, rgb.get(),
                                      static_cast<int>(width), static_cast<int>(height)));
    }
    if (formats.text) {
        // The first description names every format asked for and already went into the files
        // written above. If, say, the BMP failed, the two flags differ and the text is built again
        // from what was written.
        const bool allWritten = written.bmp == formats.bmp && written.raw == formats.raw &&
                                written.rawTiff == formats.rawTiff &&
                                written.colourTiff == formats.colourTiff;
        inputs.formats = written;
        const WriteOutcome text =
            WriteTextFile(names.txt, allWritten ? description : BuildCaptureDescription(inputs));
        if (text.ok) {
            result.written.insert(result.written.begin() + static_cast<long>(textListedAt),
                                  names.txt);
        } else {
            result.failures.push_back(text.problem);
            NoteEarlierKept(names.txt, result);
        }
    }
}

int32_t CStillCapture::GrabStills(uint8_t flashMode) {
    std::lock_guard lock(lock_);
    // Read once, so the size checks and the grab all use the same count.
    const uint8_t count = frameCount_.load();
    // Three frames of 1000 bytes need a store of at least 3000. A store that was never sized, or
    // whose allocation failed, is refused here.
    if (frameStore_.size() < frameBytes_ * count || count == 0 || frameBytes_ == 0)
        return ZI_CAMERA_ERROR;
    // A sensor may change its frame for the still (a program its grab starts), and the stills
    // come in that frame: the store is made room for it before the grab, which refuses a store
    // too small without changing anything on the sensor.
    const uint32_t stillBytes = SensorStillFrameBytes(camera_);
    // The store only grows here; a smaller still fits the frames as they are spaced now. If
    // growing fails, frameBytes_ is 0 and later grabs are refused until the buffers are allocated
    // again.
    if (stillBytes > frameBytes_ && !SizeStoreLocked(stillBytes, count))
        return ZI_CAMERA_ERROR;
    uint8_t good = 0;
    int32_t result = SensorGrabStillFrames(
        camera_, frameStore_.data(), static_cast<uint32_t>(frameBytes_), flashMode, count, &good);
    // The camera's geometry followed the sensor to the still's frame.
    const zi_sensor_t& sensor = *camera_->sensor;
    const imaging::FrameGeometry now{sensor.width, sensor.height,
                                     static_cast<uint32_t>(sensor.imageType)};
    // The images are sized again only after a good grab whose frame differs from the expected one;
    // SizeImagesLocked also records the new geometry, which LoadStill passes on.
    if (result == 0 && !(now == stillGeometry_) && !SizeImagesLocked(sensor))
        result = ZI_CAMERA_ERROR;
    // A failed grab leaves no good frames, so LoadStill returns false rather than handing out part
    // of a series.
    goodFrameCount_ = result == 0 ? good : 0;
    currentIndex_ = 0;
    return result;
}

// Puts a frame that is already in memory into the store as a series of one, so LoadStill serves it
// like a grabbed still. The buffers must have been allocated before, as an empty store is refused.
bool CStillCapture::TakeScreenStill(const RawFrame& frame) {
    std::lock_guard lock(lock_);
    if (!frame.bytes || frameStore_.empty())
        return false;
    // Copies no more than both sides hold. The copied size becomes the new frame spacing, and
    // index 0 is the only still.
    const size_t bytes = std::min(frame.capacity, frameStore_.size());
    std::memcpy(frameStore_.data(), frame.bytes.get(), bytes);
    frameBytes_ = bytes;
    stillGeometry_ = frame.geometry;
    goodFrameCount_ = 1;
    currentIndex_ = 0;
    return true;
}

bool CStillCapture::LoadStill(RawFrame& into) const {
    std::lock_guard lock(lock_);
    const size_t index = currentIndex_.load();
    // The still at index 2 with frames of 1000 bytes needs 3000 bytes in the store. Reserve comes
    // last in the chain, so the target is enlarged only when there is a still to copy.
    if (index >= goodFrameCount_.load() || frameStore_.size() < (index + 1) * frameBytes_ ||
        !into.Reserve(frameBytes_)) {
        return false;
    }
    std::memcpy(into.bytes.get(), frameStore_.data() + index * frameBytes_, frameBytes_);
    into.geometry = stillGeometry_;
    into.grabResult = 0;
    return true;
}

// Stops at both ends instead of wrapping round: with 3 good stills, index 2 stays at 2 on a step
// forward. The values are held as int so that with no stills good - 1 is -1 and no step is taken.
void CStillCapture::StepStill(int direction) {
    const int index = currentIndex_.load();
    const int good = goodFrameCount_.load();
    if (direction > 0 && index < good - 1)
        currentIndex_ = static_cast<uint8_t>(index + 1);
    else if (direction < 0 && index > 0)
        currentIndex_ = static_cast<uint8_t>(index - 1);
}

void CStillCapture::StoreCapture(const imaging::FrameBuffer& picture, const RawFrame& raw,
                                 const imaging::FrameBuffer* colour48) {
    const imaging::FrameGeometry& g = picture.geometry;
    // A picture in another format, or one whose buffer is too small for its geometry, is ignored
    // and the earlier kept picture stays.
    if (g.imageType != ZI_RGB32 || !imaging::HoldsFrame(picture.data, picture.capacity, g))
        return;
    const zi_sensor_t* sensor = camera_ ? camera_->sensor : nullptr;
    std::lock_guard lock(lock_);
    // Cleared before the first copy and set again only after the last one, so an allocation that
    // fails in between leaves no half-replaced picture for CaptureStill to write.
    hasCapture_ = false;
    const size_t pixels = size_t{g.width} * g.height;
    try {
        displayImage_.assign(static_cast<const uint8_t*>(picture.data),
                             static_cast<const uint8_t*>(picture.data) + pixels * 4);
        pictureGeometry_ = g;

        colourImage48_.resize(pixels * 3);
        // The 48-bit image is used only if it has the picture's size and its buffer holds the
        // whole frame, because the copy below takes its length, 6 bytes a pixel, from the picture.
        const bool converted =
            colour48 != nullptr && colour48->geometry.width == g.width &&
            colour48->geometry.height == g.height && colour48->geometry.imageType == ZI_RGB48 &&
            imaging::HoldsFrame(colour48->data, colour48->capacity, colour48->geometry);
        if (converted) {
            std::memcpy(colourImage48_.data(), colour48->data, pixels * 6);
        } else {
            // A frame the pipe makes no 48-bit image of: the picture's 8 bits spread over 16.
            for (size_t i = 0; i < pixels; ++i) {
                // Multiplying by 257 maps the full range exactly: 0 stays 0, 128 becomes 32896 and
                // 255 becomes 65535. The index 2 - c turns the blue-first bytes into red-first
                // samples.
                for (size_t c = 0; c < 3; ++c)
                    colourImage48_[3 * i + c] =
                        static_cast<uint16_t>(displayImage_[4 * i + 2 - c] * 257u);
            }
        }

        rawGeometry_ = raw.geometry;
        // Without a sensor the raw frame is taken as 8 bits in 1 byte per pixel.
        rawBytesPerPixel_ = sensor ? std::max<uint32_t>(sensor->pixelBytes, 1) : 1;
        rawBits_ = sensor ? sensor->pixelBits : 8;
        unsigned layoutBits = 0;
        // Only the yes or no answer is kept; the depth comes from the sensor's pixelBits.
        rawIsBayer_ =
            imaging::GetRawLayout(static_cast<int>(raw.geometry.imageType), nullptr, &layoutBits);
        // Two bytes per pixel in the file: the samples as the sensor gave them, unswizzled.
        if (!RawFileBytes(camera_, raw, rawBytesPerPixel_, rawCopy_))
            rawCopy_.assign(size_t{rawBytesPerPixel_} * raw.geometry.width * raw.geometry.height, 0);
        hasCapture_ = true;
    } catch (const std::bad_alloc&) {
        hasCapture_ = false;
    }
}

// Writes a raw, a BMP and a text file under one number in the capture folder, which must already
// exist. The message is set on success as well as on failure, and the result is true only if all
// three files were written.
bool WriteSnapshotFiles(const std::string& baseDirectory, const imaging::FrameBuffer& picture,
                        const RawFrame& raw, _zi_camera_t* camera, const CColorPipe* colorPipe,
                        std::time_t when, std::string& message) {
    const std::string folder = baseDirectory + "/capture";
    std::error_code error;
    if (!std::filesystem::is_directory(NativeFileName(folder), error)) {
        message = "Capture directory doesn't exists";
        return false;
    }
    std::string rawName, bmpName, txtName;
    bool found = false;
    // A number is taken only if none of its three names is in use: a lone capture0007.bmp is
    // enough to pass over 7. The last number tried is 9998.
    for (int number = 0; number <= 9998 && !found; ++number) {
        rawName = FormatString("%s/capture%04d.raw", folder.c_str(), number);
        bmpName = FormatString("%s/capture%04d.bmp", folder.c_str(), number);
        txtName = FormatString("%s/capture%04d.txt", folder.c_str(), number);
        found = !std::filesystem::exists(NativeFileName(rawName), error) &&
                !std::filesystem::exists(NativeFileName(bmpName), error) &&
                !std::filesystem::exists(NativeFileName(txtName), error);
    }
    if (!found) {
        message = "Current directory is full, or there was an error trying to create the new "
                  "captured files";
        return false;
    }
    const imaging::FrameGeometry& g = picture.geometry;
    if (g.imageType != ZI_RGB32 || !imaging::HoldsFrame(picture.data, picture.capacity, g) ||
        !raw.bytes) {
        message = "There is no picture to capture.";
        return false;
    }
    std::unique_ptr<uint8_t[]> rows =
        BottomUpBgr(static_cast<const uint8_t*>(picture.data), g.width, g.height);
    if (!rows) {
        message = kMsgNoMemory;
        return false;
    }
    DescriptionInputs inputs;
    inputs.camera = camera;
    inputs.colorPipe = colorPipe;
    if (colorPipe)
        inputs.formats = CaptureFormats::FromPipe(*colorPipe);
    inputs.width = static_cast<int>(g.width);
    inputs.height = static_cast<int>(g.height);
    inputs.when = when;
    const std::string description = BuildCaptureDescription(inputs);

    const zi_sensor_t* sensor = camera ? camera->sensor : nullptr;
    // The raw file holds what a raw still holds: the samples, the wire order undone.
    std::vector<uint8_t> rawBytes;
    if (!RawFileBytes(camera, raw, sensor ? std::max<uint32_t>(sensor->pixelBytes, 1) : 1,
                      rawBytes)) {
        message = "There is no picture to capture.";
        return false;
    }
    std::vector<std::string> failures;
    // The three writers run in this order while the list is built, before the loop looks at the
    // first outcome. So a failed raw file does not stop the other two, and every problem is
    // reported together.
    for (const WriteOutcome& outcome : {WriteRawFile(rawName, rawBytes.data(), rawBytes.size()),
                                        WriteBmpFile(bmpName, rows.get(), static_cast<int>(g.width),
                                                     static_cast<int>(g.height), description),
                                        WriteTextFile(txtName, description)}) {
        if (!outcome.ok)
            failures.push_back(outcome.problem);
    }
    if (!failures.empty()) {
        message = "The capture files could not all be written:";
        for (const std::string& failure : failures)
            message += "\n" + failure;
        return false;
    }
    message =
        FormatString("The following files where saved:\n\n'%s' - raw sensor data output\n'%s' "
                     "- the displayed image\n'%s' - image information",
                     rawName.c_str(), bmpName.c_str(), txtName.c_str());
    return true;
}

} // namespace zi::shell
