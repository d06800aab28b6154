// A sensor on its simulated board, opened through the driver layer, and the register writes a
// test makes the way the document makes them: check pass, confirmation, write, apply pass before
// or after as the flags say. Afterwards the host's geometry can be held against what the board
// streams.
#pragma once

#include "document_write.h"
#include "testsupport/simulated_camera.h"
#include <sensorctl/reg_list.h>
#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>

#include "sim/output_model.h"
#include "sim/sim_board.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zi::testsupport {

// The board format a host image type stands for.
inline sim::WireFormat wireFormatOf(const zi_sensor_t& s) {
    switch (s.imageType) {
    case ZI_YCBCR:
        return sim::WireFormat::YCbCr;
    case ZI_RGB565:
        return sim::WireFormat::Rgb565;
    case ZI_RGB555:
        return sim::WireFormat::Rgb555;
    case ZI_RGB444X:
        return sim::WireFormat::Rgb444x;
    case ZI_RGBX444:
        return sim::WireFormat::Rgbx444;
    default:
        // 8+2-bit raw crosses the bus as two 8-bit clocks: 16 bits a pixel on family 8; on
        // family 10, whose 10-bit raw always takes two clocks, 10 bits deep in two bytes.
        if (s.pixelBits == 16 || (s.sensorType == ZI_S104_SOC && s.pixelBits == 10))
            return sim::WireFormat::BayerTwoClock;
        return sim::WireFormat::Bayer;
    }
}

// The digital zoom an image type unpacks.
inline unsigned zoomOf(int32_t imageType) {
    switch (imageType) {
    case ZI_BAYER_8_ZOOM2:
    case ZI_BAYER_10_ZOOM2:
        return 2;
    case ZI_BAYER_8_ZOOM4:
    case ZI_BAYER_10_ZOOM4:
        return 4;
    default:
        return 1;
    }
}

// One write of a table: the register (or one of its fields) and value, the check pass's flags,
// and the frame that follows (0 x 0: the sensor sends none). A write the check flags with a
// confirmation is made as a user who confirms, unless `refuse`: then nothing may change.
struct BoardStep {
    const char* reg;
    const char* field; // "" for the whole register
    uint16_t value;
    uint16_t flags;
    uint32_t width, height;
    int32_t imageType = 0; // 0: not checked
    bool refuse = false;
};

// A field a random walk writes, with the range of its values.
struct WalkField {
    const char* reg;
    const char* field; // "" for the whole register
    uint16_t low, high;
};

// What a random walk went through: the sizes and formats of its frames, and the writes whose
// check asked for a confirmation (refused).
struct WalkResult {
    std::set<std::pair<uint32_t, uint32_t>> sizes;
    std::set<sim::WireFormat> formats;
    int refused = 0;
};

class SimBoardSession {
public:
    // Opens `sdatFile` (a file of sensor_data/) on a KOTA2 board, unless `config` says
    // otherwise, with the error check on.
    void open(const std::string& sdatFile, sim::BoardConfig config = {}) {
        std::string error;
        sim = SimulatedCamera::Open(sdatFile, error, std::move(config));
        ASSERT_TRUE(sim) << error;
        cam = sim->camera();
        board = sim->board();
        ASSERT_EQ(cam->setMode(cam, ZI_ERROR_CHECK_MODE, 1), 0);
        // A sensor that sends nothing makes a read wait this long.
        board->setTimeout(std::chrono::milliseconds(40));
    }
    void close() { sim.reset(); }

    // The document's checked write of a whole register. With `refuseWarnings` a write the
    // check pass asks to confirm is refused and not made. The check pass alone must change
    // neither the sensor record nor the board.
    uint16_t write(const char* name, uint16_t value, bool refuseWarnings = false) {
        const zi_reg_t* reg = FindSensorRegister(cam, name);
        uint16_t old = 0;
        if (reg != nullptr)
            cam->readSensorRegisters(cam, reg->reg_space, reg->reg_addr, 1, &old);
        const zi_sensor_t record = *cam->sensor;
        const sim::StreamLayout layout = board->streamLayout();
        DocumentWriteOptions options;
        options.refuseConfirmations = refuseWarnings;
        options.afterCheck = [&] {
            EXPECT_EQ(std::memcmp(&record, cam->sensor, sizeof record), 0) << name;
            expectSameLayout(layout, board->streamLayout());
            uint16_t now = 0;
            if (reg != nullptr)
                cam->readSensorRegisters(cam, reg->reg_space, reg->reg_addr, 1, &now);
            EXPECT_EQ(now, old) << name;
        };
        return DocumentWrite(cam, name, value, options);
    }

    // The document's bitfield write: the register as the sensor holds it with the field
    // replaced, through the checked write.
    uint16_t writeField(const char* name, const char* field, uint16_t value,
                        bool refuseWarnings = false) {
        const zi_reg_t* reg = FindSensorRegister(cam, name);
        const uint16_t mask = GetBitfieldMask(reg, field);
        EXPECT_NE(mask, 0) << name << "." << field;
        uint16_t old = 0;
        ReadBitfieldValue(cam, name, "", false, &old);
        const uint16_t shifted = static_cast<uint16_t>(value << __builtin_ctz(mask | 0x10000u));
        return write(name, static_cast<uint16_t>((old & ~mask) | (shifted & mask)), refuseWarnings);
    }

    // CImageDoc::ApplyRegisterList: every entry through the checked write, in order.
    void applyList(zi_regList_t& list) {
        for (uint16_t i = 0; i < list.count; ++i) {
            if (list.bitfieldName[i][0] == '\0')
                write(list.regName[i], list.value[i]);
            else
                writeField(list.regName[i], list.bitfieldName[i], list.value[i]);
        }
        list.count = 0;
    }

    static void expectSameLayout(const sim::StreamLayout& a, const sim::StreamLayout& b) {
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        EXPECT_EQ(a.format, b.format);
        EXPECT_EQ(a.bytesPerPixel, b.bytesPerPixel);
        EXPECT_EQ(a.zoom, b.zoom);
        EXPECT_EQ(a.sending, b.sending);
    }

    // Width, height, pixel depth, image type and zoom of the host equal the board's stream.
    bool hostAndBoardAgree() {
        const zi_sensor_t& s = *cam->sensor;
        const sim::StreamLayout l = board->streamLayout();
        const bool bayer = l.format == sim::WireFormat::Bayer;
        EXPECT_TRUE(l.sending);
        EXPECT_EQ(s.width, l.width);
        EXPECT_EQ(s.height, l.height);
        EXPECT_EQ(static_cast<unsigned>(s.pixelBytes), l.bytesPerPixel);
        EXPECT_EQ(wireFormatOf(s), l.format) << "image type " << s.imageType;
        EXPECT_EQ(zoomOf(s.imageType), l.zoom) << "image type " << s.imageType;
        if (bayer) {
            EXPECT_EQ(s.pixelBits, l.sampleBits);
        }
        // The zoom factor says what raw output is magnified by.
        if (bayer || l.format == sim::WireFormat::BayerTwoClock) {
            EXPECT_EQ(static_cast<unsigned>(s.zoomFactor), l.zoom);
        }
        return l.sending && s.width == l.width && s.height == l.height &&
               static_cast<unsigned>(s.pixelBytes) == l.bytesPerPixel &&
               wireFormatOf(s) == l.format && zoomOf(s.imageType) == l.zoom &&
               (!bayer || s.pixelBits == l.sampleBits);
    }

    uint16_t grab(std::vector<uint8_t>& frame) {
        frame.resize(cam->sensor->bufferSize);
        return cam->grabFrame(cam, frame.data(), static_cast<uint32_t>(frame.size()));
    }

    // Two frames in a row arrive whole with the error check on.
    bool grabTwoFrames() {
        std::vector<uint8_t> frame;
        for (int i = 0; i < 2; ++i) {
            const uint16_t result = grab(frame);
            EXPECT_EQ(result, 0) << "frame " << i;
            if (result != 0)
                return false;
        }
        return true;
    }

    // The sensor sends nothing: a read runs into the time-out.
    void expectNoFrames() {
        EXPECT_FALSE(board->streamLayout().sending);
        std::vector<uint8_t> frame;
        EXPECT_NE(grab(frame), 0);
    }

    // Every step written the document's way; after each the host and the board agree and two
    // frames arrive whole, or the sensor sends nothing when the step says so.
    void runSteps(std::span<const BoardStep> steps) {
        ASSERT_TRUE(hostAndBoardAgree());
        ASSERT_TRUE(grabTwoFrames());
        int index = 0;
        for (const BoardStep& step : steps) {
            SCOPED_TRACE(testing::Message() << "step " << index++ << ": " << step.reg << "."
                                            << step.field << " = 0x" << std::hex << step.value);
            const zi_sensor_t before = *cam->sensor;
            const uint16_t flags = *step.field == '\0'
                                       ? write(step.reg, step.value, step.refuse)
                                       : writeField(step.reg, step.field, step.value, step.refuse);
            EXPECT_EQ(flags, step.flags);
            if (step.refuse) {
                EXPECT_EQ(std::memcmp(&before, cam->sensor, sizeof before), 0);
            }
            if (step.width == 0 && step.height == 0) {
                expectNoFrames();
                continue;
            }
            EXPECT_EQ(cam->sensor->width, step.width);
            EXPECT_EQ(cam->sensor->height, step.height);
            if (step.imageType != 0) {
                EXPECT_EQ(cam->sensor->imageType, step.imageType);
            }
            ASSERT_TRUE(hostAndBoardAgree());
            ASSERT_TRUE(grabTwoFrames());
        }
    }

    // A seeded walk of `steps` writes over the fields: after every write either the check asked
    // for a confirmation (refused here, as a user who says no, which changes nothing) or host
    // and board agree and two frames arrive whole.
    WalkResult walk(std::span<const WalkField> fields, unsigned seed, int steps) {
        std::mt19937 random(seed);
        WalkResult result;
        for (int step = 0; step < steps; ++step) {
            const WalkField& f = fields[random() % fields.size()];
            const uint16_t value = static_cast<uint16_t>(f.low + random() % (f.high - f.low + 1u));
            SCOPED_TRACE(testing::Message()
                         << "step " << step << ": " << f.reg << "." << f.field << " = " << value);
            const zi_sensor_t before = *cam->sensor;
            const sim::StreamLayout layout = board->streamLayout();
            const uint16_t flags = *f.field == '\0' ? write(f.reg, value, true)
                                                    : writeField(f.reg, f.field, value, true);
            if (flags & kConfirmations) {
                ++result.refused;
                EXPECT_EQ(std::memcmp(&before, cam->sensor, sizeof before), 0);
                expectSameLayout(layout, board->streamLayout());
                continue;
            }
            if (!hostAndBoardAgree() || !grabTwoFrames()) {
                ADD_FAILURE() << "host and board apart";
                break;
            }
            result.sizes.emplace(cam->sensor->width, cam->sensor->height);
            result.formats.insert(board->streamLayout().format);
        }
        return result;
    }

    // The strobe or flash output of the sensor.
    sim::StrobeOutput strobe() {
        sim::StrobeOutput out;
        board->withOutputModel([&](sim::OutputModel& m) { out = m.strobe(); });
        return out;
    }

    std::unique_ptr<SimulatedCamera> sim;
    std::shared_ptr<sim::SimBoard> board;
    _zi_camera_t* cam = nullptr;
};

} // namespace zi::testsupport
