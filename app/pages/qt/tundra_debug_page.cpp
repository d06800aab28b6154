/*
 * Each button click makes one synchronous board call and writes its outcome into a shared label.
 * Init decides whether the page applies to the current camera, and OnInitDialog builds the
 * controls. The click handlers write to the label without a null test, so OnInitDialog has to run
 * before them.
 */
#include "tundra_debug_page.h"

#include "single_end.h"

#include "imaging/color_pipe.h"
#include "pages/soc_page_rules.h"
#include "pages/tundra_debug.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace zi::pages {

namespace {

bool askWithBox(QWidget* parent, const QString& question) {
    // The first answer stands: a click on No queued behind one on Yes changes nothing.
    shell::SingleEnd<QMessageBox> box(QMessageBox::Question, QObject::tr("Tundra Debug"), question,
                                      QMessageBox::Yes | QMessageBox::No, parent);
    // Enter pressed without choosing answers No, so a stray key does not send the reset.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

CSC_Tundra_Debug::CSC_Tundra_Debug(QWidget* parent)
    : CSC_SensorControl(kTemplateId, parent), confirm_(&askWithBox) {}

bool CSC_Tundra_Debug::Init(const shell::SensorControlContext* context) {
    // The base Init goes first because the checks below read the camera and pipe through Core().
    if (!CSC_SensorControl::Init(context))
        return false;
    SensorControlCore& core = Core();
    const _zi_camera_t* camera = core.Camera();
    const CColorPipe* pipe = core.ColorPipe();
    if (camera == nullptr || pipe == nullptr)
        return false;
    // The advanced-pages flag is sampled here, so changing it later does not alter an answer
    // already given.
    return TundraDebugPageFits(core.SensorFamily(), camera->productID,
                               pipe->advancedPagesEnabled.load());
}

bool CSC_Tundra_Debug::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    restart_ = new QPushButton(tr("ReStart Monitor"), this);
    restart_->setObjectName("restartMonitor3132");
    dump_ = new QPushButton(tr("Dump Log"), this);
    dump_->setObjectName("dumpLog3133");
    reset_ = new QPushButton(tr("VR_RESET"), this);
    reset_->setObjectName("vrReset3134");
    for (QPushButton* button : {restart_, dump_, reset_})
        buttons->addWidget(button);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    result_ = new QLabel(this);
    result_->setObjectName("debugResult");
    result_->setWordWrap(true);
    result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(result_);
    layout->addStretch(1);
    // The number selects both the request and its result text: 1 restarts the monitor, 2 dumps the
    // log.
    connect(restart_, &QPushButton::clicked, this, [this] { runLogCommand(1); });
    connect(dump_, &QPushButton::clicked, this, [this] { runLogCommand(2); });
    connect(reset_, &QPushButton::clicked, this, [this] { OnReset(); });
    return true;
}

void CSC_Tundra_Debug::runLogCommand(uint8_t command) {
    // The call below blocks the UI thread. Override cursors stack, so this one needs exactly one
    // restore.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const SocLogStatus status = SocEventLogCommand(Core().Camera(), command);
    QGuiApplication::restoreOverrideCursor();
    result_->setText(QString::fromStdString(EventLogResultText(command, status)));
}

void CSC_Tundra_Debug::OnReset() {
    // An empty asker skips the question and the request goes out directly; a refusal is reported
    // without touching the board.
    if (confirm_ && !confirm_(this, tr("Send the reset request (VR_RESET) to the board?"))) {
        result_->setText(tr("VR_RESET not sent."));
        return;
    }
    result_->setText(
        QString::fromStdString(TundraResetResultText(SendTundraReset(Core().Camera()))));
}

} // namespace zi::pages
