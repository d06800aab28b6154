/*
 * Gives sensor pages their common behaviour around one core: late creation of controls, access to
 * the colour pipe, register-change messages and failure notices. EnsureWindow builds the controls
 * once, and OnSetActive reports whether that has happened. Failures and skipped writes reported by
 * the core are not handled on the spot but through zero-delay timers, so a burst leads to one
 * notice or one reload.
 */
#include "sensor_control_page.h"

#include "shell_message_event.h"
#include "single_end.h"

#include "imaging/color_pipe.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace zi::pages {

CSC_SensorControl::CSC_SensorControl(int templateId, QWidget* parent)
    : QWidget(parent), templateId_(templateId) {
    core_.SetFailureListener([this] { scheduleNotice(); });
    core_.SetSkippedWriteListener([this] { scheduleShowAgain(); });
}

// The listeners capture this page, so they are removed before anything else goes. The notice box
// is a child of the window and not of the page, so it has to be deleted here.
CSC_SensorControl::~CSC_SensorControl() {
    core_.SetFailureListener({});
    core_.SetSkippedWriteListener({});
    core_.RemoveWatchers();
    delete notice_.data();
}

bool CSC_SensorControl::Init(const shell::SensorControlContext* context) {
    return core_.Init(context);
}

int CSC_SensorControl::PipeParam(int id) const {
    const CColorPipe* pipe = core_.ColorPipe();
    return pipe ? pipe->GetParam(id) : 0;
}

// Without a colour pipe the requested value is returned unchanged, so the result alone does not
// show that it was set.
int CSC_SensorControl::SetPipeParam(int id, int value) {
    CColorPipe* pipe = core_.ColorPipe();
    return pipe ? pipe->SetParam(id, value) : value;
}

bool CSC_SensorControl::IsChecked(const QAbstractButton* button) {
    return button != nullptr && button->isChecked();
}

bool CSC_SensorControl::EnsureWindow() {
    if (created_)
        return true;
    // Set before OnInitDialog so that a nested call returns at once instead of building the
    // controls twice.
    created_ = true;
    OnInitDialog();
    // Enter in a page's field takes the field's value; it never presses a button of the page
    // that happens to be the dialog's automatic default (only a button a page made its default
    // on purpose stays one).
    for (QPushButton* button : findChildren<QPushButton*>())
        if (!button->isDefault())
            button->setAutoDefault(false);
    return true;
}

bool CSC_SensorControl::OnSetActive() {
    return created_;
}

// Registers the page on first need and keeps the handle in the core. While the handle is 0, a
// later call tries again.
shell::WindowHandle CSC_SensorControl::PageWindow() {
    if (core_.WatchWindow() == 0 && registrar_)
        core_.SetWatchWindow(registrar_(this));
    return core_.WatchWindow();
}

bool CSC_SensorControl::event(QEvent* event) {
    if (event->type() == shell::ShellMessageEvent::eventType()) {
        const auto* message = static_cast<shell::ShellMessageEvent*>(event);
        if (message->message() == shell::WM_REGISTER_CHANGED)
            OnRegisterChanged(static_cast<uint32_t>(message->wParam()),
                              static_cast<uint16_t>(message->lParam()));
        return true;
    }
    return QWidget::event(event);
}

void CSC_SensorControl::scheduleNotice() {
    // A loop or a timer may fail many times in a row: one notice, after the burst.
    if (noticeScheduled_)
        return;
    noticeScheduled_ = true;
    QTimer::singleShot(0, this, [this] { showNotice(); });
}

void CSC_SensorControl::scheduleShowAgain() {
    if (showAgainScheduled_)
        return;
    showAgainScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the reload, so a write skipped during OnSetActive can schedule another
        // one. Hidden pages are not reloaded.
        showAgainScheduled_ = false;
        if (HasWindow() && isVisible())
            OnSetActive();
    });
}

void CSC_SensorControl::showNotice() {
    noticeScheduled_ = false;
    const std::vector<std::string> failures = core_.TakeFailures();
    if (failures.empty())
        return;
    QString text = tr("The page \"%1\" could not complete:").arg(title_);
    constexpr size_t kListedFailures = 10;
    for (size_t i = 0; i < failures.size() && i < kListedFailures; ++i)
        text += "\n" + QString::fromStdString(failures[i]);
    // With 12 failures, ten are listed and the last line reads "... and 2 more".
    if (failures.size() > kListedFailures)
        text += tr("\n... and %1 more").arg(failures.size() - kListedFailures);
    PostNotice(text);
}

// An installed poster replaces the message box. Otherwise one non-modal box is reused, and a new
// text overwrites the one showing.
void CSC_SensorControl::PostNotice(const QString& text) {
    if (noticePoster_) {
        lastNoticeText_ = text;
        noticePoster_(text);
        return;
    }
    if (!notice_) {
        // A key held since before it appeared does not close it unread.
        notice_ = new shell::SingleEnd<QMessageBox>(QMessageBox::Warning, tr("Sensor Control"),
                                                    QString(), QMessageBox::Ok, window());
        notice_->setModal(false);
        notice_->setWindowModality(Qt::NonModal);
    }
    notice_->setText(text);
    notice_->show();
}

QString CSC_SensorControl::NoticeText() const {
    return notice_ ? notice_->text() : lastNoticeText_;
}

bool CSC_SensorControl::NoticeVisible() const {
    return notice_ && notice_->isVisible();
}

} // namespace zi::pages
