/*
 * Drives the program's windows with random but repeatable user actions from inside its own event
 * loop and collects the faults it notices. Each step is a single-shot timer that looks at the
 * windows, chooses one action, schedules the next step and only then runs the action, so steps go
 * on while an action sits in a dialog's loop. An action is a text for the log, a closure and a
 * delay; closures either post Qt input events or call the widget or menu action directly. Once the
 * requested number of actions is done, the steps close what is open and choose Exit.
 */
#include "random_user.h"

#include "image_app.h"
#include "image_view.h"
#include "main_frame.h"
#include "shell/menu_state.h"
#include "shell/still_capture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabBar>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace randomuser {
namespace fs = std::filesystem;
using namespace zi::shell;

namespace {

// A modal window that does not close after this many tries at the end is a fault.
constexpr int kCloseTries = 30;
// Items of a view the user picks among (a register table may hold thousands).
constexpr int kMaxItems = 400;

// Runs of white space, line breaks included, become single spaces and at most 60 characters are
// kept, so a notice of many lines still fits into one line of the log or of a fault.
std::string text(const QString& string) {
    return string.simplified().left(60).toStdString();
}

// A widget as the log names it: its class, name or text, and its window.
std::string describe(const QWidget* widget) {
    if (widget == nullptr)
        return "(none)";
    std::string name = widget->metaObject()->className();
    if (!widget->objectName().isEmpty())
        name += " #" + widget->objectName().toStdString();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        name += " \"" + text(button->text()) + "\"";
    // A child is followed by its window, described by this same function; the recursion ends there
    // because a window is its own window(). An OK button in a dialog titled Options gives:
    // QPushButton "OK" in QDialog "Options".
    const QWidget* window = widget->window();
    if (window != nullptr && window != widget)
        name += " in " + describe(window);
    else if (window != nullptr)
        name += " \"" + text(window->windowTitle()) + "\"";
    return name;
}

// True for the ancestor itself as well, which reachableWindows needs to keep a modal window in its
// own list. A null ancestor matches nothing, as the loop ends before it could compare one.
bool descendsFrom(const QWidget* window, const QWidget* ancestor) {
    for (const QWidget* w = window; w != nullptr; w = w->parentWidget()) {
        if (w == ancestor)
            return true;
    }
    return false;
}

bool isClickable(QWidget* widget) {
    // The viewports of item views and text areas are reached through their views.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget->parentWidget());
        area != nullptr && area->viewport() == widget)
        return false;
    // A group box takes a click only through its check box. One without it is refused here, but
    // the controls inside it are still found, since clickableWidgets asks about each of them
    // separately.
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        return group->isCheckable();
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QAbstractSlider*>(widget) ||
           qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QComboBox*>(widget) ||
           qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractItemView*>(widget) ||
           qobject_cast<QTabBar*>(widget) || qobject_cast<QMenuBar*>(widget) ||
           qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QTextEdit*>(widget) ||
           qobject_cast<CImageView*>(widget);
}

// What a notice or a message box says (empty for other windows).
QString windowMessage(QWidget* window) {
    if (window->objectName() == QStringLiteral("noticeWindow")) {
        if (auto* view = window->findChild<QPlainTextEdit*>(QStringLiteral("noticeText")))
            return view->toPlainText();
    }
    if (auto* box = qobject_cast<QMessageBox*>(window))
        return box->text();
    // className() includes the namespaces, so only the end of the name is compared. The message of
    // such a window is spread over its labels, which are joined one to a line.
    if (QString(window->metaObject()->className()).endsWith(QStringLiteral("CWarningDlg"))) {
        QStringList texts;
        for (QLabel* label : window->findChildren<QLabel*>())
            texts << label->text();
        return texts.join(QLatin1Char('\n'));
    }
    return {};
}

} // namespace

// The environment variable counts by being set, even to an empty value. The filter sits on the
// application object, so eventFilter sees the events of every widget without registering with
// each; the QApplication must therefore exist before this object is built.
RandomUser::RandomUser(std::mt19937& seeds, ActionLog& log, int actions, fs::path folder)
    : seeds_(seeds), log_(log), actions_(actions), folder_(std::move(folder)),
      verbose_(std::getenv("VISTREL_RANDOM_VERBOSE") != nullptr), recordings_(folder_) {
    qApp->installEventFilter(this);
}

RandomUser::~RandomUser() = default;

bool RandomUser::eventFilter(QObject* watched, QEvent* event) {
    // When the queued input reaches its widget (the action that queued it may be long done); an
    // event passed on to the parents counts once.
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick ||
         type == QEvent::KeyPress) &&
        watched->isWidgetType() && event != lastInput_) {
        lastInput_ = event;
        const std::string what =
            std::string(type == QEvent::KeyPress              ? "a key"
                        : type == QEvent::MouseButtonDblClick ? "a double click"
                                                              : "a mouse release") +
            " reached " + describe(static_cast<QWidget*>(watched));
        log_.InputDelivered(what);
        if (verbose_)
            std::fprintf(stderr, "random user: %s\n", what.c_str());
    }
    // The base class returns false, so the event goes on to its widget: this filter only watches.
    return QObject::eventFilter(watched, event);
}

// Both ends are included: uniform(0, 11) has twelve outcomes. The distribution requires low not to
// be above high, so callers whose range may turn out empty, such as a click on a widget of no
// width, raise the upper end with std::max first.
int RandomUser::uniform(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random_);
}

// Like uniform, this draws from random_, so an added or removed call changes the later choices of
// the same step. The steps after it keep theirs, because step seeds random_ anew each time.
bool RandomUser::chance(double probability) {
    return std::bernoulli_distribution(probability)(random_);
}

// Nothing is done inside this call: even a timer of 0 ms fires only when an event loop runs.
void RandomUser::Start() {
    scheduleNext(0);
}

void RandomUser::scheduleNext(int milliseconds) {
    // A timer of its own for every step: a timer whose handler runs (an action in a modal
    // dialog's loop) would not fire again until that handler returned.
    QTimer::singleShot(milliseconds, this, &RandomUser::step);
}

int RandomUser::nextDelay() {
    // Mostly quick, as a user clicking on; now and then a pause in which the picture runs.
    static constexpr std::array<int, 6> kDelays = {0, 20, 80, 250, 700, 2000};
    // The weights add up to 100 and can be read as per cent: half of the delays are 0 or 20 ms,
    // one in twenty is 2000 ms, and the mean is about 229 ms. Each weight belongs to the delay at
    // the same index.
    static constexpr std::array<double, 6> kWeights = {25, 25, 20, 15, 10, 5};
    std::discrete_distribution<size_t> pick(kWeights.begin(), kWeights.end());
    return kDelays[pick(random_)];
}

// One turn of the user. All random choices are made while the action is chosen, and the closures
// draw none: a closure may run a dialog's loop in which further steps seed random_ again, so a
// draw after that would depend on how many steps ran inside. New closures must keep to this.
void RandomUser::step() {
    // Returning before scheduleNext ends the chain of timers, so a step still due when the
    // program's loop ended does nothing.
    if (programLoopEnded_)
        return;
    // One number of the seed's sequence a step, whatever the step draws: a replay whose windows
    // differ a little (a notice shown a moment later) still takes the same choices at the same
    // steps.
    random_.seed(seeds_());
    // Once the user wants to leave, the windows go: nothing of them is looked at any more.
    if (!exitChosen_)
        observe("before the next action");
    // With actions_ at 3, the first three steps come from chooseAction and every later one from
    // lastActions. An empty text means that the chosen kind of action was not possible just now; a
    // wait takes its place and counts as an action like any other.
    Action action = actionsDone_ < actions_ ? chooseAction() : lastActions();
    if (action.text.empty())
        action = wait();
    // Counted before the action runs, because steps inside its dialog loop compare the same
    // counter.
    if (actionsDone_ < actions_)
        ++actionsDone_;
    // The next step is due before this one acts: the action may run a dialog's loop.
    scheduleNext(action.delayAfter >= 0 ? action.delayAfter : nextDelay());
    // The same wait over and over while the program ends is logged once, so the log keeps what
    // came before it.
    const bool repeated = exitChosen_ && action.text == lastAction_;
    // Set before the action runs as well, so a step inside its loop compares its text with this
    // one and not with an older one.
    lastAction_ = action.text;
    // The number is kept in a local: steps inside this action's loop may begin and end actions of
    // their own first, and End must close the one begun here. A repeated action has no log entry
    // and gets 0.
    const size_t number = repeated ? 0 : log_.Begin(action.text);
    if (verbose_ && !repeated)
        std::fprintf(stderr, "random user #%zu: %s\n", number, action.text.c_str());
    if (action.run)
        action.run();
    if (!repeated)
        log_.End(number);
    // The flag is read again after the action, which may itself have chosen Exit; in that case the
    // windows are no longer looked at.
    if (!exitChosen_)
        observe("#" + std::to_string(number) + " " + action.text);
}

// Lists the windows a person could act on now, in the repeatable order of topLevelWindows. Popups
// are left out because chooseAction and lastActions deal with an open popup before anything else.
// The list may be empty, for which chooseAction returns an empty action.
std::vector<QWidget*> RandomUser::reachableWindows() const {
    QWidget* modal = QApplication::activeModalWidget();
    std::vector<QWidget*> windows;
    for (QWidget* window : topLevelWindows()) {
        if (!window->isVisible() || !window->isEnabled() || window->windowType() == Qt::ToolTip ||
            window->windowType() == Qt::Popup ||
            window->testAttribute(Qt::WA_TransparentForMouseEvents))
            continue;
        // A modal window blocks every window but itself and those it opened.
        if (modal != nullptr && !descendsFrom(window, modal))
            continue;
        windows.push_back(window);
    }
    return windows;
}

std::vector<QWidget*> RandomUser::topLevelWindows() {
    // Qt keeps them in a set ordered by address: in an order of their own, a seed replays.
    QWidgetList windows = QApplication::topLevelWidgets();
    // Class, object name and title joined by bars, such as QDialog|options|Options. Windows alike
    // in all three keep the order in which Qt gave them.
    auto key = [](const QWidget* window) {
        return QString::fromLatin1(window->metaObject()->className()) + QLatin1Char('|') +
               window->objectName() + QLatin1Char('|') + window->windowTitle();
    };
    std::stable_sort(windows.begin(), windows.end(),
                     [&](const QWidget* a, const QWidget* b) { return key(a) < key(b); });
    return {windows.begin(), windows.end()};
}

bool RandomUser::reaches(const std::vector<QWidget*>& windows, const QWidget* window) {
    return window != nullptr && std::find(windows.begin(), windows.end(), window) != windows.end();
}

// The controls of one window that a click can be aimed at. The result is never empty: a window
// without such controls stands in for itself, so callers always have something to pick.
std::vector<QWidget*> RandomUser::clickableWidgets(QWidget* window) const {
    std::vector<QWidget*> widgets;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // findChildren also descends into dialogs whose parent is this window. Comparing window()
        // keeps their widgets out, since each dialog is a window of its own and may not be
        // reachable.
        if (widget->window() != window || !widget->isVisible() || !widget->isEnabled() ||
            widget->testAttribute(Qt::WA_TransparentForMouseEvents) || !isClickable(widget))
            continue;
        widgets.push_back(widget);
    }
    if (widgets.empty())
        widgets.push_back(window);
    return widgets;
}

// Collects what can be typed into across all the given windows, leaving out read-only fields and
// combo boxes that only offer a list. The result may be empty, for instance with only a message
// box open; type then gives up.
std::vector<QWidget*> RandomUser::editableFields(const std::vector<QWidget*>& windows) const {
    std::vector<QWidget*> fields;
    for (QWidget* window : windows) {
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (widget->window() != window || !widget->isVisible() || !widget->isEnabled())
                continue;
            // The order of the tests matters only for line edits: one inside a spin or combo box
            // ends in this branch without being added, and its owner is added when the loop
            // reaches it.
            if (auto* line = qobject_cast<QLineEdit*>(widget)) {
                // The line edits of spin and combo boxes are typed into through their owners.
                if (!line->isReadOnly() && !qobject_cast<QAbstractSpinBox*>(line->parentWidget()) &&
                    !qobject_cast<QComboBox*>(line->parentWidget()))
                    fields.push_back(widget);
            } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
                if (!spin->isReadOnly())
                    fields.push_back(widget);
            } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                if (combo->isEditable())
                    fields.push_back(widget);
            } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
                if (!plain->isReadOnly())
                    fields.push_back(widget);
            } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
                if (!rich->isReadOnly())
                    fields.push_back(widget);
            }
        }
    }
    return fields;
}

// Queues a click at a point given in the widget's own coordinates. Nothing has happened when this
// returns: the events are delivered once the event loop runs, possibly after the action was logged
// as ended.
void RandomUser::postClick(QWidget* widget, QPoint at, Qt::MouseButton button, bool twice) {
    // Marks the window as handled by the user, so that observeNotices does not take its closing
    // for the program's doing. postKey does the same.
    touched_.insert(widget->window());
    // A posted event goes straight to the widget it names, without Qt looking for the child under
    // the mouse, so that search is made here. A click at 50,10 over a child placed at 40,5 goes to
    // the child at 10,5.
    if (QWidget* child = widget->childAt(at)) {
        at = child->mapFrom(widget, at);
        widget = child;
    }
    // The three positions must describe the same point for the final receiver, in its own, its
    // window's and the screen's coordinates, so they are taken only after the child has replaced
    // the widget.
    const QPointF local(at);
    const QPointF scene(widget->mapTo(widget->window(), at));
    const QPointF global(widget->mapToGlobal(at));
    // postEvent takes ownership of the event, so each must be created with new and not be deleted
    // here.
    auto post = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QCoreApplication::postEvent(
            widget, new QMouseEvent(type, local, scene, global, button, buttons, Qt::NoModifier));
    };
    // The last argument tells which buttons are down after the event: the button itself after a
    // press, none after a release.
    post(QEvent::MouseButtonPress, button);
    post(QEvent::MouseButtonRelease, Qt::NoButton);
    if (twice) {
        // As Qt delivers a double click: a second press, the double click, the release.
        post(QEvent::MouseButtonPress, button);
        post(QEvent::MouseButtonDblClick, button);
        post(QEvent::MouseButtonRelease, Qt::NoButton);
    }
}

// Queues a press and its release. The text goes along with the key code because Qt's edit fields
// insert the event's text and not the character of the key.
void RandomUser::postKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers,
                         const QString& typed) {
    touched_.insert(widget->window());
    QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyPress, key, modifiers, typed));
    QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyRelease, key, modifiers, typed));
}

void RandomUser::postText(QWidget* widget, const QString& typed) {
    for (const QChar c : typed) {
        // For Latin letters and digits Qt's key code is the code of the upper-case character: both
        // a and A give 0x41, which is Qt::Key_A. The event's text keeps the character as it was,
        // so the case is not lost. An empty string queues nothing.
        int key = c.toUpper().unicode();
        if (c == QLatin1Char(','))
            key = Qt::Key_Comma;
        else if (c == QLatin1Char('.'))
            key = Qt::Key_Period;
        else if (c == QLatin1Char('-'))
            key = Qt::Key_Minus;
        else if (c == QLatin1Char(' '))
            key = Qt::Key_Space;
        postKey(widget, key, Qt::NoModifier, QString(c));
    }
}

QString RandomUser::randomValue() {
    // Twelve kinds of value, each equally likely, from plain numbers to text that is no number at
    // all, so that the fields meet input they have to refuse as well as input they can take.
    switch (uniform(0, 11)) {
    case 0:
        return QString::number(uniform(0, 255));
    case 1:
        // Reaches below zero and above 65535, the largest value of 16 bits.
        return QString::number(uniform(-10, 70000));
    case 2:
        // toUpper applies to the digits only, so the prefix keeps its small x: 43981 gives 0xABCD.
        return QStringLiteral("0x") + QString::number(uniform(0, 0xFFFF), 16).toUpper();
    case 3:
        // The parts are not padded: 5 and 7 give 5.7, not 05.07.
        return QStringLiteral("%1.%2").arg(uniform(0, 99)).arg(uniform(0, 99));
    case 4:
        return QStringLiteral("%1,%2").arg(uniform(0, 99)).arg(uniform(0, 99)); // a comma
    case 5:
        return QStringLiteral("1,2,3");
    case 6:
        return {}; // nothing: the field emptied
    case 7:
        return QStringLiteral("abc");
    case 8:
        // Twenty digits, more than even an unsigned 64-bit integer can hold.
        return QStringLiteral("99999999999999999999");
    case 9:
        return QStringLiteral("-%1").arg(uniform(0, 1000));
    case 10:
        return QStringLiteral(" ");
    default:
        return QString::number(uniform(0, 20));
    }
}

// Chooses among what is possible in the present state, the innermost window first: an open popup
// takes the input before anything else, then a file dialog, which is answered through its own
// functions. Only without either is a kind of action drawn. An empty result makes step wait.
RandomUser::Action RandomUser::chooseAction() {
    if (QWidget* popup = QApplication::activePopupWidget())
        return inPopup(popup);
    if (auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
        return inFileDialog(files);
    const std::vector<QWidget*> windows = reachableWindows();
    if (windows.empty())
        return {};
    // How often each kind of action comes, in this order: click, double click, typed value,
    // key, menu command, toolbar command, Sensor Control page, wait, closed window, drag on the
    // picture.
    static constexpr std::array<double, 10> kWeights = {26, 8, 14, 8, 10, 16, 10, 3, 2, 3};
    // The weights add up to 100, so they are per cent: a click is chosen 26 times in 100. Their
    // order must match the cases below. Waits come more often than their 3 per cent, since a kind
    // that finds nothing to act on ends as a wait too.
    std::discrete_distribution<int> kind(kWeights.begin(), kWeights.end());
    switch (kind(random_)) {
    case 0:
        return click(windows, false);
    case 1:
        return click(windows, true);
    case 2:
        return type(windows);
    case 3:
        return key(windows);
    case 4:
        return menuCommand(windows);
    case 5:
        return toolbarCommand(windows);
    case 6:
        return sensorControlPage(windows);
    case 7:
        return wait();
    case 8:
        return closeWindow(windows);
    default:
        return dragOnPicture(windows);
    }
}

// Picks a window, then a control in it, so a window with few controls is clicked as often as one
// with many. Where in the control the click lands depends on its type; item views have a function
// of their own.
RandomUser::Action RandomUser::click(const std::vector<QWidget*>& windows, bool twice) {
    QWidget* window = pickFrom(windows);
    QWidget* widget = pickFrom(clickableWidgets(window));
    if (auto* view = qobject_cast<QAbstractItemView*>(widget))
        return clickItem(view, twice);
    QPoint at;
    // Aims at the middle of one tab, since a point anywhere on the bar could miss them all. A bar
    // without tabs falls through to the last branch.
    if (auto* tabs = qobject_cast<QTabBar*>(widget); tabs != nullptr && tabs->count() > 0) {
        at = tabs->tabRect(uniform(0, tabs->count() - 1)).center();
    } else if (auto* bar = qobject_cast<QMenuBar*>(widget); bar != nullptr) {
        std::vector<QAction*> menus;
        for (QAction* action : bar->actions()) {
            if (action->isVisible() && action->isEnabled())
                menus.push_back(action);
        }
        // A menu bar without a usable menu has nothing to open, and the empty action becomes a
        // wait.
        if (menus.empty())
            return {};
        at = bar->actionGeometry(pickFrom(menus)).center();
    } else if (qobject_cast<QAbstractButton*>(widget) != nullptr) {
        // Somewhere on the button, not on its edge.
        const QRect inside = widget->rect().adjusted(widget->width() / 4, widget->height() / 4,
                                                     -widget->width() / 4, -widget->height() / 4);
        // A quarter is cut from each side: a button of 80 by 24 is clicked at x from 20 to 59 and
        // y from 6 to 17. The std::max keeps the range valid for a button without any size.
        at = QPoint(uniform(inside.left(), std::max(inside.left(), inside.right())),
                    uniform(inside.top(), std::max(inside.top(), inside.bottom())));
    } else {
        at = QPoint(uniform(0, std::max(0, widget->width() - 1)),
                    uniform(0, std::max(0, widget->height() - 1)));
    }
    // Only the picture gets right clicks, 3 in 10. For other widgets the second condition is not
    // evaluated, so no random number is drawn for them.
    const Qt::MouseButton button = qobject_cast<CImageView*>(widget) != nullptr && chance(0.3)
                                       ? Qt::RightButton
                                       : Qt::LeftButton;
    const std::string what = std::string(twice ? "double click" : "click") +
                             (button == Qt::RightButton ? " (right)" : "") + " on " +
                             describe(widget) + " at " + std::to_string(at.x()) + "," +
                             std::to_string(at.y());
    // The closure holds a guarded pointer, which turns null when the widget is destroyed, and
    // tests it before use. The other actions follow the same pattern.
    QPointer<QWidget> target(widget);
    return {what, [this, target, at, button, twice] {
                if (target != nullptr)
                    postClick(target, at, button, twice);
            }};
}

// Clicks one item of a list, table or tree, or opens and closes a branch. The action is aimed at
// an item and not at a point, so rows scrolled out of sight can be chosen too.
RandomUser::Action RandomUser::clickItem(QAbstractItemView* view, bool twice) {
    QAbstractItemModel* model = view->model();
    if (model == nullptr)
        return {};
    auto* tree = qobject_cast<QTreeView*>(view);
    // The items a person sees: top-level rows, and the rows of expanded branches.
    std::vector<QModelIndex> items;
    // Branches still to be walked, used as a stack. In a tree only expanded items are added, so
    // rows under a collapsed branch are not offered; other views give just the rows below their
    // root. Both loops stop at kMaxItems, which bounds the time spent on a large table.
    std::vector<QModelIndex> parents{view->rootIndex()};
    while (!parents.empty() && static_cast<int>(items.size()) < kMaxItems) {
        const QModelIndex parent = parents.back();
        parents.pop_back();
        for (int row = 0; row < model->rowCount(parent) && int(items.size()) < kMaxItems; ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            items.push_back(index);
            if (tree != nullptr && tree->isExpanded(index))
                parents.push_back(index);
        }
    }
    if (items.empty())
        return {};
    // A plain QModelIndex is not kept up to date when the model changes. That suits an action that
    // step runs in the same turn in which it was chosen; one kept for later would need a
    // QPersistentModelIndex.
    const QModelIndex index = items[static_cast<size_t>(uniform(0, int(items.size()) - 1))];
    const std::string name = text(index.data().toString());
    QPointer<QAbstractItemView> target(view);
    // Of the items with children, 3 in 10 get their branch toggled and the others an ordinary
    // click. The toggle is a direct call and queues no input, so eventFilter reports nothing for
    // it.
    if (tree != nullptr && model->hasChildren(index) && chance(0.3)) {
        // The branch's arrow.
        return {(tree->isExpanded(index) ? "collapse \"" : "expand \"") + name + "\" in " +
                    describe(view),
                [target, tree, index] {
                    if (target != nullptr && index.isValid())
                        tree->setExpanded(index, !tree->isExpanded(index));
                }};
    }
    const std::string what = std::string(twice ? "double click" : "click") + " on item \"" + name +
                             "\" of " + describe(view);
    return {what, [this, target, index, twice] {
                if (target == nullptr || !index.isValid())
                    return;
                // visualRect is of use only for an item in sight, so the view scrolls first. An
                // item that has no rectangle even then is left alone. The click goes to the
                // viewport, whose coordinates the rectangle is in.
                target->scrollTo(index);
                const QRect rect = target->visualRect(index);
                if (!rect.isEmpty())
                    postClick(target->viewport(), rect.center(), Qt::LeftButton, twice);
            }};
}

// Types a random value into one of the editable fields and usually finishes it with a key, as many
// fields take their value only then.
RandomUser::Action RandomUser::type(const std::vector<QWidget*>& windows) {
    QWidget* field = pickFrom(editableFields(windows));
    if (field == nullptr)
        return {};
    const QString value = randomValue();
    const bool textArea = qobject_cast<QPlainTextEdit*>(field) != nullptr ||
                          qobject_cast<QTextEdit*>(field) != nullptr;
    static constexpr std::array<int, 4> kEnds = {Qt::Key_Return, Qt::Key_Tab, Qt::Key_Enter, 0};
    // In per cent, index by index with the keys above: Return 55, Tab 20, Enter 5, and 20 times no
    // key at all, which leaves the value unfinished in the field.
    static constexpr std::array<double, 4> kEndWeights = {55, 20, 5, 20};
    std::discrete_distribution<size_t> pickEnd(kEndWeights.begin(), kEndWeights.end());
    const int end = kEnds[pickEnd(random_)];
    // A one-line field is always selected before typing; for a text area it is an even chance, the
    // other half typing at the cursor.
    const bool replace = !textArea || chance(0.5);
    const std::string what = "type \"" + value.toStdString() + "\"" +
                             (end == Qt::Key_Return  ? " and Return"
                              : end == Qt::Key_Tab   ? " and Tab"
                              : end == Qt::Key_Enter ? " and Enter"
                                                     : "") +
                             " into " + describe(field);
    QPointer<QWidget> target(field);
    return {what, [this, target, value, end, replace] {
                if (target == nullptr)
                    return;
                // Clicked into first, as a person does.
                target->window()->activateWindow();
                // Focus is set at once while the keys are only queued, so the field has been given
                // the focus before the first of them arrives.
                target->setFocus(Qt::MouseFocusReason);
                // Ctrl+A selects the old contents, which the first typed character then replaces.
                if (replace)
                    postKey(target, Qt::Key_A, Qt::ControlModifier);
                postText(target, value);
                if (end != 0)
                    postKey(target, end, Qt::NoModifier,
                            end == Qt::Key_Tab ? QStringLiteral("\t") : QStringLiteral("\r"));
            }};
}

// Sends one key to the widget that has the focus, as a keyboard would. If nothing has it, or it
// lies in a window that a modal one blocks, a random control of a reachable window receives the
// key instead.
RandomUser::Action RandomUser::key(const std::vector<QWidget*>& windows) {
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr || !reaches(windows, target->window())) {
        QWidget* window = pickFrom(windows);
        target = pickFrom(clickableWidgets(window));
    }
    if (target == nullptr)
        return {};
    struct Key {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* name;
    };
    static constexpr std::array<Key, 16> kKeys = {{
        {Qt::Key_Return, Qt::NoModifier, "Return"},
        {Qt::Key_Escape, Qt::NoModifier, "Escape"},
        {Qt::Key_Space, Qt::NoModifier, "Space"},
        {Qt::Key_Tab, Qt::NoModifier, "Tab"},
        {Qt::Key_Backtab, Qt::ShiftModifier, "Shift+Tab"},
        {Qt::Key_Up, Qt::NoModifier, "Up"},
        {Qt::Key_Down, Qt::NoModifier, "Down"},
        {Qt::Key_Left, Qt::NoModifier, "Left"},
        {Qt::Key_Right, Qt::NoModifier, "Right"},
        {Qt::Key_PageUp, Qt::NoModifier, "PageUp"},
        {Qt::Key_PageDown, Qt::NoModifier, "PageDown"},
        {Qt::Key_Home, Qt::NoModifier, "Home"},
        {Qt::Key_End, Qt::NoModifier, "End"},
        {Qt::Key_Delete, Qt::NoModifier, "Delete"},
        {Qt::Key_Backspace, Qt::NoModifier, "Backspace"},
        {Qt::Key_Tab, Qt::ControlModifier, "Ctrl+Tab"},
    }};
    const Key& chosen = kKeys[static_cast<size_t>(uniform(0, int(kKeys.size()) - 1))];
    // Only these three keys carry a text, the character that a keyboard would send with them; the
    // others go with their key code alone.
    QString typed;
    if (chosen.key == Qt::Key_Return)
        typed = QStringLiteral("\r");
    else if (chosen.key == Qt::Key_Space)
        typed = QStringLiteral(" ");
    else if (chosen.key == Qt::Key_Escape)
        typed = QString(QChar(0x1B));
    QPointer<QWidget> receiver(target);
    return {std::string("key ") + chosen.name + " to " + describe(target),
            [this, receiver, chosen, typed] {
                if (receiver != nullptr)
                    postKey(receiver, chosen.key, chosen.modifiers, typed);
            }};
}

// Chooses among all the commands the menus offer now, whatever their depth, and triggers the
// command without opening its menu. The main window must be reachable: while a modal dialog blocks
// it, a person could not get at its menus either.
RandomUser::Action RandomUser::menuCommand(const std::vector<QWidget*>& windows) {
    CMainFrame* frame = GetMainFrame();
    if (frame == nullptr || !reaches(windows, frame))
        return {};
    QAction* exit = frame->MenuAction(kCmdExit);
    std::vector<QAction*> commands;
    std::vector<QMenu*> menus;
    for (QAction* top : frame->menuBar()->actions()) {
        if (top->menu() != nullptr && top->isEnabled() && top->isVisible())
            menus.push_back(top->menu());
    }
    // Walks the menus with a stack: a submenu is pushed and taken up later, and an entry without
    // one is a command. Disabled entries are skipped, and with them whatever lies in their
    // submenus.
    while (!menus.empty()) {
        QMenu* menu = menus.back();
        menus.pop_back();
        for (QAction* action : menu->actions()) {
            if (!action->isEnabled() || !action->isVisible() || action->isSeparator())
                continue;
            if (action->menu() != nullptr)
                menus.push_back(action->menu());
            else if (action != exit) // the last action of every run
                commands.push_back(action);
        }
    }
    return menuItem(pickFrom(commands));
}

// Accepts null, so callers can hand over the result of a search without testing it. The ampersand
// that marks a menu's shortcut letter is removed from the logged text: &Play is logged as Play.
RandomUser::Action RandomUser::menuItem(QAction* item) {
    if (item == nullptr || !item->isEnabled())
        return {};
    QPointer<QAction> chosen(item);
    return {"menu " + text(item->text().remove(QLatin1Char('&'))), [chosen] {
                // Disabled meanwhile, it does nothing, as its menu shows it.
                if (chosen != nullptr && chosen->isEnabled())
                    chosen->trigger();
            }};
}

RandomUser::Action RandomUser::toolbarCommand(const std::vector<QWidget*>& windows) {
    CMainFrame* frame = GetMainFrame();
    if (frame == nullptr || !reaches(windows, frame))
        return {};
    // The stream's commands most, then the ones that change the sensor's registers, then the
    // window toggles.
    struct Command {
        int id;
        double weight;
    };
    // The weights are relative and add up to 39, so Play comes 6 times in 39, about 15 per cent,
    // and a window toggle of weight 0.5 about once in 78. A new command changes the share of all
    // the others.
    static constexpr std::array<Command, 19> kCommands = {{
        {kCmdPlay, 6},          {kCmdPause, 4},          {kCmdStop, 4},
        {kCmdPreviewMode, 4},   {kCmdCaptureImage, 3},   {kCmdRecordVideo, 6},
        {kCmdZoomIn, 1.5},      {kCmdZoomOut, 1.5},      {kCmdFullAutomatic, 1.5},
        {kCmdReset, 1},         {kCmdDefault, 2},        {kCmdInfoDialog, 0.5},
        {kCmdSensorControl, 1}, {kCmdPresetDialog, 0.5}, {kCmdRegisterDialog, 0.5},
        {kCmdLogDialog, 0.5},   {kCmdPeekPoke, 0.5},     {kCmdAnalysisGraphs, 0.5},
        {kCmdOptions, 0.5},
    }};
    std::vector<double> weights;
    for (const Command& command : kCommands)
        weights.push_back(command.weight);
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
    const int id = kCommands[pick(random_)].id;
    QAction* button = frame->ToolbarAction(id);
    QToolBar* toolbar = frame->Toolbar();
    // widgetForAction gives the button that shows the action, which is what a posted click needs.
    // It stays null if the action or the toolbar is missing or the toolbar is hidden, and the menu
    // is used below.
    QWidget* widget = button != nullptr && toolbar != nullptr && toolbar->isVisible()
                          ? toolbar->widgetForAction(button)
                          : nullptr;
    if (widget != nullptr && widget->isVisible() && widget->isEnabled()) {
        const bool twice = chance(0.08);
        QPointer<QWidget> target(widget);
        return {std::string(twice ? "double click" : "click") + " on toolbar \"" +
                    text(button->text()) + "\"",
                [this, target, twice] {
                    if (target != nullptr)
                        postClick(target, target->rect().center(), Qt::LeftButton, twice);
                }};
    }
    // Without the toolbar the menu has the command.
    return menuItem(frame->MenuAction(id));
}

// Moves between the pages of the Sensor Control dialog through its tree. While the dialog is not
// open or not reachable, the action opens it from the menu instead, so the first choice of this
// kind only brings it up and a later one changes the page.
RandomUser::Action RandomUser::sensorControlPage(const std::vector<QWidget*>& windows) {
    CMainFrame* frame = GetMainFrame();
    if (frame == nullptr)
        return {};
    QWidget* dialog = frame->SensorControlDialog();
    if (dialog == nullptr || !reaches(windows, dialog)) {
        if (!reaches(windows, frame))
            return {};
        return menuItem(frame->MenuAction(kCmdSensorControl));
    }
    auto* tree = dialog->findChild<QTreeWidget*>();
    if (tree == nullptr || !tree->isVisible())
        return {};
    // One time in five the page is changed by an arrow key, more often Down than Up, and otherwise
    // by a click on an item, one in ten of them double.
    if (chance(0.2)) {
        const bool down = chance(0.6);
        QPointer<QTreeWidget> target(tree);
        return {std::string("key ") + (down ? "Down" : "Up") + " in the Sensor Control tree",
                [this, target, down] {
                    if (target == nullptr)
                        return;
                    target->setFocus(Qt::MouseFocusReason);
                    postKey(target, down ? Qt::Key_Down : Qt::Key_Up);
                }};
    }
    return clickItem(tree, chance(0.1));
}

// Closes one of the reachable windows other than the main one. The delay of -1 leaves the pause to
// nextDelay, as for other actions that set none.
RandomUser::Action RandomUser::closeWindow(const std::vector<QWidget*>& windows) {
    std::vector<QWidget*> others;
    for (QWidget* window : windows) {
        // The main window closes at the end, by File > Exit.
        if (window != GetMainFrame())
            others.push_back(window);
    }
    QWidget* window = pickFrom(others);
    if (window == nullptr)
        return {};
    return closing(window, "close the window ", -1);
}

RandomUser::Action RandomUser::dragOnPicture(const std::vector<QWidget*>& windows) {
    CImageView* view = GetView();
    if (view == nullptr || !reaches(windows, view->window()) || !view->isVisible())
        return {};
    // The part of the picture that is really in sight, in the view's own coordinates, so both ends
    // of the drag lie where a mouse could be. It is empty when the view is fully covered or
    // scrolled away.
    const QRect seen = view->visibleRegion().boundingRect();
    if (seen.isEmpty())
        return {};
    auto somewhere = [&] {
        return QPoint(uniform(seen.left(), seen.right()), uniform(seen.top(), seen.bottom()));
    };
    const QPoint from = somewhere();
    const QPoint to = somewhere();
    QPointer<QWidget> target(view);
    return {
        "drag on the picture from " + std::to_string(from.x()) + "," + std::to_string(from.y()) +
            " to " + std::to_string(to.x()) + "," + std::to_string(to.y()),
        [target, from, to] {
            if (target == nullptr)
                return;
            // A move carries no button of its own but reports the left one as held; the release
            // names the button and reports none held. Without the held button the moves would be
            // plain mouse movement and not a drag.
            auto post = [&](QEvent::Type type, QPoint at, Qt::MouseButton button,
                            Qt::MouseButtons buttons) {
                QCoreApplication::postEvent(
                    target, new QMouseEvent(
                                type, QPointF(at), QPointF(target->mapTo(target->window(), at)),
                                QPointF(target->mapToGlobal(at)), button, buttons, Qt::NoModifier));
            };
            post(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
            // One move half way, then one to the end: a drag from 10,20 to 50,60 passes 30,40.
            post(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
            post(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
            post(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        }};
}

// An action without a closure: the pause is its delayAfter, which step uses in place of nextDelay.
// The event loop keeps running meanwhile.
RandomUser::Action RandomUser::wait() {
    const int milliseconds = uniform(300, 3000);
    return {"wait " + std::to_string(milliseconds) + " ms", {}, milliseconds};
}

// Deals with an open popup, a menu or the list of a combo box. One time in four it is left with
// Escape, and so is a popup of an unknown kind, so that no popup can hold the user for good.
RandomUser::Action RandomUser::inPopup(QWidget* popup) {
    if (chance(0.25))
        return escapeTo(popup);
    if (auto* menu = qobject_cast<QMenu*>(popup)) {
        CMainFrame* frame = GetMainFrame();
        QAction* exit = frame != nullptr ? frame->MenuAction(kCmdExit) : nullptr;
        std::vector<QAction*> items;
        // Exit is left out here as in menuCommand, since it would end the run before its actions
        // are done.
        for (QAction* action : menu->actions()) {
            if (action->isVisible() && action->isEnabled() && !action->isSeparator() &&
                action != exit)
                items.push_back(action);
        }
        QAction* item = pickFrom(items);
        if (item == nullptr)
            return {};
        // The point is the entry's place in the menu, so the menu itself handles the click and
        // closes or opens a submenu as it would for a person.
        const QPoint at = menu->actionGeometry(item).center();
        QPointer<QWidget> target(popup);
        return {"click on the menu item \"" + text(item->text().remove(QLatin1Char('&'))) + "\"",
                [this, target, at] {
                    if (target != nullptr)
                        postClick(target, at, Qt::LeftButton, false);
                }};
    }
    if (auto* view = popup->findChild<QAbstractItemView*>(); view != nullptr && view->isVisible())
        return clickItem(view, false);
    return escapeTo(popup);
}

// Queues Escape for the window itself, not for the control that has the focus. The window counts
// as touched, so a notice that closes on it is not reported as a fault.
RandomUser::Action RandomUser::escapeTo(QWidget* window) {
    QPointer<QWidget> target(window);
    return {"key Escape to " + describe(window), [this, target] {
                if (target == nullptr)
                    return;
                touched_.insert(target);
                postKey(target, Qt::Key_Escape, Qt::NoModifier, QString(QChar(0x1B)));
            }};
}

// Answers a file dialog through its functions and not by clicks, so that the files used stay
// inside folder_: 4 times in 10 it is cancelled, otherwise a file is chosen by its path.
RandomUser::Action RandomUser::inFileDialog(QFileDialog* dialog) {
    QPointer<QFileDialog> target(dialog);
    const std::string title = text(dialog->windowTitle());
    if (chance(0.4)) {
        return {"cancel the file dialog \"" + title + "\"", [target] {
                    if (target != nullptr)
                        target->reject();
                }};
    }
    fs::path answer;
    if (dialog->acceptMode() == QFileDialog::AcceptOpen) {
        // A description of the folder's, or one that is no description at all.
        std::vector<fs::path> candidates{folder_ / "not_a_sensor.sdat"};
        // With the error code, a folder that cannot be opened yields no entries instead of an
        // exception. The first candidate is always there, so the list is not empty and the range
        // for uniform below is valid.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder_ / "sensor_data", error)) {
            if (entry.path().extension() == ".sdat")
                candidates.push_back(entry.path());
        }
        // The order of a directory listing is unspecified; sorted, the same random number picks
        // the same file in a replay.
        std::sort(candidates.begin(), candidates.end());
        answer = candidates[static_cast<size_t>(uniform(0, int(candidates.size()) - 1))];
    } else {
        const QString suffix = dialog->defaultSuffix();
        // The counter gives each answer of a run a name of its own: answer1, answer2 and so on,
        // with the dialog's suffix if it has one.
        answer = folder_ / ("answer" + std::to_string(++answeredFiles_) +
                            (suffix.isEmpty() ? "" : "." + suffix.toStdString()));
    }
    const QString path = QString::fromStdString(answer.string());
    return {"answer the file dialog \"" + title + "\" with " + answer.filename().string(),
            [target, path] {
                if (target == nullptr)
                    return;
                target->selectFile(path);
                // accept is protected in QFileDialog but public in QDialog. The call through the
                // base class is allowed and, being virtual, still runs the file dialog's own
                // version.
                static_cast<QDialog*>(target.data())->accept(); // as its Open or Save button
            }};
}

// Shared by closeWindow and lastActions. A window may refuse close(), so callers that need it gone
// come back and try again; the window is marked as touched either way.
RandomUser::Action RandomUser::closing(QWidget* window, const std::string& what,
                                           int delayAfter) {
    QPointer<QWidget> target(window);
    return {what + describe(window),
            [this, target] {
                if (target == nullptr)
                    return;
                touched_.insert(target);
                target->close();
            },
            delayAfter};
}

// Leads the program to its end, one action a step. Each step starts again from the top, so a popup
// or dialog that appears late is still closed before Exit. The order is fixed: popups, modal
// windows, their loops, the last input, then Exit.
RandomUser::Action RandomUser::lastActions() {
    // What is still open goes first, as a person closes it before leaving.
    if (QWidget* popup = QApplication::activePopupWidget()) {
        return closing(popup, "close the popup ", 50);
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // The counter goes up at each step that finds a modal window here, so after 30 tries the
        // 31st step records the fault and ends the program through the application, as Exit in the
        // menu is blocked.
        if (++closeTries_ > kCloseTries) {
            faults_.push_back("the modal window " + describe(modal) + " did not close after " +
                              std::to_string(kCloseTries) + " tries");
            closeTries_ = 0;
            return {"end the program past the modal window " + describe(modal), [this] {
                        chooseExit();
                        if (CImageApp* app = GetApp())
                            app->EndAsExit();
                    }};
        }
        // Escape and closing are tried in turn at random, as a dialog may react to only one of
        // them.
        if (chance(0.5)) {
            Action escape = escapeTo(modal);
            escape.delayAfter = 100;
            return escape;
        }
        return closing(modal, "close ", 100);
    }
    // Exit from the program's own loop, once every dialog's loop has returned.
    if (!programLoopRunning_ || QThread::currentThread()->loopLevel() > 1)
        return {"wait for the dialogs' loops to end", {}, 100};
    // The input of the last actions lands first: it may open a menu or a dialog, which the user
    // would see before reaching for Exit.
    if (!inputSettled_) {
        // Done once a run. After the 300 ms this function looks for popups and dialogs again
        // before it goes on.
        inputSettled_ = true;
        return {"wait for the last input to land", {}, 300};
    }
    CMainFrame* frame = GetMainFrame();
    if (frame == nullptr || !frame->isVisible())
        return {"wait for the program to end", {}, 200};
    // From here on the user wants to leave: Exit must end the program within its limit, even
    // when it cannot be chosen at once (a preset running).
    chooseExit();
    // Not ready yet means another look in 500 ms. The text with the status message stays the same
    // while nothing changes, and step then logs it only once.
    QPointer<QAction> exit(frame->MenuAction(kCmdExit));
    if (exit == nullptr || !exit->isEnabled()) {
        return {"wait, as Exit cannot be chosen (the status bar says \"" +
                    text(frame->statusBar()->currentMessage()) + "\")",
                {},
                500};
    }
    // Exit is tried again every second for as long as the main window stays visible, since the
    // program may put a question in the way or refuse.
    ++exitTries_;
    return {exitTries_ == 1 ? "menu Exit" : "menu Exit again",
            [exit] {
                if (exit != nullptr)
                    exit->trigger();
            },
            1000};
}

// Runs its body once, however often lastActions comes by, so the time allowed for the exit counts
// from the first wish to leave. The flag is set before the callback is called and stops step from
// observing; the callback is optional.
void RandomUser::chooseExit() {
    if (exitChosen_)
        return;
    exitChosen_ = true;
    if (exitChosen)
        exitChosen();
}

// Compares the notices seen at the last look with what is there now, then lists the visible ones
// afresh for the next look. With programEnded the comparison is skipped, because the end of the
// program takes its windows away rightly.
void RandomUser::observeNotices(bool programEnded) {
    // A notice stays until the user closes it: one that went while the user never touched it
    // was closed by the program.
    if (!programEnded) {
        for (const ShownNotice& shown : shownNotices_) {
            // The guarded pointer is null if the window was destroyed. The plain address beside it
            // is then only looked up among the touched windows, never followed.
            const bool gone = shown.window == nullptr || !shown.window->isVisible();
            if (gone && touched_.count(shown.address) == 0)
                faults_.push_back("the notice \"" + shown.text +
                                  "\" went away without the user closing it");
        }
    }
    shownNotices_.clear();
    for (QWidget* window : topLevelWindows()) {
        if (!window->isVisible())
            continue;
        const QString message = windowMessage(window);
        if (message.isEmpty())
            continue;
        // The window is stored twice, as a guarded pointer that notices its destruction and as the
        // address that outlives it.
        if (window->objectName() == QStringLiteral("noticeWindow"))
            shownNotices_.push_back({window, window, text(message)});
    }
}

// Takes one look at the program and files what it finds under the look's number, so notices and
// recordings can be matched later. Without a view only the notice windows are checked.
void RandomUser::observe(const std::string& after, bool programEnded) {
    ++looks_;
    observeNotices(programEnded);
    CImageView* view = GetView();
    if (view == nullptr)
        return;
    // Every notice the view showed since the last look, one by one: the same text shown again
    // is another notice (the notice window counts it, "(7 times)").
    if (view != noticesOf_) {
        // A new view counts its notices from the beginning, so the count kept for the old one must
        // not be carried over.
        noticesOf_ = view;
        noticesCounted_ = 0;
    }
    // With 3 counted so far and the view now at 5, two entries are added, both under this look's
    // number.
    for (; noticesCounted_ < view->noticesShown(); ++noticesCounted_)
        notices_.push_back({view->lastNotice().toStdString(), looks_});
    // The capture may not exist; the recording is then observed with an empty base name.
    const CStillCapture* capture = view->stillCapture();
    recordings_.Observe(looks_, view->recording(), view->display().recorder.recordedFrames.load(),
                        capture != nullptr ? capture->settings.videoBaseName : "", after);
}

// To be called after the program's loop has returned. The flag comes first so that a step still
// due does nothing; recordings_ is told before the last look, which would otherwise judge a
// recording that stopped as if the program were still running.
void RandomUser::ProgramLoopEnded() {
    programLoopEnded_ = true;
    // The program's end ended a recording still running.
    recordings_.ProgramEnded();
    observe("the program's end", true);
}

} // namespace randomuser
