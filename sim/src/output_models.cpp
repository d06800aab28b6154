// The family table of the output models, and the stream a modelled frame makes on the bus.
#include "output_models.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace zi::sim {

std::unique_ptr<OutputModel> makeOutputModel(const zi_sensor_t& sensor, RegisterFile& registers,
                                             const RegisterFile& powerOn) {
    if (isQuintarPart(sensor)) {
        return makeQuintarSensor(sensor, registers, powerOn);
    }
    // One line per family that has a model.
    switch (sensor.sensorType) {
    case ZI_S108_SOC:
    case ZI_S105_SOC:
        return makeTwoContextSocSensor(sensor, registers, powerOn);
    case ZI_S111:
        return makeS111Sensor(sensor, registers, powerOn);
    case ZI_S104_SOC:
        return makeS104SocSensor(sensor, registers, powerOn);
    case ZI_S102_SOC:
        return makeS102SocSensor(sensor, registers, powerOn);
    case ZI_S101_SOC:
        return makeS101SocSensor(sensor, registers, powerOn);
    case ZI_S109:
    case ZI_S107:
        return makeSkipStrobeSensor(sensor, registers, powerOn);
    case ZI_S110:
    case ZI_S108:
    case ZI_S105:
        return makeTwoContextRawSensor(sensor, registers, powerOn);
    case ZI_S104:
    case ZI_S106:
        return makeDecimatingSensor(sensor, registers, powerOn);
    case ZI_S103:
        return makeBinningSensor(sensor, registers, powerOn);
    case ZI_S102:
        return makeZoomingSensor(sensor, registers, powerOn);
    case ZI_S101:
        return makeCifSensor(sensor, registers, powerOn);
    default:
        return nullptr;
    }
}

bool describesRegisters(const zi_sensor_t& sensor, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        bool found = false;
        for (uint16_t i = 0; i < sensor.num_regs && !found; ++i) {
            const zi_reg_t& reg = sensor.regs[i];
            found = namesEqualIgnoringCase(
                std::string_view(reg.unique_desc, strnlen(reg.unique_desc, ZI_NAME_LEN)), name);
        }
        if (!found) {
            return false;
        }
    }
    return true;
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

std::optional<ColourMeans> colourMeans(const OutputFrame& frame,
                                       const std::vector<uint16_t>& samples) {
    if (!frame.scene.ycbcr) {
        return std::nullopt;
    }
    // Cb, Y0, Cr, Y1 per pixel pair; every fourth pair is plenty for a mean.
    const size_t pairs =
        std::min<size_t>(samples.size() / 4, size_t{frame.scene.width} * frame.scene.height / 2);
    uint64_t luma = 0, cb = 0, cr = 0, counted = 0;
    for (size_t i = 0; i < pairs; i += 4, ++counted) {
        const uint16_t* pair = &samples[4 * i];
        cb += pair[0];
        luma += pair[1] + pair[3];
        cr += pair[2];
    }
    if (counted == 0) {
        return std::nullopt;
    }
    const int meanLuma = static_cast<int>(luma / (2 * counted));
    const Rgb rgb = rgbOf(meanLuma, static_cast<int>(cb / counted), static_cast<int>(cr / counted));
    return ColourMeans{static_cast<uint16_t>(meanLuma), static_cast<uint16_t>(rgb.r),
                       static_cast<uint16_t>(rgb.b)};
}

void applyMirror(const RegisterFile& registers, const char* readModeRegister,
                 SceneGeometry& scene) {
    const char* readMode = readModeRegister != nullptr      ? readModeRegister
                           : registers.has("READ_MODE_REG") ? "READ_MODE_REG"
                                                            : "READ_MODE_2";
    scene.mirrorColumns = registers.fieldOr(readMode, "MIRROR_COLUMNS", 0) != 0;
    scene.mirrorRows = registers.fieldOr(readMode, "MIRROR_ROWS", 0) != 0;
}

void finishFrame(OutputFrame& f, int64_t width, int64_t height, bool sending, ZoomKind zoom) {
    SceneGeometry& scene = f.scene;
    scene.ycbcr = !isBayer(f.format);
    scene.sampleBits = scene.ycbcr ? 8 : f.sampleBits;
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) {
        // No line of the frame holds a pixel: the sensor sends nothing.
        f.sending = false;
        return;
    }
    f.width = static_cast<uint32_t>(width);
    f.height = static_cast<uint32_t>(height);
    f.sending = sending;
    scene.width = f.width;
    scene.height = f.height;
    if (f.zoom > 1) {
        // The picture drawn at the size the zoom repeats.
        scene.width = zoomedIndex(f.width - 1, f.zoom) + 1;
        scene.height = zoomedIndex(f.height - 1, f.zoom) + 1;
        scene.darkColumns = (scene.darkColumns + f.zoom - 1) / f.zoom;
        scene.darkRows = (scene.darkRows + f.zoom - 1) / f.zoom;
        if (zoom == ZoomKind::MagnifiesCentre) {
            const double keep = 1.0 / f.zoom;
            scene.arrayLeft += scene.arrayWidth * (1 - keep) / 2;
            scene.arrayTop += scene.arrayHeight * (1 - keep) / 2;
            scene.arrayWidth *= keep;
            scene.arrayHeight *= keep;
        }
    }
    scene.arrayWidth = std::max(scene.arrayWidth, 1.0);
    scene.arrayHeight = std::max(scene.arrayHeight, 1.0);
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

namespace {

// The board's side of the bus, one pixel clock at a time: the sensor drives the top lines of
// the 10-bit bus; an 8-bit bus takes its eight high bits, a 16-bit bus the whole word (in the
// board's packed order, or as a little-endian word).
template <unsigned BytesPerClock, bool Swizzled> struct BusWriter {
    uint8_t* out;
    void clock(unsigned bus) {
        if constexpr (BytesPerClock == 1) {
            *out++ = static_cast<uint8_t>(bus >> 2);
        } else if constexpr (Swizzled) {
            *out++ = static_cast<uint8_t>(bus >> 2);
            *out++ = static_cast<uint8_t>(bus & 3);
        } else {
            *out++ = static_cast<uint8_t>(bus & 0xFF);
            *out++ = static_cast<uint8_t>(bus >> 8);
        }
    }
};

// A 12-bit sensor drives all twelve lines of its bus: an 8-bit bus takes the eight high bits, a
// 16-bit bus the whole sample, in the board's packed order (the eight high bits, then the low
// four with their two pairs exchanged) or as a little-endian word.
template <unsigned BytesPerClock, bool Swizzled> struct TwelveBitBusWriter {
    uint8_t* out;
    void clock(unsigned bus) {
        if constexpr (BytesPerClock == 1) {
            *out++ = static_cast<uint8_t>(bus >> 4);
        } else if constexpr (Swizzled) {
            *out++ = static_cast<uint8_t>(bus >> 4);
            *out++ = static_cast<uint8_t>(((bus >> 2) & 3) | (bus & 3) << 2);
        } else {
            *out++ = static_cast<uint8_t>(bus & 0xFF);
            *out++ = static_cast<uint8_t>(bus >> 8);
        }
    }
};

template <typename Bus>
void packPixels(const OutputFrame& frame, const uint16_t* samples, size_t sampleCount, Bus bus) {
    const uint32_t sceneWidth = std::max<uint32_t>(1, frame.scene.width);
    // Visits the scene pixel of every frame pixel in stream order.
    auto eachPixel = [&](auto&& emit) {
        if (frame.zoom <= 1) {
            const size_t pixels = static_cast<size_t>(frame.width) * frame.height;
            for (size_t i = 0; i < pixels; ++i) {
                emit(i);
            }
            return;
        }
        for (uint32_t y = 0; y < frame.height; ++y) {
            const size_t row = static_cast<size_t>(zoomedIndex(y, frame.zoom)) * sceneWidth;
            for (uint32_t x = 0; x < frame.width; ++x) {
                emit(row + zoomedIndex(x, frame.zoom));
            }
        }
    };
    const unsigned upToBus = frame.sampleBits < 10 ? 10 - frame.sampleBits : 0;
    switch (frame.format) {
    case WireFormat::Bayer:
        eachPixel([&](size_t i) { bus.clock(unsigned{samples[i]} << upToBus); });
        break;
    case WireFormat::BayerTwoClock:
        eachPixel([&](size_t i) {
            bus.clock(unsigned{samples[i]} >> 2 << 2);
            bus.clock((samples[i] & 3u) << 2);
        });
        break;
    case WireFormat::YCbCr:
        eachPixel([&](size_t i) {
            bus.clock(unsigned{samples[2 * i]} << 2);
            bus.clock(unsigned{samples[2 * i + 1]} << 2);
        });
        break;
    default:
        eachPixel([&](size_t i) {
            const size_t pair = i & ~size_t{1};
            // A last pixel without a partner has no Cr of its own: it takes its Cb.
            const size_t cr = 2 * pair + 2 < sampleCount ? 2 * pair + 2 : 2 * pair;
            const Rgb rgb = rgbOf(samples[2 * i + 1], samples[2 * pair], samples[cr]);
            const auto [first, second] = packRgb(frame.format, rgb);
            bus.clock(first << 2);
            bus.clock(second << 2);
        });
        break;
    }
}

} // namespace

void packFrame(const OutputFrame& frame, const StreamLayout& layout,
               const std::vector<uint16_t>& samples, uint8_t* out) {
    // Every sample of the scene the frame reads must exist.
    const size_t needed = static_cast<size_t>(std::max<uint32_t>(1, frame.scene.width)) *
                          frame.scene.height * (frame.scene.ycbcr ? 2 : 1);
    std::vector<uint16_t> padded;
    const uint16_t* data = samples.data();
    if (samples.size() < needed) {
        padded = samples;
        padded.resize(needed, 0);
        data = padded.data();
    }
    const unsigned bytesPerClock = layout.bytesPerPixel / std::max(1u, frame.clocksPerPixel);
    if (frame.sampleBits > 10 && frame.format == WireFormat::Bayer) {
        if (bytesPerClock == 1) {
            packPixels(frame, data, needed, TwelveBitBusWriter<1, false>{out});
        } else if (layout.swizzled) {
            packPixels(frame, data, needed, TwelveBitBusWriter<2, true>{out});
        } else {
            packPixels(frame, data, needed, TwelveBitBusWriter<2, false>{out});
        }
    } else if (bytesPerClock == 1) {
        packPixels(frame, data, needed, BusWriter<1, false>{out});
    } else if (layout.swizzled) {
        packPixels(frame, data, needed, BusWriter<2, true>{out});
    } else {
        packPixels(frame, data, needed, BusWriter<2, false>{out});
    }
}

} // namespace zi::sim
