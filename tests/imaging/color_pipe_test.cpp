/*
 * Drives the colour pipe without hardware and checks what its parameters, announcements and frame
 * stages do. A fake camera supplies sensor facts, a fake link supplies gains, black settings and
 * frame times, and a recording sink keeps what the pipe posts. Most tests attach these through
 * SetCamera, change parameters, call Reconfigure where the converters have to be rebuilt, and then
 * run a stage on small hand-made buffers. The pipe keeps using the camera and the sink after
 * SetCamera, so the tests declare both before the pipe and they outlive it. The link is moved into
 * the pipe, so a test that wants to look at it later keeps a shared pointer to its log.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imaging/color_pipe.h"
#include "imaging/raw_unpack.h"

using namespace imaging;

namespace {

// One announcement as the sink received it. The defaulted comparison lets a test compare a whole
// list of posts in one EXPECT_EQ, which checks count, order and content together.
struct Post {
    uint32_t message;
    uintptr_t id;
    intptr_t value;
    bool operator==(const Post&) const = default;
};

// Keeps posts in the order they arrive. The mutex guards the list, because a pipe used from two
// threads may post from either of them.
class RecordingSink : public MessageSink {
public:
    void post(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        {
            std::lock_guard lock(mutex);
            posts.push_back({message, wParam, lParam});
        }
        // Outside the sink's lock: the callback reads the pipe, which may hold its own lock
        // while it posts.
        if (onPost)
            onPost(wParam, lParam);
    }
    // Hands over the list and leaves an empty one behind, so each check sees just the posts made
    // since the previous take. Tests also call it to drop the announcements of their own set-up.
    std::vector<Post> take() {
        std::lock_guard lock(mutex);
        return std::exchange(posts, {});
    }
    // Runs inside post(), on the posting thread and before the SetParam that caused it returns. It
    // is read without the lock, so it has to be set while no other thread can post.
    std::function<void(uintptr_t, intptr_t)> onPost;
    std::mutex mutex;
    std::vector<Post> posts;
};

// Stands in for the sensor side with plain fields. The default gains are unequal and differ from
// 1.0, so a parameter that reads 920 or 2570 must have come from here and not from the pipe's
// default of 1000.
class FakeLink : public PipeSensorLink {
public:
    bool initSensorControl(_zi_camera_t*) override { return true; }
    float relativeRedGain() const override { return red; }
    float relativeBlueGain() const override { return blue; }
    void setRelativeRedGain(float gain) override { red = gain; }
    void setRelativeBlueGain(float gain) override { blue = gain; }
    // Logs the clock it is asked about, then returns seconds per frame: 27000000 gives 1/27 s, so
    // the pipe should report 27 frames per second. A clock of 0 would give infinity, which is why
    // one test checks that the question is not asked.
    double frameTime(int32_t clock) const override {
        clocksAsked->push_back(clock);
        return 1000000.0 / clock; // a million clocks per frame
    }
    SensorBlackSettings readBlackSettings(_zi_camera_t*) override { return black; }

    float red = 0.92f, blue = 2.57f;
    SensorBlackSettings black;
    // Shared, because the link itself moves into the pipe: a test copies this pointer first and
    // can still read the log. The pointer also lets the const frameTime append to the vector.
    std::shared_ptr<std::vector<int32_t>> clocksAsked = std::make_shared<std::vector<int32_t>>();
};

// A camera record with just the fields the tests need. It holds a pointer to its own sensor
// member, so it must not be copied or moved: the copy would still point at the first object's
// sensor.
struct FakeCamera {
    zi_sensor_t sensor{};
    _zi_camera_t camera{};
    FakeCamera(int family, int imageType, unsigned width, unsigned height, unsigned bits) {
        sensor.sensorType = family;
        sensor.imageType = imageType;
        // Window and full size are equal here, so the simulated sensor is not cropped.
        sensor.width = sensor.fullWidth = width;
        sensor.height = sensor.fullHeight = height;
        sensor.pixelBits = bits;
        camera.sensor = &sensor;
        std::strcpy(camera.productName, "KOTA2");
        camera.productID = ZI_KOTA_2;
    }
};

// Swizzle mode of the fake board, as getMode/setMode see it.
std::atomic<int32_t> g_swizzleDefault{0};
// Holds the last swizzle mode written. Tests set it to -1 beforehand, so a 0 found later proves
// that a write took place.
std::atomic<int32_t> g_swizzleMode{-1};
// Answers one mode. For the others it returns a non-zero code and leaves *value untouched, so a
// caller has to look at the code before using the value.
uint16_t FakeGetMode(_zi_camera_t*, zi_modes mode, int32_t* value) {
    if (mode != ZI_SWIZZLE_DEFAULT)
        return 1;
    *value = g_swizzleDefault;
    return 0;
}
// Accepts every mode with code 0 but records the swizzle mode alone, so other writes by the pipe
// cannot disturb the check.
uint16_t FakeSetMode(_zi_camera_t*, zi_modes mode, int32_t value) {
    if (mode == ZI_SWIZZLE_MODE)
        g_swizzleMode = value;
    return 0;
}

class ColorPipeTest : public ::testing::Test {
protected:
    // Runs before each test body, so the variable is in place when the body constructs its pipe.
    // The final 1 replaces a value inherited from the environment, which keeps results independent
    // of the machine's own setting.
    void SetUp() override { setenv(kPluginDirVariable, ZI_TEST_PLUGIN_ROOT "/empty", 1); }
};

// Builds the expected name of a lens id from 11 to 94: six curves of 14 ids, seven X values
// followed by seven Y values. Id 40 gives 40 - 11 = 29, so curve 2 and position 1, which is "Lens
// Correction Grn Hor P1 X". Other ids would index outside the curve table.
std::string LensName(int id) {
    static const char* curves[] = {"Red Hor", "Red Ver", "Grn Hor",
                                   "Grn Ver", "Blu Hor", "Blu Ver"};
    const int k = (id - 11) / 14, within = (id - 11) % 14;
    return std::string("Lens Correction ") + curves[k] + " P" + std::to_string(within % 7) +
           (within < 7 ? " X" : " Y");
}

} // namespace

// The whole parameter table as the text lists it: name and default of every id.
TEST_F(ColorPipeTest, ParameterTableNamesAndDefaults) {
    struct Row {
        int id;
        const char* name;
        int value;
    };
    // Ids 11 to 94 are left out because the loop further down derives them. 176, 187 and 188 are
    // absent because they have no name.
    const Row rows[] = {
        {2, "BitDepth", 0},
        {3, "Filter", 0},
        {4, "X Offset", 0},
        {5, "Y Offset", 0},
        {6, "Noise Removal", 0},
        {7, "Defect Enable", 0},
        {8, "Defect Max", 1000},
        {9, "Defect Auto Defect Correction", 0},
        {10, "Lens Correction Enable", 0},
        {95, "Auto Exposure", 0},
        {96, "Auto Exposure Target", 50},
        {97, "Auto Exposure Stability", 6},
        {98, "Auto Exposure Speed", 30},
        {99, "Auto Exposure Minimum FPS", 5},
        {100, "Auto Exposure Flicker Filter", 0},
        {101, "Auto Exposure Soft Limit", 33},
        {102, "Auto Exposure Soft Gain Limit", 40},
        {103, "Auto Exposure Freeze Gains", 0},
        {104, "Auto Exposure Fade Saturation", 1},
        {105, "Auto Exposure Fade Aperture", 1},
        {106, "Auto Exposure Fade Target", 1},
        {107, "Software Gain", 1000},
        {108, "True Black Enable", 0},
        {109, "True Black Level", 0},
        {110, "Luma Clip Lo", 16},
        {111, "Luma Clip Hi", 240},
        {112, "Color Correction", 0},
        {113, "Aperture Enable", 0},
        {114, "Aperture", 4},
        {115, "White Balance", 0},
        {116, "WB Adjust Gains", 1},
        {117, "WB Manual Left", 1},
        {118, "WB Manual Right", 2},
        {119, "WB Manual Position", 50},
        {120, "WB Manual RedGreen", 100},
        {121, "WB Manual BlueGreen", 100},
        {122, "WB Custom m00", 100},
        {123, "WB Custom m01", 0},
        {124, "WB Custom m02", 0},
        {125, "WB Custom m10", 0},
        {126, "WB Custom m11", 100},
        {127, "WB Custom m12", 0},
        {128, "WB Custom m20", 0},
        {129, "WB Custom m21", 0},
        {130, "WB Custom m22", 100},
        {131, "WB Custom Xenon m00", 1000},
        {132, "WB Custom Xenon m01", 0},
        {133, "WB Custom Xenon m02", 0},
        {134, "WB Custom Xenon m10", 0},
        {135, "WB Custom Xenon m11", 1000},
        {136, "WB Custom Xenon m12", 0},
        {137, "WB Custom Xenon m20", 0},
        {138, "WB Custom Xenon m21", 0},
        {139, "WB Custom Xenon m22", 1000},
        {140, "WB Custom Led m00", 1000},
        {141, "WB Custom Led m01", 0},
        {142, "WB Custom Led m02", 0},
        {143, "WB Custom Led m10", 0},
        {144, "WB Custom Led m11", 1000},
        {145, "WB Custom Led m12", 0},
        {146, "WB Custom Led m20", 0},
        {147, "WB Custom Led m21", 0},
        {148, "WB Custom Led m22", 1000},
        {149, "WB Xenon Red Gain", 1024},
        {150, "WB Xenon Blue Gain", 1024},
        {151, "WB Led Red Gain", 1024},
        {152, "WB Led Blue Gain", 1024},
        {153, "Gamma", 12},
        {154, "Black Correct", 9},
        {155, "Saturation", 10},
        {156, "Still Exposure", 0},
        {157, "Flash Lamp", 0},
        {158, "Num Capture Frames", 1},
        {159, "Still Screen Capture", 1},
        {160, "Video Screen Capture", 1},
        {161, "Relative Red Gain", 1000},
        {162, "Relative Blue Gain", 1000},
        {163, "Output Channel", 0},
        {164, "Output BwColor", 0},
        {165, "Save 24bpp BMP", 1},
        {166, "Save RAW", 1},
        {167, "Save TXT", 1},
        {168, "Save RAW TIFF", 0},
        {169, "Save 48bpp COLOR TIFF", 0},
        {170, "Save JPEG", 0},
        {171, "Save BMP Info", 1},
        {172, "JPEG Quality (1-100)", 100},
        {173, "Master Clock", 12000000},
        {174, "Noise Image Type", 0},
        {175, "Noise Frames", 30},
        {177, "Defect Detect Dirty", 0},
        {178, "Defect Count", 0},
        {179, "Auto White Balance Dirty", 0},
        {180, "WB Macbeth Overlay", 0},
        {181, "WB Zone Overlay", 0},
        {182, "AWB Zones Enabled", 0},
        {183, "Detect Lens Shading Req.", 0},
        {184, "Focus", 0},
        {185, "Calculate Focus", 0},
        {186, "Show Defects", 0},
        {189, "Capture Mode", 0},
        {190, "Begin Noise Measurement", 0},
    };
    // No camera is attached, so these are the pipe's own defaults; SetCamera later replaces
    // several of them with the sensor's values.
    CColorPipe pipe;
    for (const Row& row : rows) {
        EXPECT_EQ(CColorPipe::StateNameFromId(row.id), row.name) << row.id;
        // Checking both directions for each row also shows that no two listed ids share a name:
        // the second would resolve to the first one's id.
        EXPECT_EQ(CColorPipe::StateIdFromName(row.name), row.id) << row.name;
        EXPECT_EQ(pipe.GetParam(row.id), row.value) << row.id;
    }
    // The same seven points serve all six curves. X runs from 0 to 500 in nearly equal steps, and
    // Y is symmetric about the middle point.
    const int lensX[7] = {0, 83, 167, 250, 333, 417, 500};
    const int lensY[7] = {210, 240, 250, 250, 250, 240, 210};
    for (int id = 11; id <= 94; ++id) {
        const int within = (id - 11) % 14;
        EXPECT_EQ(CColorPipe::StateNameFromId(id), LensName(id));
        EXPECT_EQ(pipe.GetParam(id), within < 7 ? lensX[within] : lensY[within - 7]) << id;
    }
    // Literal names at the first id, at the first Y value and at the last id guard against
    // LensName and the pipe sharing the same arithmetic mistake.
    EXPECT_EQ(CColorPipe::StateNameFromId(11), "Lens Correction Red Hor P0 X");
    EXPECT_EQ(CColorPipe::StateNameFromId(18), "Lens Correction Red Hor P0 Y");
    EXPECT_EQ(CColorPipe::StateNameFromId(94), "Lens Correction Blu Ver P6 Y");

    // The name table: 187 entries, entry 0 "<unknown>", ids 2..175, then the trailing order.
    const auto table = StateNameTable();
    // 1 + 174 + 12 entries. This is an ASSERT because the loops below index up to 186.
    ASSERT_EQ(table.size(), 187u);
    EXPECT_EQ(table[0].id, 0);
    EXPECT_EQ(table[0].name, "<unknown>");
    for (int i = 1; i <= 174; ++i)
        EXPECT_EQ(table[static_cast<size_t>(i)].id, i + 1);
    // Not sorted by id: 183 comes between 178 and 179. Code that searches the table by id must not
    // assume ascending order.
    const int tail[] = {177, 178, 183, 179, 180, 181, 182, 184, 185, 186, 189, 190};
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(table[175 + i].id, tail[i]);
}

TEST_F(ColorPipeTest, NameLookups) {
    RecordingSink sink;
    CColorPipe pipe;
    pipe.SetCamera(nullptr, &sink, nullptr);
    // Drops whatever attaching the sink announced, so the single post expected below belongs to
    // the SetParamByName call.
    sink.take();
    // Lookup ignores case, and the call returns the value that was set.
    EXPECT_EQ(pipe.SetParamByName("auto exposure target", 61), 61);
    EXPECT_EQ(pipe.GetParam(96), 61);
    EXPECT_EQ(pipe.GetParamByName("AUTO EXPOSURE TARGET"), 61);
    EXPECT_EQ(pipe.SetParamByName("no such state", 1), std::nullopt);
    // Entry 0 has a name in the table, yet asking for it by name is refused just like a name that
    // does not exist.
    EXPECT_EQ(pipe.GetParamByName("<unknown>"), std::nullopt);
    // One post in total: neither the reads nor the unknown name announce anything.
    EXPECT_EQ(sink.take(), (std::vector<Post>{{WM_PIPE_PARAM_CHANGED, 96, 61}}));

    EXPECT_EQ(CColorPipe::StateIdFromName("gamma"), 153);
    EXPECT_EQ(CColorPipe::StateIdFromName("SOFTWARE GAIN"), 107);
    // 0 is the "not found" answer, and "<unknown>" maps to 0 as well, so a caller cannot tell the
    // two apart.
    EXPECT_EQ(CColorPipe::StateIdFromName("no such state"), 0);
    EXPECT_EQ(CColorPipe::StateIdFromName("<UNKNOWN>"), 0);
    EXPECT_EQ(CColorPipe::StateNameFromId(0), "<unknown>");
    // Gaps inside the range and ids beyond it give a text of their own, different from the name of
    // entry 0.
    for (int id : {1, 176, 187, 188, 191, -4}) {
        EXPECT_EQ(CColorPipe::StateNameFromId(id), "<unkown state>") << id;
    }
}

// Storage by kind and what each SetParam announces; every id but 190 posts exactly once.
TEST_F(ColorPipeTest, StorageKindsAndAnnouncements) {
    // "get" is what GetParam returns afterwards. "announced" is both SetParam's return value and
    // the posted value, and the two columns differ where storage narrows the value or does not
    // exist.
    struct Case {
        int id;
        int set;
        int get;
        int announced;
    };
    // Two kinds of narrowing appear. Clamped ids announce the clamped value: 20000 for id 8 is
    // stored and announced as 10000. Word-sized ids announce the request: 70000 for id 96 keeps
    // 70000 - 65536 = 4464 but announces 70000. For id 187 the added 1 makes 65535 wrap to 0.
    const Case cases[] = {
        {1, 5, 0, 5}, // no storage, still announced
        {2, 8, 0, 8}, // read-only: bit depth comes from the sensor
        {3, 2, 2, 2}, // integer
        {6, 7, 1, 7}, // flag
        {8, 20000, 10000, 10000},
        {8, -5, 0, 0},              // clamped and announced clamped
        {96, 70000, 4464, 70000},   // word: low 16 bits
        {109, -3000, -3000, -3000}, // mirrors a register: stored as given
        {110, 300, 300, 300},
        {111, 16, 16, 16},
        {115, 7, 3, 3},
        {115, -1, 0, 0},         // white-balance mode 0..3
        {131, 1234, 1234, 1234}, // float x1000, rounded back
        {140, -1500, -1500, -1500},
        {154, 300, 127, 127}, // the knees the gamma curve can take
        {154, 127, 127, 127},
        {154, -1, 0, 0},
        {114, 500, 127, 127}, // the sharpening strengths the demosaic applies
        {114, 127, 127, 127},
        {114, -3, 0, 0},
        {163, 9, 3, 3},
        {176, 4, 0, 4},
        {177, 1, 0, 1},
        {178, 9, 0, 9},
        {179, 1, 0, 1},
        {184, 3, 0, 3},
        {187, 5, 6, 5}, // the countdown stores n + 1
        {187, 65535, 0, 65535},
        {187, INT32_MAX, 0, INT32_MAX},
        {107, INT32_MAX, INT32_MAX, INT32_MAX}, // saturates instead of overflowing
        {131, INT32_MIN, INT32_MIN, INT32_MIN},
        {189, 4, 4, 4},
        {191, 1, 0, 1},
        {-2, 1, 0, 1}, // outside the table: announced only
    };
    RecordingSink sink;
    // One pipe serves all rows, so later rows run on what earlier ones left behind. Rows with the
    // same id therefore also test overwriting a previous value.
    CColorPipe pipe;
    pipe.SetCamera(nullptr, &sink, nullptr);
    sink.take();
    for (const Case& c : cases) {
        EXPECT_EQ(pipe.SetParam(c.id, c.set), c.announced) << c.id;
        EXPECT_EQ(pipe.GetParam(c.id), c.get) << c.id;
        const std::vector<Post> posts = sink.take();
        // ASSERT, because the next check reads posts[0], which does not exist when nothing was
        // posted.
        ASSERT_EQ(posts.size(), 1u) << c.id;
        EXPECT_EQ(posts[0],
                  (Post{WM_PIPE_PARAM_CHANGED, static_cast<uintptr_t>(c.id), c.announced}))
            << c.id;
    }
    // 190 posts nothing and reads the running state, not the request.
    pipe.SetParam(190, 1);
    EXPECT_TRUE(sink.take().empty());
    // The request was 1, but no measurement is running, so the read gives 0.
    EXPECT_EQ(pipe.GetParam(190), 0);
}

// A clamped parameter is what the engine runs with, so a preset saved afterwards holds it.
TEST_F(ColorPipeTest, ClampedParametersAreWhatRuns) {
    CColorPipe pipe;
    pipe.SetCamera(nullptr, nullptr, nullptr);
    pipe.SetParam(param::Aperture, 1000);
    // Reads the strength the engine works with, not the stored parameter, so a clamp applied to
    // one and not to the other would show.
    EXPECT_EQ(pipe.effectiveAperture(), 127);
    pipe.SetParam(param::BlackCorrect, 200);
    // -1 lies outside the clamped range 0 to 127, so the test also fails if the callback is not
    // run or receives no object.
    int knee = -1;
    pipe.WithColorCorrect([&](const CZipCCorrect* cc) { knee = cc ? cc->Knee() : -1; });
    EXPECT_EQ(knee, 127);
    EXPECT_EQ(pipe.GetParam(param::BlackCorrect), knee);
}

// The software gain is reported truncated, yet a value set by number reads back as set, so
// presets saved and loaded again do not drift.
TEST_F(ColorPipeTest, SoftwareGainReadsBackAsSet) {
    CColorPipe pipe;
    // Values such as 1010 are the interesting ones: 1.01 has no exact binary form, so multiplying
    // by 1000 and cutting off the fraction could give 1009, and each save and load could then lose
    // another step.
    for (int value : {1000, 1010, 1234, 1999, 2345, 4095, 16000, 99999}) {
        pipe.SetParam(107, value);
        EXPECT_EQ(pipe.GetParam(107), value);
    }
}

// A page reads the engine right after the announcement: the effect must already be in place.
TEST_F(ColorPipeTest, AnnouncementsFollowTheirEffect) {
    FakeCamera camera(ZI_S108_SOC, ZI_YCBCR, 64, 16, 8);
    RecordingSink sink;
    CColorPipe pipe;
    pipe.SetCamera(&camera.camera, &sink, std::make_unique<FakeLink>());
    // The callback below reads the YCbCr context, which exists for this kind of converter.
    ASSERT_EQ(pipe.mainConverterName(), "YCbCr to RGB");

    std::vector<std::string> seen;
    sink.onPost = [&](uintptr_t id, intptr_t) {
        // This reads the pipe from within its own SetParam on the same thread, so post() must be
        // made in a state in which the pipe can be entered again. The page code relies on the same
        // thing.
        pipe.WithMainConverter([&](const CConverter* converter) {
            const YCbCrContext* context = converter ? converter->ycbcrContext() : nullptr;
            if (id == 110 || id == 111) {
                // Both limits are recorded, so the strings show that each parameter changes its
                // own half: the first post still has the upper limit 240, the second keeps the
                // lower limit 20.
                seen.push_back(std::to_string(id) + ":" + std::to_string(context->lumaLow) + "-" +
                               std::to_string(context->lumaHigh));
            }
        });
        if (id == 153)
            seen.push_back("gamma " + std::to_string(pipe.appliedGamma()));
        if (id == 155)
            seen.push_back("sat " + std::to_string(pipe.effectiveSaturation()));
        if (id == 114)
            seen.push_back("aperture " + std::to_string(pipe.effectiveAperture()));
    };
    pipe.SetParam(110, 20);
    pipe.SetParam(111, 200);
    pipe.SetParam(153, 20);
    pipe.SetParam(155, 14); // fade 1: effective = 14
    pipe.SetParam(114, 7);
    // Compares the whole list, so a missing, repeated or reordered announcement fails too. A value
    // from before the change would mean the post came too early.
    EXPECT_EQ(seen, (std::vector<std::string>{"110:20-240", "111:20-200", "gamma 20", "sat 14",
                                              "aperture 7"}));
}

// Offsets, aperture and filter changes reach the Bayer contexts of the live converters (or the
// next rebuild), as the demosaic engine reads them from there.
TEST_F(ColorPipeTest, SideEffectsReachTheBayerContexts) {
    FakeCamera camera(ZI_S110, ZI_BAYER_10, 64, 16, 10);
    CColorPipe pipe;
    pipe.SetCamera(&camera.camera, nullptr, std::make_unique<FakeLink>());
    ASSERT_TRUE(pipe.bayerActive());
    // The sensor delivers 10-bit samples, but the converter is built for the signed 12-bit form
    // that UnpackFrame produces.
    EXPECT_EQ(pipe.converterInputType(), uint32_t{ZI_BAYER_S12});
    EXPECT_EQ(pipe.mainConverterName(), "RGB (Pattern Recognition)");
    // Expected context after the step. The steps build on one another, so each row lists the full
    // state and not just what its own parameter changed.
    struct Step {
        int id, value;
        int aperture;
        uint8_t apertureEnable, greenFirst, blueRowFirst;
    };
    // blueRowFirst follows the Y offset. greenFirst follows the parity of both offsets: X 1 with Y
    // 0 gives 0, X 1 with Y 1 gives 1, and X back to 0 with Y still 1 gives 0 again. The two
    // middle steps check that aperture changes leave the offsets alone.
    const Step steps[] = {
        {4, 1, 4, 0, 0, 0},   {5, 1, 4, 0, 1, 1}, {113, 1, 4, 1, 1, 1},
        {114, 9, 9, 1, 1, 1}, {4, 0, 9, 1, 0, 1},
    };
    for (const Step& step : steps) {
        pipe.SetParam(step.id, step.value);
        pipe.WithMainConverter([&](const CConverter* converter) {
            ASSERT_NE(converter, nullptr);
            const BayerContext* context = converter->bayerContext();
            // ASSERT leaves just the lambda when it fails, which is enough to keep the null
            // pointer from being used below it.
            ASSERT_NE(context, nullptr);
            EXPECT_EQ(context->aperture, step.aperture) << step.id;
            EXPECT_EQ(context->apertureEnable, step.apertureEnable) << step.id;
            EXPECT_EQ(context->greenFirst, step.greenFirst) << step.id;
            EXPECT_EQ(context->blueRowFirst, step.blueRowFirst) << step.id;
        });
    }
    pipe.SetParam(3, 5);
    EXPECT_EQ(pipe.mainConverterName(), "RGB (Pattern Recognition)"); // rebuilt per frame, not here
    // The filter choice takes effect here. Until then frames go through the old converter, so a
    // caller that needs the new one must reconfigure first.
    pipe.Reconfigure();
    EXPECT_EQ(pipe.mainConverterName(), "Bayer Tiled Grayscale");
    EXPECT_TRUE(pipe.tiledOutput());
}

TEST_F(ColorPipeTest, SetCameraTakesTheSensorsSettings) {
    struct Case {
        int family;
        uint32_t product;
        int32_t sensorVersion;
        int clock;
    };
    // The master clock depends on more than the family: ZI_S102_SOC runs at 13500000 or 27000000
    // depending on the product, and ZI_S108 at 48000000 or 27000000 depending on the sensor
    // version. The unknown sensor gets the default 12000000.
    const Case cases[] = {
        {ZI_S101, ZI_KOTA_2, 0, 27000000},     {ZI_S110, ZI_KOTA_2, 0, 27000000},
        {ZI_S102_SOC, ZI_KOTA_1, 0, 13500000}, {ZI_S102_SOC, ZI_KOTA_2, 0, 27000000},
        {ZI_S107, ZI_KOTA_1A, 0, 12000000},    {ZI_S109, ZI_TUNDRA, 0, 48000000},
        {ZI_S108_SOC, ZI_KOTA_2, 0, 48000000}, {ZI_S111, ZI_KOTA_2, 0, 48000000},
        {ZI_S104_SOC, ZI_KOTA_2, 0, 12000000}, {ZI_S108, ZI_KOTA_2, 1, 48000000},
        {ZI_S108, ZI_KOTA_2, 0, 27000000},     {ZI_S105_SOC, ZI_KOTA_2, 0, 54000000},
        {ZI_S110_SOC, ZI_KOTA_2, 0, 12000000}, {ZI_UNKNOWN_SENSOR, ZI_KOTA_2, 0, 12000000},
    };
    for (const Case& c : cases) {
        FakeCamera camera(c.family, ZI_BAYER_10, 64, 16, 10);
        camera.camera.productID = c.product;
        camera.sensor.sensorVersion = c.sensorVersion;
        RecordingSink sink;
        auto link = std::make_unique<FakeLink>();
        // The last value packs both luma limits in one register word: the low byte 0x10 becomes
        // the lower limit 16 and the high byte 0xEB the upper limit 235.
        link->black = {true, 42, 256, 0xEB10};
        CColorPipe pipe;
        pipe.SetCamera(&camera.camera, &sink, std::move(link));
        EXPECT_EQ(pipe.GetParam(173), c.clock) << c.family;
        // SetCamera also changes the black, luma and gain parameters read below, but it announces
        // the clock alone. A listener must read the others again by itself.
        EXPECT_EQ(sink.take(), (std::vector<Post>{{WM_PIPE_PARAM_CHANGED, 173, c.clock}}));
        EXPECT_EQ(pipe.GetParam(108), 1);
        EXPECT_EQ(pipe.GetParam(109), 42);
        EXPECT_EQ(pipe.GetParam(110), 0x10);
        EXPECT_EQ(pipe.GetParam(111), 0xEB);
        // The link's gains times 1000, rounded: 0.92 reads as 920 and 2.57 as 2570.
        EXPECT_EQ(pipe.GetParam(161), 920);
        EXPECT_EQ(pipe.GetParam(162), 2570);
        EXPECT_EQ(pipe.GetParam(2), 10);
        // The fake link needs a million clocks per frame, so 27000000 gives 27 frames per second.
        EXPECT_FLOAT_EQ(pipe.framesPerSecond(), c.clock / 1000000.0f);
    }
}

// Values that would divide by zero or wrap are guarded where they are used.
TEST_F(ColorPipeTest, UncheckedValuesAreGuardedWhereUsed) {
    FakeCamera camera(ZI_S110, ZI_BAYER_10, 64, 16, 10);
    auto link = std::make_unique<FakeLink>();
    // Taken before the link is moved into the pipe; afterwards the local link pointer is empty.
    auto clocksAsked = link->clocksAsked;
    CColorPipe pipe;
    pipe.SetCamera(&camera.camera, nullptr, std::move(link));

    for (int clock : {0, -5}) { // no frame rate, and the sensor is never asked about it
        // Clears the questions asked by SetCamera, which saw a valid clock, so the check below
        // covers this clock alone.
        clocksAsked->clear();
        pipe.SetParam(173, clock);
        pipe.Reconfigure();
        EXPECT_EQ(pipe.framesPerSecond(), 0.0f);
        EXPECT_TRUE(clocksAsked->empty());
    }

    pipe.SetParam(112, 1); // the target is then corrected by the gamma
    // The stored gamma may be zero or negative; these are the values for which a correction that
    // divides by it would give infinity or not-a-number.
    for (int gamma : {0, -3}) {
        pipe.SetParam(153, gamma);
        EXPECT_TRUE(std::isfinite(pipe.autoExposureLevel())) << gamma;
        EXPECT_GE(pipe.autoExposureLevel(), 0.0f);
    }

    // A true black level far above the range leaves every sample on the 16-bit scale.
    pipe.SetParam(108, 1);
    // A level this high would push the offset past the full scale of 1023, and the divisor 1024 -
    // offset - 1 would turn negative.
    pipe.SetParam(109, 100000);
    // 1023 is full scale at 10 bits, and the first word is black, so the two ends of the range are
    // covered.
    std::vector<uint16_t> words(64 * 16, 1023);
    words[0] = 0;
    std::vector<int16_t> samples(64 * 16);
    FrameBuffer out{samples.data(), samples.size() * 2, {}};
    ASSERT_TRUE(pipe.UnpackFrame({words.data(), words.size() * 2, {64, 16, ZI_BAYER_10}}, out));
    EXPECT_EQ(samples[1], 4095);
    // The black sample stops at the lowest 16-bit value. A plain cast of the out-of-range result
    // would have no defined value.
    EXPECT_EQ(samples[0], -32768);
}

// Frames carry their geometry: a stage refuses a buffer too small for its frame or a frame of
// another size than the converter was built for.
TEST_F(ColorPipeTest, StagesCheckGeometryAndCapacity) {
    FakeCamera camera(ZI_S108_SOC, ZI_YCBCR, 32, 8, 8);
    CColorPipe pipe;
    pipe.SetCamera(&camera.camera, nullptr, std::make_unique<FakeLink>());
    // YCbCr takes 2 bytes per pixel and ZI_RGB32 takes 4, so both buffers fit a 32 x 8 frame
    // exactly.
    std::vector<uint8_t> ycbcr(32 * 8 * 2, 128), rgb(32 * 8 * 4);
    FrameBuffer source{ycbcr.data(), ycbcr.size(), {32, 8, ZI_YCBCR}};
    FrameBuffer destination{rgb.data(), rgb.size(), {}};
    EXPECT_TRUE(pipe.ConvertFrame(source, destination));
    // The caller leaves the destination's geometry empty; the stage fills it in, and the next
    // stage depends on it.
    EXPECT_EQ(destination.geometry, (FrameGeometry{32, 8, ZI_RGB32}));

    // The sensor grew while paused; the buffers did not.
    camera.sensor.width = 64;
    camera.sensor.height = 16;
    FrameBuffer small{rgb.data(), rgb.size(), {}};
    // The converter is still built for 32 x 8, and the buffers are too small as well: a 64 x 16
    // picture needs 4096 bytes and this one has 1024.
    EXPECT_FALSE(
        pipe.ConvertFrame(FrameBuffer{ycbcr.data(), ycbcr.size(), {64, 16, ZI_YCBCR}}, small));
    pipe.Reconfigure();                             // now built for 64 x 16
    EXPECT_FALSE(pipe.ConvertFrame(source, small)); // an old 32 x 8 frame no longer fits
    std::vector<uint8_t> bigSource(64 * 16 * 2, 128), bigRgb(64 * 16 * 4);
    // One byte short of 4096, which tests the exact limit. Raising the capacity below makes the
    // same call succeed, so the size was the one reason for the refusal.
    FrameBuffer big{bigRgb.data(), bigRgb.size() - 1, {}};
    EXPECT_FALSE(pipe.ConvertFrame(
        FrameBuffer{bigSource.data(), bigSource.size(), {64, 16, ZI_YCBCR}}, big));
    big.capacity = bigRgb.size();
    EXPECT_TRUE(pipe.ConvertFrame(
        FrameBuffer{bigSource.data(), bigSource.size(), {64, 16, ZI_YCBCR}}, big));

    // Unpacking checks the raw frame and the sample buffer against the frame's geometry.
    std::vector<uint8_t> raw(40 * 4);
    std::vector<int16_t> samples(40 * 4);
    FrameBuffer out{samples.data(), samples.size() * 2, {}};
    // Accepted although the sensor and the converter are now at 64 x 16: unpacking goes by the
    // geometry the raw frame carries.
    EXPECT_TRUE(pipe.UnpackFrame({raw.data(), raw.size(), {40, 4, ZI_BAYER_8}}, out));
    EXPECT_EQ(out.geometry, (FrameGeometry{40, 4, ZI_BAYER_S12}));
    // A fifth row needs 200 bytes, and the raw buffer has 160.
    EXPECT_FALSE(pipe.UnpackFrame({raw.data(), raw.size(), {40, 5, ZI_BAYER_8}}, out));
    // 318 bytes instead of 320, one sample too few.
    FrameBuffer tooSmall{samples.data(), samples.size() * 2 - 2, {}};
    EXPECT_FALSE(pipe.UnpackFrame({raw.data(), raw.size(), {40, 4, ZI_BAYER_8}}, tooSmall));
}

TEST_F(ColorPipeTest, UnpackUsesTheBoardsSwizzleAndTheTrueBlackOffset) {
    FakeCamera camera(ZI_S110, ZI_BAYER_10, 8, 1, 10);
    camera.camera.getMode = FakeGetMode;
    camera.camera.setMode = FakeSetMode;
    auto link = std::make_unique<FakeLink>();
    link->black = {true, 16, 256, 0xF010}; // 16 of 256 is 64 raw counts at 10 bits
    CColorPipe pipe;
    pipe.SetCamera(&camera.camera, nullptr, std::move(link));
    // Set after SetCamera, so it can count only if the pipe asks the board while unpacking and not
    // when the camera is attached.
    g_swizzleDefault = 1;
    g_swizzleMode = -1;
    const uint16_t value = 576; // swizzled: high 8 bits low, low 2 bits above
    // 576 >> 2 is 144 and its low two bits are 0, so the words hold 144. Read without undoing the
    // swizzle they would give a clearly different sample.
    std::vector<uint16_t> words(8, static_cast<uint16_t>((value >> 2) | ((value & 3) << 8)));
    std::vector<int16_t> samples(8);
    FrameBuffer out{samples.data(), 16, {}};
    ASSERT_TRUE(pipe.UnpackFrame({words.data(), 16, {8, 1, ZI_BAYER_10}}, out));
    EXPECT_EQ(g_swizzleMode, 0); // the board is told to stop swapping itself
    // Maps the counts above black onto the 12-bit range: 4095 / 959 is about 4.27, and (576 - 64)
    // times that is 2186.27, which the cast below cuts to 2186.
    const float scale = 4095.0f / (1024.0f - 64.0f - 1.0f);
    EXPECT_EQ(samples[0], static_cast<int16_t>((576.0f - 64.0f) * scale));
    // The variable is shared by the whole process, so it goes back to its starting value for the
    // tests that follow.
    g_swizzleDefault = 0;
}

TEST_F(ColorPipeTest, BlackLevelCountdown) {
    FakeCamera camera(ZI_S110, ZI_BAYER_12, 512, 8, 12);
    RecordingSink sink;
    CColorPipe pipe;
    pipe.SetCamera(&camera.camera, &sink, std::make_unique<FakeLink>());
    std::vector<int16_t> samples(512 * 8, 77);
    FrameBuffer frame{samples.data(), samples.size() * 2, {512, 8, ZI_BAYER_S12}};
    // The countdown stores 1 + 1 = 2, hence two measured frames.
    pipe.SetParam(187, 1); // two frames
    sink.take();
    // With the switch off the countdown must not move either; otherwise the two posts expected
    // below would not both appear.
    pipe.MeasureBlackLevel(frame); // switch off: nothing
    EXPECT_TRUE(sink.take().empty());
    pipe.blackLevelEnabled = true;
    pipe.MeasureBlackLevel(frame);
    pipe.MeasureBlackLevel(frame);
    pipe.MeasureBlackLevel(frame); // countdown reached 0
    // The posts carry 2 and then 1, the count as each frame begins. The third call finds 0, posts
    // nothing and leaves the result as it is.
    EXPECT_EQ(sink.take(), (std::vector<Post>{{WM_PIPE_PARAM_CHANGED, 187, 2},
                                              {WM_PIPE_PARAM_CHANGED, 187, 1}}));
    EXPECT_EQ(pipe.GetParam(187), 0);
    EXPECT_EQ(pipe.blackLevelMeasured.load(), 1);
    uint16_t a[4];
    pipe.GetBlackAvg(&a[0], &a[1], &a[2], &a[3]);
    // Every sample is 77, so the averages must be 77 whatever part of the frame is measured.
    EXPECT_EQ(a[0], 77);
    EXPECT_EQ(a[3], 77);
}

TEST_F(ColorPipeTest, OutputChannel) {
    struct Case {
        int channel, grey;
        uint8_t b, g, r;
    };
    // Pixel blue 10, green 100, red 200.
    const Case cases[] = {
        {0, 0, 10, 100, 200},  {1, 0, 0, 0, 200},     {2, 0, 0, 100, 0},     {3, 0, 10, 0, 0},
        {0, 1, 102, 102, 102}, {1, 1, 200, 200, 200}, {2, 1, 100, 100, 100}, {3, 1, 10, 10, 10},
    };
    for (const Case& c : cases) {
        CColorPipe pipe;
        pipe.SetParam(163, c.channel);
        pipe.SetParam(164, c.grey);
        // Two pixels, of which the checks read the second, so a stage that stopped after the first
        // would fail.
        std::vector<uint8_t> rgb = {10, 100, 200, 0, 10, 100, 200, 0};
        FrameBuffer frame{rgb.data(), rgb.size(), {2, 1, ZI_RGB32}};
        // The stage works in place and returns false although it changed the pixels, so false must
        // not be read as "nothing done".
        EXPECT_FALSE(pipe.ApplyOutputChannel(frame));
        EXPECT_EQ(rgb[4], c.b) << c.channel << c.grey;
        EXPECT_EQ(rgb[5], c.g);
        EXPECT_EQ(rgb[6], c.r);
    }
}

TEST_F(ColorPipeTest, SoftwareGainStage) {
    CColorPipe pipe;
    pipe.SetParam(107, 2000);
    std::vector<int16_t> samples(16, 1000);
    // The geometry covers 10 samples and the buffer holds 16. The stage has to go by the geometry,
    // because going by the capacity would also scale the padding.
    FrameBuffer frame{samples.data(), samples.size() * 2, {10, 1, ZI_BAYER_S12}};
    EXPECT_FALSE(pipe.ApplySoftwareGain(frame));
    EXPECT_EQ(samples[9], 2000);
    EXPECT_EQ(samples[10], 1000); // padding untouched
}

// The user-interface thread changes parameters whose effects rebuild or rewrite the converter
// while the display thread converts frames. Under the sanitizers a rebuild under a running
// conversion shows as a use after free.
TEST_F(ColorPipeTest, ParameterChangesWhileTheDisplayThreadConverts) {
    FakeCamera camera(ZI_S108_SOC, ZI_YCBCR, 64, 32, 8);
    RecordingSink sink;
    CColorPipe pipe;
    pipe.SetCamera(&camera.camera, &sink, std::make_unique<FakeLink>());
    std::atomic<bool> stop{false};
    std::atomic<int> converted{0};
    std::thread display([&] {
        // These buffers belong to the display thread alone, so what the two threads share is the
        // pipe, its sink and the two atomics.
        std::vector<uint8_t> source(64 * 32 * 2, 128), rgb(64 * 32 * 4);
        while (!stop) {
            // Picks up the filter set by the other thread and rebuilds the converter, which is the
            // moment that can collide with a parameter change.
            pipe.Reconfigure();
            FrameBuffer in{source.data(), source.size(), {64, 32, ZI_YCBCR}};
            FrameBuffer out{rgb.data(), rgb.size(), {}};
            if (pipe.ConvertFrame(in, out))
                ++converted;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        pipe.SetParam(3, i % 5);        // rebuilds the converters on the next Reconfigure
        pipe.SetParam(110, 10 + i % 7); // rewrites the live context
        pipe.SetParam(111, 230);
        pipe.SetParam(114, i % 9);
        // Paces the loop: step 50 waits for 1 finished frame, step 100 for 2, and step 1950 for
        // 39. Without this the 2000 changes could be over before the display thread had converted
        // anything, and nothing would overlap.
        while (i % 50 == 0 && converted.load() < i / 50)
            std::this_thread::yield();
    }
    // Must come before join(), because the display thread loops until it sees the flag.
    stop = true;
    display.join();
    EXPECT_GT(converted.load(), 0);
}

// A chart rendered as YCbCr 4:2:2, as a system-on-chip sensor sends it, converts into a
// ZI_RGB32 picture whose patches have the chart's colours within 3 levels per channel.
TEST_F(ColorPipeTest, YCbCrChartConvertsToItsColours) {
    // Red, green, blue for each patch, row by row, six patches to a row.
    static const int chart[24][3] = {
        {129, 96, 82},   {205, 163, 144}, {112, 135, 169}, {103, 121, 81},  {146, 142, 188},
        {120, 198, 182}, {223, 141, 57},  {91, 106, 178},  {203, 106, 114}, {107, 74, 122},
        {173, 197, 78},  {233, 175, 61},  {65, 75, 163},   {88, 160, 87},   {186, 70, 73},
        {240, 208, 47},  {197, 103, 162}, {0, 146, 178},   {249, 248, 248}, {211, 209, 210},
        {173, 172, 173}, {136, 135, 135}, {99, 99, 99},    {65, 65, 65}};
    // The patch width is even, so the two pixels that share one chroma pair lie in the same patch.
    const unsigned patch = 16, width = 6 * patch, height = 4 * patch;
    FakeCamera camera(ZI_S108_SOC, ZI_YCBCR, width, height, 8);
    auto link = std::make_unique<FakeLink>();
    link->black.lumaClip = (235 << 8) | 16; // studio-range luma, as the sensor's register says
    CColorPipe pipe;
    pipe.SetCamera(&camera.camera, nullptr, std::move(link));
    // The limits taken from the link must be the studio range the chart is encoded with; otherwise
    // every patch would come out wrong and hide the cause.
    ASSERT_EQ(pipe.GetParam(110), 16);
    ASSERT_EQ(pipe.GetParam(111), 235);

    // Studio-range encoding of each patch colour (the inverse of the converter's equations).
    std::vector<uint8_t> ycbcr(width * height * 2);
    // Rounds to nearest and clamps first, because casting a double outside 0 to 255 to a byte is
    // undefined.
    auto byte = [](double v) {
        return static_cast<uint8_t>(std::lround(std::fmin(std::fmax(v, 0), 255)));
    };
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; x += 2) {
            // Pixel x 40, y 20 lies in row 1, column 2, so it takes entry 1 * 6 + 2 = 8.
            const int* c = chart[(y / patch) * 6 + x / patch];
            const double r = c[0], g = c[1], b = c[2];
            // The three weights add up to 219, so black encodes as 16 and full white as 235. The
            // weights of cb and cr add up to 0, so a grey gives 128 in both.
            const double luma = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
            const double cb = 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255;
            const double cr = 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255;
            // One group of four bytes, Cb Y Cr Y, describes two pixels. x is even, so groups do
            // not overlap.
            uint8_t* group = &ycbcr[(y * width + x) * 2];
            group[0] = byte(cb);
            group[1] = group[3] = byte(luma);
            group[2] = byte(cr);
        }
    }
    std::vector<uint8_t> rgb(width * height * 4);
    FrameBuffer in{ycbcr.data(), ycbcr.size(), {width, height, ZI_YCBCR}};
    FrameBuffer out{rgb.data(), rgb.size(), {}};
    pipe.Reconfigure(&in.geometry);
    ASSERT_TRUE(pipe.ConvertFrame(in, out));
    for (int p = 0; p < 24; ++p) {
        double sum[3] = {0, 0, 0};
        // Measures the middle 8 x 8 pixels of each 16 x 16 patch. The margin of 4 keeps out edge
        // pixels, where a converter may mix in the neighbouring patch's chroma.
        const unsigned x0 = (p % 6) * patch + 4, y0 = (p / 6) * patch + 4;
        for (unsigned y = y0; y < y0 + 8; ++y) {
            for (unsigned x = x0; x < x0 + 8; ++x) {
                const uint8_t* px = &rgb[(y * width + x) * 4];
                // The picture stores blue, green, red, unused, while the chart lists red first, so
                // the bytes are read in reverse.
                sum[0] += px[2];
                sum[1] += px[1];
                sum[2] += px[0];
            }
        }
        for (int ch = 0; ch < 3; ++ch) {
            // 64 is the number of pixels summed. The tolerance leaves room for rounding to whole
            // bytes, once when encoding and once when converting.
            EXPECT_NEAR(sum[ch] / 64, chart[p][ch], 3.0) << "patch " << p + 1 << " channel " << ch;
        }
    }
}
