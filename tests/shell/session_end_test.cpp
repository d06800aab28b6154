// The end of a session while the grab thread is inside a board request the stop cannot wait out
// (the board sends nothing for longer than the stop's bound): the boards close only once the
// grab thread has left the request, never under it. Without that, the thread comes back from the
// request into a camera the device library has freed (AddressSanitizer: heap-use-after-free in
// the grab).
#include "image_app.h"
#include "image_view.h"
#include "shell/image_doc.h"
#include "shell/stream_owner.h"

#include "sim_fixture.h"
#include "test_doubles.h"
#include "stream_end.h"
#include "testsupport/qt_test_application.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace zi::shell;

[[maybe_unused]] ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("session_end_tests"));

TEST(SessionEnd, TheBoardsCloseOnlyOnceTheGrabThreadHasLeftItsRequest) {
    shelltest::SimulatedWorkspace workspace("session_end");
    CImageApp app;
    app.SetPrompt(std::make_unique<shelltest::ScriptedPrompt>());
    ASSERT_TRUE(app.InitInstance({}));
    CImageView* view = GetView();
    ASSERT_NE(view, nullptr);
    view->OnStop();
    ASSERT_TRUE(shelltest::WaitForStreamEnd(*view));
    // The next read gets nothing for far longer than a stop waits (StreamOwner::kStopWait).
    constexpr auto kStall = std::chrono::seconds(20);
    static_assert(kStall > 3 * StreamOwner::kStopWait);
    workspace.board().setTimeout(kStall);
    workspace.board().stallBulkReads(1);
    const uint64_t grabs = view->grabber().grabCount.load();
    ASSERT_TRUE(view->StartStreaming());
    // Bounded only so that a failure cannot hang.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (view->grabber().grabCount.load() == grabs && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(view->grabber().grabCount.load(), grabs); // the grab is in the stalled read

    GetDoc()->CloseCamera();
    EXPECT_EQ(GetDoc()->GetCamera(), nullptr);
    // The thread has left the request by the time the boards closed; were they closed under it,
    // it would come back into the freed camera before it ends.
    while (view->grabber().ThreadAlive() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(view->grabber().ThreadAlive());
}

} // namespace
