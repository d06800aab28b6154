// The black a simulated raw sensor draws is the black the host's pipe removes: on every raw
// output a frame without light unpacks to 0, and dim flat fields give picture levels in
// proportion to their codes above black. Sensors with a dark-target register hold their raw
// black where the unpacking puts it (the dark target's value x 2^bits / its range); sensors
// without one have nothing taken off ("True Black" off) and deliver an output free of offset.
// The raw sensors, and the system-on-chip sensors in raw bypass.
#include "document_write.h"
#include "testsupport/simulated_camera.h"

#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"
#include "imaging/raw_unpack.h"
#include "imaging/sensor_control_link.h"
#include "sensorctl/register_access.h"
#include "sim/board_config.h"
#include "sim/sim_board.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct RawOutput {
    const char* sdat;
    bool darkTarget;            // the sensor has a dark-target register the host reads
    const char* bypassRegister; // a system-on-chip sensor's output format, set to raw bypass
    uint16_t bypassBits;
};

const RawOutput kOutputs[] = {
    {"ZI-S101.sdat", false, nullptr, 0},
    {"ZI-S102.sdat", true, nullptr, 0},
    {"ZI-S103.sdat", false, nullptr, 0},
    {"ZI-S104.sdat", true, nullptr, 0},
    {"ZI-S105.sdat", true, nullptr, 0},
    {"ZI-S106.sdat", true, nullptr, 0},
    {"ZI-S107.sdat", true, nullptr, 0},
    {"ZI-S108.sdat", true, nullptr, 0},
    {"ZI-S109.sdat", true, nullptr, 0},
    {"ZI-S110.sdat", true, nullptr, 0},
    {"ZI-S111.sdat", true, nullptr, 0},
    {"ZI-S101SOC.sdat", false, "FORMAT_CONTROL", 0x0400},
    {"ZI-S102SOC.sdat", false, "FORMAT_CONTROL", 0x0400},
    {"ZI-S104SOC.sdat", false, "FORMAT_CONTROL", 0x0400},
    {"ZI-S105SOC.sdat", true, "FORMAT_OUTPUT_CONTROL2A", 0x0200},
    {"ZI-S108SOC.sdat", true, "FORMAT_OUTPUT_CONTROL2A", 0x0200},
    {"ZI-S108SOC-R1.sdat", true, "FORMAT_OUTPUT_CONTROL2A", 0x0200},
};

class FlatField {
public:
    bool Open(const RawOutput& s, std::string& error) {
        zi::sim::BoardConfig config;
        config.productVersion = 200;
        config.scene.flat = true;
        config.scene.level = 0.5;
        config.scene.vignetting = false;
        config.defects.emplace(); // no hot pixel clips in the window
        sim_ = zi::testsupport::SimulatedCamera::Open(s.sdat, error, config);
        if (!sim_)
            return false;
        cam_ = sim_->camera();
        if (s.bypassRegister != nullptr) {
            const uint16_t now = GetBitfieldValue(cam_, s.bypassRegister, "", false);
            zi::testsupport::DocumentWrite(cam_, s.bypassRegister,
                                           static_cast<uint16_t>(now | s.bypassBits));
            // A new format restarts the stream, as the view does: the frame in flight is dropped.
            if (cam_->stopTransport(cam_) != 0 || cam_->startTransport(cam_) != 0) {
                error = "the transport did not restart";
                return false;
            }
        }
        pipe_.SetCamera(cam_, nullptr, std::make_unique<imaging::SensorControlLink>());
        // The pipe takes the byte order of the board's bus over from the device library at its
        // first frame; the frames measured come after that.
        PictureLevel(board().sensorRegister("INTEG_TIME_REG"));
        return true;
    }
    const zi_sensor_t& sensor() const { return *cam_->sensor; }
    _zi_camera_t* camera() const { return cam_; }
    zi::sim::SimBoard& board() const { return *sim_->board(); }

    // The mean working sample (12-bit scale, black removed) of a 128 x 128 window at the
    // centre of a frame taken with `rows` of shutter.
    double PictureLevel(uint16_t rows) {
        board().setSensorRegister("INTEG_TIME_REG", rows);
        // Frames built before the change may still be on their way.
        const uint64_t built = board().framesSent();
        std::vector<uint8_t> raw;
        for (int frame = 0; frame < 8 && board().framesSent() < built + 2; ++frame)
            raw = sim_->Grab();
        raw = sim_->Grab();
        EXPECT_FALSE(raw.empty());
        const zi_sensor_t& s = sensor();
        std::vector<int16_t> samples(imaging::UnpackedSampleCount(s.width, s.height, true));
        imaging::FrameBuffer working{samples.data(), samples.size() * 2, {}};
        const imaging::ConstFrameBuffer frame{
            raw.data(), raw.size(), {s.width, s.height, static_cast<uint32_t>(s.imageType)}};
        EXPECT_TRUE(pipe_.UnpackFrame(frame, working));
        const unsigned stride = imaging::PaddedRowSamples(s.width);
        double sum = 0;
        for (unsigned y = s.height / 2 - 64; y < s.height / 2 + 64; ++y) {
            for (unsigned x = s.width / 2 - 64; x < s.width / 2 + 64; ++x)
                sum += samples[size_t{y} * stride + x];
        }
        return sum / (128.0 * 128.0);
    }

private:
    std::unique_ptr<zi::testsupport::SimulatedCamera> sim_;
    _zi_camera_t* cam_ = nullptr;
    CColorPipe pipe_;

public:
    const CColorPipe& pipe() const { return pipe_; }
};

TEST(SimulatedBlackLevel, TheBlackDrawnIsTheBlackThePipeRemoves) {
    for (const RawOutput& s : kOutputs) {
        SCOPED_TRACE(s.sdat);
        FlatField field;
        std::string error;
        ASSERT_TRUE(field.Open(s, error)) << error;
        const zi_sensor_t& sensor = field.sensor();
        ASSERT_NE(sensor.imageType, ZI_YCBCR);
        ASSERT_EQ(FindSensorRegister(field.camera(), "DARK_TARGET_REG") ||
                      FindSensorRegister(field.camera(), "ROW_NOISE_CONTROL_REG"),
                  s.darkTarget);
        EXPECT_EQ(field.pipe().GetParam(imaging::param::TrueBlackEnable), s.darkTarget ? 1 : 0);
        // One code of the sensor's samples on the pipe's 12-bit scale, roughly.
        const double code = 4095.0 / ((1 << sensor.pixelBits) - 1);
        const uint16_t nominal = field.board().sensorRegister("INTEG_TIME_REG");
        // Without light: the black taken off exactly, or, on a sensor free of offset, the positive
        // half of its dark noise that the clip at 0 leaves (under a code).
        EXPECT_NEAR(field.PictureLevel(0), 0.0, (s.darkTarget ? 0.5 : 1.0) * code) << "no light";
        // Dim fields, an eighth to a half of the power-up exposure: the level per row of shutter
        // is the same for each.
        std::vector<double> perRow;
        for (int part : {8, 4, 2}) {
            const auto rows = static_cast<uint16_t>(nominal / part);
            const double level = field.PictureLevel(rows);
            EXPECT_GT(level, 8 * code) << rows << " rows";
            perRow.push_back(level / rows);
        }
        EXPECT_NEAR(perRow[1] / perRow[0], 1.0, 0.03);
        EXPECT_NEAR(perRow[2] / perRow[0], 1.0, 0.03);
    }
}

} // namespace
