#include "shell/frame_sequence.h"

#include <algorithm>
#include <new>

namespace zi::shell {

bool ProcessingBuffers::Fit(uint32_t width, uint32_t height) {
    const size_t needed =
        std::max({size_t{width} * height * 6, imaging::FrameBytes(ZI_BAYER_S12, width, height),
                  imaging::FrameBytes(ZI_RGB32, width, height)});
    if (needed <= capacity_ && first_ && second_)
        return true;
    std::unique_ptr<uint8_t[]> first(new (std::nothrow) uint8_t[needed]);
    std::unique_ptr<uint8_t[]> second(new (std::nothrow) uint8_t[needed]);
    if (!first || !second)
        return false;
    first_ = std::move(first);
    second_ = std::move(second);
    capacity_ = needed;
    ResetRoles();
    return true;
}

void ProcessingBuffers::ResetRoles() {
    a_ = {first_.get(), capacity_, {}};
    b_ = {second_.get(), capacity_, {}};
    current_ = &a_;
    other_ = &b_;
}

const imaging::FrameBuffer* RunFrameSequence(CColorPipe& pipe, const RawFrame& raw,
                                             ProcessingBuffers& buffers,
                                             const FrameSequenceOptions& options) {
    const imaging::FrameGeometry& geometry = raw.geometry;
    if (!raw.bytes || !buffers.Fit(geometry.width, geometry.height))
        return nullptr;
    buffers.ResetRoles();
    pipe.Reconfigure(&geometry);

    // Without unpacking (a type the pipe does not unpack) the converter reads the raw frame
    // itself; no stage writes into a frame of a raw type.
    imaging::FrameBuffer rawView{raw.bytes.get(), raw.capacity, geometry};
    const imaging::ConstFrameBuffer rawInput{raw.bytes.get(), raw.capacity, geometry};
    imaging::FrameBuffer* current = &rawView;
    if (pipe.UnpackFrame(rawInput, buffers.current()))
        current = &buffers.current();

    pipe.MeasureBlackLevel(*current, &rawInput);
    if (options.automaticSteps) {
        // The exposure measures the frame before the software gain: the gain is its output.
        pipe.ConvertAuxFrame(*current);
        pipe.RunAutoExposure(*current, options.frameRate, options.registerList);
    }
    pipe.ApplySoftwareGain(*current);
    if (current != &rawView && pipe.RemoveNoise(*current, buffers.other())) {
        buffers.SwapRoles();
        current = &buffers.current();
    }
    if (current != &rawView) {
        pipe.CorrectLensShading(*current);
        pipe.CorrectDefects(*current);
    }
    // Noise statistics measure the corrected samples (or the frame the pipe does not unpack) of
    // the selected rectangle, else of the whole frame.
    const FrameSelection& selection = options.selection;
    pipe.AccumulateNoise(*current, 0, selection.rectangle, selection.left, selection.right,
                         selection.top, selection.bottom, options.newFrame);
    if (options.automaticSteps)
        pipe.RunAutoWhiteBalance();
    if (selection.set && current != &rawView) {
        pipe.MeasureFocus(*current, selection.rectangle, selection.left, selection.right,
                          selection.top, selection.bottom);
    }

    if (options.colour48) {
        options.colour48->geometry = {};
        if (current != &rawView)
            pipe.ConvertCaptureFrame48(*current, *options.colour48);
    }

    imaging::FrameBuffer& destination = current == &rawView ? buffers.current() : buffers.other();
    if (!pipe.ConvertFrame(*current, destination))
        return nullptr;
    if (current != &rawView)
        buffers.SwapRoles();
    imaging::FrameBuffer& rgb = buffers.current();
    pipe.ApplyOutputChannel(rgb);
    pipe.AccumulateNoise(rgb, 1, selection.rectangle, selection.left, selection.right,
                         selection.top, selection.bottom, options.newFrame);
    if (options.beforeOverlays)
        options.beforeOverlays(rgb);
    // The overlays (with the focus marks) come last: what the stages measure, capture or record
    // never sees them.
    pipe.DrawOverlays(rgb, options.readSensorZones, options.readSensorWindows);
    return &rgb;
}

} // namespace zi::shell
