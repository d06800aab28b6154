// The colour pipe's automatic controls as the display thread drives them: the auto-exposure
// object built for the record and master clock and fed the settings; steps every N-th frame;
// the fade with a gain range of one value; defect detection again when the sensor's window moves;
// the focus window from the view's inclusive corners, marks on the picture, samples untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/color_pipe.h"
#include "imaging/raw_unpack.h"
#include "scripted_exposure_sensor.h"

using namespace imaging;

namespace {

struct Post {
    uintptr_t id;
    intptr_t value;
};

class Posts : public MessageSink {
public:
    void post(uint32_t, uintptr_t wParam, intptr_t lParam) override {
        posts.push_back({wParam, lParam});
    }
    std::vector<intptr_t> valuesOf(uintptr_t id) const {
        std::vector<intptr_t> values;
        for (const Post& p : posts)
            if (p.id == id)
                values.push_back(p.value);
        return values;
    }
    std::vector<Post> posts;
};

// A link whose record is the scripted exposure sensor and whose window the test moves.
class ScriptedLink : public PipeSensorLink {
public:
    explicit ScriptedLink(std::shared_ptr<ScriptedExposureSensor> sensor)
        : sensor_(std::move(sensor)) {}
    bool initSensorControl(_zi_camera_t*) override { return true; }
    float relativeRedGain() const override { return 1.0f; }
    float relativeBlueGain() const override { return 1.0f; }
    void setRelativeRedGain(float) override {}
    void setRelativeBlueGain(float) override {}
    double frameTime(int32_t clock) const override { return clock > 0 ? 0.05 : 0.0; }
    SensorBlackSettings readBlackSettings(_zi_camera_t*) override { return {}; }
    ExposureSensor* exposureSensor() override { return sensor_.get(); }
    std::optional<SensorWindow> readWindow() override {
        ++windowReads;
        return window;
    }

    SensorWindow window{.columnStart = 30,
                        .rowStart = 12,
                        .columnSize = 63,
                        .rowSize = 47,
                        .columnSkip = 0,
                        .rowSkip = 0};
    int windowReads = 0;

private:
    std::shared_ptr<ScriptedExposureSensor> sensor_;
};

struct FakeCamera {
    zi_sensor_t sensor{};
    _zi_camera_t camera{};
    FakeCamera(const char* product, uint32_t width, uint32_t height) {
        sensor.sensorType = ZI_S110;
        sensor.imageType = ZI_BAYER_8;
        sensor.width = sensor.fullWidth = width;
        sensor.height = sensor.fullHeight = height;
        sensor.pixelBits = 8;
        camera.sensor = &sensor;
        std::strcpy(camera.productName, product);
        camera.productID = ZI_KOTA_2;
    }
};

class AutoControlsPipe : public ::testing::Test {
protected:
    static constexpr uint32_t kWidth = 64, kHeight = 48;

    void SetUp() override {
        setenv(kPluginDirVariable, ZI_TEST_PLUGIN_ROOT "/empty", 1);
        Attach("KOTA2");
    }
    void Attach(const char* product) {
        camera = std::make_unique<FakeCamera>(product, kWidth, kHeight);
        sensor = std::make_shared<ScriptedExposureSensor>();
        sensor->width = kWidth;
        auto ownedLink = std::make_unique<ScriptedLink>(sensor);
        link = ownedLink.get();
        pipe = std::make_unique<CColorPipe>();
        pipe->SetCamera(&camera->camera, &posts, std::move(ownedLink));
        raw.assign(size_t{kWidth} * kHeight, 60);
        samples.assign(size_t{PaddedRowSamples(kWidth)} * kHeight, 0);
        rgb.assign(size_t{kWidth} * kHeight * 4, 0);
    }
    // Reconfigure, unpack and measure as the display thread does; true when a step ran.
    bool Frame(zi_regList_t* list) {
        const FrameGeometry geometry{kWidth, kHeight, ZI_BAYER_8};
        pipe->Reconfigure(&geometry);
        working = {samples.data(), samples.size() * 2, {}};
        EXPECT_TRUE(pipe->UnpackFrame({raw.data(), raw.size(), geometry}, working));
        pipe->ConvertAuxFrame(working);
        bool changedBefore = false, changedAfter = false;
        pipe->WithAutoExposure([&](const CAExposure* ae) { changedBefore = ae && ae->changed(); });
        pipe->RunAutoExposure(working, 30.0f, list);
        pipe->WithAutoExposure([&](const CAExposure* ae) { changedAfter = ae && ae->changed(); });
        return changedBefore && !changedAfter;
    }

    Posts posts;
    std::unique_ptr<FakeCamera> camera;
    std::shared_ptr<ScriptedExposureSensor> sensor;
    ScriptedLink* link = nullptr;
    std::unique_ptr<CColorPipe> pipe;
    std::vector<uint8_t> raw;
    std::vector<int16_t> samples;
    std::vector<uint8_t> rgb;
    FrameBuffer working;
};

zi_regList_t* SomeList() {
    static unsigned char storage[8];
    return reinterpret_cast<zi_regList_t*>(storage);
}

} // namespace

// The exposure object exists once the record does, reads the sensor, takes the target and every
// setting, and follows each setting as it is stored.
TEST_F(AutoControlsPipe, SettingsReachTheExposureObject) {
    struct Setting {
        int id, value;
    };
    for (const Setting& s :
         {Setting{param::AutoExposureStability, 9}, Setting{param::AutoExposureSpeed, 45},
          Setting{param::AutoExposureMinimumFps, 4}, Setting{param::AutoExposureFlickerFilter, 60},
          Setting{param::AutoExposureSoftGainLimit, 25}, Setting{param::AutoExposureFreezeGains, 1},
          Setting{param::AutoExposureTarget, 40}}) {
        pipe->SetParam(s.id, s.value);
    }
    pipe->WithAutoExposure([](const CAExposure* ae) {
        ASSERT_NE(ae, nullptr);
        EXPECT_FLOAT_EQ(ae->Get_AE_Threshold(), 9.0f);
        EXPECT_FLOAT_EQ(ae->Get_AE_Speed(), 4.5f);
        EXPECT_FLOAT_EQ(ae->Get_AE_ShutterLimit(), 0.25f);
        EXPECT_EQ(ae->Get_AE_Flicker(), 60);
        EXPECT_FLOAT_EQ(ae->Get_AE_SoftGainLimit(), 2.5f);
        EXPECT_TRUE(ae->Get_AE_FreezeGains());
        EXPECT_FLOAT_EQ(ae->Get_AE_Level(), 40.0f);
        EXPECT_EQ(ae->shutterWidth(), 200u);
    });
    // A negative minimum rate is no limit; 0 is none either.
    pipe->SetParam(param::AutoExposureMinimumFps, -5);
    pipe->WithAutoExposure(
        [](const CAExposure* ae) { EXPECT_FLOAT_EQ(ae->Get_AE_ShutterLimit(), 0.0f); });
    // A new exposure object (master clock changed) takes them all again.
    pipe->SetParam(param::MasterClock, 2000000);
    pipe->SetParam(param::AutoExposureMinimumFps, 5);
    Frame(nullptr);
    pipe->WithAutoExposure([](const CAExposure* ae) {
        EXPECT_FLOAT_EQ(ae->Get_AE_Speed(), 4.5f);
        EXPECT_FLOAT_EQ(ae->Get_AE_ShutterLimit(), 0.2f);
        EXPECT_EQ(ae->Get_AE_Flicker(), 60);
        EXPECT_FLOAT_EQ(ae->Get_AE_Level(), 40.0f);
    });
    EXPECT_FALSE(posts.valuesOf(param::MasterClock).empty());
    EXPECT_DOUBLE_EQ(pipe->SensorTiming(200, 0), 200 * 100 / 2000000.0);
    pipe->SetParam(param::MasterClock, 0);
    EXPECT_DOUBLE_EQ(pipe->SensorTiming(200, 0), 0.0);
}

// A step on every 4th frame (every 3rd on a KOTA1 board), only with auto exposure on and a list
// to queue into; the software gain it sets is announced.
TEST_F(AutoControlsPipe, StepsEveryNthFrame) {
    for (const char* product : {"KOTA2", "KOTA1A"}) {
        SCOPED_TRACE(product);
        Attach(product);
        const int interval = std::strcmp(product, "KOTA2") == 0 ? 4 : 3;
        std::vector<int> stepFrames;
        for (int frame = 1; frame <= 12; ++frame) {
            if (Frame(SomeList()))
                stepFrames.push_back(frame);
        }
        EXPECT_TRUE(stepFrames.empty()); // auto exposure is off
        pipe->SetParam(param::AutoExposure, 1);
        Frame(nullptr); // takes the switch: the object starts again, and no list, no step
        for (int frame = 2; frame <= 13; ++frame) {
            if (Frame(SomeList()))
                stepFrames.push_back(frame);
            // Each step clears the start flag; raise it again for the next.
            pipe->SetParam(param::AutoExposureFlickerFilter, frame % 2 == 0 ? 50 : 0);
        }
        ASSERT_FALSE(stepFrames.empty());
        for (size_t i = 1; i < stepFrames.size(); ++i)
            EXPECT_EQ(stepFrames[i] - stepFrames[i - 1], interval);
        EXPECT_EQ(stepFrames.size(), size_t(12 / interval));
    }
}

// The fade follows the analogue gain through its range; a record whose smallest and largest
// gain are the same has no range to fade over and keeps 1.
TEST_F(AutoControlsPipe, FadeWithoutAGainRange) {
    struct Case {
        float minGain, maxGain;
        uint32_t code;
        int target; // the faded "Auto Exposure Target" 70
    };
    for (const Case& c :
         {Case{1.0f, 1.0f, 32, 70}, Case{1.0f, 8.0f, 32, 70}, Case{1.0f, 5.0f, 96, 50}}) {
        Attach("KOTA2");
        sensor->minGain = c.minGain;
        sensor->maxGain = c.maxGain;
        sensor->greenCode = c.code; // gain code / 32
        pipe->SetParam(param::AutoExposureTarget, 70);
        pipe->SetParam(param::AutoExposure, 1);
        Frame(nullptr);
        // (70 - 30) x fade + 30: fade 1 at the smallest gain, 0.5 half way up.
        EXPECT_EQ(pipe->effectiveAETarget(), c.target) << c.maxGain << " " << c.code;
    }
}

// Defects are found on the first frame; with "Defect Enable" the listed samples are corrected.
// A pan of the sensor's window at the same frame size lists them again where they are now.
TEST_F(AutoControlsPipe, DefectsFollowTheSensorWindow) {
    auto plant = [&](uint32_t x) {
        raw.assign(raw.size(), 100);
        raw[20 * kWidth + x] = 255;
    };
    plant(20);
    pipe->SetParam(param::DefectEnable, 1);
    Frame(nullptr);
    pipe->CorrectDefects(working);
    const int stride = PaddedRowSamples(kWidth);
    EXPECT_EQ(pipe->GetParam(param::DefectCount), 1);
    EXPECT_EQ(posts.valuesOf(param::DefectDetectDirty), std::vector<intptr_t>{1});
    const int16_t flat = samples[size_t(20 * stride + 18)];
    EXPECT_EQ(samples[size_t(20 * stride + 20)], flat);

    // The sensor pans by 4 columns: the defect now shows 4 samples to the left.
    link->window.columnStart += 4;
    plant(16);
    Frame(nullptr);
    pipe->CorrectDefects(working);
    EXPECT_EQ(posts.valuesOf(param::DefectDetectDirty), (std::vector<intptr_t>{1, 1}));
    EXPECT_EQ(samples[size_t(20 * stride + 16)], flat);
    EXPECT_EQ(samples[size_t(20 * stride + 20)], flat);
    pipe->WithDefectCorrect([&](const CDefectCorrect* defects) {
        ASSERT_EQ(defects->Defects().size(), 1u);
        EXPECT_EQ(defects->Defects()[0], uint32_t(20 * stride + 16));
    });
    // With correction off the window is not read and the frame stays as it came.
    pipe->SetParam(param::DefectEnable, 0);
    const int reads = link->windowReads;
    Frame(nullptr);
    pipe->CorrectDefects(working);
    EXPECT_EQ(link->windowReads, reads);
    EXPECT_GT(samples[size_t(20 * stride + 16)], flat + 1000);
}

// The focus window is the selection's inclusive rectangle; the samples are not touched; the marks
// go onto the picture with the overlays, once per figure; "Focus" reads the figure.
TEST_F(AutoControlsPipe, FocusWindowAndMarks) {
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 32; x < kWidth; ++x)
            raw[y * kWidth + x] = 200;
    pipe->SetParam(param::CalculateFocus, 1);
    Frame(nullptr);
    const std::vector<int16_t> before = samples;
    pipe->MeasureFocus(working, true, 20, 40, 10, 29);
    EXPECT_EQ(samples, before);
    int figure = 0;
    pipe->WithFocus([&](const CFocus* focus) {
        EXPECT_EQ(focus->left(), 20);
        EXPECT_EQ(focus->right(), 41);
        EXPECT_EQ(focus->top(), 10);
        EXPECT_EQ(focus->bottom(), 30);
        figure = int(focus->focus());
    });
    EXPECT_EQ(figure, 4 * 20); // two columns either side of the step, 20 rows
    EXPECT_EQ(pipe->GetParam(param::Focus), figure);
    EXPECT_EQ(posts.valuesOf(param::Focus), std::vector<intptr_t>{figure});

    FrameBuffer picture{rgb.data(), rgb.size(), {}};
    ASSERT_TRUE(pipe->ConvertFrame(working, picture));
    pipe->DrawOverlays(picture);
    int white = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint8_t* p = &rgb[(size_t(y) * kWidth + x) * 4];
            const bool mark = y >= 10 && y < 30 && x >= 30 && x <= 33;
            if (mark) {
                EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << x << "," << y;
                ++white;
            }
        }
    }
    EXPECT_EQ(white, figure);
    // Not again on the next picture without a new figure.
    ASSERT_TRUE(pipe->ConvertFrame(working, picture));
    const std::vector<uint8_t> plain = rgb;
    pipe->DrawOverlays(picture);
    EXPECT_EQ(rgb, plain);
    // The centre third without a rectangle.
    pipe->MeasureFocus(working, false, 0, 0, 0, 0);
    pipe->WithFocus([&](const CFocus* focus) {
        EXPECT_EQ(focus->left(), 21);
        EXPECT_EQ(focus->right(), 42);
        EXPECT_EQ(focus->top(), 16);
        EXPECT_EQ(focus->bottom(), 32);
    });
}
