// CZipCCorrect: gamma tables, matrix bookkeeping, zone grid and classification, and automatic
// white balance on synthetic frames.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "imaging/zip_ccorrect.h"

namespace {

struct FakeCamera {
    FakeCamera(int family, uint32_t width, uint32_t height) {
        sensor.sensorType = family;
        sensor.width = width;
        sensor.height = height;
        camera.sensor = &sensor;
    }
    zi_sensor_t sensor{};
    _zi_camera_t camera{};
};

constexpr int kLevels = 4096;

// An 8-bit frame (blue, green, red, 0) painted quadrant by quadrant of the 32-pixel zone grid.
struct Frame {
    Frame(int w, int h) : width(w), height(h), bytes(static_cast<size_t>(w) * h * 4, 0) {}
    void Fill(int x0, int y0, int w, int h, int r, int g, int b) {
        for (int y = y0; y < y0 + h && y < height; ++y) {
            for (int x = x0; x < x0 + w && x < width; ++x) {
                uint8_t* p = &bytes[(static_cast<size_t>(y) * width + x) * 4];
                p[0] = static_cast<uint8_t>(std::clamp(b, 0, 255));
                p[1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
                p[2] = static_cast<uint8_t>(std::clamp(r, 0, 255));
            }
        }
    }
    int width, height;
    std::vector<uint8_t> bytes;
};

struct Ratios {
    int usable;
    double rg, bg;
};

Ratios MeasureFinal(CZipCCorrect& c) {
    c.CalcZones(*c.GetFinalCCM());
    int r = 0, g = 0, b = 0;
    const int usable = c.GetGoodAverRGB(&r, &g, &b);
    g = std::max(g, 1);
    return {usable, double(r) / g, double(b) / g};
}

bool SameMatrix(const CMatrixCC& a, const CMatrixCC& b) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (a[i][j] != b[i][j])
                return false;
        }
    }
    return true;
}

// A textured scene: every quadrant a different colour scattered around a neutral grey, then
// seen under the given red and blue gains.
Frame TexturedScene(int width, int height, double redGain, double blueGain, unsigned seed) {
    Frame frame(width, height);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> spread(-40, 40);
    for (int y = 0; y < height; y += 16) {
        for (int x = 0; x < width; x += 16) {
            const int grey = 110 + spread(rng) / 2;
            const int r = grey + spread(rng), g = grey + spread(rng), b = grey + spread(rng);
            frame.Fill(x, y, 16, 16, static_cast<int>(std::lround(r * redGain)), g,
                       static_cast<int>(std::lround(b * blueGain)));
        }
    }
    return frame;
}

} // namespace

TEST(ZipCCorrectGamma, LinearTableWithoutKnee) {
    CZipCCorrect c(nullptr, 1.0f, kLevels, 1.0, 0, false);
    const uint8_t* t8 = c.GammaTable8();
    const uint16_t* t16 = c.GammaTable16();
    ASSERT_NE(t8, nullptr);
    ASSERT_NE(t16, nullptr);
    EXPECT_EQ(c.GammaOffset(), 3 * kLevels);
    for (int i = 0; i < kLevels; ++i) {
        ASSERT_EQ(t8[3 * kLevels + i], (255 * i) / 4095) << i;
        ASSERT_EQ(t16[3 * kLevels + i], (65535LL * i) / 4095) << i;
    }
}

TEST(ZipCCorrectGamma, MonotoneWithEndPoints) {
    struct Case {
        double gamma;
        int knee;
    };
    const Case cases[] = {{0.6, 9},   {1.0, 0},   {0.45, 0}, {2.0, 9},  {1.5, 60},
                          {0.3, 127}, {0.6, 255}, {0.0, 9},  {-1.0, 0}, {NAN, 9}};
    for (const Case& k : cases) {
        CZipCCorrect c(nullptr, 1.0f, kLevels, 1.0, 0, false);
        c.UpdateGamma(k.gamma, k.knee);
        const uint8_t* t8 = c.GammaTable8();
        const uint16_t* t16 = c.GammaTable16();
        SCOPED_TRACE(::testing::Message() << "gamma " << k.gamma << " knee " << k.knee);
        for (int i = 0; i < 3 * kLevels; ++i) {
            ASSERT_EQ(t8[i], 0);
            ASSERT_EQ(t16[i], 0);
        }
        for (int i = 4 * kLevels; i < 8 * kLevels; ++i) {
            ASSERT_EQ(t8[i], 255);
            ASSERT_EQ(t16[i], 65535);
        }
        EXPECT_EQ(t8[3 * kLevels], 0);
        EXPECT_EQ(t8[4 * kLevels - 1], 255);
        EXPECT_EQ(t16[4 * kLevels - 1], 65535);
        for (int i = 1; i < 8 * kLevels; ++i) {
            ASSERT_GE(t8[i], t8[i - 1]) << i;
            ASSERT_GE(t16[i], t16[i - 1]) << i;
        }
    }
}

// With the pipeline's default gamma 0.6 and knee 9 the cubic meets the power curve at 2k = 288.
TEST(ZipCCorrectGamma, KneeJoinsThePowerCurve) {
    CZipCCorrect c(nullptr, 1.0f, kLevels, 0.6, 9, false);
    const uint16_t* t16 = c.GammaTable16() + 3 * kLevels;
    const int k = 144;
    const double power288 = std::pow((288.0 - k) / (4095.0 - k), 0.6);
    EXPECT_EQ(t16[288], static_cast<uint16_t>(std::trunc(65535 * power288)));
    EXPECT_LE(std::abs(int(t16[288]) - int(t16[287])), 64); // no step at the joint
    EXPECT_LT(t16[100],
              static_cast<uint16_t>(
                  65535 * std::pow(100.0 / 4095, 0.6))); // darker than the bare power curve
}

TEST(ZipCCorrect, ZoneGridFromTheSensor) {
    struct Case {
        uint32_t width, height;
        int across, down, originX, originY, zoneWidth, zoneHeight;
    };
    const Case cases[] = {
        {640, 480, 17, 12, 64, 32, 32, 32},
        {100, 50, 1, 1, 0, 0, 100, 50}, // too small for the margins: one zone over everything
        {2048, 1536, 61, 45, 64, 32, 32, 32},
    };
    for (const Case& k : cases) {
        FakeCamera cam(ZI_S110, k.width, k.height);
        CZipCCorrect c(&cam.camera, 1.0f, kLevels, 0.6, 9, false);
        const CZipCCorrect::ZoneGrid& g = c.Grid();
        EXPECT_EQ(g.zonesAcross, k.across);
        EXPECT_EQ(g.zonesDown, k.down);
        EXPECT_EQ(g.originXPixels(), k.originX);
        EXPECT_EQ(g.originYPixels(), k.originY);
        EXPECT_EQ(g.zoneWidth, k.zoneWidth);
        EXPECT_EQ(g.zoneHeight, k.zoneHeight);
        EXPECT_EQ(c.Zones().size(), static_cast<size_t>(k.across * k.down));
    }
}

TEST(ZipCCorrect, TargetsAndReferenceSetByFamily) {
    struct Case {
        int family;
        float red, blue;
        int set;
    };
    const Case cases[] = {{ZI_S108, 1.05f, 0.95f, 1},   {ZI_S111, 1.1f, 0.97f, 1},
                          {ZI_S110, 1.1f, 0.9f, 1},     {ZI_S107, 1.1f, 0.9f, 2},
                          {ZI_S108_SOC, 1.1f, 0.9f, 3}, {ZI_S101, 1.1f, 0.9f, 4}};
    for (const Case& k : cases) {
        FakeCamera cam(k.family, 640, 480);
        CZipCCorrect c(&cam.camera, 1.0f, kLevels, 0.6, 9, false);
        EXPECT_FLOAT_EQ(c.TargetRed(), k.red);
        EXPECT_FLOAT_EQ(c.TargetBlue(), k.blue);
        EXPECT_EQ(c.ReferenceSet(), k.set);
        EXPECT_EQ(c.GetCCM(tagCCM::Fluorescent), imaging::ReferenceMatrixSet(k.set)[1]);
        CZipCCorrect diagonal(&cam.camera, 1.0f, kLevels, 0.6, 9, true);
        EXPECT_EQ(diagonal.ReferenceSet(), 5);
    }
    FakeCamera cam(ZI_S110, 640, 480);
    CZipCCorrect c(&cam.camera, 1.0f, kLevels, 0.6, 9, false);
    EXPECT_EQ(c.GetCCM(static_cast<tagCCM>(4)), nullptr);
    EXPECT_EQ(c.GetCCM(static_cast<tagCCM>(-1)), nullptr);
}

TEST(ZipCCorrect, CurrentMatricesGainsAndSaturation) {
    FakeCamera cam(ZI_S110, 640, 480);
    CZipCCorrect c(&cam.camera, 1.0f, kLevels, 0.6, 9, false);
    ASSERT_TRUE(c.SetCurrentCCMs(tagCCM::Incandescent, tagCCM::Sun, 0.5f, 1.0f, 1.0f));
    const CMatrixCC& inc = *c.GetCCM(tagCCM::Incandescent);
    const CMatrixCC& sun = *c.GetCCM(tagCCM::Sun);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(c.GetBaseCCM()[i][j], (inc[i][j] + sun[i][j]) / 2, 1e-6);
    }

    // Gains on the output rows, then the green row normalised to 1.
    ASSERT_TRUE(c.SetCurrentCCMs(tagCCM::Fluorescent, tagCCM::Fluorescent, 0.0f, 2.0f, 0.5f));
    const CMatrixCC& fl = *c.GetCCM(tagCCM::Fluorescent);
    const double green = double{fl[1][0]} + fl[1][1] + fl[1][2];
    for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR((*c.GetFinalCCM())[0][j], fl[0][j] * 2.0 / green, 1e-5);
        EXPECT_NEAR((*c.GetFinalCCM())[2][j], fl[2][j] * 0.5 / green, 1e-5);
    }
    tagCCM first, second;
    float position = 0, red = 0, blue = 0;
    c.GetCurrentCCMs(&first, &second, &position, &red, &blue);
    EXPECT_EQ(first, tagCCM::Fluorescent);
    EXPECT_EQ(second, tagCCM::Fluorescent);
    EXPECT_EQ(red, 2.0f);
    EXPECT_EQ(blue, 0.5f);

    // A tag that names no matrix changes nothing.
    const CMatrixCC before(*c.GetFinalCCM());
    EXPECT_FALSE(c.SetCurrentCCMs(static_cast<tagCCM>(7), tagCCM::Sun, 0.5f, 1, 1));
    EXPECT_TRUE(SameMatrix(before, *c.GetFinalCCM()));

    ASSERT_TRUE(c.UpdateFinalCCM(
        CMatrixCC(1.5f, -0.25f, -0.25f, -0.25f, 1.5f, -0.25f, -0.25f, -0.25f, 1.5f)));
    ASSERT_TRUE(c.UpdateSat(0.0f));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR((*c.GetFinalCCMSat())[i][0], 0.299, 1e-6);
        EXPECT_NEAR((*c.GetFinalCCMSat())[i][1], 0.587, 1e-6);
        EXPECT_NEAR((*c.GetFinalCCMSat())[i][2], 0.114, 1e-6);
    }
    ASSERT_TRUE(c.UpdateSat(1.0f));
    EXPECT_TRUE(SameMatrix(*c.GetFinalCCMSat(), *c.GetFinalCCM()));
    // The product table follows the final saturated matrix.
    const int16_t* products = c.ProductTable();
    ASSERT_NE(products, nullptr);
    EXPECT_EQ(products[1000 * 9 + 0], 1500);
    EXPECT_EQ(products[1000 * 9 + 1], -250);
}

// Zone states: too dark, too bright, one uniform colour, varied colours; and the hue of a grey.
TEST(ZipCCorrect, ZoneClassification) {
    FakeCamera cam(ZI_S110, 192, 160); // 3 x 2 zones from (64, 32)
    CZipCCorrect c(&cam.camera, 1.0f, kLevels, 0.6, 9, false);
    ASSERT_EQ(c.Zones().size(), 6u);
    Frame frame(192, 160);
    const int ox = 64, oy = 32;
    frame.Fill(ox, oy, 32, 32, 10, 10, 10);         // zone 0: luma 10
    frame.Fill(ox + 32, oy, 32, 32, 250, 250, 250); // zone 1: luma 250
    frame.Fill(ox + 64, oy, 32, 32, 150, 90, 60);   // zone 2: one colour
    frame.Fill(ox, oy + 32, 16, 16, 150, 90, 60);   // zone 3: four colours
    frame.Fill(ox + 16, oy + 32, 16, 16, 60, 150, 90);
    frame.Fill(ox, oy + 48, 16, 16, 90, 60, 150);
    frame.Fill(ox + 16, oy + 48, 16, 16, 120, 120, 120);
    frame.Fill(ox + 32, oy + 32, 32, 32, 128, 128, 128); // zone 4: grey, hue 0 everywhere
    frame.Fill(ox + 64, oy + 32, 32, 16, 200, 40, 40);   // zone 5: red above, green below
    frame.Fill(ox + 64, oy + 48, 32, 16, 40, 200, 40);
    c.MeasureZones(frame.bytes.data(), frame.width, frame.height);
    c.CalcZones(imaging::IdentityMatrix());
    const int expected[6] = {1, 1, 2, 0, 2, 0};
    for (int z = 0; z < 6; ++z)
        EXPECT_EQ(c.Zones()[static_cast<size_t>(z)].state, expected[z]) << z;
    // Raw means count value + 1.
    EXPECT_EQ(c.Zones()[2].quadrants[0].rawRed, 151);
    int r = 0, g = 0, b = 0;
    EXPECT_EQ(c.GetGoodAverRGB(&r, &g, &b), 2);

    EXPECT_FLOAT_EQ(CZipCCorrect::Hue(100, 100, 100), 0.0f);
    EXPECT_NEAR(CZipCCorrect::Hue(200, 0, 0), 0.0, 1e-4);
    EXPECT_NEAR(CZipCCorrect::Hue(0, 200, 0), 120.0, 1e-4);
    EXPECT_NEAR(CZipCCorrect::Hue(0, 0, 200), 240.0, 1e-4);
    // A nearly pure hue whose cosine rounds a hair past 1 must still give a hue, not NaN.
    const float h = CZipCCorrect::Hue(222.44223867640622, 41.327415803196132, 41.327415878601691);
    EXPECT_TRUE(std::isfinite(h));
    EXPECT_TRUE(h < 1e-3f || h > 360.0f - 1e-3f) << h;
}

// A frame cut short of the grid (a geometry change not yet seen) is measured where it has
// pixels; nothing is read past its end.
TEST(ZipCCorrect, FrameSmallerThanTheGrid) {
    FakeCamera cam(ZI_S110, 640, 480);
    CZipCCorrect c(&cam.camera, 1.0f, kLevels, 0.6, 9, false);
    Frame small = TexturedScene(200, 100, 1.0, 1.0, 3);
    c.AutoWhiteBalance(small.bytes.data(), small.width, small.height);
    c.MeasureZones(small.bytes.data(), small.width, small.height);
    EXPECT_EQ(c.Zones()[203].quadrants[0].rawGreen, 0);
    EXPECT_GT(c.Zones()[0].quadrants[0].rawGreen, 0);

    // Without a sensor the grid is one zone of no pixels: nothing to divide by, nothing changes.
    CZipCCorrect none(nullptr, 1.0f, kLevels, 0.6, 9, false);
    none.AutoWhiteBalance(small.bytes.data(), small.width, small.height);
    EXPECT_TRUE(SameMatrix(*none.GetFinalCCM(), imaging::IdentityMatrix()));
    EXPECT_EQ(none.Zones()[0].state, CZipCCorrect::ZoneDarkOrBright);
}

TEST(ZipCCorrectWhiteBalance, NoUsableZoneKeepsTheBalance) {
    FakeCamera cam(ZI_S110, 640, 480);
    CZipCCorrect c(&cam.camera, 1.0f, kLevels, 0.6, 9, false);
    ASSERT_TRUE(c.SetCurrentCCMs(tagCCM::Incandescent, tagCCM::Sun, 0.3f, 1.2f, 0.8f));
    const CMatrixCC before(*c.GetFinalCCM());
    struct Scene {
        const char* name;
        int level;
    };
    for (const Scene& s : {Scene{"grey", 128}, Scene{"black", 0}, Scene{"white", 255}}) {
        Frame frame(640, 480);
        frame.Fill(0, 0, 640, 480, s.level, s.level, s.level);
        c.AutoWhiteBalance(frame.bytes.data(), frame.width, frame.height);
        EXPECT_TRUE(SameMatrix(before, *c.GetFinalCCM())) << s.name;
        for (const auto& zone : c.Zones()) {
            ASSERT_EQ(zone.state, s.level == 128 ? 2 : 1) << s.name;
        }
        tagCCM first, second;
        float position = 0, red = 0, blue = 0;
        c.GetCurrentCCMs(&first, &second, &position, &red, &blue);
        EXPECT_EQ(first, tagCCM::Incandescent);
        EXPECT_EQ(red, 1.2f);
    }
}

TEST(ZipCCorrectWhiteBalance, BalancedSceneIsLeftAlone) {
    FakeCamera cam(ZI_S110, 640, 480);
    CZipCCorrect c(&cam.camera, 1.0f, kLevels, 0.6, 9, false);
    ASSERT_TRUE(c.UpdateFinalCCM(imaging::IdentityMatrix()));
    // Quadrants alternate between two colours whose mean has rg = 1.1 and bg = 0.9 exactly.
    Frame frame(640, 480);
    for (int y = 0; y < 480; y += 16) {
        for (int x = 0; x < 640; x += 16) {
            if (((x + y) / 16) & 1)
                frame.Fill(x, y, 16, 16, 131, 99, 99);
            else
                frame.Fill(x, y, 16, 16, 89, 101, 81);
        }
    }
    c.AutoWhiteBalance(frame.bytes.data(), frame.width, frame.height);
    const Ratios after = MeasureFinal(c);
    ASSERT_GT(after.usable, 0);
    EXPECT_NEAR(after.rg, 1.1, 0.01);
    EXPECT_NEAR(after.bg, 0.9, 0.01);
    EXPECT_TRUE(SameMatrix(*c.GetFinalCCM(), imaging::IdentityMatrix()));
}

// Closed loop on a textured scene under red and blue casts: one step brings the measured ratios
// into the dead band around the family's targets.
TEST(ZipCCorrectWhiteBalance, CastsAreCorrected) {
    const double gains[] = {0.6, 0.8, 1.0, 1.3, 1.6};
    for (double redGain : gains) {
        for (double blueGain : gains) {
            FakeCamera cam(ZI_S110, 640, 480);
            CZipCCorrect c(&cam.camera, 1.0f, kLevels, 0.6, 9, false);
            Frame frame = TexturedScene(640, 480, redGain, blueGain, 11);
            c.AutoWhiteBalance(frame.bytes.data(), frame.width, frame.height);
            const Ratios after = MeasureFinal(c);
            SCOPED_TRACE(::testing::Message() << "red " << redGain << " blue " << blueGain);
            ASSERT_GT(after.usable, 0);
            EXPECT_GE(after.rg, 0.95 * c.TargetRed());
            EXPECT_LE(after.rg, 1.05 * c.TargetRed());
            EXPECT_GE(after.bg, 0.95 * c.TargetBlue());
            EXPECT_LE(after.bg, 1.05 * c.TargetBlue());
        }
    }
}

// The sensor-gain follow-up: small excesses wait, larger ones move 0.3 of the way, deficits
// move at once, and a gain is never driven to zero or below.
TEST(ZipCCorrectWhiteBalance, SensorGainFollowUp) {
    struct Case {
        float redRowSum, blueRowSum;
        float red, blue; // relative gains before
        float expectedRed, expectedBlue;
        bool changed;
    };
    const Case cases[] = {
        {1.1f, 1.0f, 1.0f, 2.0f, 1.0f, 2.0f, false},       // d = 0.1: 0.05 is not above 0.1
        {1.5f, 1.0f, 1.0f, 2.0f, 1.15f, 2.0f, true},       // d = 0.5: + 0.15
        {1.0f, 0.8f, 1.0f, 2.0f, 1.0f, 2.0f - 0.5f, true}, // (0.8 - 1.05) x 2 = -0.5
        {0.9f, 1.0f, 0.92f, 2.0f, 0.92f - 0.138f, 2.0f, true},
        {-0.5f, 1.0f, 1.0f, 2.0f, 1.0f, 2.0f, false}, // would turn negative: kept
    };
    for (const Case& k : cases) {
        const float third = 1.0f / 3.0f;
        const CMatrixCC m(k.redRowSum - 2 * third, third, third, 0, 1, 0, k.blueRowSum, 0, 0);
        float red = k.red, blue = k.blue;
        EXPECT_EQ(FollowFinalMatrixWithSensorGains(m, &red, &blue), k.changed);
        EXPECT_NEAR(red, k.expectedRed, 1e-5);
        EXPECT_NEAR(blue, k.expectedBlue, 1e-5);
    }
}
