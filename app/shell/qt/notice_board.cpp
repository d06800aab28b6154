#include "notice_board.h"

#include "single_end.h"

#include <QCheckBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace zi::shell {
namespace {

// The window grows with its text up to these parts of the screen, then scrolls.
constexpr double kMaxScreenWidthShare = 0.6;
constexpr double kMaxScreenHeightShare = 0.6;
constexpr int kMinTextWidth = 320;
constexpr int kMaxTextWidth = 640;
// A notice is for reading: lines and texts beyond these are cut (laying out megabytes would
// freeze the program for as long as it takes).
constexpr qsizetype kMaxLineLength = 1000;
constexpr qsizetype kMaxLines = 400;

QString readableText(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    const qsizetype lineCount = lines.size();
    if (lineCount > kMaxLines) {
        lines = lines.mid(0, kMaxLines);
        lines << NoticeBoard::tr("... (%1 lines in all)").arg(lineCount);
    }
    for (QString& line : lines) {
        if (line.size() > kMaxLineLength)
            line = NoticeBoard::tr("%1... (%2 characters)")
                       .arg(line.left(kMaxLineLength))
                       .arg(line.size());
    }
    return lines.join(QLatin1Char('\n'));
}

QScreen* screenOf(const QWidget* window) {
    QScreen* screen = window != nullptr ? window->screen() : nullptr;
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

} // namespace

NoticeBoard::NoticeBoard(QObject* parent) : QObject(parent) {}

NoticeBoard::~NoticeBoard() {
    delete window_.data();
}

void NoticeBoard::post(const QString& posted, std::function<void()> suppress,
                       const QString& title) {
    const QString text = readableText(posted);
    auto same = std::find_if(notices_.begin(), notices_.end(), [&](const Notice& notice) {
        return notice.text == text && notice.title == title;
    });
    if (same == notices_.end()) {
        notices_.push_back({title, text, 1, {}});
        same = std::prev(notices_.end());
    } else {
        ++same->repeats;
    }
    if (suppress && !same->suppress)
        same->suppress = std::move(suppress);
    if (window_ != nullptr)
        refreshWindow();
    else
        scheduleShow();
}

void NoticeBoard::scheduleShow() {
    if (showScheduled_)
        return;
    showScheduled_ = true;
    // Runs when control is back in an event loop: the operation that posted has ended.
    QTimer::singleShot(0, this, [this] {
        showScheduled_ = false;
        showNow(false);
    });
}

void NoticeBoard::showNow(bool wait) {
    if (notices_.empty())
        return;
    const bool fresh = window_ == nullptr;
    if (fresh)
        buildWindow();
    refreshWindow();
    if (fresh)
        placeWindow();
    if (wait) {
        // Modality only takes on a window that is not shown yet.
        window_->hide();
        window_->setModal(true);
        window_->exec();
        return;
    }
    window_->show();
    window_->raise();
}

QString NoticeBoard::title() const {
    const QString program = QStringLiteral("Vistrel");
    if (notices_.empty() || notices_.front().title.isEmpty())
        return program;
    for (const Notice& notice : notices_) {
        if (notice.title != notices_.front().title)
            return program;
    }
    return notices_.front().title;
}

int NoticeBoard::PostedCount() const {
    int count = 0;
    for (const Notice& notice : notices_)
        count += notice.repeats;
    return count;
}

QString NoticeBoard::text() const {
    // A notice's own title heads it only where the window's title is not that one.
    const QString windowTitle = title();
    QStringList parts;
    for (const Notice& notice : notices_) {
        QString part = notice.repeats > 1
                           ? tr("%1 (%2 times)").arg(notice.text).arg(notice.repeats)
                           : notice.text;
        if (!notice.title.isEmpty() && notice.title != windowTitle)
            part = notice.title + QLatin1Char('\n') + part;
        parts << part;
    }
    return parts.join(QStringLiteral("\n\n"));
}

void NoticeBoard::buildWindow() {
    // It ends once (a second click on OK queued behind the first ends nothing), and a key held
    // since before it appeared does not close it.
    auto* window = new SingleEnd<QDialog>(parentWindow_.data());
    window->setWindowTitle(QStringLiteral("Vistrel"));
    window->setObjectName(QStringLiteral("noticeWindow"));
    window->setModal(false);

    auto* layout = new QVBoxLayout(window);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(window);
    const int iconSize = window->style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    icon->setPixmap(window->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSize));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon);
    textView_ = new QPlainTextEdit(window);
    textView_->setObjectName(QStringLiteral("noticeText"));
    textView_->setReadOnly(true);
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette palette = textView_->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    textView_->setPalette(palette);
    row->addWidget(textView_, 1);
    layout->addLayout(row, 1);

    showAgain_ = new QCheckBox(tr("Display this warning message next time"), window);
    showAgain_->setChecked(true);
    layout->addWidget(showAgain_);
    // A notice appears when something happens, not when the user asks, often while the user is
    // typing in another window: a Return meant for that window (a register value committed, a
    // dialog's default button, keys typed ahead while the program was busy) must not close it
    // unread. Its OK is no default button (a button box would make it one); it closes by a
    // click, by Space on the button, or by Escape.
    auto* ok = new QPushButton(tr("OK"), window);
    ok->setObjectName(QStringLiteral("noticeOk"));
    ok->setAutoDefault(false);
    ok->setDefault(false);
    connect(ok, &QPushButton::clicked, window, &QDialog::accept);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(ok);
    layout->addLayout(buttonRow);

    connect(window, &QDialog::finished, this,
            [this, window](int result) { windowClosed(window, result == QDialog::Accepted); });
    window_ = window;
}

void NoticeBoard::refreshWindow() {
    const QString shown = text();
    window_->setWindowTitle(title());
    textView_->setPlainText(shown);
    bool offersSuppression = false;
    for (const Notice& notice : notices_)
        offersSuppression = offersSuppression || static_cast<bool>(notice.suppress);
    showAgain_->setVisible(offersSuppression);

    // As large as the text needs, within bounds: a 300 KB line scrolls inside the window
    // instead of pushing its OK button off the screen.
    const QRect screen = screenOf(parentWindow_)->availableGeometry();
    const int maxTextWidth =
        std::min(kMaxTextWidth, static_cast<int>(screen.width() * kMaxScreenWidthShare));
    const QFontMetrics metrics(textView_->font());
    int widest = 0;
    for (const QString& line : shown.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line.left(200)));
    const int textWidth = std::clamp(widest + 2 * metrics.averageCharWidth(), kMinTextWidth,
                                     std::max(kMinTextWidth, maxTextWidth));
    QTextDocument measure;
    measure.setDefaultFont(textView_->font());
    measure.setPlainText(shown);
    measure.setTextWidth(textWidth);
    const int chromeHeight = window_->sizeHint().height() - textView_->sizeHint().height();
    const int maxHeight = static_cast<int>(screen.height() * kMaxScreenHeightShare);
    const int height =
        std::min(static_cast<int>(measure.size().height()) + chromeHeight + 2 * metrics.height(),
                 std::max(maxHeight, chromeHeight + 3 * metrics.height()));
    const int chromeWidth = window_->sizeHint().width() - textView_->sizeHint().width();
    window_->resize(textWidth + std::max(chromeWidth, 0) + 2 * metrics.averageCharWidth(), height);
}

void NoticeBoard::placeWindow() {
    QWidget* parent = parentWindow_;
    const QRect screen = screenOf(parent)->availableGeometry();
    const QPoint centre = parent != nullptr && parent->isVisible()
                              ? parent->frameGeometry().center()
                              : screen.center();
    QRect placed(QPoint(0, 0), window_->size());
    placed.moveCenter(centre);
    // Whole on the screen, its top left corner first when it is larger than the screen.
    placed.moveLeft(
        std::max(screen.left(), std::min(placed.left(), screen.right() - placed.width())));
    placed.moveTop(
        std::max(screen.top(), std::min(placed.top(), screen.bottom() - placed.height())));
    window_->move(placed.topLeft());
}

void NoticeBoard::windowClosed(QDialog* window, bool accepted) {
    // Only the window on screen ends what it shows, and only once.
    if (window != window_ || window == nullptr)
        return;
    if (accepted && showAgain_ != nullptr && !showAgain_->isHidden() && !showAgain_->isChecked()) {
        for (Notice& notice : notices_) {
            if (notice.suppress)
                notice.suppress();
        }
    }
    notices_.clear();
    // Closed, it takes no more input: clicks and keys already on their way to it find it
    // disabled and cut off from the board until it is deleted.
    window->disconnect(this);
    window->setEnabled(false);
    window->deleteLater();
    window_ = nullptr;
    textView_ = nullptr;
    showAgain_ = nullptr;
}

} // namespace zi::shell
