#include "qt_message_sink.h"

#include "shell_message_event.h"

#include <QCoreApplication>

namespace zi::shell {

QtMessageSink::QtMessageSink(QObject* parent) : QObject(parent) {}

QtMessageSink::~QtMessageSink() = default;

WindowHandle QtMessageSink::registerReceiver(QObject* receiver) {
    if (receiver == nullptr)
        return 0;
    WindowHandle handle = 0;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [existing, object] : receivers_) {
            if (object.data() == receiver)
                return existing;
        }
        handle = nextHandle_++;
        receivers_.emplace(handle, QPointer<QObject>(receiver));
    }
    // Direct connection: the entry goes while the object still exists, before any later post
    // could find it.
    connect(
        receiver, &QObject::destroyed, this, [this, handle] { forget(handle); },
        Qt::DirectConnection);
    return handle;
}

void QtMessageSink::setReceiverGoneHandler(std::function<void(WindowHandle)> handler) {
    receiverGone_ = std::move(handler);
}

void QtMessageSink::forget(WindowHandle window) {
    {
        std::lock_guard lock(mutex_);
        receivers_.erase(window);
    }
    if (receiverGone_)
        receiverGone_(window);
}

bool QtMessageSink::postMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam) {
    // Held across the post: the receiver's destruction waits in forget() until it is queued,
    // and Qt drops the events of an object that is destroyed.
    std::lock_guard lock(mutex_);
    const auto it = receivers_.find(window);
    if (it == receivers_.end() || it->second.isNull())
        return false;
    QCoreApplication::postEvent(it->second.data(), new ShellMessageEvent(message, wParam, lParam));
    return true;
}

} // namespace zi::shell
