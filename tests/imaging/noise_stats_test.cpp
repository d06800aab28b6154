// Noise statistics through the colour pipe as the display thread feeds them: the layouts and
// regions of the awkward settings, every figure against a long-double reference computed from
// the same frames by the definitions (population variances over pixels, columns, rows and
// frames), the report text, and the run's start, end and refusals with their notifications.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "imaging/color_pipe.h"
#include "imaging/raw_unpack.h"

using namespace imaging;

namespace {

class Posts : public MessageSink {
public:
    void post(uint32_t, uintptr_t wParam, intptr_t lParam) override {
        posts.push_back({static_cast<int>(wParam), static_cast<int>(lParam)});
    }
    // Posts of (id, 0): the engine's own; SetParam announces the values it stores.
    int count(int id) const {
        int n = 0;
        for (const auto& p : posts)
            n += p.first == id && p.second == 0;
        return n;
    }
    std::vector<std::pair<int, int>> posts;
};

struct FakeCamera {
    zi_sensor_t sensor{};
    _zi_camera_t camera{};
};

// The eight figures of one channel by their definitions, in long double.
struct Reference {
    long double signal, rmsDyn, avgDyn, fpn, colFpn, rowFpn, colDyn, rowDyn;
};
// sample(frame, x, y) of a plane of w x h over F frames.
Reference ReferenceFigures(int F, int w, int h,
                           const std::function<long double(int, int, int)>& sample) {
    auto root = [](long double v) { return v > 0 ? std::sqrt(v) : 0.0L; };
    Reference r{};
    std::vector<long double> m(static_cast<size_t>(w * h)), var(m.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            long double sum = 0, sq = 0;
            for (int f = 0; f < F; ++f)
                sum += sample(f, x, y);
            const long double mean = sum / F;
            for (int f = 0; f < F; ++f)
                sq += (sample(f, x, y) - mean) * (sample(f, x, y) - mean);
            m[static_cast<size_t>(y * w + x)] = mean;
            var[static_cast<size_t>(y * w + x)] = sq / F;
        }
    long double S = 0, meanVar = 0, meanDev = 0;
    for (size_t i = 0; i < m.size(); ++i) {
        S += m[i];
        meanVar += var[i];
        meanDev += root(var[i]);
    }
    S /= m.size();
    r.signal = S;
    r.rmsDyn = root(meanVar / m.size());
    r.avgDyn = meanDev / m.size();
    long double spread = 0;
    for (long double v : m)
        spread += (v - S) * (v - S);
    r.fpn = root(spread / m.size());
    // Columns (rows): the spread of their means over the run, and the mean over columns of the
    // variance over frames of the frame's column mean.
    auto lines = [&](bool columns) {
        const int count = columns ? w : h, length = columns ? h : w;
        long double fixed = 0, dynamic = 0;
        for (int i = 0; i < count; ++i) {
            std::vector<long double> perFrame(static_cast<size_t>(F));
            long double all = 0;
            for (int f = 0; f < F; ++f) {
                long double sum = 0;
                for (int j = 0; j < length; ++j)
                    sum += columns ? sample(f, i, j) : sample(f, j, i);
                perFrame[static_cast<size_t>(f)] = sum / length;
                all += perFrame[static_cast<size_t>(f)];
            }
            const long double mean = all / F;
            fixed += (mean - S) * (mean - S);
            long double v = 0;
            for (long double p : perFrame)
                v += (p - mean) * (p - mean);
            dynamic += v / F;
        }
        return std::pair{root(fixed / count), root(dynamic / count)};
    };
    std::tie(r.colFpn, r.colDyn) = lines(true);
    std::tie(r.rowFpn, r.rowDyn) = lines(false);
    return r;
}

void ExpectFigures(const CNoiseStats::Figures& got, const Reference& want,
                   const std::string& what) {
    const std::pair<double, long double> pairs[8] = {
        {got.signal, want.signal}, {got.rmsDyn, want.rmsDyn}, {got.avgDyn, want.avgDyn},
        {got.fpn, want.fpn},       {got.colFpn, want.colFpn}, {got.rowFpn, want.rowFpn},
        {got.colDyn, want.colDyn}, {got.rowDyn, want.rowDyn}};
    static const char* kNames[8] = {"signal", "rmsDyn", "avgDyn", "fpn",
                                    "colFpn", "rowFpn", "colDyn", "rowDyn"};
    for (int i = 0; i < 8; ++i) {
        const long double tolerance = 1e-9L * std::max(1.0L, std::fabs(pairs[i].second)) + 2e-6L;
        EXPECT_NEAR(pairs[i].first, static_cast<double>(pairs[i].second),
                    static_cast<double>(tolerance))
            << what << " " << kNames[i];
    }
}

// An engine on a Bayer sensor of the given depth and size, fed working samples directly (stage
// 0) and the pictures its converter makes of them (stage 1).
class NoiseRun : public ::testing::Test {
protected:
    void Attach(unsigned bits, uint32_t width, uint32_t height, int filter = 0) {
        setenv(kPluginDirVariable, ZI_TEST_PLUGIN_ROOT "/empty", 1);
        camera.sensor.sensorType = ZI_S110;
        camera.sensor.imageType = bits == 8 ? ZI_BAYER_8 : bits == 10 ? ZI_BAYER_10 : ZI_BAYER_12;
        camera.sensor.width = camera.sensor.fullWidth = width;
        camera.sensor.height = camera.sensor.fullHeight = height;
        camera.sensor.pixelBits = static_cast<uint16_t>(bits);
        camera.camera.sensor = &camera.sensor;
        pipe = std::make_unique<CColorPipe>();
        pipe->SetParam(param::Filter, filter);
        pipe->SetCamera(&camera.camera, &posts, nullptr);
        W = width;
        H = height;
        geometry = {W, H, static_cast<uint32_t>(camera.sensor.imageType)};
        samples.assign(size_t{PaddedRowSamples(W)} * H, 0);
        rgb.assign(size_t{W} * H * 4, 0);
    }
    // One round of the display thread with these samples (a function of x and y).
    void Round(const std::function<int16_t(uint32_t, uint32_t)>& value, bool isRect = false,
               int left = 0, int right = 0, int top = 0, int bottom = 0) {
        pipe->Reconfigure(&geometry);
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x)
                samples[size_t{y} * PaddedRowSamples(W) + x] = value(x, y);
        FrameBuffer working{samples.data(), samples.size() * 2, {W, H, ZI_BAYER_S12}};
        FrameBuffer picture{rgb.data(), rgb.size(), {}};
        pipe->AccumulateNoise(working, 0, isRect, left, right, top, bottom);
        ASSERT_TRUE(pipe->ConvertFrame(working, picture));
        pipe->AccumulateNoise(picture, 1, isRect, left, right, top, bottom);
    }
    const CNoiseStats* Stats(int region[4]) {
        const CNoiseStats* stats = nullptr;
        pipe->WithNoiseStats([&](const CNoiseStats* s, int l, int t, int r, int b) {
            stats = s;
            region[0] = l, region[1] = t, region[2] = r, region[3] = b;
        });
        return stats;
    }
    std::string Report(int size = 20000) {
        std::vector<char> text(static_cast<size_t>(size) + 1, 0);
        pipe->NoiseReport(text.data(), size);
        return text.data();
    }

    FakeCamera camera;
    Posts posts;
    std::unique_ptr<CColorPipe> pipe;
    uint32_t W = 0, H = 0;
    FrameGeometry geometry;
    std::vector<int16_t> samples;
    std::vector<uint8_t> rgb;
};

} // namespace

// A worked example by hand: mode 0 ("Noise Image Type" 1) on a 12-bit sensor, a region of two
// samples in one row, frames (10, 20) and (12, 20).
TEST_F(NoiseRun, AWorkedExampleByHand) {
    Attach(12, 16, 8);
    pipe->SetParam(param::NoiseImageType, 1);
    pipe->SetParam(param::NoiseFrames, 2);
    pipe->SetParam(param::BeginNoiseMeasurement, 1);
    EXPECT_EQ(pipe->GetParam(param::BeginNoiseMeasurement), 0);
    for (int16_t first : {10, 12})
        Round([first](uint32_t x, uint32_t) { return static_cast<int16_t>(x == 4 ? first : 20); },
              true, 4, 5, 3, 3);
    EXPECT_EQ(pipe->GetParam(param::BeginNoiseMeasurement), 0);
    EXPECT_EQ(pipe->noiseFramesDone.load(), 2);
    EXPECT_EQ(posts.count(param::NoiseFrames), 2);
    EXPECT_EQ(posts.count(param::BeginNoiseMeasurement), 2); // start and end
    const std::string report = Report();
    EXPECT_EQ(report,
              "Noise Levels (std. dev.) Signal Full Range = 4095\r\n"
              "Channel\tSignal\tRMS Dyn\tAvg Dyn\tFPN\tCol FPN\tRow FPN\tCol Dyn\tRow Dyn\r\n"
              "Mono\t   15.5\t  0.707\t  0.500\t  4.500\t  4.500\t  0.000\t  0.707\t  0.500\r\n");
    // A buffer too small for the first line keeps nothing and tells the size needed.
    char small[10];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(pipe->NoiseReport(small, 10), static_cast<int>(report.size()));
    EXPECT_EQ(small[0], '\0');
    // Only whole lines: room for the first two.
    const std::string twoLines = report.substr(0, report.find("Mono"));
    EXPECT_EQ(Report(static_cast<int>(twoLines.size()) + 1), twoLines);
}

// The awkward settings as one table: the layout and region each setting gives, and every
// figure of every channel against the long-double reference from the same frames.
TEST_F(NoiseRun, LayoutsAndFiguresAgainstTheReference) {
    struct Case {
        const char* name;
        unsigned bits;
        uint32_t width, height;
        int filter;    // 5 is the tiled display
        int imageType; // "Noise Image Type"
        bool isRect;
        int left = 0, right = 0, top = 0, bottom = 0;
        int frames;
        int expectedMode;
        int region[4]; // left, top, right, bottom (exclusive)
        const char* firstChannel;
        // Samples of frame f at (x, y).
        int16_t (*sample)(int f, uint32_t x, uint32_t y);
    };
    auto noisy = [](int f, uint32_t x, uint32_t y) {
        // A fixed pattern per pixel, column and row, and a frame-to-frame part, all on the
        // 12-bit scale around 3000.
        const uint32_t h =
            (x * 2654435761u) ^ (y * 40503u) ^ (static_cast<uint32_t>(f) * 2246822519u);
        return static_cast<int16_t>(3000 + static_cast<int>(x % 7) - static_cast<int>(y % 5) +
                                    static_cast<int>((h >> 7) % 9) - 4);
    };
    const Case cases[] = {
        {.name = "rectangle snapped to whole cells",
         .bits = 10,
         .width = 24,
         .height = 16,
         .filter = 0,
         .imageType = 0,
         .isRect = true,
         .left = 3,
         .right = 10,
         .top = 5,
         .bottom = 8,
         .frames = 3,
         .expectedMode = CNoiseStats::kBayer,
         .region = {2, 4, 12, 10},
         .firstChannel = "BayerR",
         .sample = noisy},
        {.name = "whole frame, one channel",
         .bits = 12,
         .width = 20,
         .height = 12,
         .filter = 0,
         .imageType = 1,
         .isRect = false,
         .frames = 4,
         .expectedMode = CNoiseStats::kMono,
         .region = {0, 0, 20, 12},
         .firstChannel = "Mono",
         .sample = noisy},
        {.name = "tiles: lower right tile",
         .bits = 10,
         .width = 640,
         .height = 480,
         .filter = 5,
         .imageType = 0,
         .isRect = true,
         .left = 330,
         .right = 339,
         .top = 250,
         .bottom = 259,
         .frames = 2,
         .expectedMode = CNoiseStats::kBayerTiled,
         .region = {21, 21, 41, 41},
         .firstChannel = "Bayer",
         .sample = noisy},
        {.name = "tiles: a rectangle over both tiles keeps to the first",
         .bits = 10,
         .width = 64,
         .height = 32,
         .filter = 5,
         .imageType = 0,
         .isRect = true,
         .left = 20,
         .right = 50,
         .top = 2,
         .bottom = 5,
         .frames = 2,
         .expectedMode = CNoiseStats::kBayerTiled,
         .region = {40, 4, 64, 12},
         .firstChannel = "Bayer",
         .sample = noisy},
        {.name = "identical frames",
         .bits = 12,
         .width = 16,
         .height = 8,
         .filter = 0,
         .imageType = 0,
         .isRect = false,
         .frames = 2,
         .expectedMode = CNoiseStats::kBayer,
         .region = {0, 0, 16, 8},
         .firstChannel = "BayerR",
         .sample = [](int, uint32_t x,
                      uint32_t y) { return static_cast<int16_t>(x * 31 + y * 7); }},
        {.name = "uniform frames",
         .bits = 12,
         .width = 16,
         .height = 8,
         .filter = 0,
         .imageType = 1,
         .isRect = false,
         .frames = 3,
         .expectedMode = CNoiseStats::kMono,
         .region = {0, 0, 16, 8},
         .firstChannel = "Mono",
         .sample = [](int f, uint32_t, uint32_t) { return static_cast<int16_t>(1000 + 50 * f); }},
        {.name = "mean 3000, sigma 2, 1000 frames",
         .bits = 12,
         .width = 32,
         .height = 16,
         .filter = 0,
         .imageType = 1,
         .isRect = false,
         .frames = 1000,
         .expectedMode = CNoiseStats::kMono,
         .region = {0, 0, 32, 16},
         .firstChannel = "Mono",
         .sample =
             [](int f, uint32_t x, uint32_t y) {
                 const uint32_t h =
                     (x * 73856093u) ^ (y * 19349663u) ^ (static_cast<uint32_t>(f) * 83492791u);
                 return static_cast<int16_t>(2997 + static_cast<int>((h >> 9) % 7));
             }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Attach(c.bits, c.width, c.height, c.filter);
        pipe->SetParam(param::NoiseImageType, c.imageType);
        pipe->SetParam(param::NoiseFrames, c.frames);
        pipe->SetParam(param::BeginNoiseMeasurement, 1);
        for (int f = 0; f < c.frames; ++f)
            Round([&](uint32_t x, uint32_t y) { return c.sample(f, x, y); }, c.isRect, c.left,
                  c.right, c.top, c.bottom);
        int region[4] = {};
        const CNoiseStats* stats = Stats(region);
        ASSERT_NE(stats, nullptr);
        EXPECT_EQ(stats->mode(), c.expectedMode);
        EXPECT_EQ(std::vector<int>(region, region + 4), std::vector<int>(c.region, c.region + 4));
        EXPECT_EQ(stats->framesComputed(), c.frames);
        EXPECT_STREQ(CColorPipe::NoiseChannelName(0, stats->mode()), c.firstChannel);
        // The planes as the layout table defines them, read here independently.
        struct Plane {
            int columnOffset, rowOffset, step;
        };
        std::vector<Plane> planes;
        if (c.expectedMode == CNoiseStats::kMono)
            planes = {{0, 0, 1}};
        else if (c.expectedMode == CNoiseStats::kBayerTiled)
            planes = {{0, 0, 2}};
        else
            planes = {{1, 0, 2}, {0, 0, 2}, {1, 1, 2}, {0, 1, 2}};
        ASSERT_EQ(stats->channelCount(), static_cast<int>(planes.size()));
        for (size_t ch = 0; ch < planes.size(); ++ch) {
            const Plane& p = planes[ch];
            const int w = (c.region[2] - c.region[0]) / p.step,
                      h = (c.region[3] - c.region[1]) / p.step;
            EXPECT_EQ(stats->planeWidth(static_cast<int>(ch)), w);
            EXPECT_EQ(stats->planeHeight(static_cast<int>(ch)), h);
            const Reference want = ReferenceFigures(c.frames, w, h, [&](int f, int x, int y) {
                return static_cast<long double>(
                    c.sample(f, static_cast<uint32_t>(c.region[0] + p.columnOffset + x * p.step),
                             static_cast<uint32_t>(c.region[1] + p.rowOffset + y * p.step)));
            });
            ExpectFigures(stats->figures(static_cast<int>(ch)), want,
                          std::string(c.name) + " channel " + std::to_string(ch));
        }
    }
}

// Scaling of the report: a 10-bit sensor's figures in its own codes (x 1023 / 4095); identical
// frames give exactly 0 temporal noise, uniform frames 0 fixed-pattern noise and their level as
// the signal.
TEST_F(NoiseRun, ReportScalesToTheSensorsCodes) {
    Attach(10, 16, 8);
    pipe->SetParam(param::NoiseImageType, 1);
    pipe->SetParam(param::NoiseFrames, 2);
    pipe->SetParam(param::BeginNoiseMeasurement, 1);
    for (int f = 0; f < 2; ++f)
        Round([](uint32_t, uint32_t) { return static_cast<int16_t>(4095); });
    EXPECT_EQ(Report(),
              "Noise Levels (std. dev.) Signal Full Range = 1023\r\n"
              "Channel\tSignal\tRMS Dyn\tAvg Dyn\tFPN\tCol FPN\tRow FPN\tCol Dyn\tRow Dyn\r\n"
              "Mono\t 1023.0\t  0.000\t  0.000\t  0.000\t  0.000\t  0.000\t  0.000\t  0.000\r\n");
    CColorPipe fresh;
    char text[16] = "untouched";
    EXPECT_EQ(fresh.NoiseReport(text, sizeof text), 0);
    EXPECT_STREQ(text, "untouched");
}

// Picture input: "Noise Image Type" 2 measures the RGB output (stage 1), three channels of the
// picture's bytes.
TEST_F(NoiseRun, PictureChannels) {
    Attach(12, 16, 8, 3); // "Bayer Grayscale": every channel the sample's top byte
    pipe->SetParam(param::NoiseImageType, 2);
    pipe->SetParam(param::NoiseFrames, 2);
    pipe->SetParam(param::BeginNoiseMeasurement, 1);
    for (int f = 0; f < 2; ++f)
        Round([f](uint32_t, uint32_t) { return static_cast<int16_t>(1600 + 800 * f); });
    int region[4];
    const CNoiseStats* stats = Stats(region);
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->mode(), CNoiseStats::kRgb);
    EXPECT_EQ(std::string(CColorPipe::NoiseChannelName(2, stats->mode())), "Blue");
    EXPECT_EQ(std::string(CColorPipe::NoiseChannelName(3, stats->mode())), "---");
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(stats->figures(ch).rmsDyn, 25.0, 1.0) << ch; // 800 / 16, half of it
        EXPECT_EQ(stats->figures(ch).fpn, 0.0);
    }
    EXPECT_NE(Report().find("Full Range = 255\r\n"), std::string::npos);
}

// A YCbCr sensor's frames as the board sends them (Cb, Y0, Cr, Y1 per pixel pair), with known
// chroma noise: Cb steps 2 up and down from frame to frame over a pattern of 4 between
// neighbouring pairs, Cr steps 4, the luma stands still. The report gives each channel in the
// sensor's own codes, the chroma's temporal noise whole, not rounded, halved or averaged away.
TEST_F(NoiseRun, YCbCrChromaNoise) {
    setenv(kPluginDirVariable, ZI_TEST_PLUGIN_ROOT "/empty", 1);
    constexpr uint32_t kWidth = 8, kHeight = 4;
    camera.sensor.sensorType = ZI_S108_SOC;
    camera.sensor.imageType = ZI_YCBCR;
    camera.sensor.width = camera.sensor.fullWidth = kWidth;
    camera.sensor.height = camera.sensor.fullHeight = kHeight;
    camera.sensor.pixelBits = 8;
    camera.camera.sensor = &camera.sensor;
    pipe = std::make_unique<CColorPipe>();
    pipe->SetCamera(&camera.camera, &posts, nullptr);
    pipe->SetParam(param::NoiseImageType, 0);
    pipe->SetParam(param::NoiseFrames, 4);
    pipe->SetParam(param::BeginNoiseMeasurement, 1);
    const FrameGeometry ycbcr{kWidth, kHeight, ZI_YCBCR};
    std::vector<uint8_t> frame(size_t{kWidth} * kHeight * 2);
    for (int f = 0; f < 4; ++f) {
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t pair = 0; pair < kWidth / 2; ++pair) {
                uint8_t* bytes = &frame[(size_t{y} * kWidth + 2 * pair) * 2];
                bytes[0] = static_cast<uint8_t>(120 + 4 * (pair % 2) + (f % 2 ? 2 : 0)); // Cb
                bytes[1] = 100;                                                         // Y0
                bytes[2] = static_cast<uint8_t>(f % 2 ? 136 : 140);                     // Cr
                bytes[3] = 100;                                                         // Y1
            }
        FrameBuffer source{frame.data(), frame.size(), ycbcr};
        pipe->Reconfigure(&source.geometry);
        pipe->AccumulateNoise(source, 0, false, 0, 0, 0, 0);
    }
    EXPECT_EQ(pipe->GetParam(param::BeginNoiseMeasurement), 0);
    EXPECT_EQ(Report(),
              "Noise Levels (std. dev.) Signal Full Range = 255\r\n"
              "Channel\tSignal\tRMS Dyn\tAvg Dyn\tFPN\tCol FPN\tRow FPN\tCol Dyn\tRow Dyn\r\n"
              "Y\t  100.0\t  0.000\t  0.000\t  0.000\t  0.000\t  0.000\t  0.000\t  0.000\r\n"
              "Cb\t  123.0\t  1.000\t  1.000\t  2.000\t  2.000\t  0.000\t  1.000\t  1.000\r\n"
              "Cr\t  138.0\t  2.000\t  2.000\t  0.000\t  0.000\t  0.000\t  2.000\t  2.000\r\n");
}

// A run ends early, or does not start, as the user would expect: clearing the request discards it
// with one (190, 0); a frame count below 1 or above the exact sums' range refuses the start with
// one (190, 0) instead of running for ever or retrying every frame; a count lowered below the
// frames done finishes at the next frame; a rectangle snapped to nothing refuses; a new frame size
// discards the run; frames that do not fit the run are not counted; a change of "Noise Image
// Type" during a run keeps the stage it started with.
TEST_F(NoiseRun, StartsEndsAndRefusals) {
    Attach(10, 16, 8);
    auto flat = [](uint32_t, uint32_t) { return static_cast<int16_t>(2000); };

    pipe->SetParam(param::NoiseFrames, 5);
    pipe->SetParam(param::BeginNoiseMeasurement, 1);
    Round(flat);
    Round(flat);
    EXPECT_EQ(pipe->GetParam(param::BeginNoiseMeasurement), 1);
    posts.posts.clear();
    pipe->SetParam(param::BeginNoiseMeasurement, 0);
    Round(flat);
    EXPECT_EQ(pipe->GetParam(param::BeginNoiseMeasurement), 0);
    EXPECT_EQ(posts.count(param::BeginNoiseMeasurement), 1);
    EXPECT_EQ(pipe->noiseFramesDone.load(), 0);

    for (const int frames : {0, -3, CNoiseStats::kMaxFrames + 1}) {
        posts.posts.clear();
        pipe->SetParam(param::NoiseFrames, frames);
        pipe->SetParam(param::BeginNoiseMeasurement, 1);
        Round(flat);
        Round(flat);
        EXPECT_EQ(pipe->GetParam(param::BeginNoiseMeasurement), 0) << frames;
        EXPECT_EQ(posts.count(param::BeginNoiseMeasurement), 1) << frames;
    }

    pipe->SetParam(param::NoiseFrames, 10);
    pipe->SetParam(param::BeginNoiseMeasurement, 1);
    for (int f = 0; f < 4; ++f)
        Round(flat);
    pipe->SetParam(param::NoiseFrames, 3);
    posts.posts.clear();
    Round(flat);
    EXPECT_EQ(pipe->GetParam(param::BeginNoiseMeasurement), 0);
    EXPECT_EQ(posts.count(param::BeginNoiseMeasurement), 1);
    int region[4];
    EXPECT_EQ(Stats(region)->framesComputed(), 5);

    // The last column of an odd-width frame snaps to nothing.
    Attach(10, 15, 8);
    pipe->SetParam(param::BeginNoiseMeasurement, 1);
    posts.posts.clear();
    Round(flat, true, 14, 14, 2, 5);
    Round(flat, true, 14, 14, 2, 5);
    EXPECT_EQ(pipe->GetParam(param::BeginNoiseMeasurement), 0);
    EXPECT_EQ(posts.count(param::BeginNoiseMeasurement), 1);

    Attach(10, 16, 8);
    pipe->SetParam(param::NoiseFrames, 4);
    pipe->SetParam(param::BeginNoiseMeasurement, 1);
    Round(flat);
    posts.posts.clear();
    const FrameGeometry other{18, 8, geometry.imageType};
    pipe->Reconfigure(&other);
    EXPECT_EQ(pipe->GetParam(param::BeginNoiseMeasurement), 0);
    EXPECT_EQ(posts.count(param::BeginNoiseMeasurement), 1);
    EXPECT_EQ(pipe->noiseFramesDone.load(), 0);

    // A frame shown again (paused, a still on show) starts a run but is no sample; a cleared
    // request ends the run on it all the same.
    Attach(10, 16, 8);
    pipe->SetParam(param::NoiseFrames, 3);
    pipe->SetParam(param::BeginNoiseMeasurement, 1);
    posts.posts.clear();
    const FrameBuffer again{samples.data(), samples.size() * 2, {W, H, ZI_BAYER_S12}};
    EXPECT_EQ(pipe->AccumulateNoise(again, 0, false, 0, 0, 0, 0, false), 1);
    EXPECT_EQ(posts.count(param::BeginNoiseMeasurement), 1);
    EXPECT_EQ(pipe->noiseFramesDone.load(), 0);
    Round(flat);
    EXPECT_EQ(pipe->AccumulateNoise(again, 0, false, 0, 0, 0, 0, false), 1);
    EXPECT_EQ(pipe->noiseFramesDone.load(), 1);
    pipe->SetParam(param::BeginNoiseMeasurement, 0);
    posts.posts.clear();
    EXPECT_EQ(pipe->AccumulateNoise(again, 0, false, 0, 0, 0, 0, false), 0);
    EXPECT_EQ(posts.count(param::BeginNoiseMeasurement), 1);

    // Frames of another size and the raw stage while the run takes the picture: not counted.
    Attach(10, 16, 8);
    pipe->SetParam(param::NoiseImageType, 2);
    pipe->SetParam(param::NoiseFrames, 2);
    pipe->SetParam(param::BeginNoiseMeasurement, 1);
    Round(flat);
    EXPECT_EQ(pipe->noiseFramesDone.load(), 1);
    pipe->SetParam(param::NoiseImageType, 0); // the run keeps the picture stage
    std::vector<int16_t> narrow(8 * 8, 0);
    FrameBuffer wrong{narrow.data(), narrow.size() * 2, {8, 8, ZI_BAYER_S12}};
    pipe->AccumulateNoise(wrong, 0, false, 0, 0, 0, 0);
    pipe->AccumulateNoise(wrong, 1, false, 0, 0, 0, 0);
    EXPECT_EQ(pipe->noiseFramesDone.load(), 1);
    Round(flat);
    EXPECT_EQ(pipe->GetParam(param::BeginNoiseMeasurement), 0);
    EXPECT_EQ(Stats(region)->mode(), CNoiseStats::kRgb);
    EXPECT_EQ(Stats(region)->framesComputed(), 2);
}

// CNoiseStats alone: refusals of Setup and AddFrame, and a source shorter than its region.
TEST(NoiseStats, RefusesWhatItCannotMeasure) {
    CNoiseStats stats;
    EXPECT_EQ(stats.Setup(5, 4, 4, 8), 0);
    EXPECT_EQ(stats.Setup(CNoiseStats::kBayer, 5, 4, 16), 0);
    EXPECT_EQ(stats.Setup(CNoiseStats::kYCbCr, 5, 4, 16), 0);
    EXPECT_EQ(stats.Setup(CNoiseStats::kMono, 0, 4, 16), 0);
    EXPECT_EQ(stats.Setup(CNoiseStats::kMono, 8, 4, 8), 0); // a row of 8 samples needs 16 bytes
    ASSERT_EQ(stats.Setup(CNoiseStats::kMono, 8, 4, 16), 1);
    std::vector<int16_t> frame(8 * 4, 7);
    EXPECT_EQ(stats.AddFrame(nullptr, 64), 0);
    EXPECT_EQ(stats.AddFrame(frame.data(), 63), 0);
    EXPECT_EQ(stats.Compute(), 0);
    EXPECT_EQ(stats.AddFrame(frame.data(), 64), 1);
    EXPECT_EQ(stats.Compute(), 1);
    EXPECT_EQ(stats.AddFrame(frame.data(), 64), 0);
    EXPECT_EQ(stats.figures(0).signal, 7.0);
}
