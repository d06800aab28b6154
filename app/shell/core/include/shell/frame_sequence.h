// The per-frame processing sequence the display thread runs on every shown frame: the colour
// pipe's stages in their order, from the raw frame to the 32-bit RGB picture, over two working
// buffers that trade roles whenever a stage writes its result into the other one.
#pragma once

#include "shell/frame_exchange.h"
#include "shell/view_selection.h"

#include "imaging/color_pipe.h"
#include "imaging/image_format.h"

#include <cstdint>
#include <functional>
#include <memory>

struct zi_regList_t;

namespace zi::shell {

class ProcessingBuffers {
public:
    // Room for a frame of the geometry in every form the stages make of it (16-bit samples
    // with padded rows, 32-bit pixels, 48-bit pixels): width x height x 6 bytes at least.
    // Grows (never shrinks); false when memory ran out.
    bool Fit(uint32_t width, uint32_t height);
    imaging::FrameBuffer& current() { return *current_; }
    imaging::FrameBuffer& other() { return *other_; }
    void SwapRoles() { std::swap(current_, other_); }
    // Points the roles back at the two owned buffers, the first as current.
    void ResetRoles();
    size_t capacity() const { return capacity_; }

private:
    std::unique_ptr<uint8_t[]> first_;
    std::unique_ptr<uint8_t[]> second_;
    size_t capacity_ = 0;
    imaging::FrameBuffer a_;
    imaging::FrameBuffer b_;
    imaging::FrameBuffer* current_ = &a_;
    imaging::FrameBuffer* other_ = &b_;
};

struct FrameSequenceOptions {
    // Auto exposure and auto white balance run; off while the display is frozen.
    bool automaticSteps = true;
    // The display's measured frames per second (the display thread's frame timer); auto
    // exposure steps at this rate divided by its measurement interval.
    float frameRate = 0.0f;
    // Where auto exposure queues its register writes (not owned); the caller writes them after
    // the frame (WriteQueuedRegisters). Null: no exposure steps.
    zi_regList_t* registerList = nullptr;
    // The view's selection for this frame: the focus window (a rectangle, else the centre third
    // while any selection is set) and the noise statistics' region (a rectangle, else the whole
    // frame).
    FrameSelection selection;
    // Reads the sensor's white-balance zones for their overlay; asked only while "AWB Zones
    // Enabled" is on. Empty: no zones are drawn.
    CColorPipe::SensorZonesReader readSensorZones;
    // Reads the sensor's auto-exposure tile grid for its overlay; asked only while parameter 188
    // is on. Empty: no grid is drawn.
    CColorPipe::SensorWindowsReader readSensorWindows;
    // The frame comes from the stream for the first time. One shown again (paused, a still on
    // show) feeds no noise statistics: the same samples twice would read as no temporal noise.
    bool newFrame = true;
    // For a still kept for saving: the corrected samples also as a 48-bit RGB image here (its
    // geometry set when the pipe made one; room for width x height x 6 bytes).
    imaging::FrameBuffer* colour48 = nullptr;
    // Sees the finished picture before the overlays and marks are painted on it (captures and
    // recordings take their copies here).
    std::function<void(const imaging::FrameBuffer& picture)> beforeOverlays;
};

// Runs the sequence on one raw frame: unpacking, black level, the exposure measurement and step,
// software gain, noise removal, lens shading, defect correction, noise statistics of the samples,
// white balance, focus, conversion, output channel, noise statistics of the picture and overlays,
// in that order. Returns the RGB32 picture (in one of the buffers) or null
// when the frame could not be turned into one (unknown type, no converter, no memory).
const imaging::FrameBuffer* RunFrameSequence(CColorPipe& pipe, const RawFrame& raw,
                                             ProcessingBuffers& buffers,
                                             const FrameSequenceOptions& options);

} // namespace zi::shell
