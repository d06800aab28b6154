// The device library on the real-board path with ZIUSB_SIM unset: boards found through libusb
// on the emulated bus, their sensors identified, registers written, frames grabbed and checked.
#include "usb_bed.h"
#include "zidlib.h"

#include <gtest/gtest.h>

#include <vector>

namespace zi::test {
namespace {

class EmulatedBoards : public UsbBed {
protected:
    void TearDown() override {
        zi_CloseCameras();
        UsbBed::TearDown();
    }
};

// VGA sensors keep each frame's trip through the emulated bus short on a loaded machine.
TEST_F(EmulatedBoards, OpenIdentifyWriteAndStream) {
    std::shared_ptr<sim::SimBoard> raw = plugBoard(sim::kProductKota2, "ZI-S102.sdat", 1);
    std::shared_ptr<sim::SimBoard> soc = plugBoard(sim::kProductTundra, "ZI-S108SOC.sdat", 2);
    ASSERT_TRUE(raw && soc);

    _zi_camera_t* cameras[ZI_MAX_CAMERAS] = {};
    unsigned short count = 0;
    const std::string folder = std::string(ZI_SOURCE_DIR) + "/sensor_data";
    ASSERT_EQ(zi_OpenCameras(cameras, &count, folder.c_str()), ZI_CAMERA_SUCCESS);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(cameras[0]->sensor->sensorName, "ZI-S102");
    EXPECT_STREQ(cameras[1]->sensor->sensorName, "ZI-S108SOC");
    EXPECT_EQ(cameras[0]->productID, ZI_KOTA_2);
    EXPECT_EQ(cameras[1]->productID, ZI_TUNDRA);

    for (int i = 0; i < 2; ++i) {
        _zi_camera_t* cam = cameras[i];
        ASSERT_EQ(cam->startTransport(cam), ZI_CAMERA_SUCCESS);
        std::vector<uint8_t> buffer(cam->sensor->bufferSize);
        uint32_t previous = 0;
        for (int frame = 0; frame < 5; ++frame) {
            ASSERT_EQ(cam->grabFrame(cam, buffer.data(), static_cast<uint32_t>(buffer.size())),
                      ZI_CAMERA_SUCCESS)
                << cam->sensor->sensorName << " frame " << frame;
            zi_transportStatus_t status{};
            ASSERT_EQ(cam->getTransportStatus(cam, &status), ZI_CAMERA_SUCCESS);
            if (frame > 0) {
                EXPECT_EQ(status.frameNumber, previous + 1);
            }
            previous = status.frameNumber;
        }
    }

    // A register write travels through libusb and usbdevfs to the board.
    zi_reg_t* reg = zi_FindRegister(cameras[0], "INTEG_TIME_REG");
    ASSERT_NE(reg, nullptr);
    const uint16_t before = raw->sensorRegister("INTEG_TIME_REG");
    const uint16_t wanted = before == 0x123 ? 0x124 : 0x123;
    ASSERT_EQ(cameras[0]->writeSensorRegisters(cameras[0], reg->reg_space,
                                               static_cast<uint8_t>(reg->reg_addr), 1, &wanted),
              ZI_CAMERA_SUCCESS);
    EXPECT_EQ(raw->sensorRegister("INTEG_TIME_REG"), wanted);
}

} // namespace
} // namespace zi::test
