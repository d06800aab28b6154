#include "image_view.h"

#include "main_frame.h"
#include "shell/image_doc.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zi::shell {

CImageView::CImageView(CImageDoc& document, QWidget* parent)
    : QWidget(parent), document_(document) {
    auto* layout = new QVBoxLayout(this);
    status_ = new QLabel(this);
    status_->setAlignment(Qt::AlignCenter);
    layout->addWidget(status_);
}

bool CImageView::SetupSession() {
    if (document_.GetCamera() == nullptr)
        return false;
    document_.CheckAllRegisters();
    return true;
}

bool CImageView::pushStreamingState(HoldMode mode) {
    if (holds_.size() >= kMaxHolds)
        return false;
    holds_.emplace_back(running_, paused_);
    if (mode == HoldMode::Pause)
        paused_ = true;
    else if (mode == HoldMode::Stop)
        stopStreaming();
    return true;
}

void CImageView::popStreamingState() {
    if (holds_.empty())
        return;
    const auto [running, paused] = holds_.back();
    holds_.pop_back();
    if (running && !running_)
        startStreaming();
    else if (!running && running_)
        stopStreaming();
    paused_ = paused;
}

void CImageView::popAllStreamingStates() {
    while (!holds_.empty())
        popStreamingState();
}

void CImageView::sessionClosing(SessionEnd reason) {
    if (frame_ != nullptr)
        frame_->DestroyControlBars(reason);
}

void CImageView::sessionReopened() {
    SetupSession();
    startStreaming();
    if (frame_ != nullptr)
        frame_->RefreshDialogs();
}

void CImageView::titleChanged() {
    status_->setText(QString::fromStdString(document_.GetTitle()));
    if (frame_ != nullptr)
        frame_->setWindowTitle(QString::fromStdString(document_.GetTitle()));
}

} // namespace zi::shell
