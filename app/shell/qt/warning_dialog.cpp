/*
 * Turns a WarningRequest into a modal message box and the way it was closed into a WarningAnswer.
 * Each button ends the dialog with its own code, which run() maps to a result. The constructor
 * keeps question_ because run() needs it to pick the answer when no button was clicked.
 */
#include "warning_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zi::shell {
namespace {
// Must differ from QDialog::Accepted (1) and QDialog::Rejected (0), so that run() can tell a click
// on No from Escape or the close button.
constexpr int kResultNo = 2; // done() code of the No button
}

CWarningDlg::CWarningDlg(const WarningRequest& request, QWidget* parent)
    : SingleEnd<QDialog>(parent), question_(request.question) {
    setWindowTitle(request.title.empty() ? QStringLiteral("Warning")
                                         : QString::fromStdString(request.title));
    auto* layout = new QVBoxLayout(this);
    auto* message = new QLabel(QString::fromStdString(request.text), this);
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    layout->addWidget(message);

    showAgain_ = new QCheckBox(QStringLiteral("Display this warning message next time"), this);
    showAgain_->setChecked(true);
    // Hidden, the box stays checked, so a warning that cannot be suppressed reports showAgain as
    // true.
    showAgain_->setVisible(request.offerSuppression);
    layout->addWidget(showAgain_);

    auto* buttons = new QHBoxLayout;
    auto* okButton =
        new QPushButton(question_ ? QStringLiteral("Yes") : QStringLiteral("OK"), this);
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addStretch();
    buttons->addWidget(okButton);
    if (question_) {
        auto* noButton = new QPushButton(QStringLiteral("No"), this);
        connect(noButton, &QPushButton::clicked, this, [this] { done(kResultNo); });
        buttons->addWidget(noButton);
    }
    layout->addLayout(buttons);
}

WarningAnswer CWarningDlg::run() {
    const int code = exec();
    WarningAnswer answer;
    if (code == QDialog::Accepted) {
        answer.result = kWarningYes;
        answer.showAgain = showAgain_->isChecked();
    } else if (code == kResultNo) {
        // A click on No keeps the check box's choice, unlike closing the window.
        answer.result = kWarningNo;
        answer.showAgain = showAgain_->isChecked();
    } else {
        // Closed without an answer: a question counts as No, and nothing is suppressed.
        answer.result = question_ ? kWarningNo : kWarningYes;
        answer.showAgain = true;
    }
    return answer;
}

} // namespace zi::shell
