/*
 * Shows logged register writes as read-only text above which sit a reset button and an enabling
 * box. Each write goes to log_, which keeps the entries, and the text box holds only a rendering
 * of it, replaced whole. Enabling or resetting acts on log_ directly.
 */
#include "register_log_dlg.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zi::shell {

CRegisterLogDlg::CRegisterLogDlg(QWidget* parent) : CToolDialog(parent) {
    setWindowTitle(QStringLiteral("Register Log"));
    setObjectName(QStringLiteral("RegisterLog"));

    reset_ = new QPushButton(QStringLiteral("Reset"), this);
    enable_ = new QCheckBox(QStringLiteral("Enable Log"), this);
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Preset lines line up in columns only in a fixed-pitch font.
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Must follow setFont: the four-column tab width is measured from a space in the font in use.
    text_->setTabStopDistance(4 * text_->fontMetrics().horizontalAdvance(QLatin1Char(' ')));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(reset_);
    buttons->addWidget(enable_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 10);
    layout->addLayout(buttons);
    layout->addWidget(text_, 1);
    resize(460, 300);

    connect(enable_, &QCheckBox::clicked, this, [this](bool on) { log_.SetEnabled(on); });
    connect(reset_, &QPushButton::clicked, this, [this] { onReset(); });
}

void CRegisterLogDlg::AddEntry(_zi_camera_t* camera, const zi_reg_t& reg, uint16_t value,
                               uint16_t /*mask*/) {
    if (camera == nullptr || camera->sensor == nullptr)
        return;
    // Add stands first so that writes are still offered to the log while the window is hidden;
    // only the rendering is skipped then.
    if (!log_.Add(*camera->sensor, reg, value) || isHidden())
        return;
    text_->setPlainText(QString::fromStdString(log_.Text(zi_IsSOC(camera) != 0)));
    // Replacing the text puts the cursor back at the top, so the end is scrolled into view again.
    text_->moveCursor(QTextCursor::End);
}

QString CRegisterLogDlg::Text() const {
    return text_->toPlainText();
}

void CRegisterLogDlg::onReset() {
    // Both go together, since the text would otherwise keep old lines until the next logged write.
    log_.Reset();
    text_->clear();
}

} // namespace zi::shell
