// The program's view. For now the least that lets the document open, write registers and
// close: the hold stack and the output-enabled flag that the register road uses, and the
// session set-up after a camera is opened. Streaming comes with the grab and display threads.
#pragma once

#include "shell/document_services.h"

#include <QWidget>

#include <utility>
#include <vector>

class QLabel;

namespace zi::shell {

class CImageDoc;
class CMainFrame;

class CImageView : public QWidget, public DocumentHost {
    Q_OBJECT
public:
    // Saved (running, paused) states: at most this many.
    static constexpr size_t kMaxHolds = 101;

    CImageView(CImageDoc& document, QWidget* parent = nullptr);

    void setMainFrame(CMainFrame* frame) { frame_ = frame; }

    // After a camera is opened: the registers are checked once per session.
    bool SetupSession();

    size_t holdDepth() const { return holds_.size(); }

    // DocumentHost
    bool pushStreamingState(HoldMode mode) override;
    void popStreamingState() override;
    void popAllStreamingStates() override;
    bool isStreaming() const override { return running_; }
    void startStreaming() override {}
    void stopStreaming() override { running_ = false; }
    void sessionClosing(SessionEnd reason) override;
    void sessionReopened() override;
    void titleChanged() override;

private:
    CImageDoc& document_;
    CMainFrame* frame_ = nullptr;
    QLabel* status_ = nullptr;
    bool running_ = false;
    bool paused_ = false;
    std::vector<std::pair<bool, bool>> holds_;
};

} // namespace zi::shell
