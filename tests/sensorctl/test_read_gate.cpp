// Which gate serves a thread: scoped gates nest over the standing ones, and standing gates may go
// in any order without leaving the thread a gate that is gone. A request through a gate that
// skips the board is never made.
#include "sensorctl/read_gate.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using sensorctl::CurrentReadGate;
using sensorctl::ReadGate;
using sensorctl::ScopedReadGate;
using sensorctl::StandingReadGate;

class RecordingGate final : public ReadGate {
public:
    bool skip = false;
    std::vector<std::string> told;
    bool mayRead(std::string_view) override { return !skip; }
    void readDone(std::string_view what, bool succeeded, bool, bool) override {
        told.push_back(std::string(what) + (succeeded ? " read" : " failed"));
    }
    bool mayWrite(std::string_view) override { return !skip; }
    void writeDone(std::string_view what, bool succeeded, bool) override {
        told.push_back(std::string(what) + (succeeded ? " written" : " not written"));
    }
};

// Three standing gates made in order 0, 1, 2 and removed in every order: after each removal the
// newest that is still there serves the thread.
TEST(ReadGate, TheNewestStandingGateThatIsStillThereServes) {
    const std::array<std::array<int, 3>, 6> orders = {
        {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};
    for (const auto& order : orders) {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
        std::array<RecordingGate, 3> gates;
        std::array<std::optional<StandingReadGate>, 3> standing;
        for (int i = 0; i < 3; ++i)
            standing[i].emplace(gates[i]);
        EXPECT_EQ(CurrentReadGate(), &gates[2]);
        for (int removed : order) {
            standing[removed].reset();
            ReadGate* expected = nullptr;
            for (int i = 2; i >= 0 && expected == nullptr; --i)
                if (standing[i])
                    expected = &gates[i];
            EXPECT_EQ(CurrentReadGate(), expected);
        }
    }
}

// A scoped gate serves over the standing one while it lives; another thread has neither.
TEST(ReadGate, AScopedGateServesOverTheStandingOneOnItsThreadOnly) {
    RecordingGate window;
    RecordingGate hook;
    const StandingReadGate stands(window);
    {
        const ScopedReadGate scoped(hook);
        EXPECT_EQ(CurrentReadGate(), &hook);
        ReadGate* other = &window;
        std::thread([&other] { other = CurrentReadGate(); }).join();
        EXPECT_EQ(other, nullptr);
    }
    EXPECT_EQ(CurrentReadGate(), &window);
}

TEST(ReadGate, ARequestTheGateSkipsIsNotMade) {
    RecordingGate gate;
    int asked = 0;
    const auto ask = [&asked] {
        ++asked;
        return uint16_t{ZI_CAMERA_SUCCESS};
    };
    EXPECT_EQ(sensorctl::GatedRead(&gate, "GAIN", false, ask), ZI_CAMERA_SUCCESS);
    EXPECT_EQ(sensorctl::GatedWrite(&gate, sensorctl::BusRegisterName(0x90, 0x05), ask),
              ZI_CAMERA_SUCCESS);
    gate.skip = true;
    EXPECT_EQ(sensorctl::GatedRead(&gate, "GAIN", false, ask), ZI_CAMERA_ERROR);
    EXPECT_EQ(sensorctl::GatedWrite(&gate, "GAIN", ask), ZI_CAMERA_ERROR);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(gate.told,
              (std::vector<std::string>{"GAIN read", "register 0x05 of bus device 0x90 written"}));
    EXPECT_EQ(sensorctl::GatedRead(nullptr, "GAIN", false, ask), ZI_CAMERA_SUCCESS);
    EXPECT_EQ(asked, 3);
}

} // namespace
