// A user who acts at random on whatever Vistrel shows: clicks and double clicks on the visible,
// enabled widgets of every window a person could reach (the main window and its docks, the tool
// windows, the Sensor Control tree and pages, dialogs, notices, open menus), values typed into
// fields, keys, menu commands, the toolbar's stream commands, drags on the picture, waits and
// closed windows. Input is posted to the widgets' event queues, as a window system queues it while
// the program is busy. Each step schedules the next one before it acts, so an action that opens a
// modal dialog goes on while the next steps act inside that dialog's loop, as a person would.
// Every choice comes from the seed's generator, so a seed replays (as far as the timing of the
// program's threads lets it). The last action is File > Exit.
#pragma once

#include "action_log.h"
#include "recording_watch.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

class QAbstractItemView;
class QAction;
class QEvent;
class QFileDialog;
class QWidget;

namespace zi::shell {
class CImageView;
}

namespace randomuser {

class RandomUser : public QObject {
    Q_OBJECT
public:
    // `seeds`: the seed's generator, of which each step takes one number; `actions` before
    // File > Exit; `folder`: the program's folder (file dialogs are answered with its files).
    RandomUser(std::mt19937& seeds, ActionLog& log, int actions, std::filesystem::path folder);
    ~RandomUser() override;

    // Schedules the first step; the steps run in whichever event loop runs (a dialog's during
    // start-up, then the program's).
    void Start();
    // The program's own event loop runs from now on: File > Exit may end it.
    void ProgramLoopRunning() { programLoopRunning_ = true; }
    // The program's event loop returned: no more steps; the notices and the Record video button
    // are looked at once more, and a recording still running ended with the program.
    void ProgramLoopEnded();
    // Runs once, when the user has closed what was open and reaches for File > Exit (which may
    // not be choosable at once: the user waits and chooses it again).
    std::function<void()> exitChosen;

    bool ExitChosen() const { return exitChosen_; }
    int ActionsDone() const { return actionsDone_; }
    // What the user met that must not be (a modal window that would not close, a notice that
    // went away by itself).
    const std::vector<std::string>& Faults() const { return faults_; }
    // Every notice the view showed, in order; the same text as often as it was shown.
    const std::vector<SeenNotice>& Notices() const { return notices_; }
    const RecordingWatch& Recordings() const { return recordings_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // An action: what the log says, and doing it. Empty when there was nothing to do.
    struct Action {
        std::string text;
        std::function<void()> run;
        int delayAfter = -1; // the pause before the next step; -1: drawn
    };

    void step();
    void scheduleNext(int milliseconds);
    int nextDelay();
    Action chooseAction();
    Action inPopup(QWidget* popup);
    Action inFileDialog(QFileDialog* dialog);
    // The actions left at the end: modal windows closed, then File > Exit, again until the
    // program ends.
    Action lastActions();
    void chooseExit();

    Action click(const std::vector<QWidget*>& windows, bool twice);
    Action clickItem(QAbstractItemView* view, bool twice);
    Action type(const std::vector<QWidget*>& windows);
    Action key(const std::vector<QWidget*>& windows);
    Action menuCommand(const std::vector<QWidget*>& windows);
    // The item chosen in its menu (none when it cannot be chosen).
    Action menuItem(QAction* item);
    Action escapeTo(QWidget* window);
    // Closes the window as its close button does; delayAfter as in Action.
    Action closing(QWidget* window, const std::string& what, int delayAfter);
    Action toolbarCommand(const std::vector<QWidget*>& windows);
    Action sensorControlPage(const std::vector<QWidget*>& windows);
    Action closeWindow(const std::vector<QWidget*>& windows);
    Action dragOnPicture(const std::vector<QWidget*>& windows);
    Action wait();

    // The visible and hidden top-level windows, in an order that does not depend on addresses.
    static std::vector<QWidget*> topLevelWindows();
    // The windows a person can reach now: with a modal window up, that one and what it opened.
    std::vector<QWidget*> reachableWindows() const;
    std::vector<QWidget*> clickableWidgets(QWidget* window) const;
    std::vector<QWidget*> editableFields(const std::vector<QWidget*>& windows) const;

    // Queued input, as a window system delivers it: at `at` of `widget`, to the innermost child
    // there.
    void postClick(QWidget* widget, QPoint at, Qt::MouseButton button, bool twice);
    void postKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                 const QString& text = {});
    void postText(QWidget* widget, const QString& text);
    QString randomValue();

    int uniform(int low, int high);
    bool chance(double probability);
    template <typename T> T* pickFrom(const std::vector<T*>& items) {
        return items.empty() ? nullptr
                             : items[static_cast<size_t>(uniform(0, int(items.size()) - 1))];
    }

    // A look at the program: its notices and the Record video button.
    void observe(const std::string& after, bool programEnded = false);
    void observeNotices(bool programEnded);
    // Whether `window` is among `windows`.
    static bool reaches(const std::vector<QWidget*>& windows, const QWidget* window);

    std::mt19937& seeds_; // the seed's sequence: one number a step
    std::mt19937 random_; // the step's choices
    ActionLog& log_;
    const int actions_;
    const std::filesystem::path folder_;
    const bool verbose_; // every action on standard error as it starts (VISTREL_RANDOM_VERBOSE)
    int actionsDone_ = 0;
    int closeTries_ = 0; // of the windows left open at the end
    bool programLoopRunning_ = false;
    bool programLoopEnded_ = false;
    bool inputSettled_ = false; // waited once for the last input before leaving
    bool exitChosen_ = false;
    int exitTries_ = 0;
    std::string lastAction_;
    const QEvent* lastInput_ = nullptr; // compared only: the input the filter saw last
    int answeredFiles_ = 0;
    uint64_t looks_ = 0; // at the program: before and after every action, and at the end
    // The view whose notices are counted, and how many of them are in notices_.
    QPointer<zi::shell::CImageView> noticesOf_;
    size_t noticesCounted_ = 0;
    // The notice windows on screen at the last look, and every window the user's input went to
    // (addresses compared only).
    struct ShownNotice {
        QPointer<QWidget> window;
        const QWidget* address;
        std::string text;
    };
    std::vector<ShownNotice> shownNotices_;
    std::set<const QWidget*> touched_;
    std::vector<std::string> faults_;
    std::vector<SeenNotice> notices_;
    RecordingWatch recordings_;
};

} // namespace randomuser
