// The modeless "Sensor Control" dialog: a tree property sheet holding the pages that fit the
// connected sensor, a Refresh button, and the page last used for this sensor opened again.
//
// The main frame creates it once a camera is open: construct, OnInitDialog(services), move it
// to options 10 and 11 and show it when option 12 is set. On closing the main window it stores
// GetActivePageIndex() under ActivePageKey() in section 0. Before the camera session ends (the
// context, the watch list and the pipe go with it) it calls DestroyPages() or deletes the
// dialog. The view calls OnRefresh() of Sheet()->GetActivePage() after the pipe parameters
// the pages show.
#pragma once

#include "black_level_page.h"
#include "exposure_page.h"
#include "size_page.h"
#include "watch_page.h"
#include "sensor_control_page.h"

#include "shell/sensor_control_context.h"

#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QPushButton;

namespace zi::shell {
class CIniSettings;
class CStillCapture;
} // namespace zi::shell

namespace zi::pages {

class CSCPropSheet;
class CSC_LensCorrection;

// What the dialog needs of the view, the document and the main frame.
struct SensorCtrlServices {
    // The view's context for the open camera; must outlive the dialog's pages.
    shell::SensorControlContext* context = nullptr;
    // The display's still capture and its settings, for the capture pages; lives as long as
    // the context. May be null.
    shell::CStillCapture* stillCapture = nullptr;
    // "Vistrel.ini": option 36 and the active page per sensor. May be null (nothing stored).
    shell::CIniSettings* settings = nullptr;
    // The message sink's handle for a page (WM_REGISTER_CHANGED); may be empty (no watching).
    ReceiverRegistrar registerReceiver;
    // CImageView::HoldStreaming(0, 0) and (1, 2), CImageDoc::ReadAllRegisters.
    std::function<void()> holdStreaming;
    std::function<void()> restoreStreaming;
    std::function<void()> readAllRegisters;
    // Alt+F4 in the dialog closes the main window.
    std::function<void()> closeMainWindow;
    // Where the pages' notices go (the program's one notice window); empty: each page shows
    // its own.
    NoticePoster postNotice;
    // The auto-exposure object's exposure writes; empty until the program has one.
    ExposureSetter setExposure;
    // Filled by the dialog itself while it builds: a page built before, by table row, for the
    // pages whose Init takes another page.
    std::function<CSC_SensorControl*(const char* row)> builtPage;
};

class CSensorCtrlDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 208;

    explicit CSensorCtrlDlg(QWidget* parent = nullptr);
    ~CSensorCtrlDlg() override;

    // Builds the sheet and the pages for the context's camera. Call once.
    bool OnInitDialog(const SensorCtrlServices& services);
    // Reads every register again and lets the active page reload its controls.
    void RefreshPages();
    // After a pipeline parameter the pages show: the active page's OnRefresh, and the lens
    // correction page's wherever the sheet stands, so a detection it started always ends.
    void RefreshAfterPipeChange();
    // Deletes every page (the dialog keeps its sheet).
    void DestroyPages();

    CSCPropSheet* Sheet() const { return sheet_; }
    int GetActivePageIndex() const;
    // The ini key the active page is stored under for the open sensor.
    std::string ActivePageKey() const;
    // The pages the view refreshes directly; null while the program has no such page.
    CSC_SensorControl* BlackLevelPage() const { return blackLevelPage_; }
    CSC_SensorControl* NoiseMeasurePage() const { return noiseMeasurePage_; }
    CSC_SensorControl* CapturePage() const { return capturePage_; }
    CSC_SensorControl* PageOfRow(const std::string& row) const;
    // Brings the page of the given class (its page-table name, "CSC_Exposure" for example) to the
    // front; false when the open sensor has no such page on the sheet.
    bool SelectPageOfClass(const char* pageClass);

signals:
    // The dialog was hidden by its close button (the main frame updates its menu check).
    void closedByUser();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    SensorCtrlServices services_;
    std::string sensorName_;
    CSCPropSheet* sheet_ = nullptr; // a child of the dialog
    QPushButton* refresh_ = nullptr;
    std::map<std::string, std::unique_ptr<CSC_SensorControl>> pages_; // by table row
    CSC_SensorControl* blackLevelPage_ = nullptr;
    CSC_SensorControl* noiseMeasurePage_ = nullptr;
    CSC_SensorControl* capturePage_ = nullptr;
    CSC_LensCorrection* lensPage_ = nullptr;
};

} // namespace zi::pages
