#include "value_entry_dlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace zi::pages {

namespace {

constexpr int kEntryId = 3010;

// The dialog focuses its only edit as if by Tab, which would select the whole text; the box
// continues the user's typing instead, so the caret goes to the end.
class CaretAtEndEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        deselect();
        end(false);
    }
};

} // namespace

CValueEntryDlg::CValueEntryDlg(QLineEdit* source, const QString& revertText)
    : SingleEnd<QDialog>(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      source_(source), revertText_(revertText) {
    // No parent window, and modal to that (absent) parent: the box is the program's modal
    // window, but the window behind it is not blocked, so that keys the window system still
    // delivers there (typed before the box had the focus) are not dropped. The filter below
    // hands them to the box and keeps the rest of the program from the user meanwhile.
    setWindowModality(Qt::WindowModal);
    edit_ = new CaretAtEndEdit(this);
    edit_->setObjectName(QStringLiteral("valueEntry%1").arg(kEntryId));
    edit_->setMaxLength(kMaxLength);
    connect(edit_, &QLineEdit::returnPressed, this, &QDialog::accept);

    // The own edit covers the source edit exactly: the box is one pixel larger on every side.
    const QSize size = source ? source->size() : QSize(60, 22);
    const QPoint origin = source ? source->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
    edit_->setGeometry(1, 1, size.width(), size.height());
    setFixedSize(size.width() + 2, size.height() + 2);
    move(origin - QPoint(1, 1));

    text_ = source ? source->text().left(kMaxLength) : QString();
    edit_->setText(text_);
    edit_->setCursorPosition(static_cast<int>(text_.size()));
    edit_->setFocus();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        takingKeys_ = true;
    }
}

CValueEntryDlg::~CValueEntryDlg() {
    stopTakingKeys();
}

void CValueEntryDlg::stopTakingKeys() {
    if (!takingKeys_)
        return;
    takingKeys_ = false;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool CValueEntryDlg::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() == this)
        return SingleEnd<QDialog>::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // A key typed before the box had the focus: it belongs to the value being entered.
        const auto* key = static_cast<const QKeyEvent*>(event);
        QKeyEvent forwarded(key->type(), key->key(), key->modifiers(), key->text(),
                            key->isAutoRepeat(), static_cast<ushort>(key->count()));
        QCoreApplication::sendEvent(edit_, &forwarded);
        return true;
    }
    case QEvent::ShortcutOverride:
        // No shortcut of the window behind fires on a key the box takes.
        event->accept();
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        return true; // the box is modal: the rest of the program waits for it
    default:
        return SingleEnd<QDialog>::eventFilter(watched, event);
    }
}

void CValueEntryDlg::done(int result) {
    if (Ended())
        return;
    stopTakingKeys();
    text_ = result == QDialog::Accepted ? edit_->text() : revertText_;
    if (source_) {
        source_->setText(text_);
        source_->selectAll();
        source_->setFocus();
    }
    SingleEnd<QDialog>::done(result);
}

std::optional<QString> CValueEntryDlg::Run(QLineEdit* source, const QString& revertText) {
    CValueEntryDlg dialog(source, revertText);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Text();
}

} // namespace zi::pages
