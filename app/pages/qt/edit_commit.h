// An edit's value is taken when the user commits it (Enter, or leaving the edit after typing
// in it), never on each keystroke and never for text the page set itself.
#pragma once

#include <QLineEdit>

namespace zi::pages {

template <class Handler> void OnEditCommitted(QLineEdit* edit, QObject* owner, Handler handler) {
    QObject::connect(edit, &QLineEdit::editingFinished, owner, [edit, handler] {
        if (!edit->isModified())
            return;
        edit->setModified(false);
        handler();
    });
}

} // namespace zi::pages
