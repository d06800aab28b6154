// The lens pages without widgets: the curve model's clamp, knee, chord, id and unit rules, the
// detection and own-write bookkeeping over an in-memory sensor, the curve fit's reading,
// resampling and Bezier fit, and the lens buddy's knee table and writes.
#include "pages/lens_buddy.h"
#include "pages/lens_correction_control.h"
#include "pages/lens_curve_fit.h"
#include "pages/lens_curve_model.h"

#include "fake_sensor.h"

#include "imaging/color_pipe.h"
#include "imaging/lens_correct.h"
#include "imaging/pipe_params.h"
#include "shell/register_watch_list.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>

namespace {

using namespace zi::pages;
using pagestest::FakeSensor;

// The curve starts value-initialised, so a shorter list would leave its last knees at (0, 0).
// std::copy does no bounds check: the list must not hold more points than a LensCurve. The lists
// in these tests give all seven, P0 to P6.
LensCurve curveOf(std::initializer_list<LensPoint> points) {
    LensCurve curve{};
    std::copy(points.begin(), points.end(), curve.begin());
    return curve;
}

// ---------------------------------------------------------------------------- curve model

TEST(LensCurveModel, ClampRules) {
    struct Case {
        const char* what;
        LensCurve in;
        bool sensorMode;
        LensCurve out;
    };
    const LensCurve base =
        curveOf({{0, 210}, {83, 240}, {167, 250}, {250, 250}, {333, 250}, {417, 240}, {500, 210}});
    // In all five expected curves P2 and P4 end at P3's height, P1's height lies between those of
    // P0 and P3, and P5's between those of P6 and P3. In the second case P3 sits at 200 and P0 at
    // 210, so P1 comes from 240 to 210 and P2 from 250 to 200. The x values are kept in ascending
    // order by moving the neighbours, never P3 itself.
    const Case cases[] = {
        {.what = "P3 dragged left across P1 and P2 pulls them along",
         .in = curveOf(
             {{0, 210}, {83, 240}, {167, 250}, {40, 300}, {333, 250}, {417, 240}, {500, 210}}),
         .sensorMode = false,
         .out = curveOf(
             {{0, 210}, {40, 240}, {40, 300}, {40, 300}, {333, 300}, {417, 240}, {500, 210}})},
        {.what = "P3 dragged right across P4 and P5 pulls them along; heights follow P3",
         .in = curveOf(
             {{0, 210}, {83, 240}, {167, 250}, {450, 200}, {333, 250}, {417, 240}, {500, 210}}),
         .sensorMode = false,
         .out = curveOf(
             {{0, 210}, {83, 210}, {167, 200}, {450, 200}, {450, 200}, {450, 210}, {500, 210}})},
        {.what = "ends pinned to the edges, everything inside the graph",
         .in = curveOf({{30, -20}, {-5, 600}, {600, 250}, {700, 900}, {0, 0}, {0, 0}, {300, 520}}),
         .sensorMode = false,
         .out = curveOf(
             {{0, 0}, {0, 500}, {500, 500}, {500, 500}, {500, 500}, {500, 500}, {500, 500}})},
        {.what = "sensor mode keeps P0 at or above the zero line",
         .in = curveOf(
             {{0, 400}, {83, 240}, {167, 250}, {250, 250}, {333, 250}, {417, 240}, {500, 210}}),
         .sensorMode = true,
         .out = curveOf(
             {{0, 250}, {83, 250}, {167, 250}, {250, 250}, {333, 250}, {417, 240}, {500, 210}})},
        {.what = "a curve already inside the rules stays",
         .in = base,
         .sensorMode = true,
         .out = base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LensCurve curve = c.in;
        // The clamp works in place, so it gets a copy and the case table stays as written.
        ClampLensKnees(curve, c.sensorMode);
        for (int i = 0; i < kLensKneeCount; ++i) {
            EXPECT_EQ(curve[static_cast<size_t>(i)].x, c.out[static_cast<size_t>(i)].x) << i;
            EXPECT_EQ(curve[static_cast<size_t>(i)].y, c.out[static_cast<size_t>(i)].y) << i;
        }
    }
}

TEST(LensCurveModel, NearestKneeOrderAndTies) {
    // These knees lie on corners, edge middles and the centre of the graph, an arrangement the
    // clamp would not leave alone. It makes the distances easy to check by hand: (376, 500) is 126
    // from P2 and 124 from P4. Only a strictly smaller distance displaces a knee tried earlier,
    // which is what the two ties pin down.
    const LensCurve curve =
        curveOf({{0, 250}, {0, 500}, {250, 500}, {250, 250}, {500, 500}, {500, 0}, {500, 250}});
    struct Case {
        LensPoint click;
        int knee;
    };
    const Case cases[] = {
        {{125, 250}, 3}, // P3 and P0 both 125 away: P3 is tried first
        {{124, 250}, 0}, // P0 strictly nearer
        {{375, 500}, 2}, // P2 and P4 both 125 away: P2 is tried first
        {{376, 500}, 4}, {{10, 480}, 1}, {{490, 10}, 5}, {{480, 260}, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NearestLensKnee(curve, c.click), c.knee) << c.click.x << "," << c.click.y;
}

TEST(LensCurveModel, EditsGoToTheCheckedColoursOrTheSpareCurve) {
    LensCurveModel model;
    // Green and blue checked, vertical: the green curve is edited and copied to blue.
    LensSelection greenBlue;
    greenBlue.vertical = true;
    greenBlue.colour = {false, true, true};
    model.Select(greenBlue);
    // The flags stand in the order red, green, blue, and the first checked colour supplies the
    // curve being edited. Red is off here, so that is green.
    EXPECT_EQ(model.WorkingIndex(), LensCurveIndex(1, true));
    model.SetWorking(kLensDefaultShape, false);
    // The returned numbers are colours, 1 for green and 2 for blue, not curve indices. A caller
    // learns from them which channels have to be passed on.
    EXPECT_EQ(model.StoreWorking(), (std::vector<int>{1, 2}));
    EXPECT_EQ(model.Curve(LensCurveIndex(2, true)), kLensDefaultShape);
    // Red was not checked, and blue's horizontal curve belongs to the direction not being edited.
    // Both must still hold the flat shape the model starts with.
    EXPECT_EQ(model.Curve(LensCurveIndex(0, true)), kLensFlatShape);
    EXPECT_EQ(model.Curve(LensCurveIndex(2, false)), kLensFlatShape);

    // No colour: only the spare curve changes.
    LensSelection none;
    none.colour = {false, false, false};
    model.Select(none);
    EXPECT_EQ(model.WorkingIndex(), -1);
    LensCurve shape = kLensFlatShape;
    // This point occurs in neither the flat nor the default shape, so finding it in one of the
    // channel curves would prove that the spare edit leaked.
    shape[3] = {250, 100};
    model.SetWorking(shape, false);
    EXPECT_TRUE(model.StoreWorking().empty());
    EXPECT_EQ(model.Spare()[3], (LensPoint{250, 100}));
    for (int k = 0; k < kLensCurveCount; ++k)
        EXPECT_NE(model.Curve(k)[3], (LensPoint{250, 100})) << k;

    // Parameter ids: curve k's point i at 11 + 14k + i (x) and 18 + 14k + i (y).
    const auto params = model.ChannelParams(2);
    // One colour has two directions of seven points with two coordinates each, 28 in all: the
    // seven x values, then the seven y values, horizontal before vertical. Blue horizontal is
    // curve 4, so its first x has id 11 + 56 = 67 and its first y 18 + 56 = 74. The last y is 210
    // because the default shape was stored into blue vertical above, while blue horizontal is
    // still flat at 250.
    ASSERT_EQ(params.size(), 28u);
    EXPECT_EQ(params.front(), (std::pair{67, 0}));  // blue horizontal P0 x
    EXPECT_EQ(params[7], (std::pair{74, 250}));     // blue horizontal P0 y
    EXPECT_EQ(params[14], (std::pair{81, 0}));      // blue vertical P0 x
    EXPECT_EQ(params.back(), (std::pair{94, 210})); // "Lens Correction Blu Ver P6 Y"
}

TEST(LensCurveModel, SolidOrDashedByTheInEffectFlags) {
    LensCurveModel model;
    LensSelection redBlue;
    redBlue.colour = {true, false, true};
    model.Select(redBlue);
    model.inEffect.fill(false);
    EXPECT_FALSE(model.WorkingSolid());
    model.inEffect[static_cast<size_t>(LensCurveIndex(1, false))] = true; // green: not checked
    EXPECT_FALSE(model.WorkingSolid());
    model.inEffect[static_cast<size_t>(LensCurveIndex(2, true))] = true; // blue, other direction
    EXPECT_FALSE(model.WorkingSolid());
    // Red's flag is still false at this point. One checked colour in effect in the shown direction
    // is therefore enough for a solid line; not all of them have to be.
    model.inEffect[static_cast<size_t>(LensCurveIndex(2, false))] = true;
    EXPECT_TRUE(model.WorkingSolid());

    // Each half of the curve gives 31 chords and both run inwards, from P0 to P3 and from P6 to
    // P3. That is why chord 31 starts at x = 500 instead of going on from the centre. Dashing
    // keeps every other chord starting with the first, 16 a half, so dashed[1] is solid[2].
    const std::vector<LensChord> solid = LensCurveChords(kLensDefaultShape, false);
    const std::vector<LensChord> dashed = LensCurveChords(kLensDefaultShape, true);
    ASSERT_EQ(solid.size(), 62u);
    ASSERT_EQ(dashed.size(), 32u); // chords 1, 3, ..., 31 of each half
    EXPECT_EQ(solid.front().from, (LensPoint{0, 210}));
    EXPECT_EQ(solid[30].to, (LensPoint{250, 250}));
    EXPECT_EQ(solid[31].from, (LensPoint{500, 210}));
    EXPECT_EQ(solid.back().to, (LensPoint{250, 250}));
    EXPECT_EQ(dashed[1].from, solid[2].from); // the second chord is left out
}

TEST(LensCurveModel, GraphPixelAndSensorUnits) {
    struct Case {
        int w, h;
        LensPoint graph;
        LensPoint pixel;
    };
    // The expected pixels follow from a margin of 10 on each side: 10 + graph x (size - 20) / 500
    // in whole numbers. For a width of 270, 500 gives 10 + 250 = 260; for a height of 220, 3 gives
    // 10 + 600 / 500 = 11.
    const Case cases[] = {
        {520, 520, {250, 250}, {260, 260}},
        {270, 220, {500, 500}, {260, 210}},
        {270, 220, {1, 3}, {10, 11}},   // 250 x 1 / 500 truncates to 0
        {21, 21, {499, 500}, {10, 11}}, // one pixel of graph
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(LensGraphToPixel(c.graph, c.w, c.h), c.pixel);
    }
    EXPECT_EQ(LensPixelToGraph(260, 260, 520, 520), (LensPoint{250, 250}));
    // The way back is not limited to the graph: a pixel in the margin gives a negative point, here
    // -10 x 500 / 250 = -20 and -10 x 500 / 200 = -25. Keeping knees inside is left to the clamp.
    EXPECT_EQ(LensPixelToGraph(0, 0, 270, 220), (LensPoint{-20, -25}));
    EXPECT_EQ(LensPixelToGraph(135, 110, 270, 220), (LensPoint{250, 250}));
    EXPECT_EQ(LensPixelToGraph(136, 111, 270, 220), (LensPoint{252, 252}));
    // No size before the first layout: the input is ignored.
    for (int size : {0, 19, 20}) {
        // A side of 20 or less leaves no pixel between the two margins, and the division on the
        // way back would be by zero or a negative number. One such side is enough for an empty
        // result, so the width is tried here and the height in the next check.
        EXPECT_FALSE(LensGraphToPixel({250, 250}, size, 300));
        EXPECT_FALSE(LensPixelToGraph(5, 5, 300, size));
    }
    // Positions scale by 500 / (fullWidth - 1), so the last column, 1279, lands exactly on 500. A
    // width of 1 would divide by zero, hence the empty result further down.
    EXPECT_EQ(LensPositionToGraph(639.5, 1280), 250);
    EXPECT_EQ(LensPositionToGraph(1279.0, 1280), 500);
    EXPECT_EQ(LensPositionToGraph(1.28, 1280), 1); // 0.5004 rounds up
    EXPECT_FALSE(LensPositionToGraph(0.0, 1));     // fullWidth - 1 of 0
    EXPECT_FALSE(LensPositionToGraph(0.0, 0));
    // The graph's y grows downwards: a correction value v sits at 250 - 125 v, with zero in the
    // middle and +2 at the top. For 0.0041 that is 249.4875, which rounds to 249.
    EXPECT_EQ(LensValueToGraph(0.0), 250);
    EXPECT_EQ(LensValueToGraph(2.0), 0);
    EXPECT_EQ(LensValueToGraph(-2.0), 500);
    EXPECT_EQ(LensValueToGraph(0.004), 250); // 249.5 rounds half up
    EXPECT_EQ(LensValueToGraph(0.0041), 249);
    EXPECT_EQ(LensCurveColour(true, false, false), 0x0033EEu);
    EXPECT_EQ(LensCurveColour(false, true, true), 0xDDCC44u);
    EXPECT_EQ(LensCurveColour(true, true, true), 0x000000u);
}

TEST(LensCorrectionControl, WatcherIdsNameTheCurvesRegisters) {
    struct Case {
        uint32_t id;
        const char* reg;
        int curve;
    };
    // Ids 0 to 3 belong to no single curve. After them each colour takes twelve ids, seven
    // horizontal registers and then five vertical ones. Id 19 is 15 past the first curve id: one
    // whole colour and three more, so the fourth horizontal green register, and curve 2.
    const Case cases[] = {
        {0, "FORMAT_CONTROL", -1},         {3, "LENS_ADJ_PARAM_0_5", -1},
        {4, "LENS_ADJ_HORIZ_RED_0", 0},    {10, "LENS_ADJ_HORIZ_RED_10", 0},
        {11, "LENS_ADJ_VERT_RED_0", 1},    {15, "LENS_ADJ_VERT_RED_7_8", 1},
        {19, "LENS_ADJ_HORIZ_GREEN_5", 2}, {27, "LENS_ADJ_VERT_GREEN_7_8", 3},
        {28, "LENS_ADJ_HORIZ_BLUE_0", 4},  {39, "LENS_ADJ_VERT_BLUE_7_8", 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LensWatchedRegister(c.id), c.reg) << c.id;
        EXPECT_EQ(LensCurveOfWatcher(c.id), c.curve) << c.id;
    }
    EXPECT_EQ(LensCurveOfWatcher(40), -1);
    EXPECT_TRUE(LensWatchedRegister(40).empty());
}

// ---------------------------------------------------------------------------- detection

// A family-8 sensor in memory whose register writes reach a watch list, the page's watchers
// posting into a trace; the colour pipe has no camera (no lens object).
class DetectionFixture : public testing::Test {
protected:
    // Collects the posts as pairs of watcher id and register value instead of delivering them. A
    // test can so look at the echoes first and hand them to the control itself, at the moment it
    // chooses.
    class Sink : public zi::shell::MessageSink {
    public:
        bool postMessage(zi::shell::WindowHandle, uint32_t, uintptr_t wParam,
                         intptr_t lParam) override {
            posts.emplace_back(static_cast<uint32_t>(wParam), static_cast<uint16_t>(lParam));
            return true;
        }
        std::vector<std::pair<uint32_t, uint16_t>> posts;
    };

    DetectionFixture() : sensor(ZI_S108_SOC), watchList(sink) {}
    void SetUp() override {
        sensor.addRegister("MODE_CONTROL", 0x4000,
                           {{"LENS_CORRECTION", 0x0400}, {"AUTO_EXPOSURE", 0x4000}});
        sensor.addRegister("SENSOR_CONTEXT_CONTROL", 0x0000, {{"READ_MODE_CONTEXT", 0x0008}});
        sensor.addRegister("FORMAT_OUTPUT_CONTROL2A", 0x0000, {{"BYPASS_IP", 0x0100}});
        sensor.addRegister("FORMAT_OUTPUT_CONTROL2B", 0x0000, {{"BYPASS_IP", 0x0100}});
        // 0x0213 holds 3 in KX_KY and 0x21 in KXY. Both are non-zero so that a test can see one
        // cleared while the other is kept.
        sensor.addRegister("LENS_ADJ_PARAM_0_5", 0x0213, {{"KX_KY", 0x0003}, {"KXY", 0x0FF0}});
        sensor.finish();
        context = sensor.context();
        // The original function is copied before the member is replaced, and the lambda captures
        // that copy. Calling context.pfnWriteRegister from inside the replacement would make it
        // call itself without end.
        const auto plainWrite = context.pfnWriteRegister;
        context.pfnWriteRegister = [this, plainWrite](const char* reg, uint16_t value) {
            const bool written = plainWrite(reg, value);
            const zi_reg_t* r = nullptr;
            for (const zi_reg_t& candidate : sensor.regs)
                if (std::strcmp(candidate.unique_desc, reg) == 0)
                    r = &candidate;
            // Watchers are told by address, so the name is looked up first. A failed write or an
            // unknown name tells nobody, and the value passed on is that of the whole register,
            // not of one bitfield.
            if (written && r != nullptr)
                zi::shell::NotifyRegisterWatchers(&watchList, 0, r->reg_addr, value);
            return written;
        };
        context.colorPipe = &pipe;
        context.watchList = &watchList;
        // Init comes after the context has its write function, pipe and watch list, and before the
        // control is set up on this core. The ASSERT ends SetUp at once if it fails, so that the
        // control is not used on a core without a sensor.
        ASSERT_TRUE(core.Init(&context));
        core.SetWatchWindow(7);
        control.Setup(0);
        ASSERT_TRUE(control.SensorMode());
        control.WatchRegisters();
    }
    uint16_t value(const char* reg) { return sensor.values[reg]; }

    // The order of these members matters: the watch list is built from the sink and the control
    // from the core, so each must be declared after what it refers to. Destruction runs the other
    // way round, with the control going first.
    FakeSensor sensor;
    Sink sink;
    zi::shell::RegisterWatchList watchList;
    CColorPipe pipe;
    zi::shell::SensorControlContext context;
    SensorControlCore core;
    LensCorrectionControl control{core};
};

TEST_F(DetectionFixture, OutcomesRestoreTheSensorAndNameTheirCause) {
    struct Case {
        int result;
        const char* message;
    };
    const Case cases[] = {
        {0, ""},
        {CLensCorrect::kBrightestNearEdge, kLensTooNearEdge},
        {CLensCorrect::kTooWavy, kLensTooWavy},
        {CLensCorrect::kFrameTooSmall, kLensFrameTooSmall},
        {-10, kLensNoBezier},
        {-7, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        // Each round starts from the same register values. The success case leaves 0x0003 in the
        // lens register, and without this reset the refusals after it could not be checked against
        // 0x0213.
        sensor.values["MODE_CONTROL"] = 0x4000; // auto exposure on
        sensor.values["FORMAT_OUTPUT_CONTROL2A"] = 0x0000;
        sensor.values["LENS_ADJ_PARAM_0_5"] = 0x0213;
        control.StartDetection();
        EXPECT_EQ(control.Detection(), LensDetection::Sensor);
        // In sensor mode the request starts as a countdown. A positive value means that frames are
        // still awaited; zero or a negative value is the outcome that PollDetection hands over.
        EXPECT_EQ(pipe.GetParam(imaging::param::DetectLensShadingReq), 22);
        EXPECT_EQ(value("MODE_CONTROL"), 0x0000);            // the sensor's exposure off
        EXPECT_EQ(value("FORMAT_OUTPUT_CONTROL2A"), 0x0100); // its pipeline bypassed
        // A countdown still running gives nothing.
        pipe.SetParam(imaging::param::DetectLensShadingReq, 3);
        EXPECT_FALSE(control.PollDetection());
        EXPECT_EQ(control.Detection(), LensDetection::Sensor);

        pipe.SetParam(imaging::param::DetectLensShadingReq, c.result);
        EXPECT_EQ(control.PollDetection(), c.result);
        EXPECT_EQ(LensDetectionMessage(c.result), c.message);
        EXPECT_EQ(control.Detection(), LensDetection::Idle);
        EXPECT_EQ(value("MODE_CONTROL"), 0x4000);
        EXPECT_EQ(value("FORMAT_OUTPUT_CONTROL2A"), 0x0000);
        // Success leaves the cross coefficient 0; a refusal leaves it alone.
        EXPECT_EQ(value("LENS_ADJ_PARAM_0_5"), c.result == 0 ? 0x0003 : 0x0213);
        EXPECT_FALSE(control.PollDetection()); // once
    }
}

TEST_F(DetectionFixture, CancelRestoresWhatWasThereAndFollowsTheReadModeContext) {
    // Context B in use, bypass already on, auto exposure off: nothing to change or restore.
    sensor.values["SENSOR_CONTEXT_CONTROL"] = 0x0008;
    sensor.values["MODE_CONTROL"] = 0x0000;
    sensor.values["FORMAT_OUTPUT_CONTROL2B"] = 0x0100;
    EXPECT_EQ(control.BypassRegister(), "FORMAT_OUTPUT_CONTROL2B");
    // The trace is emptied so that only lines from the start and the cancel are searched for
    // writes.
    sensor.trace.clear();
    control.StartDetection();
    control.CancelDetection();
    for (const std::string& line : sensor.trace)
        EXPECT_EQ(line.find("write"), std::string::npos) << line;

    sensor.values["FORMAT_OUTPUT_CONTROL2B"] = 0x0000;
    // Auto exposure and lens correction are both on. Getting 0x4400 back after the cancel shows
    // that the restore leaves the neighbouring bit as it was.
    sensor.values["MODE_CONTROL"] = 0x4400;
    control.StartDetection();
    EXPECT_EQ(value("FORMAT_OUTPUT_CONTROL2B"), 0x0100);
    EXPECT_EQ(value("FORMAT_OUTPUT_CONTROL2A"), 0x0000);
    // The return value tells whether a detection was running, so the second call below gives
    // false. The request goes back to 0 as well, which ends the pipe's countdown.
    EXPECT_TRUE(control.CancelDetection());
    EXPECT_EQ(pipe.GetParam(imaging::param::DetectLensShadingReq), 0);
    EXPECT_EQ(value("FORMAT_OUTPUT_CONTROL2B"), 0x0000);
    EXPECT_EQ(value("MODE_CONTROL"), 0x4400);
    EXPECT_FALSE(control.CancelDetection());
    // A late result of the cancelled detection is not taken.
    pipe.SetParam(imaging::param::DetectLensShadingReq, -1);
    EXPECT_FALSE(control.PollDetection());
}

TEST_F(DetectionFixture, OwnEchoesKeepTheCurvesInEffectForeignOnesDoNot) {
    control.Model().inEffect.fill(true);
    control.StartDetection();
    pipe.SetParam(imaging::param::DetectLensShadingReq, 0);
    // Posts caused by starting the detection are dropped here. What gets collected from now on
    // comes from finishing it.
    sink.posts.clear();
    ASSERT_EQ(control.PollDetection(), 0);
    // KXY went from 0x21 to 0: one echo of LENS_ADJ_PARAM_0_5 (id 3) with the value written.
    ASSERT_EQ(control.PendingEchoes().size(), 1u);
    // The pending entry is keyed by watcher id and holds the complete register value. An echo that
    // agrees in both is taken as the page's own and removed from the list.
    EXPECT_EQ(control.PendingEchoes().at(3), 0x0003);
    for (const auto& [id, value] : sink.posts)
        control.OnRegisterChanged(id, value);
    EXPECT_TRUE(control.PendingEchoes().empty());
    for (bool inEffect : control.Model().inEffect)
        EXPECT_TRUE(inEffect);

    // Written again with the value it holds: no echo comes and none is waited for.
    control.StartDetection();
    pipe.SetParam(imaging::param::DetectLensShadingReq, 0);
    control.PollDetection();
    EXPECT_TRUE(control.PendingEchoes().empty());

    // Another tool's write: every curve turns dashed and the coefficient follows.
    control.OnRegisterChanged(3, 0x0453);
    for (bool inEffect : control.Model().inEffect)
        EXPECT_FALSE(inEffect);
    EXPECT_EQ(control.ScaleCoefficient(), 0x45);
}

// ---------------------------------------------------------------------------- curve fit

TEST(LensCurveFit, ReadsTheDefaultTextInAnyLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The string setlocale returns may be overwritten by the next call to it, so the name is
    // copied before the locale is changed.
    const std::string saved = previous ? previous : "C";
    // Where the comma locale is installed, a C scanner would read "0.1" as 0.
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    const LensCurveText read = ReadLensCurveText(kDefaultLensCurveText);
    // The old locale is put back before the first assertion. A failing ASSERT returns from the
    // test at once and would otherwise leave the comma locale to the tests after it.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_TRUE(read.refused.empty());
    ASSERT_EQ(read.points.size(), 11u) << (comma ? "comma locale" : "C locale only");
    EXPECT_FLOAT_EQ(read.points[1].position, 0.1f);
    EXPECT_FLOAT_EQ(read.points[1].illumination, 99.16f);
    EXPECT_FLOAT_EQ(read.points[10].position, 1.0f);
    EXPECT_FLOAT_EQ(read.points[10].illumination, 46.35f);
}

TEST(LensCurveFit, RefusedLinesAreNamedAndReadingStopsLikeTheScanner) {
    struct Case {
        const char* text;
        size_t points;
        std::vector<std::string> refusedStarts;
    };
    // Two kinds of bad input are told apart. Text that is no number ends the reading quietly:
    // after "abc" the pair "0.9 50" is never reached. A number that cannot be used is refused with
    // its line, and reading goes on, so "1 50" after the nan still counts as the second point.
    const Case cases[] = {
        {"0 100\n0.5 80\nabc 1\n0.9 50", 2, {}},
        {"0 100\n0.5\n80", 2, {}}, // a pair may span lines, as " %f %f" reads it
        {"", 0, {}},
        {"0 100\n0.5 nan\n1 50", 2, {"Line 2: \"nan\""}},
        {"0 100\nINF 80", 1, {"Line 2: \"INF\""}},
        {"0 100\n0.5 0\n0.7 -3\n1 100.5\n0.9 100",
         2,
         {"Line 2: the illumination 0", "Line 3: the illumination -3", "Line 4: the illumination"}},
        {"0,5 80", 0, {}}, // not a number with the program's point
        // Positions run from the centre (0) to the corner (1); beyond either end is refused.
        {"0 100\n2 50\n-1 60\n1 40", 2, {"Line 2: the position 2", "Line 3: the position -1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const LensCurveText read = ReadLensCurveText(c.text);
        EXPECT_EQ(read.points.size(), c.points);
        // This is an ASSERT because the loop below indexes read.refused by the expected count.
        // There, rfind from position 0 tests whether the message starts with the given text.
        ASSERT_EQ(read.refused.size(), c.refusedStarts.size());
        for (size_t i = 0; i < c.refusedStarts.size(); ++i)
            EXPECT_EQ(read.refused[i].rfind(c.refusedStarts[i], 0), 0u) << read.refused[i];
    }
}

TEST(LensCurveFit, SortKeepsTypedOrderAndBlendsLinearly) {
    std::vector<LensCurvePoint> points = ReadLensCurveText("1 40\n0.5 70\n0.5 60\n0.2 90").points;
    // The sort must be stable. With two points at 0.5, their typed order decides that 70 ends the
    // stretch before and 60 begins the one after.
    SortLensCurvePoints(points);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_FLOAT_EQ(points[0].position, 0.2f);
    EXPECT_FLOAT_EQ(points[1].illumination, 70.0f); // equal positions keep their typed order
    EXPECT_FLOAT_EQ(points[2].illumination, 60.0f);
    EXPECT_FLOAT_EQ(points[3].position, 1.0f);

    struct Case {
        float t;
        float expected;
    };
    // Anchor (0, 100) before 0.2; past 0.5 the later of the equal points (60) leads to 1.
    const Case cases[] = {{0.0f, 100.0f}, {0.1f, 95.0f}, {0.2f, 90.0f},
                          {0.35f, 80.0f}, {0.5f, 60.0f}, {0.75f, 50.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(LensIlluminationAt(points, c.t), c.expected, 1e-4) << c.t;

    // "0 100" alone: anchor and last point share position 0; the successor's value is taken.
    const std::vector<LensCurvePoint> centreOnly = ReadLensCurveText("0 100").points;
    // A blend between two points at the same position would divide by zero. The "0 80" case below
    // shows which value is used instead: the typed 80, not the anchor's 100.
    EXPECT_FLOAT_EQ(LensIlluminationAt(centreOnly, 0.5f), 100.0f);
    const std::vector<LensCurvePoint> centreDim = ReadLensCurveText("0 80").points;
    EXPECT_FLOAT_EQ(LensIlluminationAt(centreDim, 0.3f), 80.0f);
    // Past the last point the anchor and the last point bracket t.
    const std::vector<LensCurvePoint> half = ReadLensCurveText("0.5 50").points;
    // Beyond the last point the line is carried on: from (0, 100) to (0.5, 50) it falls by 100 per
    // unit, so 0.75 gives 25.
    EXPECT_NEAR(LensIlluminationAt(half, 0.75f), 25.0f, 1e-4);
}

TEST(LensCurveFit, MirroredCurvesSetEveryElement) {
    const std::vector<float> radial = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
    // Radius 0 appears twice, on both sides of the middle. Element i left of n / 2 takes radius n
    // / 2 - 1 - i and the others i - n / 2, so an odd length has one more element on the right.
    EXPECT_EQ(MirrorLensCurve(radial, 6), (std::vector<float>{2, 1, 0, 0, 1, 2}));
    EXPECT_EQ(MirrorLensCurve(radial, 7), (std::vector<float>{2, 1, 0, 0, 1, 2, 3}));
    // Radius 5 lies beyond the curve: the last one stands in.
    EXPECT_EQ(MirrorLensCurve(radial, 11), (std::vector<float>{4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 4}));
    // R = floor(sqrt(3^2 + 1^2)) / 2 = 1.
    const std::vector<float> small = LensRadialCorrection(ReadLensCurveText("1 50").points, 3, 1);
    ASSERT_EQ(small.size(), 1u);
    EXPECT_EQ(MirrorLensCurve(small, 3), (std::vector<float>{0, 0, 0}));
}

// The whole fit on a lens object of a 1280 x 1024 array (and an odd 641 x 481 one): the three
// channels get one curve, 0 at the centre and, at the picture's edges, within 0.02 of the
// correction interpolated here from the default text.
TEST(LensCurveFit, FitsTheDefaultCurveOntoAllChannels) {
    // The odd size covers the uneven halves that mirroring gives there.
    for (const auto& [w, h] : {std::pair{1280u, 1024u}, std::pair{641u, 481u}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        zi_sensor_t sensor{};
        sensor.sensorType = ZI_S110;
        sensor.fullWidth = w;
        sensor.fullHeight = h;
        _zi_camera_t camera{};
        camera.sensor = &sensor;
        CLensCorrect lens(&camera, nullptr);
        std::vector<LensCurvePoint> points = ReadLensCurveText(kDefaultLensCurveText).points;
        SortLensCurvePoints(points);
        ASSERT_TRUE(FitLensCurve(lens, points));

        std::vector<float> hor[3], ver[3];
        for (int ch = 0; ch < 3; ++ch) {
            // GetCorrectionCurve gets bare pointers, so the vectors need their full length, one
            // element per column or row, before the call.
            hor[ch].resize(w);
            ver[ch].resize(h);
            // The weight starts at 1 so that the 0 expected afterwards can only have been written
            // by the call.
            float weight = 1.0f;
            lens.GetCorrectionCurve(static_cast<CLensCorrect::Channel_t>(ch), hor[ch].data(),
                                    ver[ch].data(), &weight);
            EXPECT_EQ(weight, 0.0f);
        }
        EXPECT_EQ(hor[0], hor[1]);
        EXPECT_EQ(hor[0], hor[2]);
        EXPECT_EQ(ver[0], ver[2]);
        for (float v : hor[0])
            ASSERT_TRUE(std::isfinite(v));
        for (float v : ver[0])
            ASSERT_TRUE(std::isfinite(v));

        // The text's points, interpolated at the edge's radius.
        const double table[11] = {100,   99.16, 96.03, 91.34, 85.85, 80.54,
                                  75.68, 70.61, 63.94, 55.18, 46.35};
        // For n = 1280 of the larger array the radius is 1639 / 2 = 819 and t = 639 / 819, about
        // 0.78. That falls between 70.61 and 63.94, giving about 65.26 and a correction of about
        // 0.53. Half a side is shorter than half the diagonal, so t stays below 1 and table[k + 1]
        // stays inside the table.
        const auto expectedAt = [&](int n) {
            const int radius = static_cast<int>(std::sqrt(double(w) * w + double(h) * h)) / 2;
            const double t = double(n / 2 - 1) / radius;
            const int k = static_cast<int>(t * 10);
            const double v = table[k] + (table[k + 1] - table[k]) * (t * 10 - k);
            return 100.0 / v - 1.0;
        };
        EXPECT_NEAR(hor[0][w / 2 - 1], 0.0, 0.02);
        EXPECT_NEAR(ver[0][h / 2], 0.0, 0.02);
        EXPECT_NEAR(hor[0][0], expectedAt(static_cast<int>(w)), 0.02);
        // By the mirroring rule, element w - 2 of an odd width has the same radius as element 0:
        // for 641 both are 319. For an even width it is one step nearer the centre, which the
        // tolerance covers.
        EXPECT_NEAR(hor[0][w - 2], expectedAt(static_cast<int>(w)), 0.02);
        EXPECT_NEAR(ver[0][0], expectedAt(static_cast<int>(h)), 0.02);
        EXPECT_NEAR(ver[0][h - 2], expectedAt(static_cast<int>(h)), 0.02);
    }
}

// ---------------------------------------------------------------------------- lens buddy

TEST(LensBuddy, KneeTableByKnee) {
    struct Case {
        int channel;
        bool vertical;
        int k;
        const char* reg;
        const char* field;
    };
    // Knee -1 stands for the initial value, which shares its register with knee 0. The pairing
    // differs by direction: horizontal knee 5 has a register of its own, while vertical knee 5
    // shares one with knee 6.
    const Case cases[] = {
        {0, false, -1, "LENS_ADJ_HORIZ_RED_0", "RED_INITIAL"},
        {0, false, 0, "LENS_ADJ_HORIZ_RED_0", "RED_KNEE_0"},
        {1, true, 0, "LENS_ADJ_VERT_GREEN_0", "GREEN_KNEE_0"},
        {2, false, 5, "LENS_ADJ_HORIZ_BLUE_5", "BLUE_KNEE_5"},
        {2, true, 5, "LENS_ADJ_VERT_BLUE_5_6", "BLUE_KNEE_5"},
        {0, false, 6, "LENS_ADJ_HORIZ_RED_6_7", "RED_KNEE_6"},
        {0, true, 8, "LENS_ADJ_VERT_RED_7_8", "RED_KNEE_8"},
        {1, false, 10, "LENS_ADJ_HORIZ_GREEN_10", "GREEN_KNEE_10"},
    };
    for (const Case& c : cases) {
        const std::optional<LensKneeRegister> knee = LensKneeRegisterOf(c.channel, c.vertical, c.k);
        ASSERT_TRUE(knee) << c.reg;
        EXPECT_EQ(knee->reg, c.reg);
        EXPECT_EQ(knee->field, c.field);
    }
    // Vertical knees end at 8, horizontal ones at 10 and channels at 2. Anything past these gives
    // an empty result instead of a register name that does not exist.
    EXPECT_FALSE(LensKneeRegisterOf(0, true, 9));
    EXPECT_FALSE(LensKneeRegisterOf(0, true, 10));
    EXPECT_FALSE(LensKneeRegisterOf(0, false, 11));
    EXPECT_FALSE(LensKneeRegisterOf(3, false, 0));

    // Sliders run the other way from values, with the largest at position 0. The initial value is
    // unsigned and sits at 255 - value, so 200 gives 55; a knee is signed and sits at 127 - value,
    // so -5 gives 132.
    EXPECT_EQ(LensKneeSliderPosition(-1, 200), 55);
    EXPECT_EQ(LensKneeSliderPosition(3, -5), 132);
    EXPECT_EQ(LensKneeValueOfSlider(3, 132), -5);
    EXPECT_EQ(LensKneeValueOfSlider(-1, 0), 255);
    // The window's five slots end at the last knee (count - 2).
    EXPECT_EQ(LensBuddyLastFirstKnee(12), 6);
    EXPECT_EQ(LensBuddyLastFirstKnee(10), 4);
    EXPECT_EQ(LensBuddyLastFirstKnee(7), 1);
    EXPECT_EQ(LensBuddyLastFirstKnee(6), 0);
    EXPECT_EQ(LensBuddyLastFirstKnee(4), -1);
}

TEST(LensBuddy, WritesBytesIntoTheCheckedColours) {
    FakeSensor sensor(ZI_S108_SOC);
    for (const std::string colour : {"RED", "GREEN", "BLUE"}) {
        // The fake copies every name it is given.
        const std::string reg = "LENS_ADJ_HORIZ_" + colour + "_1_2";
        const std::string low = colour + "_KNEE_1", high = colour + "_KNEE_2";
        sensor.addRegister(reg.c_str(), 0x1234, {{low.c_str(), 0x00FF}, {high.c_str(), 0xFF00}});
    }
    sensor.finish();
    zi::shell::SensorControlContext context = sensor.context();
    SensorControlCore core;
    ASSERT_TRUE(core.Init(&context));
    LensBuddy buddy(core);
    buddy.colour = {true, false, true};

    // Knee 2 is the high byte of a register it shares with knee 1. Only that byte may change, so
    // the low byte 0x34 has to survive in both checked colours, and green has to stay as it was.
    buddy.WriteKnee(2, -5);
    EXPECT_EQ(sensor.values["LENS_ADJ_HORIZ_RED_1_2"], 0xFB34); // -5 as 0xFB, not 0xFF
    EXPECT_EQ(sensor.values["LENS_ADJ_HORIZ_GREEN_1_2"], 0x1234);
    EXPECT_EQ(sensor.values["LENS_ADJ_HORIZ_BLUE_1_2"], 0xFB34);
    // Reading extends the sign of the byte: 0xFB comes back as -5, not as 251.
    EXPECT_EQ(buddy.ReadKnee(2), -5);
    EXPECT_EQ(buddy.ReadKnee(1), 0x34);

    // Up-down: floors and ceilings of a knee.
    sensor.values["LENS_ADJ_HORIZ_RED_1_2"] = 0x8034; // -128
    // Without the limit, -129 would be stored as the byte 0x7F and the knee would jump from its
    // lowest value to its highest. One step up from 127 would wrap to -128 in the same way.
    EXPECT_EQ(buddy.StepKnee(2, -1), -128);
    EXPECT_EQ(sensor.values["LENS_ADJ_HORIZ_RED_1_2"], 0x8034);
    sensor.values["LENS_ADJ_HORIZ_RED_1_2"] = 0x7F34;
    EXPECT_EQ(buddy.StepKnee(2, 1), 127);
    // The initial value has the unsigned range 0 to 255, unlike the knees with -128 to 127, so -1
    // is raised to 0 here although a knee could hold it.
    EXPECT_EQ(ClampLensKnee(-1, -1), 0);
    EXPECT_EQ(ClampLensKnee(-1, 256), 255);

    // No colour: every knee reads 0 and nothing is written.
    buddy.colour = {false, false, false};
    sensor.trace.clear();
    EXPECT_EQ(buddy.ReadKnee(2), 0);
    buddy.WriteKnee(2, 9);
    for (const std::string& line : sensor.trace)
        EXPECT_EQ(line.find("write"), std::string::npos) << line;
}

} // namespace
