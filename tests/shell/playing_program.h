// Vistrel started as a user starts it, on the boards the test installed, and playing.
#pragma once

#include "image_app.h"
#include "image_view.h"

#include "test_doubles.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace shelltest {

// Starts `app` with `prompt` answering its questions and the start-up wizard declined, and
// waits (bounded by `waitMs`, which only keeps a failing test from hanging) until the stream
// it plays on start has shown its first frames. Ends the test on a failure: call it in
// ASSERT_NO_FATAL_FAILURE.
inline void StartPlaying(zi::shell::CImageApp& app, std::unique_ptr<ScriptedPrompt> prompt,
                         int waitMs) {
    app.SetPrompt(std::move(prompt));
    app.SetStartupWizardRunner([](zi::shell::CStartupWizard&) { return false; });
    ASSERT_TRUE(app.InitInstance({}));
    zi::shell::CImageView* view = zi::shell::GetView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->IsRunning()); // "Play on start"
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->display().framesShown.load() >= 3; }, waitMs));
}

} // namespace shelltest
