// The simulated sensors take the time for a frame that the host computes for them: for every
// sensor description, on the boards that clock it differently, the host's frame period (the
// sensor-control record's getFrameTime at the pipe's master clock) and the simulated sensor's own
// period agree within 5 %, at power-up and with a longer blank and shutter. Computed periods
// only; nothing is timed.
#include "testsupport/simulated_camera.h"

#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"
#include "imaging/sensor_control_link.h"
#include "sensorctl/sensor_control.h"
#include "sim/board_config.h"
#include "sim/sim_board.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using zi::sim::kProductKota1;
using zi::sim::kProductKota1A;
using zi::sim::kProductKota2;

struct Product {
    const char* sdat;
    uint16_t productId;
};

// Every description in sensor_data/ on a KOTA2, and on the first KOTA boards where they clock the
// sensor otherwise or frame it otherwise.
const Product kProducts[] = {
    {"ZI-S101.sdat", kProductKota2},      {"ZI-S101.sdat", kProductKota1},
    {"ZI-S101SOC.sdat", kProductKota2},   {"ZI-S102.sdat", kProductKota2},
    {"ZI-S102.sdat", kProductKota1A},     {"ZI-S103.sdat", kProductKota2},
    {"ZI-S104.sdat", kProductKota2},      {"ZI-S104SOC.sdat", kProductKota2},
    {"ZI-S105.sdat", kProductKota2},      {"ZI-S105SOC.sdat", kProductKota2},
    {"ZI-S106.sdat", kProductKota2},      {"ZI-S107.sdat", kProductKota2},
    {"ZI-S107.sdat", kProductKota1A},     {"ZI-S108.sdat", kProductKota2},
    {"ZI-S108SOC.sdat", kProductKota2},   {"ZI-S108SOC-R1.sdat", kProductKota2},
    {"ZI-S109.sdat", kProductKota2},      {"ZI-S109.sdat", kProductKota1A},
    {"ZI-S110.sdat", kProductKota2},      {"ZI-S111.sdat", kProductKota2},
};

class FramePeriods {
public:
    bool Open(const Product& product, std::string& error) {
        zi::sim::BoardConfig config;
        config.productId = product.productId;
        sim_ = zi::testsupport::SimulatedCamera::Open(product.sdat, error, config);
        if (!sim_)
            return false;
        pipe_.SetCamera(sim_->camera(), nullptr, std::make_unique<imaging::SensorControlLink>());
        if (!InitSensorControl(sim_->camera(), &record_)) {
            error = "no sensor-control record";
            return false;
        }
        return true;
    }
    // The host's frame period, from the registers as it reads them now.
    double host() {
        zi_InvalidateRegCache(sim_->camera());
        const auto clock = static_cast<uint32_t>(pipe_.GetParam(imaging::param::MasterClock));
        return record_.getFrameTime(&record_, clock);
    }
    double board() const {
        return std::chrono::duration<double>(sim_->board()->sensorFrameTime()).count();
    }
    zi::sim::SimBoard& simBoard() const { return *sim_->board(); }

private:
    std::unique_ptr<zi::testsupport::SimulatedCamera> sim_;
    CColorPipe pipe_;
    _zi_sensorControl_t record_;
};

TEST(SimulatedFrameTime, HostAndSensorAgreeOnEveryProduct) {
    for (const Product& p : kProducts) {
        SCOPED_TRACE(testing::Message() << p.sdat << " on product 0x" << std::hex << p.productId);
        FramePeriods periods;
        std::string error;
        ASSERT_TRUE(periods.Open(p, error)) << error;
        const double host = periods.host();
        ASSERT_GT(host, 0.0);
        EXPECT_NEAR(periods.board() / host, 1.0, 0.05) << "host " << host;

        // A longer blank in the live context and a shutter longer than the frame.
        zi::sim::SimBoard& board = periods.simBoard();
        for (const char* blank : {"HORZ_BLANK_REG", "HORZ_BLANK_A"}) {
            if (const uint16_t now = board.sensorRegister(blank))
                board.setSensorRegister(blank, static_cast<uint16_t>(now + 200));
        }
        const double shorter = periods.host();
        EXPECT_NEAR(periods.board() / shorter, 1.0, 0.05) << "blank: host " << shorter;
        board.setSensorRegister("INTEG_TIME_REG", 2000);
        const double longer = periods.host();
        EXPECT_GT(longer, shorter);
        EXPECT_NEAR(periods.board() / longer, 1.0, 0.05) << "shutter: host " << longer;
    }
}

// Family 6 (ZI-S102SOC) has no row sequencer the host knows: its record takes a row for one
// clock and a frame for some 20 microseconds, a rate the window does not show (above 1000 frames
// a second). The simulated sensor keeps its plain read-out: columns times clocks per pixel plus
// the blank, rows plus the blank.
TEST(SimulatedFrameTime, Family6KeepsItsPlainReadOut) {
    FramePeriods periods;
    std::string error;
    ASSERT_TRUE(periods.Open({"ZI-S102SOC.sdat", kProductKota2}, error)) << error;
    EXPECT_LT(periods.host(), 1.0 / 1000);
    // 640 x 480 YCbCr at two clocks a pixel, blanks 132 and 16, at 27 MHz.
    EXPECT_NEAR(periods.board(), (640.0 * 2 + 132) * (480 + 16) / 27e6, 1e-7);
}

} // namespace
