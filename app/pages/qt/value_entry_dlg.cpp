#include "value_entry_dlg.h"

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
    : QDialog(source ? source->window() : nullptr, Qt::Dialog | Qt::FramelessWindowHint),
      source_(source), revertText_(revertText) {
    setModal(true);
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
}

void CValueEntryDlg::done(int result) {
    text_ = result == QDialog::Accepted ? edit_->text() : revertText_;
    if (source_) {
        source_->setText(text_);
        source_->selectAll();
        source_->setFocus();
    }
    QDialog::done(result);
}

std::optional<QString> CValueEntryDlg::Run(QLineEdit* source, const QString& revertText) {
    CValueEntryDlg dialog(source, revertText);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Text();
}

} // namespace zi::pages
