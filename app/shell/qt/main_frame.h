// The program's main window. For now: the view, File > Open and Exit, and the window placement
// kept in the settings store. Menus, bars and tool windows come with their own windows.
#pragma once

#include "shell/document_services.h"

#include <QMainWindow>

namespace zi::shell {

class CIniSettings;
class CImageDoc;
class CImageView;
class ShellPrompt;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame(CImageDoc& document, CIniSettings& settings, QWidget* parent = nullptr);

    CImageView* GetView() const { return view_; }

    // Once the window shows: the session set-up.
    void OnAfterStart();
    // The tool windows that point at the camera go (none exist yet).
    void DestroyControlBars(SessionEnd reason);
    void RefreshDialogs() {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void openSensorData();

    CImageDoc& document_;
    CIniSettings& settings_;
    CImageView* view_ = nullptr;
};

} // namespace zi::shell
