/*
 * Lists the cameras it is given, one row each in the same order, and keeps the row the user
 * accepts as the index into that vector. OK and a double click both end in accept(), which records
 * the row before the dialog closes.
 */
#include "camera_select_dlg.h"

#include "shell/startup_dialogs.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace zi::shell {

CCameraSelectDlg::CCameraSelectDlg(const std::vector<const _zi_camera_t*>& cameras, QWidget* parent)
    : SingleEnd<QDialog>(parent) {
    setWindowTitle(QStringLiteral("Multiple cameras detected"));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("cameraList"));
    for (size_t i = 0; i < cameras.size(); ++i) {
        // A null entry still gets a row; skipping it would shift later rows away from their camera
        // index.
        const QString line =
            cameras[i] != nullptr
                ? QString::fromStdString(CameraChoiceLine(static_cast<int>(i), *cameras[i]))
                : QStringLiteral("%1) ?").arg(i);
        list_->addItem(line);
    }
    list_->setMinimumWidth(list_->sizeHintForColumn(0) + 40);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Choose the camera to open:"), this));
    layout->addWidget(list_);
    layout->addWidget(buttons);
    if (list_->count() > 0)
        list_->setCurrentRow(0);
    list_->setFocus();
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    // accept is virtual, so this reaches the override below and the choice is recorded.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CCameraSelectDlg::accept() {
    // A Cancel that came first stands: no camera is chosen after it.
    if (Ended())
        return;
    chosen_ = list_->currentRow();
    QDialog::accept();
}

} // namespace zi::shell
