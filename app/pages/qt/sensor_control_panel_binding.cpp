// Vistrel's sensor-control dialog behind the main frame's SensorControlPanel: registered when
// the program (or a test of it) is loaded, so the frame makes the pages' dialog without knowing
// its classes.
#include "sensor_control_panel.h"
#include "sensor_ctrl_dlg.h"
#include "tree_prop_sheet.h"

#include <memory>

namespace zi::pages {
namespace {

class SensorControlDialogPanel final : public shell::SensorControlPanel {
public:
    explicit SensorControlDialogPanel(QWidget* parent) : dialog_(new CSensorCtrlDlg(parent)) {}
    ~SensorControlDialogPanel() override { delete dialog_.data(); }

    bool Init(const shell::SensorControlPanelServices& services) {
        SensorCtrlServices pageServices;
        pageServices.context = services.context;
        pageServices.stillCapture = services.stillCapture;
        pageServices.settings = services.settings;
        pageServices.registerReceiver = services.registerReceiver;
        pageServices.holdStreaming = services.holdStreaming;
        pageServices.restoreStreaming = services.restoreStreaming;
        pageServices.readAllRegisters = services.readAllRegisters;
        pageServices.closeMainWindow = services.closeMainWindow;
        pageServices.postNotice = services.postNotice;
        pageServices.setExposure = services.setExposure;
        if (!dialog_->OnInitDialog(pageServices))
            return false;
        if (services.closedByUser)
            QObject::connect(dialog_.data(), &CSensorCtrlDlg::closedByUser, dialog_.data(),
                             services.closedByUser);
        return true;
    }

    QWidget* window() override { return dialog_.data(); }
    void RefreshPages() override {
        if (dialog_)
            dialog_->RefreshPages();
    }
    void RefreshAfterPipeChange() override {
        if (dialog_)
            dialog_->RefreshAfterPipeChange();
    }
    void DestroyPages() override {
        if (dialog_)
            dialog_->DestroyPages();
    }
    bool SelectCapturePage() override {
        if (!dialog_ || dialog_->CapturePage() == nullptr || dialog_->Sheet() == nullptr)
            return false;
        CSCPropSheet* sheet = dialog_->Sheet();
        for (int index = 0; index < sheet->GetPageCount(); ++index) {
            if (sheet->GetPage(index) == dialog_->CapturePage())
                sheet->SetActivePage(index);
        }
        return true;
    }
    void RefreshCapturePage() override { refresh(dialog_ ? dialog_->CapturePage() : nullptr); }
    void RefreshBlackLevelPage() override {
        refresh(dialog_ ? dialog_->BlackLevelPage() : nullptr);
    }
    void RefreshNoiseMeasurePage() override {
        refresh(dialog_ ? dialog_->NoiseMeasurePage() : nullptr);
    }
    bool SelectPageOfClass(const char* pageClass) override {
        return dialog_ && dialog_->SelectPageOfClass(pageClass);
    }
    std::string ActivePageKey() const override {
        return dialog_ ? dialog_->ActivePageKey() : std::string();
    }
    int ActivePageIndex() const override { return dialog_ ? dialog_->GetActivePageIndex() : 0; }

private:
    static void refresh(CSC_SensorControl* page) {
        if (page != nullptr)
            page->OnRefresh();
    }

    QPointer<CSensorCtrlDlg> dialog_;
};

[[maybe_unused]] const bool registered = [] {
    shell::SetSensorControlPanelFactory(
        [](QWidget* parent, const shell::SensorControlPanelServices& services)
            -> std::unique_ptr<shell::SensorControlPanel> {
            auto panel = std::make_unique<SensorControlDialogPanel>(parent);
            if (!panel->Init(services))
                return nullptr;
            return panel;
        });
    return true;
}();

} // namespace
} // namespace zi::pages
