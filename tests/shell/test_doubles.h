// Scripted stand-ins for what surrounds the document: the user's answers, the hook's flags,
// the view's holds, the boards, the message queue. Each writes into one shared trace so a test
// can assert the order of everything the register road did.
#pragma once

#include "shell/document_services.h"
#include "shell/messages.h"
#include "shell/shell_prompt.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace shelltest {

using Trace = std::vector<std::string>;

// Items are joined with single spaces, so a test can compare a whole run with one string:
// {"push1", "pop"} gives "push1 pop", and an empty trace gives "".
inline std::string joined(const Trace& trace) {
    std::string text;
    for (const std::string& item : trace)
        text += (text.empty() ? "" : " ") + item;
    return text;
}

class ScriptedPrompt : public zi::shell::ShellPrompt {
public:
    // The trace is borrowed and must outlive the prompt; with null, the questions are still kept
    // in asked and texts.
    explicit ScriptedPrompt(Trace* trace = nullptr) : trace_(trace) {}

    std::map<unsigned, int> answers; // message id -> kWarningYes / kWarningNo (default Yes)
    bool clearShowAgain = false;     // the user unticks "Display this warning ... next time"
    std::vector<unsigned> asked;
    std::vector<std::string> texts; // of every question and notice, in order
    std::optional<std::string> fileChoice;
    int cameraChoice = 0;
    // Keeps the pointers of each call's list, not the cameras, so these must still exist if a test
    // looks into them.
    std::vector<std::vector<const _zi_camera_t*>> chooserCalls;

    zi::shell::WarningAnswer showWarning(const zi::shell::WarningRequest& request) override {
        asked.push_back(request.messageId);
        texts.push_back(request.text);
        // Question 12 is traced as "ask12". The two choosers below leave nothing in the trace.
        if (trace_)
            trace_->push_back("ask" + std::to_string(request.messageId));
        zi::shell::WarningAnswer answer;
        const auto it = answers.find(request.messageId);
        // An id without a scripted answer is answered Yes, so a test need only list the questions
        // it declines.
        answer.result = it == answers.end() ? zi::shell::kWarningYes : it->second;
        answer.showAgain = !clearShowAgain;
        return answer;
    }
    std::optional<std::string> chooseSensorDataFile(const std::string&) override {
        return fileChoice;
    }
    int chooseCamera(const std::vector<const _zi_camera_t*>& cameras) override {
        chooserCalls.push_back(cameras);
        return cameraChoice;
    }

private:
    Trace* trace_;
};

class ScriptedHook : public zi::shell::RegisterChangeHook {
public:
    explicit ScriptedHook(Trace* trace = nullptr) : trace_(trace) {}

    uint16_t checkFlags = 0;
    uint16_t applyFlags = 0;
    // Filled on both passes, so a change that goes through check and apply adds two entries.
    std::vector<uint32_t> oldValues;

    uint16_t onRegisterChanged(_zi_camera_t*, const zi_reg_t*, uint32_t oldValue, uint32_t,
                               uint32_t, uint32_t pass) override {
        oldValues.push_back(oldValue);
        // Any pass other than kPassCheck counts as apply, both in the trace and in the flags
        // returned.
        const bool check = pass == zi::shell::regchg::kPassCheck;
        if (trace_)
            trace_->push_back(check ? "check" : "apply");
        return check ? checkFlags : applyFlags;
    }

private:
    Trace* trace_;
};

class RecordingHost : public zi::shell::DocumentHost {
public:
    explicit RecordingHost(Trace* trace) : trace_(trace) {}

    // How many holds may be open at once; with 0 the very first push fails.
    size_t capacity = 101;
    size_t depth = 0;
    bool streaming = false;
    bool output = true;
    int closings = 0;
    int reopenings = 0;

    // A refused push is traced with a trailing "x" and leaves the depth alone: mode 1 gives
    // "push1" when saved and "push1x" when full.
    bool pushStreamingState(zi::shell::HoldMode mode) override {
        const bool saved = depth < capacity;
        log("push" + std::to_string(static_cast<int>(mode)) + (saved ? "" : "x"));
        if (saved)
            ++depth;
        return saved;
    }
    // A pop is traced even with nothing held, so a surplus one shows up in the trace; the check
    // keeps the unsigned depth from wrapping below zero.
    void popStreamingState() override {
        log("pop");
        if (depth > 0)
            --depth;
    }
    // Unlike a single pop, this leaves no trace entry; a test sees it only in depth.
    void popAllStreamingStates() override { depth = 0; }
    bool isStreaming() const override { return streaming; }
    bool outputEnabled() const override { return output; }
    void setOutputEnabled(bool enabled) override {
        output = enabled;
        log(enabled ? "output1" : "output0");
    }
    void setFormatChangePending() override { log("pending"); }
    // Reports a successful pause on every call, whether or not a resume came between.
    bool pauseAnalysisIfRunning() override {
        log("apause");
        return true;
    }
    void resumeAnalysis() override { log("aresume"); }
    void logRegisterWrite(_zi_camera_t*, const zi_reg_t&, uint16_t, uint16_t) override {
        log("log");
    }
    void refreshDialogs() override { log("refresh"); }
    // The reason for the end is not recorded; the count grows even without a trace.
    void sessionClosing(zi::shell::SessionEnd) override {
        ++closings;
        log("closing");
    }
    void sessionReopened() override {
        ++reopenings;
        log("reopened");
    }

private:
    void log(const std::string& text) {
        if (trace_)
            trace_->push_back(text);
    }
    Trace* trace_;
};

// The members' order matters: postMessage fills them by position.
struct Post {
    zi::shell::WindowHandle window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

class RecordingSink : public zi::shell::MessageSink {
public:
    explicit RecordingSink(Trace* trace = nullptr) : trace_(trace) {}

    std::vector<Post> posts;
    // Posts to a window listed here fail and appear neither in posts nor in the trace.
    std::vector<zi::shell::WindowHandle> goneWindows;

    bool postMessage(zi::shell::WindowHandle window, uint32_t message, uintptr_t wParam,
                     intptr_t lParam) override {
        for (auto gone : goneWindows) {
            if (gone == window)
                return false;
        }
        posts.push_back({window, message, wParam, lParam});
        if (trace_)
            trace_->push_back("post");
        return true;
    }

private:
    Trace* trace_;
};

} // namespace shelltest
