// The whole road: simulated boards found through the driver layer, sensors identified from the
// project's description folder, frames streamed and checked for the chart.
#include "fixtures.h"
#include "sim/scene_renderer.h"

#include <gtest/gtest.h>

namespace zi::test {
namespace {

// Mean of the green samples in the middle of a chart patch of an 8-bit Bayer frame (G R / B G).
double greenPatchMean(const uint8_t* frame, uint32_t width, uint32_t height, int patch) {
    sim::ChartRect r = sim::colourChartPatchRect(patch);
    double sum = 0;
    int count = 0;
    const uint32_t y0 = static_cast<uint32_t>((r.top + (r.bottom - r.top) * 0.3) * height);
    const uint32_t y1 = static_cast<uint32_t>((r.bottom - (r.bottom - r.top) * 0.3) * height);
    const uint32_t x0 = static_cast<uint32_t>((r.left + (r.right - r.left) * 0.3) * width);
    const uint32_t x1 = static_cast<uint32_t>((r.right - (r.right - r.left) * 0.3) * width);
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
            if ((x + y) % 2 == 0) {
                sum += frame[y * width + x];
                ++count;
            }
        }
    }
    return sum / count;
}

TEST(EndToEnd, OpenIdentifyStreamAndRecover) {
    SimMachine machine;
    auto raw = machine.add(0, sim::kProductKota2, sensorDataFolder() + "/ZI-S110.sdat");
    auto soc = machine.add(3, sim::kProductTundra, sensorDataFolder() + "/ZI-S108SOC.sdat");
    ASSERT_EQ(machine.open(sensorDataFolder()), ZI_CAMERA_SUCCESS);
    ASSERT_EQ(machine.cameras.size(), 2u);
    _zi_camera_t* rawCam = machine.cameras[0];
    _zi_camera_t* socCam = machine.cameras[1];
    EXPECT_STREQ(rawCam->sensor->sensorName, "ZI-S110");
    EXPECT_EQ(rawCam->sensor->sensorType, ZI_S110);
    EXPECT_STREQ(socCam->sensor->sensorName, "ZI-S108SOC");
    EXPECT_EQ(socCam->sensor->sensorType, ZI_S108_SOC);
    EXPECT_EQ(socCam->sensor->sensorVersion, 1); // the newer file, not the R1 one

    for (_zi_camera_t* cam : machine.cameras) {
        ASSERT_EQ(cam->startTransport(cam), ZI_CAMERA_SUCCESS);
        std::vector<uint8_t> buffer(cam->sensor->bufferSize);
        int errors = 0;
        uint32_t previous = 0;
        for (int i = 0; i < 100; ++i) {
            if (cam->grabFrame(cam, buffer.data(), static_cast<uint32_t>(buffer.size())) != 0) {
                ++errors;
            }
            zi_transportStatus_t status{};
            ASSERT_EQ(cam->getTransportStatus(cam, &status), 0);
            if (i > 0) {
                EXPECT_EQ(status.frameNumber, previous + 1);
            }
            previous = status.frameNumber;
        }
        EXPECT_EQ(errors, 0) << cam->sensor->sensorName;
        if (cam == rawCam) {
            // The chart: white patch bright, black patch dark, grey steps in order.
            const uint32_t w = cam->sensor->width, h = cam->sensor->height;
            const double white = greenPatchMean(buffer.data(), w, h, 18);
            const double grey = greenPatchMean(buffer.data(), w, h, 21);
            const double black = greenPatchMean(buffer.data(), w, h, 23);
            EXPECT_GT(white, 150);
            EXPECT_GT(white, grey + 40);
            EXPECT_GT(grey, black + 10);
        } else {
            // YCbCr pairs Cb Y Cr Y: the luma of the white patch stands out.
            sim::ChartRect r = sim::colourChartPatchRect(18);
            const uint32_t w = cam->sensor->width, h = cam->sensor->height;
            const uint32_t y = static_cast<uint32_t>((r.top + r.bottom) / 2 * h);
            const uint32_t x = static_cast<uint32_t>((r.left + r.right) / 2 * w) & ~1u;
            EXPECT_GT(buffer[(y * w + x) * 2 + 1], 180);
        }
    }

    // Faults return their codes and the next grab succeeds.
    raw->setTimeout(std::chrono::milliseconds(20));
    std::vector<uint8_t> buffer(rawCam->sensor->bufferSize);
    auto grab = [&] {
        return rawCam->grabFrame(rawCam, buffer.data(), static_cast<uint32_t>(buffer.size()));
    };
    raw->injectShortFrames(1);
    EXPECT_EQ(grab(), ZI_GRAB_CHECK_ERROR); // the read ran on into the next frame
    EXPECT_EQ(grab(), 0);
    raw->injectBadSignatures(1);
    EXPECT_EQ(grab(), ZI_GRAB_CHECK_ERROR);
    EXPECT_EQ(grab(), 0);
    raw->stallBulkReads(1);
    EXPECT_EQ(grab(), ZI_GRAB_READ_ERROR);
    EXPECT_EQ(grab(), 0);
    raw->hangRequests(0xFC, 1);
    uint16_t value = 0;
    EXPECT_EQ(rawCam->readRegister(rawCam, rawCam->sensor->shipAddr, 0, &value), ZI_CAMERA_ERROR);
    EXPECT_EQ(rawCam->readRegister(rawCam, rawCam->sensor->shipAddr, 0, &value), 0);
    EXPECT_EQ(value, 0x1F01);
    EXPECT_EQ(grab(), 0);
}

// Window and skip writes change the board's frame; the library follows once told the size.
TEST(EndToEnd, RawSensorFrameFollowsItsSkipRegisters) {
    SimMachine machine;
    machine.add(0, sim::kProductKota2, sensorDataFolder() + "/ZI-S110.sdat");
    ASSERT_EQ(machine.open(sensorDataFolder()), ZI_CAMERA_SUCCESS);
    _zi_camera_t* cam = machine.cameras.at(0);
    ASSERT_EQ(cam->startTransport(cam), 0);
    const zi_reg_t* readModeA = zi_FindRegister(cam, "READ_MODE_A");
    ASSERT_NE(readModeA, nullptr);
    const uint16_t skipBoth = 0x0003; // COLUMN_SKIP | ROW_SKIP
    ASSERT_EQ(
        cam->writeSensorRegisters(cam, readModeA->reg_space, readModeA->reg_addr, 1, &skipBoth), 0);
    ASSERT_EQ(cam->updateFrameSize(cam, 640, 512, 0, 0), 0);
    std::vector<uint8_t> buffer(cam->sensor->bufferSize);
    EXPECT_EQ(cam->grabFrame(cam, buffer.data(), static_cast<uint32_t>(buffer.size())), 0);
    EXPECT_EQ(cam->grabFrame(cam, buffer.data(), static_cast<uint32_t>(buffer.size())), 0);
}

} // namespace
} // namespace zi::test
