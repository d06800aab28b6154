// The automatic controls of the per-frame sequence on a simulated ZI-S110, as the display thread
// runs them: each frame through RunFrameSequence at a fixed rate, the queued registers written
// back with WriteQueuedRegisters, the next frame grabbed with them in force. Auto exposure
// reaches and holds its level from both sides, and with the exposure capped settles with the
// picture inside its band; the white balance's gain follow-up reaches the sensor; the sensor's
// defects are found where the board has them, also after a pan.
#include "shell/display_thread.h"
#include "shell/frame_sequence.h"

#include "imaging/pipe_params.h"
#include "imaging/raw_unpack.h"
#include "imaging/sensor_control_link.h"
#include "sensorctl/reg_list.h"
#include "sensorctl/register_access.h"
#include "sensorctl/register_change.h"
#include "sensorctl/sensor_readers.h"
#include "sim/scene_renderer.h"
#include "sim/sim_board.h"
#include "testsupport/chart_defects.h"
#include "testsupport/simulated_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace zi::shell;
namespace param = imaging::param;

namespace {

constexpr float kFrameRate = 30.0f; // the display's rate the steps are driven at
constexpr int kStepInterval = 4;    // a measurement every 4th frame on a KOTA2 board

class AutoControlsOnS110 : public ::testing::Test {
protected:
    void Open(zi::sim::BoardConfig config = {}) {
        std::string error;
        sim_ = zi::testsupport::SimulatedCamera::Open("ZI-S110.sdat", error, std::move(config));
        ASSERT_TRUE(sim_) << error;
        camera = sim_->camera();
        board = sim_->board();
        ASSERT_EQ(camera->sensor->sensorType, ZI_S110);
        list = std::make_unique<zi_regList_t>();
        list->count = 0;
    }
    void TearDown() override {
        pipe.reset();
        sim_.reset();
    }

    // A register write as the document makes it: the hook's check pass, the write, the apply
    // pass, so the host's frame size and register cache follow.
    void WriteThroughHook(const char* name, uint16_t value) {
        const zi_reg_t* reg = FindSensorRegister(camera, name);
        ASSERT_NE(reg, nullptr) << name;
        uint16_t old = 0;
        ASSERT_EQ(camera->readSensorRegisters(camera, reg->reg_space, reg->reg_addr, 1, &old), 0);
        const uint16_t flags =
            OnRegisterChanged(camera, reg, old, value, reg->bitmask, REGCHG_PASS_CHECK);
        const RegisterWritePlan plan = PlanRegisterWrite(flags);
        if (plan.applyBeforeWrite)
            OnRegisterChanged(camera, reg, old, value, reg->bitmask, REGCHG_PASS_APPLY);
        ASSERT_EQ(camera->writeSensorRegisters(camera, reg->reg_space, reg->reg_addr, 1, &value),
                  0);
        if (plan.applyAfterWrite)
            OnRegisterChanged(camera, reg, old, value, reg->bitmask, REGCHG_PASS_APPLY);
    }

    // Both context-A skips by 4: a 320 x 256 frame of the whole chart, quick to render.
    void QuarterSize() {
        WriteThroughHook("READ_MODE_B", 0x0018);
        ASSERT_EQ(camera->sensor->width, 320u);
        ASSERT_EQ(camera->sensor->height, 256u);
    }

    void Attach() {
        pipe = std::make_unique<CColorPipe>();
        pipe->SetCamera(camera, nullptr, std::make_unique<imaging::SensorControlLink>());
        ASSERT_NE(pipe->sensorControl(), nullptr);
    }

    bool Grab() {
        const zi_sensor_t& sensor = *camera->sensor;
        if (!raw.Reserve(sensor.bufferSize))
            return false;
        raw.geometry = {sensor.width, sensor.height, static_cast<uint32_t>(sensor.imageType)};
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (camera->grabFrame(camera, raw.bytes.get(), sensor.bufferSize) == 0)
                return true;
        }
        return false;
    }

    // One round of the display thread: grab, the sequence, the write-back. `check` sees the
    // queued registers before they are written.
    template <typename Check> const imaging::FrameBuffer* Round(Check check) {
        if (!Grab()) {
            ADD_FAILURE() << "no frame";
            return nullptr;
        }
        FrameSequenceOptions options;
        options.frameRate = kFrameRate;
        options.registerList = list.get();
        const imaging::FrameBuffer* picture = RunFrameSequence(*pipe, raw, buffers, options);
        check(*list);
        EXPECT_TRUE(WriteQueuedRegisters(camera, *list, cameraLock, nullptr, grabHold, nullptr, 0));
        return picture;
    }
    const imaging::FrameBuffer* Round() {
        return Round([](const zi_regList_t&) {});
    }

    // The zone level of a frame of 32-bit pixels as the pipe defines it (the centred half, luma
    // weights, 100 for 255), and a fingerprint that changes with the frame's pixels.
    struct Measured {
        double level = 0;
        uint64_t fingerprint = 0;
    };
    static Measured ZoneOf(const uint8_t* frame, int width, int height) {
        Measured m;
        const int zw = int((width - 8) * 0.5f), zh = int((height - 8) * 0.5f);
        const int x0 = (width - zw) / 2, y0 = (height - zh) / 2;
        double blue = 0, green = 0, red = 0;
        for (int y = y0; y < y0 + zh; ++y) {
            for (int x = x0; x < x0 + zw; ++x) {
                const uint8_t* p = frame + (size_t(y) * width + x) * 4;
                blue += p[0];
                green += p[1];
                red += p[2];
                m.fingerprint = m.fingerprint * 1099511628211ull + p[0] + p[1] * 7 + p[2] * 13;
            }
        }
        const double n = double(zw) * zh;
        m.level = (0.114 * blue / n + 0.587 * green / n + 0.299 * red / n) * 100.0 / 255.0;
        return m;
    }
    // The last measurement frame's.
    Measured MeasureZone() const {
        Measured m;
        pipe->WithMeasurementFrame([&](const uint8_t* frame, const imaging::FrameGeometry& g) {
            if (frame != nullptr)
                m = ZoneOf(frame, int(g.width), int(g.height));
        });
        return m;
    }
    // A picture's the sequence made: the level the user sees.
    static double PictureLevel(const imaging::FrameBuffer& picture) {
        return ZoneOf(static_cast<const uint8_t*>(picture.data), int(picture.geometry.width),
                      int(picture.geometry.height))
            .level;
    }

    // The exposure product the board's registers give now (seconds x analogue green gain),
    // through the record's own conversions.
    double BoardProduct() const {
        _zi_sensorControl_t* record = pipe->sensorControl();
        const uint32_t rows = board->sensorRegister("INTEG_TIME_REG");
        const uint32_t delay = board->sensorRegister("SHUTTER_DELAY_REG");
        const uint32_t clock = static_cast<uint32_t>(pipe->GetParam(param::MasterClock));
        const double seconds = record->shutterToExposure(record, clock, rows, delay);
        return seconds * record->codeToGain(record, board->sensorRegister("GREEN1_GAIN_REG"));
    }

    _zi_camera_t* camera = nullptr;
    std::shared_ptr<zi::sim::SimBoard> board;
    std::unique_ptr<CColorPipe> pipe;
    std::unique_ptr<zi_regList_t> list;
    RawFrame raw;
    ProcessingBuffers buffers;
    std::mutex cameraLock;
    std::atomic<bool> grabHold{false};

private:
    std::unique_ptr<zi::testsupport::SimulatedCamera> sim_;
};

} // namespace

// From a quarter and from four times the power-up shutter, for targets 30, 50 and 70: the zone
// enters the band the exposure object keeps (6 % of the level it aims at, which fades as the gain
// rises) within rate x speed steps and a few more, and stays in it; every shutter and gain code
// written lies within the record's limits.
TEST_F(AutoControlsOnS110, AutoExposureReachesAndHoldsItsLevel) {
    Open();
    QuarterSize();
    const uint16_t defaultRows = board->sensorRegister("INTEG_TIME_REG");
    const int allowedSteps = int(std::ceil(kFrameRate / kStepInterval * 3.0)) + 5;
    const int holdSteps = 6;
    for (double start : {0.25, 4.0}) {
        for (int target : {30, 50, 70}) {
            SCOPED_TRACE(testing::Message() << "start x" << start << ", target " << target);
            WriteThroughHook("INTEG_TIME_REG", uint16_t(defaultRows * start));
            for (const char* gain :
                 {"RED_GAIN_REG", "GREEN1_GAIN_REG", "GREEN2_GAIN_REG", "BLUE_GAIN_REG"}) {
                WriteThroughHook(gain, 0x0020);
            }
            Attach();
            _zi_sensorControl_t* record = pipe->sensorControl();
            pipe->SetParam(param::AutoExposureTarget, target);
            pipe->SetParam(param::AutoExposure, 1);
            auto withinLimits = [&](const zi_regList_t& queued) {
                for (uint16_t i = 0; i < queued.count; ++i) {
                    const std::string reg = queued.regName[i];
                    const uint16_t value = queued.value[i];
                    if (reg == "INTEG_TIME_REG") {
                        EXPECT_GE(value, record->shutterMin);
                        EXPECT_LE(value, record->shutterMax);
                    } else if (reg.find("GAIN_REG") != std::string::npos) {
                        const float gain = record->codeToGain(record, value);
                        EXPECT_GE(gain, record->minGain - 1.0f / 32) << reg;
                        EXPECT_LE(gain, record->maxGain + 1.0f / 32) << reg;
                    }
                }
            };
            uint64_t lastFingerprint = MeasureZone().fingerprint;
            int steps = 0, enteredAt = 0, insideAfter = 0;
            std::vector<std::string> trail;
            int rounds = 0;
            while (steps < allowedSteps + holdSteps && !(enteredAt && insideAfter >= holdSteps) &&
                   ++rounds < 4 * kStepInterval * (allowedSteps + holdSteps)) {
                const float aimed = pipe->autoExposureLevel();
                Round(withinLimits);
                const Measured m = MeasureZone();
                if (m.fingerprint == lastFingerprint)
                    continue; // no measurement this frame
                lastFingerprint = m.fingerprint;
                ++steps;
                const bool inside = std::fabs(m.level - aimed) < std::max(0.06 * aimed, 1.0);
                trail.push_back(std::to_string(m.level) + "/" + std::to_string(aimed));
                pipe->WithAutoExposure([&](const CAExposure* ae) {
                    trail.back() += "[" + std::to_string(ae->exposure()) + "," +
                                    std::to_string(ae->gain()) + "," +
                                    std::to_string(pipe->GetParam(param::SoftwareGain)) + "," +
                                    std::to_string(board->sensorRegister("INTEG_TIME_REG")) + "]";
                });
                if (enteredAt != 0) {
                    EXPECT_TRUE(inside)
                        << "left the band at step " << steps << ": " << m.level << " for " << aimed;
                    ++insideAfter;
                } else if (inside) {
                    enteredAt = steps;
                }
            }
            std::string all;
            for (const std::string& s : trail)
                all += s + " ";
            ASSERT_NE(enteredAt, 0) << "never in the band: " << all;
            EXPECT_LE(enteredAt, allowedSteps) << all;
            EXPECT_GE(insideAfter, holdSteps) << all;
        }
    }
}

// Gains frozen at 1.0 and at 2.0 before the chart, the exposure capped by a minimum of 30 frames a
// second or cut to whole periods of 50 or 60 Hz flicker: the software gain carries the last part
// of the level and clips the chart's near-white patches as it lifts them. The step judges the
// picture as the software gain shows it (within a tenth of the band), and the picture the user
// sees settles inside the band around the level aimed at; only where the software gain is spent
// at its limit does the chart stay under it.
TEST_F(AutoControlsOnS110, CappedExposureSettlesWithThePictureInsideTheBand) {
    struct Case {
        uint16_t gainCode;
        int minimumFps, flicker;
        int target;
        bool reachable;
    };
    const Case cases[] = {
        {0x20, 30, 0, 50, true}, {0x20, 30, 0, 65, true}, {0x20, 30, 0, 80, false},
        {0x20, 5, 50, 50, true}, {0x20, 5, 50, 65, true}, {0x20, 5, 50, 80, true},
        {0x20, 5, 60, 50, true}, {0x20, 5, 60, 65, true}, {0x20, 5, 60, 80, true},
        {0x40, 30, 0, 50, true}, {0x40, 30, 0, 65, true}, {0x40, 30, 0, 80, true},
        {0x40, 5, 50, 50, true}, {0x40, 5, 50, 65, true}, {0x40, 5, 50, 80, true},
        {0x40, 5, 60, 50, true}, {0x40, 5, 60, 65, true}, {0x40, 5, 60, 80, true},
    };
    constexpr int kSteps = 100; // far more than rate x speed: every case has settled
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "gain code " << c.gainCode << ", " << c.minimumFps
                     << " fps at least, flicker " << c.flicker << ", target " << c.target);
        Open();
        QuarterSize();
        for (const char* gain :
             {"RED_GAIN_REG", "GREEN1_GAIN_REG", "GREEN2_GAIN_REG", "BLUE_GAIN_REG"})
            WriteThroughHook(gain, c.gainCode);
        Attach();
        pipe->SetParam(param::AutoExposureFreezeGains, 1);
        pipe->SetParam(param::AutoExposureMinimumFps, c.minimumFps);
        pipe->SetParam(param::AutoExposureFlickerFilter, c.flicker);
        pipe->SetParam(param::AutoExposureTarget, c.target);
        pipe->SetParam(param::AutoExposure, 1);
        const imaging::FrameBuffer* picture = nullptr;
        for (int round = 0; round < kSteps * kStepInterval; ++round)
            picture = Round();
        ASSERT_NE(picture, nullptr);
        const double shown = PictureLevel(*picture);
        const double aimed = pipe->autoExposureLevel();
        const double band = std::max(0.06 * aimed, 1.0);
        const double soft = pipe->GetParam(param::SoftwareGain) * 0.001;
        double judged = 0;
        pipe->WithAutoExposure([&](const CAExposure* ae) { judged = ae->judgedLevel(); });
        SCOPED_TRACE(testing::Message() << "picture " << shown << ", judged " << judged
                                        << ", aimed " << aimed << ", software gain " << soft);
        EXPECT_NEAR(judged, shown, 0.1 * band);
        if (c.reachable) {
            EXPECT_NEAR(shown, aimed, band);
        } else {
            EXPECT_NEAR(soft, pipe->GetParam(param::AutoExposureSoftGainLimit) * 0.1, 1e-3);
            EXPECT_LT(shown, aimed - band);
        }
        TearDown();
    }
}

// A zone above 98 (shutter and gains high on the sensor) under target 50: the first step cuts the
// product to the smaller of 0.3 x gain x exposure and the frame time.
TEST_F(AutoControlsOnS110, NearlyWhiteZoneCutsTheProductAtOnce) {
    Open();
    QuarterSize();
    WriteThroughHook("INTEG_TIME_REG", 16000);
    for (const char* gain : {"RED_GAIN_REG", "GREEN1_GAIN_REG", "GREEN2_GAIN_REG", "BLUE_GAIN_REG"})
        WriteThroughHook(gain, 0x01FF); // 127/32 doubled twice
    Attach();
    pipe->SetParam(param::AutoExposureTarget, 50);
    pipe->SetParam(param::AutoExposure, 1);
    const double before = BoardProduct();
    _zi_sensorControl_t* record = pipe->sensorControl();
    const double clock = pipe->GetParam(param::MasterClock);
    const double rowTime = record->getRowTime(record, 0, camera->sensor->width);
    const double frameTime =
        (SensorGetVblank(camera) + camera->sensor->height + 1.0) * rowTime / clock;
    const double wanted = std::min(0.3 * before, frameTime);

    uint64_t fingerprint = MeasureZone().fingerprint;
    for (int frame = 0; frame < 2 * kStepInterval; ++frame) {
        Round();
        const Measured m = MeasureZone();
        if (m.fingerprint == fingerprint)
            continue;
        EXPECT_GT(m.level, 98.0);
        // The shutter rounds up to whole rows, the analogue gain to a code of 1/32, and a
        // software gain below 1.125 is not applied: the product written lies within a few
        // percent of the one wanted.
        EXPECT_NEAR(BoardProduct(), wanted, wanted * 0.03) << before;
        return;
    }
    FAIL() << "no measurement";
}

// After the white balance moves the relative gains, the next exposure step queues the four
// colour gains again: the sensor's red and blue gains follow the record's relative gains.
TEST_F(AutoControlsOnS110, WhiteBalanceGainFollowUpReachesTheSensor) {
    Open();
    QuarterSize();
    WriteThroughHook("RED_GAIN_REG", 0x0028); // a red cast
    Attach();
    _zi_sensorControl_t* record = pipe->sensorControl();
    pipe->SetParam(param::AutoExposure, 1);
    pipe->SetParam(param::WhiteBalance, 1);
    pipe->SetParam(param::WbAdjustGains, 1);
    const float initialRed = record->relRedGain;
    bool moved = false;
    for (int frame = 0; frame < 60 * kStepInterval; ++frame) {
        pipe->SetParam(param::AutoWhiteBalanceDirty, 1); // the view's timer 1
        Round();
        moved = moved || record->relRedGain != initialRed;
        if (moved && pipe->whiteBalanceSettling() == 1)
            break; // the forced step has queued and written the gains
    }
    ASSERT_TRUE(moved);
    ASSERT_EQ(pipe->whiteBalanceSettling(), 1);
    const double green = record->codeToGain(record, board->sensorRegister("GREEN1_GAIN_REG"));
    const auto gainAndStep = [&](const char* reg) {
        const uint16_t code = board->sensorRegister(reg);
        const double gain = record->codeToGain(record, code);
        // A code is 1/32 below a gain of 2 and a coarser step above, where a doubling bit is set.
        return std::pair{gain, record->codeToGain(record, static_cast<uint16_t>(code + 1)) - gain};
    };
    const auto [red, redStep] = gainAndStep("RED_GAIN_REG");
    const auto [blue, blueStep] = gainAndStep("BLUE_GAIN_REG");
    // Each gain is one code at most away from green x ratio.
    EXPECT_NEAR(red, green * record->relRedGain, redStep) << record->relRedGain;
    EXPECT_NEAR(blue, green * record->relBlueGain, blueStep) << record->relBlueGain;
    EXPECT_LT(record->relRedGain, initialRed);
}

// Defects planted on the chart's bright patches are found exactly where the board has them, and
// each is corrected to the mean of its left and right same-colour neighbours; after a pan by 4
// columns the list is made again and names the moved pixels.
TEST_F(AutoControlsOnS110, DefectsFoundWhereTheBoardHasThem) {
    zi::sim::BoardConfig config;
    config.defects = testsupport::DefectsOnBrightPatches(1280, 1024);
    Open(config);
    ASSERT_EQ(board->defectPixels(), *config.defects);
    Attach();
    pipe->SetParam(param::DefectEnable, 1);
    const uint32_t width = camera->sensor->width, height = camera->sensor->height;
    const uint32_t stride = imaging::PaddedRowSamples(width);
    std::vector<int16_t> samples(size_t{stride} * height);

    for (uint32_t pan : {0u, 4u}) {
        SCOPED_TRACE(testing::Message() << "pan " << pan);
        const uint32_t columnStart = 30 + pan, rowStart = 12; // the window's power-up start + pan
        if (pan != 0)
            WriteThroughHook("COL_WINDOW_START_REG", uint16_t(columnStart));
        std::vector<uint32_t> expected;
        for (const zi::sim::DefectPixel& d : board->defectPixels())
            expected.push_back((d.row - rowStart) * stride + (d.column - columnStart));
        std::sort(expected.begin(), expected.end());
        ASSERT_GT(expected.size(), 30u);

        ASSERT_TRUE(Grab());
        pipe->Reconfigure(&raw.geometry);
        imaging::FrameBuffer working{samples.data(), samples.size() * 2, {}};
        ASSERT_TRUE(pipe->UnpackFrame({raw.bytes.get(), raw.capacity, raw.geometry}, working));
        const std::vector<int16_t> before = samples;
        pipe->CorrectDefects(working);
        pipe->WithDefectCorrect(
            [&](const CDefectCorrect* defects) { EXPECT_EQ(defects->Defects(), expected); });
        EXPECT_EQ(pipe->GetParam(param::DefectCount), int(expected.size()));
        for (uint32_t index : expected) {
            EXPECT_EQ(samples[index], (before[index - 2] + before[index + 2]) >> 1) << index;
        }
    }
}
