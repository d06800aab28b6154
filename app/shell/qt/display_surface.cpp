#include "display_surface.h"

#include <QPainter>

#include <cstring>

namespace zi::shell {

PicturePoint CDisplaySurface::ScrollPosition() const {
    return {scrollX_.load(), scrollY_.load()};
}

void CDisplaySurface::SetScrollPosition(int x, int y) {
    scrollX_ = x;
    scrollY_ = y;
}

void CDisplaySurface::Blit(const uint8_t* pixels, uint32_t width, uint32_t height) {
    if (!pixels || width == 0 || height == 0 || width > 1u << 15 || height > 1u << 15) {
        back_ = QImage();
        return;
    }
    back_ = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    if (back_.isNull())
        return;
    // Format_RGB32 keeps each pixel as a 32-bit 0xffRRGGBB, in memory blue, green, red, x: the
    // pipe's byte order.
    const size_t rowBytes = size_t{width} * 4;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = back_.scanLine(static_cast<int>(y));
        std::memcpy(row, pixels + y * rowBytes, rowBytes);
        for (size_t x = 3; x < rowBytes; x += 4)
            row[x] = 0xFF;
    }
}

void CDisplaySurface::DrawText(const std::string& text, int x, int y) {
    if (back_.isNull())
        return;
    QPainter painter(&back_);
    painter.setPen(Qt::white);
    const QFontMetrics metrics = painter.fontMetrics();
    painter.drawText(x, y + metrics.ascent(), QString::fromStdString(text));
}

void CDisplaySurface::EndFrame() {
    if (back_.isNull())
        return;
    {
        std::lock_guard lock(lock_);
        front_ = back_;
    }
    // back_ now shares its data with front_; the next Blit makes a new image rather than
    // writing into the one the view may be painting.
    back_ = QImage();
    if (sink_ && !repaintPending_.exchange(true))
        sink_->postMessage(window_, kPictureReadyMessage, 0, 0);
}

QImage CDisplaySurface::Front() const {
    std::lock_guard lock(lock_);
    return front_;
}

void CDisplaySurface::Clear() {
    std::lock_guard lock(lock_);
    front_ = QImage();
}

} // namespace zi::shell
