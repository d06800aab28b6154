#include "main_frame.h"

#include "image_view.h"
#include "shell/image_doc.h"
#include "shell/ini_settings.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QMenuBar>

namespace zi::shell {

CMainFrame::CMainFrame(CImageDoc& document, CIniSettings& settings, QWidget* parent)
    : QMainWindow(parent), document_(document), settings_(settings) {
    view_ = new CImageView(document_, this);
    view_->setMainFrame(this);
    setCentralWidget(view_);

    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    fileMenu->addAction(QStringLiteral("&Open"), this, &CMainFrame::openSensorData);
    fileMenu->addSeparator();
    fileMenu->addAction(QStringLiteral("E&xit"), this, &QWidget::close);

    move(settings_.GetOption(kOptAppPosX), settings_.GetOption(kOptAppPosY));
    resize(settings_.GetOption(kOptAppWidth), settings_.GetOption(kOptAppHeight));
}

void CMainFrame::OnAfterStart() {
    view_->SetupSession();
}

void CMainFrame::DestroyControlBars(SessionEnd) {}

void CMainFrame::openSensorData() {
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open"), QStringLiteral("sensor_data"),
        QStringLiteral("Sensor data Files (*.sdat *.SDAT);;All Files (*)"));
    if (!file.isEmpty())
        document_.OnOpenDocument(file.toStdString());
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    settings_.SetOption(kOptAppPosX, pos().x());
    settings_.SetOption(kOptAppPosY, pos().y());
    settings_.SetOption(kOptAppWidth, width());
    settings_.SetOption(kOptAppHeight, height());
    document_.CloseCamera();
    event->accept();
}

} // namespace zi::shell
