/*
 * Builds the system report once in the constructor, then keeps one read-only text made of that
 * report and the two fields the user types in. Each edit in either field runs compose(), which
 * puts the whole text together again and replaces what the view shows. Copying and ComposedText()
 * both read that view, so they give what is on screen.
 */
#include "bug_report_dlg.h"

#include "device_services.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace zi::shell {

SystemInfoSources CurrentSystemInfo() {
    SystemInfoSources sources = SystemInfoSources::FromSystem();
    sources.libusbVersion = LibusbVersionText();
    // Without a primary screen, display stays as FromSystem() left it. QScreen belongs to the
    // user-interface thread, so call this there.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize size = screen->size();
        sources.display = DisplayInfo{size.width(), size.height(), screen->depth()};
    }
    return sources;
}

CBugReportDlg::CBugReportDlg(_zi_camera_t* camera, const CColorPipe* colorPipe,
                             const std::string& applicationName, const SystemInfoSources& sources,
                             std::mutex* cameraLock, QWidget* parent)
    : SingleEnd<QDialog>(parent),
      systemReport_(std::make_unique<CSystemReport>(camera, colorPipe, applicationName)) {
    setWindowTitle(QStringLiteral("Bug Report"));
    setObjectName(QStringLiteral("BugReport"));
    // The sources and the optional register test are set before Build(), so that the report is
    // built with them. A null cameraLock leaves the register test off.
    systemReport_->SetSources(sources);
    if (cameraLock != nullptr)
        systemReport_->EnableRegisterTest(cameraLock);
    systemReport_->Build();

    description_ = new QPlainTextEdit(this);
    description_->setObjectName(QStringLiteral("bugDescription"));
    reproduction_ = new QPlainTextEdit(this);
    reproduction_->setObjectName(QStringLiteral("bugReproduction"));
    report_ = new QPlainTextEdit(this);
    report_->setObjectName(QStringLiteral("bugReportText"));
    report_->setReadOnly(true);
    report_->setLineWrapMode(QPlainTextEdit::NoWrap);
    report_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The report indents with tabs: four columns each keep its lines within the window.
    report_->setTabStopDistance(QFontMetricsF(report_->font()).horizontalAdvance(QLatin1Char(' ')) *
                                4);
    // The stretch factor goes to the report alone, so extra window height goes there while these
    // two stay at 90 pixels or less.
    for (QPlainTextEdit* edit : {description_, reproduction_})
        edit->setMaximumHeight(90);

    copy_ = new QPushButton(QStringLiteral("&Copy to Clipboard"), this);
    // Push buttons in a QDialog are auto-default; switched off here, Enter does not copy when the
    // user means OK.
    copy_->setAutoDefault(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(copy_);
    buttonRow->addStretch(1);
    buttonRow->addWidget(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Bug Description:"), this));
    layout->addWidget(description_);
    layout->addWidget(new QLabel(QStringLiteral("Bug Reproduction Info:"), this));
    layout->addWidget(reproduction_);
    layout->addWidget(report_, 1);
    layout->addLayout(buttonRow);
    resize(640, 600);

    // Only the two input fields are connected. compose() writes to report_, so its own change does
    // not call it again.
    connect(description_, &QPlainTextEdit::textChanged, this, [this] { compose(); });
    connect(reproduction_, &QPlainTextEdit::textChanged, this, [this] { compose(); });
    connect(copy_, &QPushButton::clicked, this, [this] { CopyToClipboard(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Fills the view before anything is typed; the report can be copied at once, with both fields
    // empty.
    compose();
}

CBugReportDlg::~CBugReportDlg() = default;

void CBugReportDlg::compose() {
    const std::string text =
        ComposeBugReport(kSupportMailAddress, description_->toPlainText().toStdString(),
                         reproduction_->toPlainText().toStdString(), systemReport_->Text());
    report_->setPlainText(QString::fromStdString(text));
}

QString CBugReportDlg::ComposedText() const {
    return report_->toPlainText();
}

void CBugReportDlg::CopyToClipboard() {
    // The selection only shows the user what was taken: the clipboard gets the view's full text,
    // not the selection.
    report_->selectAll();
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(report_->toPlainText());
}

} // namespace zi::shell
