// The family table of the output models, and the stream a modelled frame makes on the bus.
#include "output_models.h"

#include <algorithm>

namespace zi::sim {

std::unique_ptr<OutputModel> makeOutputModel(const zi_sensor_t& sensor, RegisterFile& registers,
                                             const RegisterFile& powerOn) {
    // One line per family that has a model.
    switch (sensor.sensorType) {
    case ZI_S108_SOC:
    case ZI_S105_SOC:
        return makeTwoContextSocSensor(sensor, registers, powerOn);
    default:
        return nullptr;
    }
}

namespace {

bool isBayer(WireFormat format) {
    return format == WireFormat::Bayer || format == WireFormat::BayerTwoClock;
}

// Y'CbCr (studio swing, as the colour pipe encodes it) back to 8-bit R'G'B'.
struct Rgb {
    int r, g, b;
};

Rgb rgbOf(int y, int cb, int cr) {
    const int c = y - 16, d = cb - 128, e = cr - 128;
    auto clamp = [](int v) { return std::clamp(v >> 8, 0, 255); };
    return {clamp(298 * c + 409 * e + 128), clamp(298 * c - 100 * d - 208 * e + 128),
            clamp(298 * c + 516 * d + 128)};
}

// The two bytes of a packed RGB pixel, first byte first.
std::pair<unsigned, unsigned> packRgb(WireFormat format, const Rgb& p) {
    const unsigned r = static_cast<unsigned>(p.r), g = static_cast<unsigned>(p.g),
                   b = static_cast<unsigned>(p.b);
    switch (format) {
    case WireFormat::Rgb565:
        return {(r & 0xF8) | (g >> 5), ((g >> 2) & 7) << 5 | (b >> 3)};
    case WireFormat::Rgb555:
        return {(r >> 3) << 2 | (g >> 6), ((g >> 3) & 7) << 5 | (b >> 3)};
    case WireFormat::Rgb444x:
        return {(r >> 4) << 4 | (g >> 4), (b >> 4) << 4};
    default: // Rgbx444
        return {r >> 4, (g >> 4) << 4 | (b >> 4)};
    }
}

} // namespace

uint32_t zoomedIndex(uint32_t x, uint32_t zoom) {
    return x / (2 * zoom) * 2 + (x % (2 * zoom) >= zoom ? 1 : 0);
}

StreamLayout streamLayoutOf(const OutputFrame& frame, uint8_t bytesPerClock, bool swizzleDefault) {
    StreamLayout layout;
    layout.width = frame.width;
    layout.height = frame.height;
    layout.ycbcr = frame.format == WireFormat::YCbCr;
    layout.sampleBits = isBayer(frame.format) ? frame.sampleBits : 8;
    layout.bytesPerPixel = frame.clocksPerPixel * bytesPerClock;
    layout.swizzled = bytesPerClock == 2 && swizzleDefault;
    layout.pixelBytes = static_cast<uint64_t>(layout.width) * layout.height * layout.bytesPerPixel;
    layout.format = frame.format;
    layout.clocksPerPixel = frame.clocksPerPixel;
    layout.zoom = frame.zoom;
    layout.sending = frame.sending;
    return layout;
}

void packFrame(const OutputFrame& frame, const StreamLayout& layout,
               const std::vector<uint16_t>& samples, uint8_t* out) {
    const unsigned bytesPerClock = layout.bytesPerPixel / std::max(1u, frame.clocksPerPixel);
    const bool swizzled = layout.swizzled;
    // One pixel clock: the sensor drives the top lines of the board's 10-bit bus; an 8-bit bus
    // takes its eight high bits, a 16-bit bus the whole word (in the board's order).
    auto clock = [&](unsigned bus) {
        if (bytesPerClock == 1) {
            *out++ = static_cast<uint8_t>(bus >> 2);
        } else if (swizzled) {
            *out++ = static_cast<uint8_t>(bus >> 2);
            *out++ = static_cast<uint8_t>(bus & 3);
        } else {
            *out++ = static_cast<uint8_t>(bus & 0xFF);
            *out++ = static_cast<uint8_t>(bus >> 8);
        }
    };
    const uint32_t sceneWidth = std::max<uint32_t>(1, frame.scene.width);
    const size_t scenePixels = static_cast<size_t>(sceneWidth) * frame.scene.height;
    const unsigned upToBus = frame.sampleBits < 10 ? 10 - frame.sampleBits : 0;
    auto sample = [&](size_t index) -> unsigned {
        return index < samples.size() ? samples[index] : 0;
    };
    for (uint32_t y = 0; y < frame.height; ++y) {
        const uint32_t sy = frame.zoom > 1 ? zoomedIndex(y, frame.zoom) : y;
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint32_t sx = frame.zoom > 1 ? zoomedIndex(x, frame.zoom) : x;
            const size_t i = std::min(static_cast<size_t>(sy) * sceneWidth + sx,
                                      scenePixels > 0 ? scenePixels - 1 : 0);
            switch (frame.format) {
            case WireFormat::Bayer:
                clock(sample(i) << upToBus);
                break;
            case WireFormat::BayerTwoClock:
                clock(sample(i) >> 2 << 2);
                clock((sample(i) & 3) << 2);
                break;
            case WireFormat::YCbCr:
                clock(sample(2 * i) << 2);
                clock(sample(2 * i + 1) << 2);
                break;
            default: {
                const size_t pair = i & ~size_t{1};
                const Rgb rgb =
                    rgbOf(static_cast<int>(sample(2 * i + 1)), static_cast<int>(sample(2 * pair)),
                          static_cast<int>(sample(2 * pair + 2)));
                const auto [first, second] = packRgb(frame.format, rgb);
                clock(first << 2);
                clock(second << 2);
                break;
            }
            }
        }
    }
}

} // namespace zi::sim
