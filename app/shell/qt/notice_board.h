// The program's notices: messages that need no answer (a register that could not be read, a
// preset line that could not run, a capture that failed). What one operation raises, until
// control returns to the event loop, gathers in one window, and a window still on screen takes
// in the next ones, so a burst of failures never becomes a cascade of boxes. The window does
// not hold up the caller, sits over its parent window and scrolls what does not fit; the same
// text raised again is counted instead of repeated.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QCheckBox;
class QPlainTextEdit;
class QWidget;

namespace zi::shell {

class NoticeBoard : public QObject {
    Q_OBJECT
public:
    explicit NoticeBoard(QObject* parent = nullptr);
    ~NoticeBoard() override;

    // The window the notices sit over; without one (or while it is hidden) they are centred on
    // the screen.
    void setParentWindow(QWidget* window) { parentWindow_ = window; }

    // Adds a notice (very long lines and texts cut). With `suppress` the window offers "Display
    // this warning message next time"; closing it with OK and the box cleared runs the function
    // of each notice it shows once, however often the notice was repeated (one warning, one
    // setting). A `title` is the window's title while every notice in it has that one; beside
    // notices of other titles it heads its text.
    void post(const QString& text, std::function<void()> suppress = {},
              const QString& title = {});
    // Shows what was posted now instead of when the operation ends. With `wait` the window is
    // modal and the call returns when the user has closed it (the last words before the
    // program ends).
    void showNow(bool wait);

    // The notice window on screen, null when there is none, and its text.
    QDialog* window() const { return window_; }
    QString text() const;
    // How many notices were posted to the window now up or about to show (repeats counted).
    int PostedCount() const;
    // The title the window has now.
    QString title() const;

private:
    struct Notice {
        QString title;
        QString text;
        int repeats = 1;
        // The same text is the same warning: its repeats suppress what its first suppresses.
        std::function<void()> suppress;
    };

    void scheduleShow();
    void buildWindow();
    void refreshWindow();
    void placeWindow();
    void windowClosed(QDialog* window, bool accepted);

    QPointer<QWidget> parentWindow_;
    // What the window shows (or will show once the operation ends).
    std::vector<Notice> notices_;
    bool showScheduled_ = false;
    QPointer<QDialog> window_;
    QPlainTextEdit* textView_ = nullptr;
    QCheckBox* showAgain_ = nullptr;
};

} // namespace zi::shell
