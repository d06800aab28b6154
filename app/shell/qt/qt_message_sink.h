// Turns posts of the Qt-free code into ShellMessageEvents posted to live QObjects. Receivers
// are registered once and named by a handle; a receiver that is destroyed is forgotten at once,
// so a post to it fails instead of reaching freed memory.
#pragma once

#include "shell/messages.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <mutex>

namespace zi::shell {

class QtMessageSink : public QObject, public MessageSink {
    Q_OBJECT
public:
    explicit QtMessageSink(QObject* parent = nullptr);
    ~QtMessageSink() override;

    // The handle under which receiver gets messages; the same handle for the same object.
    WindowHandle registerReceiver(QObject* receiver);
    // Called on the user-interface thread when a registered receiver is destroyed.
    void setReceiverGoneHandler(std::function<void(WindowHandle)> handler);

    bool postMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                     intptr_t lParam) override;

private:
    void forget(WindowHandle window);

    std::mutex mutex_; // guards receivers_ and nextHandle_: workers post too
    std::map<WindowHandle, QPointer<QObject>> receivers_;
    WindowHandle nextHandle_ = 1;
    std::function<void(WindowHandle)> receiverGone_;
};

} // namespace zi::shell
