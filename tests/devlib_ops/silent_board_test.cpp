// A board that answers no register read from power-up: the folder search asks it once. The first
// identification read that waits out the driver's time-out ends the search, since the board is
// the same for every other description; the reason is said at once. A board that refuses its
// reads (no device at a description's bus address, say) is still asked for every description,
// however long a refusal took to come back. Requests are counted where they reach the simulated
// board.
#include "fixtures.h"
#include "report/report.h"
#include "zidlib_report_sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace zi::test {
namespace {

using namespace std::chrono_literals;

size_t requestsOf(const std::vector<sim::LoggedRequest>& log, uint8_t code) {
    return static_cast<size_t>(std::count_if(
        log.begin(), log.end(), [code](const sim::LoggedRequest& r) { return r.request == code; }));
}

TEST(SilentBoard, TheSearchEndsAtTheFirstUnansweredIdentificationRead) {
    struct Case {
        const char* what;
        uint16_t product;
        uint16_t release;
        uint8_t request;  // the request the board lets wait, or refuses
        bool refuses;     // fails it instead
        bool lateRefusal; // the first refusal comes only after the board's time-out
        std::string said; // part of the reason said; empty: none
    };
    const Case cases[] = {
        {"burst reads unanswered", sim::kProductKota2, 12, 0xF2, false, false, "can match it"},
        {"single reads unanswered", sim::kProductTundra, 9, 0xFC, false, false, "can match it"},
        {"burst reads refused", sim::kProductKota2, 12, 0xF2, true, false,
         "for every sensor description"},
        // A busy machine: the refusal is as late as a time-out would be, and still a refusal.
        {"burst reads refused late", sim::kProductKota2, 12, 0xF2, true, true,
         "for every sensor description"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimMachine machine;
        std::shared_ptr<sim::SimBoard> board =
            machine.add(0, c.product, sensorDataFolder() + "/ZI-S110.sdat", c.release);
        // Short of the driver's control time-out, so that the test waits less.
        board->setTimeout(600ms);
        if (c.refuses)
            board->failRequests(c.request, -1);
        else
            board->hangRequests(c.request, -1);
        board->startRequestLog();
        std::thread releaseLate;
        if (c.lateRefusal) {
            board->holdNextRequest(c.request);
            releaseLate = std::thread([&board] {
                EXPECT_TRUE(board->waitForHeldRequest(std::chrono::steady_clock::now() + 60s));
                std::this_thread::sleep_for(2 * 600ms);
                board->releaseHeldRequest();
            });
        }
        std::string said;
        {
            zi::report::ThreadCapture capture;
            EXPECT_EQ(machine.open(sensorDataFolder()), ZI_SENSOR_NOT_FOUND);
            said = capture.takeFirst(kSilentBoardReportSource);
        }
        if (releaseLate.joinable())
            releaseLate.join();
        const size_t asked = requestsOf(board->takeRequestLog(), c.request);
        if (c.refuses)
            EXPECT_GT(asked, 1u);
        else
            EXPECT_EQ(asked, 1u);
        EXPECT_NE(said.find("did not answer"), std::string::npos) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        board->hangRequests(c.request, 0);
        board->failRequests(c.request, 0);
        zi_CloseCameras();
        machine.cameras.clear();
    }
}

} // namespace
} // namespace zi::test
