// Tests on the emulated-USB test bed: a fresh bed and a fresh real-board backend of the driver
// layer for every test, in a process that runs under the umockdev preload (CTest sets
// LD_PRELOAD); without the preload the tests are skipped with a message.
#pragma once

#include "libusb_backend.h"
#include "sim/board_config.h"
#include "sim/sim_board.h"
#include "usb_emulation/usb_descriptors.h"
#include "usb_emulation/usb_test_bed.h"
#include "usbdrv/board_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace zi::test {

inline std::string sensorData(const std::string& file) {
    return std::string(ZI_SOURCE_DIR) + "/sensor_data/" + file;
}

class UsbBed : public ::testing::Test {
protected:
    void SetUp() override {
        if (!usbemu::UsbTestBed::underPreload()) {
            GTEST_SKIP() << "not under the umockdev preload (run with LD_PRELOAD="
                         << usbemu::kPreloadLibrary << "): the emulated-USB tests are skipped";
        }
        ::unsetenv("ZIUSB_SIM");
        bed = std::make_unique<usbemu::UsbTestBed>();
        usbdrv::setBackendOverride(usbdrv::makeLibusbBackend());
    }
    void TearDown() override {
        usbdrv::setBackendOverride(nullptr);
        bed.reset();
    }

    // A simulated board of `product` with the sensor of `sdatFile` (in sensor_data/), plugged
    // into `port` with serial `serial` ("SN<port>" when empty).
    std::shared_ptr<sim::SimBoard> plugBoard(uint16_t product, const std::string& sdatFile,
                                             uint8_t port,
                                             usbemu::EmulatedUsbDevice** device = nullptr,
                                             std::string serial = {}) {
        sim::BoardConfig config;
        config.productId = product;
        config.sdatPath = sensorData(sdatFile);
        std::string error;
        std::shared_ptr<sim::SimBoard> board = sim::SimBoard::create(config, error);
        EXPECT_TRUE(board) << error;
        if (!board) {
            return nullptr;
        }
        usbemu::EmulatedUsbDevice* plugged = bed->plug(
            board,
            usbemu::descriptorsForBoard(
                *board, usbemu::utf16(serial.empty() ? "SN" + std::to_string(port) : serial)),
            port, error);
        EXPECT_TRUE(plugged) << error;
        if (device != nullptr) {
            *device = plugged;
        }
        return board;
    }

    std::unique_ptr<usbemu::UsbTestBed> bed;
};

} // namespace zi::test
