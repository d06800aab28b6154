// CAExposure against a scripted record: the decision of a step, the split of a product into
// exposure, analogue gain and software gain, the registers it queues, and the inputs that used
// to divide by zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imaging/auto_exposure.h"
#include "imaging/converter.h"
#include "imaging/raw_unpack.h"
#include "scripted_exposure_sensor.h"

using imaging::SimdPath;

namespace {

constexpr int32_t kClock = 1000000; // 1 MHz: a row of 100 clocks is 0.1 ms
constexpr int kHeight = 99;         // FT = (0 + 99 + 1) x 100 / 1e6 = 0.01 s
constexpr double kRowSeconds = 1e-4;

// A measurement frame whose every pixel has blue, green and red at `value`: its zone luma is
// `value` (the luma weights add up to 1).
std::vector<uint8_t> FlatFrame(int width, int height, uint8_t value) {
    std::vector<uint8_t> frame(size_t(width) * height * 4, value);
    for (size_t i = 3; i < frame.size(); i += 4)
        frame[i] = 0;
    return frame;
}

// A stand-in for the display thread's list: the scripted record only notes whether one came.
zi_regList_t* SomeList() {
    static unsigned char storage[8];
    return reinterpret_cast<zi_regList_t*>(storage);
}

// The level scale: 100 is a sample value of 255.
float LevelOf(uint8_t value) {
    return value * 0.39215687f;
}

double ObtainedProduct(const CAExposure& ae, float softGain) {
    return ae.exposure() * ae.gain() * softGain;
}

} // namespace

// Part of the decision: the stability band, the near-white cuts, the floor of dark levels, the
// speed of approach and its floor, and the aim that would stop at the band's edge. The product each
// step sets is checked against one computed here from the rule as written (within one row of
// rounding).
TEST(AutoExposureStep, DecisionTable) {
    struct Case {
        const char* name;
        float level;
        float measured;
        float rate;
        float speed;
        uint32_t startRows; // shutter at the start; gain 1.0
        bool steps;
        double product; // when it steps
    };
    auto approach = [](double target, double m, double rate, double speed, double ge) {
        double k = std::pow(0.02, 1.0 / (rate * speed));
        if (!(k >= 0.2))
            k = 0.2;
        return ((1.0 - k) * target + k * m) * ge / m;
    };
    const double ge = 200 * kRowSeconds; // 0.02
    const Case cases[] = {
        {.name = "inside the band of 3",
         .level = 50,
         .measured = 52.9f,
         .rate = 7.5f,
         .speed = 3,
         .startRows = 200,
         .steps = false,
         .product = 0},
        {.name = "on the band's edge",
         .level = 50,
         .measured = 53.0f,
         .rate = 7.5f,
         .speed = 3,
         .startRows = 200,
         .steps = true,
         .product = approach(50, 53, 7.5, 3, ge)},
        {.name = "a band of at least 1",
         .level = 10,
         .measured = 10.7f,
         .rate = 7.5f,
         .speed = 3,
         .startRows = 200,
         .steps = false,
         .product = 0},
        {.name = "nearly white under a low target",
         .level = 50,
         .measured = 99,
         .rate = 7.5f,
         .speed = 3,
         .startRows = 200,
         .steps = true,
         .product = 0.3 * ge},
        {.name = "nearly white, the frame time smaller",
         .level = 50,
         .measured = 99,
         .rate = 7.5f,
         .speed = 3,
         .startRows = 500,
         .steps = true,
         .product = 0.01},
        {.name = "nearly white under target 60",
         .level = 60,
         .measured = 99,
         .rate = 7.5f,
         .speed = 3,
         .startRows = 200,
         .steps = true,
         .product = 0.4 * ge},
        {.name = "above 96",
         .level = 50,
         .measured = 97,
         .rate = 7.5f,
         .speed = 3,
         .startRows = 200,
         .steps = true,
         .product = 0.4 * ge},
        {.name = "an aim in the band's outer tenth goes to its middle",
         .level = 50,
         .measured = 46.5f, // the aim 47.06, inside the band by 0.06 of 3
         .rate = 7.5f,
         .speed = 3,
         .startRows = 200,
         .steps = true,
         .product = 50 * ge / 46.5},
        {.name = "an aim further inside stays",
         .level = 50,
         .measured = 46.9f, // the aim 47.39
         .rate = 7.5f,
         .speed = 3,
         .startRows = 200,
         .steps = true,
         .product = approach(50, 46.9, 7.5, 3, ge)},
        {.name = "level 1 counts as 3",
         .level = 50,
         .measured = 1,
         .rate = 7.5f,
         .speed = 3,
         .startRows = 200,
         .steps = true,
         .product = approach(50, 3, 7.5, 3, ge)},
        {.name = "k = 0.8404 at rate 7.5, speed 3",
         .level = 50,
         .measured = 40,
         .rate = 7.5f,
         .speed = 3,
         .startRows = 200,
         .steps = true,
         .product = ((1 - 0.84036) * 50 + 0.84036 * 40) * ge / 40},
        {.name = "k floors at 0.2",
         .level = 50,
         .measured = 40,
         .rate = 0.5f,
         .speed = 3,
         .startRows = 200,
         .steps = true,
         .product = (0.8 * 50 + 0.2 * 40) * ge / 40},
        {.name = "rate 0 gives the floor",
         .level = 50,
         .measured = 40,
         .rate = 0,
         .speed = 3,
         .startRows = 200,
         .steps = true,
         .product = (0.8 * 50 + 0.2 * 40) * ge / 40},
        {.name = "target clamped to 95",
         .level = 99,
         .measured = 50,
         .rate = 7.5f,
         .speed = 3,
         .startRows = 200,
         .steps = true,
         .product = approach(95, 50, 7.5, 3, ge)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedExposureSensor sensor;
        sensor.shutterRows = c.startRows;
        CAExposure ae(sensor, kClock);
        ae.InitialExposure();
        // A first step measuring the default level keeps the product and clears the flag that
        // makes a step act whatever it measures; level and speed raise no flag.
        ASSERT_EQ(ae.newExposure(50, c.rate, kHeight, nullptr), 1);
        ASSERT_FALSE(ae.changed());
        ae.Set_AE_Level(c.level);
        ae.Set_AE_Speed(c.speed);
        const double exposureBefore = ae.exposure();

        float soft = 1.0f;
        const int stepped = ae.newExposure(c.measured, c.rate, kHeight, &soft);
        EXPECT_EQ(stepped, c.steps ? 1 : 0);
        if (c.steps) {
            EXPECT_NEAR(ObtainedProduct(ae, soft), c.product, 1.01 * kRowSeconds);
        } else {
            EXPECT_DOUBLE_EQ(ae.exposure(), exposureBefore);
        }
    }
}

// With F = 1/30 s, M = 0.2 s, S = 4, minimum gain 1 and maximum 8: exposure alone up to the frame
// time, then gain up to S at the frame time, then slower frames up to M, then gain again, the
// analogue gain to 8 and the software gain beyond. Expected exposure and total gain from the
// piecewise rule; the exposure is rounded up to whole rows.
TEST(AutoExposureSplit, ExposureThenGainThenSlowerFramesThenGain) {
    auto expectedExposure = [](double product) {
        const double frame = 1.0 / 30, longest = 0.2, soft = 4;
        if (product < frame)
            return product;
        if (product < soft * frame)
            return frame;
        if (product < soft * longest)
            return product / soft;
        return longest;
    };
    for (double product : {0.01, 0.03, 0.05, 0.1, 0.13, 0.2, 0.5, 0.79, 0.9, 1.6, 3.2}) {
        SCOPED_TRACE(product);
        ScriptedExposureSensor sensor;
        CAExposure ae(sensor, kClock);
        ae.InitialExposure();
        float soft = 0.0f;
        ae.computeExposureGain(product, kHeight, &soft);
        const double x = expectedExposure(product);
        EXPECT_GE(ae.exposure(), x - 1e-12);
        EXPECT_LT(ae.exposure(), x + kRowSeconds);
        EXPECT_NEAR(ae.maxExposure(), 0.2, 1e-7); // the limit is a float
        const double total = std::max(product / ae.exposure(), 1.0);
        EXPECT_NEAR(ae.gain() * soft, total, total * 1e-6);
        // The analogue gain is the code's own, up to the maximum; the software gain the rest.
        EXPECT_NEAR(ae.gain(), std::min(total, 8.0), 1.0 / 32);
        EXPECT_LE(ae.gain(), 8.0);
        EXPECT_DOUBLE_EQ(ae.gain(), ae.gainCode() / 32.0);
    }
}

// The flicker filter keeps whole periods of a 50 Hz mains (f = 100): the held 1/30 s becomes
// 0.03 s, a wanted 0.0237 s becomes 0.02 s, and one below a period stays.
TEST(AutoExposureSplit, FlickerFilterKeepsWholePeriods) {
    struct Case {
        double product, exposure;
    };
    for (const Case& c : {Case{0.1, 0.03}, Case{0.0237, 0.02}, Case{0.008, 0.008}}) {
        ScriptedExposureSensor sensor;
        CAExposure ae(sensor, kClock);
        ae.Set_AE_Flicker(50);
        EXPECT_EQ(ae.Get_AE_Flicker(), 50);
        ae.computeExposureGain(c.product, kHeight, nullptr);
        EXPECT_NEAR(ae.exposure(), c.exposure, 1e-9) << c.product;
    }
}

// A step's software gain of 1.1 is dropped to 1.0, one of 1.125 is kept: the step lands at the
// frame time x S with the analogue gain at its maximum of 4, so the software gain is S / 4.
TEST(AutoExposureStep, SoftwareGainDeadBand) {
    struct Case {
        float softLimit;
        uint32_t startCode; // 0.4 x g x 0.2 s = 0.4 x S / 4 ... a product that lands at 0.1 s
        float softGain;
    };
    for (const Case& c : {Case{4.4f, 176, 1.0f}, Case{4.5f, 180, 1.125f}}) {
        ScriptedExposureSensor sensor;
        sensor.shutterRows = 2000; // 0.2 s
        sensor.greenCode = c.startCode;
        sensor.maxGain = 4.0f;
        CAExposure ae(sensor, kClock);
        ae.InitialExposure();
        ae.Set_AE_Level(60); // 98 measured under 60: the product falls to 0.4 x g x e
        ae.Set_AE_SoftGainLimit(c.softLimit);
        const std::vector<uint8_t> frame = FlatFrame(64, 48, 250);
        float soft = 1.0f;
        ae.AutoExposure(frame.data(), 64, 48, 7.5f, SomeList(), &soft, false);
        EXPECT_NEAR(ae.exposure(), 0.1, 1e-12) << c.softLimit;
        EXPECT_DOUBLE_EQ(ae.gain(), 4.0) << c.softLimit;
        EXPECT_FLOAT_EQ(soft, c.softGain) << c.softLimit;
    }
}

// Setters: the flags they raise and the limits they keep.
TEST(AutoExposureSettings, SettersRaiseChangedOnlyForNewValues) {
    ScriptedExposureSensor sensor;
    CAExposure ae(sensor, kClock);
    ae.InitialExposure();
    ae.newExposure(50, 7.5f, kHeight, nullptr);
    ASSERT_FALSE(ae.changed());
    ae.Set_AE_ShutterLimit(ae.Get_AE_ShutterLimit());
    ae.Set_AE_SoftGainLimit(ae.Get_AE_SoftGainLimit());
    ae.Set_AE_Flicker(ae.Get_AE_Flicker());
    ae.Set_AE_Level(70);
    ae.Set_AE_Threshold(2);
    EXPECT_FALSE(ae.changed());
    ae.Set_AE_SoftGainLimit(0.5f);
    EXPECT_FLOAT_EQ(ae.Get_AE_SoftGainLimit(), 1.0f);
    EXPECT_TRUE(ae.changed());
    EXPECT_FLOAT_EQ(imaging::ShutterLimitFromMinimumFps(4), 0.25f);
    EXPECT_FLOAT_EQ(imaging::ShutterLimitFromMinimumFps(0), 0.0f);
    // A negative minimum rate taken as unsigned would limit the shutter to 1 / 4294967291 s.
    EXPECT_FLOAT_EQ(imaging::ShutterLimitFromMinimumFps(-5), 0.0f);
}

// What a step queues: changed gains and shutter; with force and nothing changed, the four colour
// gains again and no exposure; nothing at all for a black zone, a zone too small to measure, or a
// master clock of 0 or below; a null list still moves the object.
TEST(AutoExposureStep, QueuedRegisters) {
    const std::vector<uint8_t> atLevel = FlatFrame(64, 48, 128); // 50.2: inside the band
    const std::vector<uint8_t> dark = FlatFrame(64, 48, 40);
    const std::vector<uint8_t> black = FlatFrame(64, 48, 0);
    const std::vector<uint8_t> tiny = FlatFrame(9, 9, 40);
    {
        SCOPED_TRACE("a dark zone moves shutter and gain");
        ScriptedExposureSensor sensor;
        CAExposure ae(sensor, kClock);
        ae.InitialExposure();
        float soft = 1.0f;
        ae.AutoExposure(dark.data(), 64, 48, 7.5f, SomeList(), &soft, false);
        ASSERT_EQ(sensor.exposures.size(), 1u);
        EXPECT_EQ(sensor.exposures[0].shutter, ae.shutterWidth());
        EXPECT_GT(ae.shutterWidth(), 200u);
        EXPECT_TRUE(sensor.exposures[0].withList);
    }
    {
        SCOPED_TRACE("force with nothing to change");
        ScriptedExposureSensor sensor;
        CAExposure ae(sensor, kClock);
        ae.InitialExposure();
        ae.Set_AE_Level(LevelOf(128));
        ae.newExposure(LevelOf(128), 7.5f, kHeight, nullptr); // clears the start flag
        sensor.forgetQueued();
        float soft = 1.0f;
        ae.AutoExposure(atLevel.data(), 64, 48, 7.5f, SomeList(), &soft, true);
        ASSERT_EQ(sensor.gains.size(), 1u);
        EXPECT_TRUE(sensor.gains[0].force);
        EXPECT_EQ(sensor.gains[0].currentCode, 32);
        EXPECT_EQ(sensor.gains[0].index, 32);
        EXPECT_TRUE(sensor.exposures.empty());
    }
    struct Quiet {
        const char* name;
        const std::vector<uint8_t>* frame;
        int width, height;
        int32_t clock;
    };
    for (const Quiet& q : {Quiet{"black zone", &black, 64, 48, kClock},
                           Quiet{"a 9 x 9 frame has no zone", &tiny, 9, 9, kClock},
                           Quiet{"master clock 0", &dark, 64, 48, 0},
                           Quiet{"master clock negative", &dark, 64, 48, -12000000}}) {
        SCOPED_TRACE(q.name);
        ScriptedExposureSensor sensor;
        CAExposure ae(sensor, q.clock);
        ae.InitialExposure();
        float soft = 1.5f;
        ae.AutoExposure(q.frame->data(), q.width, q.height, 7.5f, SomeList(), &soft, true);
        EXPECT_TRUE(sensor.gains.empty());
        EXPECT_TRUE(sensor.exposures.empty());
        EXPECT_EQ(ae.shutterWidth(), 200u);
        EXPECT_FLOAT_EQ(soft, 1.5f);
        ae.Exposure(0.05f, SomeList(), nullptr);
        if (q.clock <= 0) {
            EXPECT_TRUE(sensor.exposures.empty());
        }
    }
    {
        SCOPED_TRACE("without a list");
        ScriptedExposureSensor sensor;
        CAExposure ae(sensor, kClock);
        ae.InitialExposure();
        float soft = 1.0f;
        ae.AutoExposure(dark.data(), 64, 48, 7.5f, nullptr, &soft, false);
        EXPECT_GT(ae.shutterWidth(), 200u);
        ASSERT_FALSE(sensor.exposures.empty());
        EXPECT_FALSE(sensor.exposures[0].withList);
    }
}

// A sensor family without timing (row time 1) never steps; a row time of 0 counts the same and
// never becomes a divisor.
TEST(AutoExposureStep, NoTimingNoStep) {
    for (uint32_t rowTime : {1u, 0u}) {
        ScriptedExposureSensor sensor;
        sensor.rowTime = rowTime;
        CAExposure ae(sensor, kClock);
        ae.InitialExposure();
        ASSERT_TRUE(ae.changed());
        EXPECT_EQ(ae.newExposure(10, 7.5f, kHeight, nullptr), 0) << rowTime;
        EXPECT_FALSE(ae.changed()) << rowTime;
        ae.Exposure(0.01f, SomeList(), nullptr);
        ASSERT_EQ(sensor.exposures.size(), 1u);
        EXPECT_LE(sensor.exposures[0].shutter, sensor.longestShutter);
    }
}

// Frozen gains: the steps move exposure and software gain only (the software gain once the
// exposure is at its limit of 0.2 s, carried from step to step as the engine does); no gain
// register is queued but by force.
TEST(AutoExposureStep, FrozenGainsLeaveTheGainRegisters) {
    ScriptedExposureSensor sensor;
    CAExposure ae(sensor, kClock);
    ae.InitialExposure();
    ae.Set_AE_FreezeGains(true);
    bool softGainMoved = false;
    float soft = 1.0f;
    for (uint8_t value : {20, 40, 250, 10, 5, 5, 5, 5, 5, 200}) {
        const std::vector<uint8_t> frame = FlatFrame(64, 48, value);
        ae.AutoExposure(frame.data(), 64, 48, 7.5f, SomeList(), &soft, false);
        softGainMoved = softGainMoved || soft != 1.0f;
        EXPECT_EQ(ae.gainCode(), 32u);
    }
    EXPECT_TRUE(sensor.gains.empty());
    EXPECT_TRUE(softGainMoved);
    const std::vector<uint8_t> frame = FlatFrame(64, 48, 128);
    ae.AutoExposure(frame.data(), 64, 48, 7.5f, SomeList(), nullptr, true);
    EXPECT_EQ(sensor.gains.size(), 1u);
}

// A time beyond the longest shutter sets the longest shutter and hands back the rest as
// software gain; the exposure registers are queued whatever changed.
TEST(AutoExposureExposure, LongerThanTheLongestShutter) {
    ScriptedExposureSensor sensor;
    CAExposure ae(sensor, kClock);
    float soft = 0.0f;
    ae.Exposure(5.0f, SomeList(), &soft);
    ASSERT_EQ(sensor.exposures.size(), 1u);
    EXPECT_EQ(sensor.exposures[0].shutter, 20000u);
    EXPECT_DOUBLE_EQ(ae.exposure(), 2.0);
    EXPECT_FLOAT_EQ(soft, 2.5f);
    EXPECT_TRUE(sensor.gains.empty());
    ae.Exposure(0.02f, SomeList(), nullptr);
    ae.Exposure(0.02f, SomeList(), nullptr);
    ASSERT_EQ(sensor.exposures.size(), 3u);
    EXPECT_EQ(sensor.exposures[2].shutter, 200u);
}

// The zone is exactly the centred half: the vector path sums the same pixels as the scalar one
// (pixels just outside the zone are bright, so a sum that strays shows), and both match the mean
// computed here.
TEST(AutoExposureZone, VectorAndScalarSumTheZoneOnly) {
    struct Size {
        int width, height;
    };
    std::mt19937 random(7);
    for (const Size& size : {Size{640, 480}, Size{37, 23}, Size{10, 10}, Size{101, 57}}) {
        const int zoneWidth = int((size.width - 8) * 0.5f);
        const int zoneHeight = int((size.height - 8) * 0.5f);
        const int x0 = (size.width - zoneWidth) >> 1, y0 = (size.height - zoneHeight) >> 1;
        std::vector<uint8_t> frame(size_t(size.width) * size.height * 4, 255);
        double blue = 0, green = 0, red = 0;
        for (int y = y0; y < y0 + zoneHeight; ++y) {
            for (int x = x0; x < x0 + zoneWidth; ++x) {
                uint8_t* p = &frame[(size_t(y) * size.width + x) * 4];
                p[0] = uint8_t(random() & 0x7F);
                p[1] = uint8_t(random() & 0x7F);
                p[2] = uint8_t(random() & 0x7F);
                blue += p[0];
                green += p[1];
                red += p[2];
            }
        }
        const double n = double(zoneWidth) * zoneHeight;
        const double expected = 0.114 * blue / n + 0.587 * green / n + 0.299 * red / n;
        ScriptedExposureSensor sensor;
        CAExposure ae(sensor, kClock);
        const float scalar =
            ae.MeasureZoneAE(frame.data(), size.width, size.height, SimdPath::Scalar);
        const float vector =
            ae.MeasureZoneAE(frame.data(), size.width, size.height, SimdPath::Vector);
        EXPECT_EQ(scalar, vector) << size.width << " x " << size.height;
        EXPECT_NEAR(scalar, expected, 1e-4) << size.width << " x " << size.height;
        EXPECT_EQ(ae.zoneWidth(), zoneWidth);
    }
    ScriptedExposureSensor sensor;
    CAExposure ae(sensor, kClock);
    // For 640 x 480: a 316 x 236 zone.
    const std::vector<uint8_t> frame = FlatFrame(640, 480, 1);
    ae.MeasureZoneAE(frame.data(), 640, 480);
    EXPECT_EQ(ae.zoneWidth(), 316);
    EXPECT_EQ(ae.zoneHeight(), 236);
    EXPECT_TRUE(std::isnan(ae.MeasureZoneAE(frame.data(), 9, 200)));
    EXPECT_TRUE(std::isnan(ae.MeasureZoneAE(frame.data(), 3, 3)));
}

// Gain codes of 1/8 and a step that wants 1.8 % more gain at the frame time: the split lands on
// the shutter and code it started from, and would do so on every later step with the level 10 %
// under its target for good. The step takes the next code up instead; with frozen gains the
// exposure takes the step past the frame time and the code stays.
TEST(AutoExposureStep, CoarseGainCodesStillMove) {
    for (bool frozen : {false, true}) {
        ScriptedExposureSensor sensor;
        sensor.codesPerGain = 8.0f;
        sensor.shutterRows = 334; // the frame time of 1/30 s, rounded up to rows
        sensor.greenCode = 16;    // 2.0
        CAExposure ae(sensor, kClock);
        ae.InitialExposure();
        ae.Set_AE_FreezeGains(frozen);
        ASSERT_EQ(ae.newExposure(50, 7.5f, kHeight, nullptr), 1); // measured at the level
        ASSERT_EQ(ae.gainCode(), 16u);
        float soft = 1.0f;
        EXPECT_EQ(ae.newExposure(45, 7.5f, kHeight, &soft), 1);
        if (frozen)
            EXPECT_GT(ae.shutterWidth(), 334u);
        else
            EXPECT_EQ(ae.shutterWidth(), 334u);
        EXPECT_EQ(ae.gainCode(), frozen ? 16u : 17u) << frozen;
    }
}

// A scene too dark for the longest exposure (0.2 s) at the highest gain (8): each step's frame
// shows the scene through the exposure and gain in force (before the software gain, as the
// measurement frame is made), and the software gain, carried from step to step, grows to what
// the target needs: also when that is under 1.78, where a first step's share falls in the dead
// band, and only up to its limit (4) when the scene needs more.
TEST(AutoExposureStep, SoftwareGainAccumulatesToWhatTheTargetNeeds) {
    struct Case {
        double needed; // target / level at the longest exposure and the highest gain
        bool limited;
    };
    for (const Case& c : {Case{1.3, false}, Case{2.5, false}, Case{3.9, false}, Case{6.0, true}}) {
        SCOPED_TRACE(c.needed);
        ScriptedExposureSensor sensor;
        CAExposure ae(sensor, kClock);
        ae.InitialExposure();
        const double levelAtMost = 50.0 / c.needed, mostProduct = 0.2 * 8.0;
        float soft = 1.0f;
        double measured = 0;
        for (int step = 0; step < 60; ++step) {
            const double level = levelAtMost * ae.exposure() * ae.gain() / mostProduct;
            const auto value =
                static_cast<uint8_t>(std::clamp(std::lround(level / LevelOf(1)), 1L, 255L));
            measured = LevelOf(value);
            const std::vector<uint8_t> frame = FlatFrame(64, 48, value);
            ae.AutoExposure(frame.data(), 64, 48, 7.5f, SomeList(), &soft, false);
            EXPECT_LE(soft, 4.0f);
            EXPECT_GE(soft, 1.0f);
            EXPECT_LE(ae.exposure(), 0.2 + 1e-9);
            EXPECT_LE(ae.gain(), 8.0);
        }
        EXPECT_NEAR(ae.exposure(), 0.2, kRowSeconds);
        EXPECT_DOUBLE_EQ(ae.gain(), 8.0);
        if (c.limited)
            EXPECT_FLOAT_EQ(soft, 4.0f);
        else
            EXPECT_NEAR(measured * soft, 50.0, 50.0 * 0.06); // inside the stability band
    }
}

namespace {

// Mean luma (0-100) of the step's zone (the centred half) of a picture of 32-bit pixels, summed
// here over exactly the zone.
double PictureZoneLevel(const std::vector<uint8_t>& rgb, int width, int height) {
    const int zoneWidth = (width - 8) / 2, zoneHeight = (height - 8) / 2;
    const int x0 = (width - zoneWidth) / 2, y0 = (height - zoneHeight) / 2;
    double blue = 0, green = 0, red = 0;
    for (int y = y0; y < y0 + zoneHeight; ++y) {
        for (int x = x0; x < x0 + zoneWidth; ++x) {
            const uint8_t* pixel = &rgb[(size_t(y) * width + x) * 4];
            blue += pixel[0];
            green += pixel[1];
            red += pixel[2];
        }
    }
    const double n = double(zoneWidth) * zoneHeight;
    return (0.114 * blue + 0.587 * green + 0.299 * red) / n * 100.0 / 255.0;
}

} // namespace

// Under a software gain the step judges the picture as the pipe makes it: the gain lifts the
// working samples and clips them at white, then the measurement converter mixes them. On a
// mosaic of near-white and dark blocks (each colour's neighbours alternate between the two, in
// every Bayer layout) the picture's mean rises far less than the gain, and less than the
// measurement frame's mixed pixels under the same gain would say; the level the step judges is
// the picture's own. The frame is large enough for the step to count its clipped samples on a
// grid of row pairs.
TEST(AutoExposureStep, JudgesThePictureTheSoftwareGainShows) {
    constexpr int kWidth = 1024, kHeight = 768;
    const unsigned stride = imaging::PaddedRowSamples(kWidth);
    for (const bool greenFirst : {true, false}) {
        for (const bool blueRowFirst : {false, true}) {
            const imaging::BayerLayout layout{greenFirst, blueRowFirst};
            // Each sample a little off its level, as a sensor's noise leaves it: the picture's
            // rounding to 8 bits then falls evenly.
            std::mt19937 noise(7);
            std::uniform_int_distribution<int> offset(-40, 40);
            std::vector<int16_t> samples(size_t{stride} * kHeight, 0);
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const bool bright = (x / 2 + y / 6) % 2 == 0;
                    static constexpr int kLevels[3][2] = {
                        {300, 3300}, {500, 3000}, {150, 1200}}; // dark, bright of each colour
                    const auto colour = imaging::BayerColourAt(layout, uint32_t(x), uint32_t(y));
                    samples[size_t(y) * stride + x] =
                        static_cast<int16_t>(kLevels[colour][bright ? 1 : 0] + offset(noise));
                }
            }
            imaging::ConverterOptions options;
            options.greenFirst = greenFirst;
            options.blueRowFirst = blueRowFirst;
            const imaging::CConverter converter(2, ZI_BAYER_S12, ZI_RGB32, kWidth, kHeight,
                                                options);
            std::vector<uint8_t> frame(size_t{kWidth} * kHeight * 4);
            ASSERT_TRUE(converter.Convert(samples.data(), frame.data()));
            // 1.2 lifts no sample past white; 2.0 and 3.5 clip the bright ones.
            for (const float gain : {1.2f, 2.0f, 3.5f}) {
                SCOPED_TRACE(testing::Message()
                             << "green first " << greenFirst << ", blue row first " << blueRowFirst
                             << ", software gain " << gain);
                std::vector<int16_t> gained = samples;
                imaging::ApplyGainRows(gained.data(), gained.size(), kWidth, kHeight, gain);
                std::vector<uint8_t> picture(frame.size());
                ASSERT_TRUE(converter.Convert(gained.data(), picture.data()));
                const double shown = PictureZoneLevel(picture, kWidth, kHeight);
                if (gain > 1.2f) {
                    ASSERT_LT(shown, 0.95 * gain * PictureZoneLevel(frame, kWidth, kHeight));
                }

                ScriptedExposureSensor sensor;
                CAExposure ae(sensor, kClock);
                ae.InitialExposure();
                const imaging::ExposureSamples working{samples.data(), samples.size(), stride,
                                                       layout};
                float soft = gain;
                ae.AutoExposure(frame.data(), kWidth, kHeight, 7.5f, SomeList(), &soft, false,
                                &working);
                EXPECT_NEAR(ae.judgedLevel(), shown, 0.05);
            }
        }
    }
}

// A software gain under the dead band stays when the exposure cannot come closer (frozen gains,
// whole periods of 50 Hz flicker) and the picture would lie under the stability band without it:
// the steps then carry the picture into the band. A picture inside the band without it drops it,
// as a step always does.
TEST(AutoExposureStep, SmallSoftwareGainStaysWhereThePictureNeedsIt) {
    struct Case {
        uint8_t value; // of the flat measurement frame
        bool kept;
    };
    for (const Case& c : {Case{115, true}, Case{122, false}}) {
        SCOPED_TRACE(LevelOf(c.value));
        ScriptedExposureSensor sensor; // 0.02 s: two periods of the filter
        CAExposure ae(sensor, kClock);
        ae.InitialExposure();
        ae.Set_AE_FreezeGains(true);
        ae.Set_AE_Flicker(50);
        const std::vector<uint8_t> frame = FlatFrame(64, 48, c.value);
        float soft = 1.0f;
        for (int step = 0; step < 30; ++step) {
            ae.AutoExposure(frame.data(), 64, 48, 7.5f, SomeList(), &soft, false);
            ASSERT_NEAR(ae.exposure(), 0.02, 1e-12) << step;
            ASSERT_LT(soft, 1.125f) << step;
        }
        const double band = 0.06 * 50;
        if (c.kept) {
            EXPECT_GT(soft, 1.0f);
            EXPECT_NEAR(LevelOf(c.value) * soft, 50.0, band);
        } else {
            EXPECT_EQ(soft, 1.0f);
            EXPECT_NEAR(LevelOf(c.value), 50.0, band);
        }
    }
}
