// The sensor-control dialog as the main frame sees it. The frame does not know the pages'
// classes: the program registers how the dialog is made (SetSensorControlPanelFactory, once
// before the first window opens), and the frame drives it through this interface. Without a
// registered factory the frame has no sensor-control dialog.
#pragma once

#include "shell/messages.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

class QObject;
class QWidget;
struct zi_regList_t;

namespace zi::shell {

class CIniSettings;
class CStillCapture;
struct SensorControlContext;

// What the dialog needs of the view, the document and the main frame.
struct SensorControlPanelServices {
    // The view's context for the open camera; outlives the dialog's pages.
    SensorControlContext* context = nullptr;
    // The display's still capture, for the capture pages; may be null.
    CStillCapture* stillCapture = nullptr;
    // "Vistrel.ini"; may be null.
    CIniSettings* settings = nullptr;
    // The message sink's handle for a page (WM_REGISTER_CHANGED); may be empty.
    std::function<WindowHandle(QObject*)> registerReceiver;
    std::function<void()> holdStreaming;
    std::function<void()> restoreStreaming;
    std::function<void()> readAllRegisters;
    std::function<void()> closeMainWindow;
    // Where the pages' notices go.
    std::function<void(const QString& text)> postNotice;
    // The auto-exposure object's exposure writes.
    std::function<bool(double seconds, zi_regList_t* list)> setExposure;
    // The dialog was hidden by its close button.
    std::function<void()> closedByUser;
};

class SensorControlPanel {
public:
    virtual ~SensorControlPanel() = default;
    // The dialog window (the panel owns it; it goes with the panel).
    virtual QWidget* window() = 0;
    // Reads every register again and lets the active page reload its controls.
    virtual void RefreshPages() = 0;
    // After a pipeline parameter the pages show.
    virtual void RefreshAfterPipeChange() = 0;
    // Deletes every page before the camera session ends.
    virtual void DestroyPages() = 0;
    // Brings the capture page to the front; false without one.
    virtual bool SelectCapturePage() = 0;
    virtual void RefreshCapturePage() = 0;
    virtual void RefreshBlackLevelPage() = 0;
    virtual void RefreshNoiseMeasurePage() = 0;
    // Brings the page of a page-table class ("CSC_Exposure") to the front.
    virtual bool SelectPageOfClass(const char* pageClass) = 0;
    // The ini key and index the active page is stored under for the open sensor.
    virtual std::string ActivePageKey() const = 0;
    virtual int ActivePageIndex() const = 0;
};

// Makes the dialog for the open camera, a child of `parent`; null when it could not be built.
using SensorControlPanelFactory = std::function<std::unique_ptr<SensorControlPanel>(
    QWidget* parent, const SensorControlPanelServices& services)>;

void SetSensorControlPanelFactory(SensorControlPanelFactory factory);
const SensorControlPanelFactory& GetSensorControlPanelFactory();

} // namespace zi::shell
