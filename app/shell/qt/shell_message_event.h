// A private window message (WM_REGISTER_CHANGED and friends) as a posted Qt event.
#pragma once

#include <QEvent>

#include <cstdint>

namespace zi::shell {

class ShellMessageEvent : public QEvent {
public:
    ShellMessageEvent(uint32_t message, uintptr_t wParam, intptr_t lParam)
        : QEvent(eventType()), message_(message), wParam_(wParam), lParam_(lParam) {}

    static QEvent::Type eventType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    uint32_t message() const { return message_; }
    uintptr_t wParam() const { return wParam_; }
    intptr_t lParam() const { return lParam_; }

private:
    uint32_t message_;
    uintptr_t wParam_;
    intptr_t lParam_;
};

} // namespace zi::shell
