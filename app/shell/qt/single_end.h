// How the program's dialogs end. A dialog ends once each time it is shown: an end that comes
// after the first (a second click queued behind the first while the program was busy, Escape
// typed ahead after a click on OK, the program closing a window whose answer is on its way) is
// dropped, so the first answer stands, nothing that runs at the end runs again, and the window
// takes no more input until it is shown again. And a key the user has been holding since before
// the dialog appeared ends nothing: Escape repeated by the keyboard (the repeats of a press that
// closed the window before, or of a key stuck down) would close every window that comes under
// it unread, a notice the moment it appears. Only a press of Escape made while the dialog is
// there closes it.
//
// Use it as the base of a dialog class (class CWarningDlg : public SingleEnd<QDialog>) or make
// one directly (new SingleEnd<QMessageBox>(...)).
#pragma once

#include <QDialog>
#include <QKeyEvent>

namespace zi::shell {

template <class Dialog> class SingleEnd : public Dialog {
public:
    using Dialog::Dialog;

    void done(int result) override {
        if (ended_)
            return;
        ended_ = true;
        Dialog::done(result);
    }

    void setVisible(bool visible) override {
        // Shown anew: it may end again.
        if (visible && this->isHidden())
            ended_ = false;
        Dialog::setVisible(visible);
    }

    // The dialog has ended since it was last shown.
    bool Ended() const { return ended_; }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && heldSinceBefore(*event)) {
            event->accept();
            return;
        }
        Dialog::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && event->timestamp() != 0)
            lastEscapeRelease_ = event->timestamp();
        Dialog::keyReleaseEvent(event);
    }

private:
    // The keyboard repeats a held key as a release and a press with one time stamp. The
    // window system marks such a press as a repeat only when it finds the press already queued
    // behind the release, which it often does not: the time stamp tells all the same.
    bool heldSinceBefore(const QKeyEvent& press) const {
        return press.isAutoRepeat() ||
               (press.timestamp() != 0 && press.timestamp() == lastEscapeRelease_);
    }

    bool ended_ = false;
    quint64 lastEscapeRelease_ = 0; // the time stamp of the last release of Escape seen
};

} // namespace zi::shell
