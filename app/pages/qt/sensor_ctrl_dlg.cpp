#include "sensor_ctrl_dlg.h"

#include "auto_exposure_page.h"
#include "awb_zones_page.h"
#include "capture_page.h"
#include "color_pipe_page.h"
#include "color_processing_page.h"
#include "context_control_page.h"
#include "defect_page.h"
#include "demosaicing_page.h"
#include "effects_page.h"
#include "gamma_page.h"
#include "lens_buddy_page.h"
#include "lens_correction_page.h"
#include "lens_curve_page.h"
#include "matrix_page.h"
#include "noise_measure_page.h"
#include "noise_page.h"
#include "s103_ae_pages.h"
#include "soc_defect_page.h"
#include "soc_lens_page.h"
#include "soc_white_balance_pages.h"
#include "still_photo_page.h"
#include "tree_prop_sheet.h"
#include "tundra_debug_page.h"
#include "video_cap_page.h"
#include "white_balance_page.h"
#include "zoom_pan_page.h"

#include "imaging/color_pipe.h"
#include "pages/page_table.h"
#include "shell/ini_settings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cstring>

namespace zi::pages {

namespace {

constexpr int kTreeWidth = 160;
constexpr const char* kBlankPageText = "Please select a child item of '%s'.";

// A page class the program has, with its own Init (each page's Init has its own arguments).
struct PageFactory {
    const char* row;
    std::function<std::unique_ptr<CSC_SensorControl>(const SensorCtrlServices&, bool& accepted)>
        create;
};

std::unique_ptr<CSC_SensorControl> makeExposurePage(const SensorCtrlServices& services,
                                                    bool& accepted) {
    auto page = std::make_unique<CSC_Exposure>();
    page->SetReceiverRegistrar(services.registerReceiver);
    page->SetExposureSetter(services.setExposure);
    accepted = page->Init(services.context);
    return page;
}

// A page whose Init takes the context alone (and that may watch registers).
template <class Page>
std::unique_ptr<CSC_SensorControl> makePage(const SensorCtrlServices& services, bool& accepted) {
    auto page = std::make_unique<Page>();
    page->SetReceiverRegistrar(services.registerReceiver);
    accepted = page->Init(services.context);
    return page;
}

std::unique_ptr<CSC_SensorControl> makeStillPhotoPage(const SensorCtrlServices& services,
                                                      bool& accepted) {
    auto page = std::make_unique<CSC_StillPhoto>();
    accepted = page->Init(services.context);
    return page;
}

std::unique_ptr<CSC_SensorControl> makeVideoCapPage(const SensorCtrlServices& services,
                                                    bool& accepted) {
    auto page = std::make_unique<CSC_VideoCap>();
    accepted = page->Init(services.context, services.stillCapture);
    return page;
}

std::unique_ptr<CSC_SensorControl> makeCapturePage(const SensorCtrlServices& services,
                                                   bool& accepted) {
    auto page = std::make_unique<CSC_CapturePage>();
    accepted = page->Init(services.context, services.stillCapture);
    return page;
}

// Curve Fit sets the curves of the row-11 page.
std::unique_ptr<CSC_SensorControl> makeLensCurvePage(const SensorCtrlServices& services,
                                                     bool& accepted) {
    auto page = std::make_unique<CSC_LensCurve>();
    page->SetReceiverRegistrar(services.registerReceiver);
    CSC_LensCorrection* lensPage =
        services.builtPage ? dynamic_cast<CSC_LensCorrection*>(services.builtPage("11")) : nullptr;
    accepted = page->Init(services.context, lensPage);
    return page;
}

const PageFactory kFactories[] = {
    {"1", &makePage<CSC_ColorProcessing>},
    {"2", &makePage<CSC_ColorPipe>},
    {"3", &makePage<CSC_Demosaicing>},
    {"4", &makeExposurePage},
    {"5", &makePage<CSC_AutoExposure>},
    {"6", &makePage<CSC_WhiteBalance>},
    {"7", &makePage<CSC_SOC_WhiteBalance>},
    {"7a", &makePage<CSC_SOC_WhiteBalance2>},
    {"7b", &makePage<CSC_SOC_WhiteBalance3>},
    {"7c", &makePage<CSC_SOC_WhiteBalance4>},
    {"8", &makePage<CSC_MatrixPage>},
    {"9", &makePage<CSC_GammaPage>},
    {"10", &makePage<CSC_SOC_LensCorrection>},
    {"11", &makePage<CSC_LensCorrection>},
    {"11a", &makePage<CSC_LensBuddy>},
    {"11b", &makeLensCurvePage},
    {"12", &makePage<CSC_NoisePage>},
    {"13", &makePage<CSC_DefectPage>},
    {"14", &makePage<CSC_BlackLevel>},
    {"15", &makePage<CSC_S108SOC_Effects>},
    {"16", &makePage<CSC_S103_AutoExposure>},
    {"17", &makePage<CSC_S103_AE_TileCoord>},
    {"18", &makePage<CSC_S103_AE_ShowTiles>},
    {"19", &makePage<CSC_S108SOC_ContextControl>},
    {"20", &makePage<CSC_SizePage>},
    {"21", &makePage<CSC_SOC_ZoomPan>},
    {"22", &makeStillPhotoPage},
    {"23", &makeVideoCapPage},
    {"24", &makeCapturePage},
    {"25", &makePage<CSC_NoiseMeasure>},
    {"26", &makePage<CSC_WatchPage>},
    {"27", &makePage<CSC_Tundra_Debug>},
    {"28", &makePage<CSC_SOC_AWB_Zones>},
    {"29", &makePage<CSC_S108SOC_Defect>},
    {"30", &makePage<CSC_S108SOC_FlickerDebug>},
};

// The rows of the pages the view refreshes directly: after each black-level measurement, on
// every change of the capture mode, and on the noise run's progress and state.
constexpr const char* kBlackLevelPageRow = "14";
constexpr const char* kCapturePageRow = "24";
// The lens correction page, whose detection ends with the dialog.
constexpr const char* kLensPageRow = "11";
constexpr const char* kNoiseMeasurePageRow = "25";

// The page icons, one per icon index of the page table: a small tile of its own colour.
constexpr int kPageIconCount = 18;
QIcon pageIcon(int index) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromHsv((index * 360 / kPageIconCount) % 360, 160, 220));
    painter.setPen(QColor(60, 60, 60));
    painter.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    return QIcon(pixmap);
}

const PageFactory* factoryOf(const PageRow& row) {
    for (const PageFactory& factory : kFactories)
        if (std::string_view(factory.row) == row.row)
            return &factory;
    return nullptr;
}

} // namespace

CSensorCtrlDlg::CSensorCtrlDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Sensor Control"));
    setModal(false);
}

CSensorCtrlDlg::~CSensorCtrlDlg() {
    DestroyPages();
}

bool CSensorCtrlDlg::OnInitDialog(const SensorCtrlServices& services) {
    if (sheet_ != nullptr)
        return false;
    services_ = services;
    services_.builtPage = [this](const char* row) { return PageOfRow(row); };
    shell::SensorControlContext* context = services.context;
    _zi_camera_t* camera = context ? context->camera : nullptr;
    const zi_sensor_t* sensor = camera ? camera->sensor : nullptr;
    CColorPipe* pipe = context ? context->colorPipe : nullptr;
    sensorName_ = sensor ? sensor->sensorName : "";

    const int bypassOption =
        services.settings ? services.settings->GetOption(shell::kOptSocBypassDemonstrationMode) : 0;
    if (pipe != nullptr) {
        pipe->socBypassActive =
            sensor ? ComputeSocBypassActive(sensor->sensorType, sensor->sensorVersion, bypassOption)
                   : 0;
        pipe->advancedPagesEnabled = 1;
    }

    sheet_ = new CSCPropSheet(tr("Preferences"), this, 0);
    sheet_->SetBlankPageText(QString::fromUtf8(kBlankPageText));
    sheet_->SetTreePaneWidth(kTreeWidth);
    sheet_->EnableTreeMode(true, true, true);
    // A node without a page, a page without an icon.
    sheet_->SetTreeImageList({style()->standardIcon(QStyle::SP_DirClosedIcon),
                              style()->standardIcon(QStyle::SP_FileIcon)});

    const std::vector<PlannedPage> planned = PlanPages([&](const PageRow& row) {
        const PageFactory* factory = factoryOf(row);
        if (factory == nullptr)
            return RowOutcome::NotBuilt;
        bool accepted = false;
        std::unique_ptr<CSC_SensorControl> page;
        if (context != nullptr)
            page = factory->create(services_, accepted);
        if (!page)
            return RowOutcome::NotBuilt;
        page->SetNoticePoster(services_.postNotice);
        pages_[row.row] = std::move(page);
        return accepted ? RowOutcome::Accepted : RowOutcome::Refused;
    });
    for (const PlannedPage& plan : planned) {
        CSC_SensorControl* page = pages_[plan.row->row].get();
        page->SetTitle(plan.title.c_str());
        if (plan.icon >= 0 && plan.icon < kPageIconCount)
            CSCPropSheet::AssignPageIcon(page, pageIcon(plan.icon));
        sheet_->AddPage(page);
        if (std::string_view(plan.row->row) == kBlackLevelPageRow)
            blackLevelPage_ = page;
        if (std::string_view(plan.row->row) == kCapturePageRow)
            capturePage_ = page;
        if (std::string_view(plan.row->row) == kLensPageRow)
            lensPage_ = dynamic_cast<CSC_LensCorrection*>(page);
        if (std::string_view(plan.row->row) == kNoiseMeasurePageRow)
            noiseMeasurePage_ = page;
    }

    refresh_ = new QPushButton(tr("Refresh"), this);
    refresh_->setObjectName("refresh1318");
    refresh_->setAutoDefault(false);
    connect(refresh_, &QPushButton::clicked, this, [this] { RefreshPages(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(sheet_, 1);
    layout->addWidget(refresh_, 0, Qt::AlignLeft);

    sheet_->Create();
    // The stored index of an earlier run; the set of pages may have changed since.
    const int stored =
        services.settings
            ? services.settings->GetProfileIntByKey(shell::kSectionVistrel, ActivePageKey(), 0)
            : 0;
    if (sheet_->GetPageCount() > 0)
        sheet_->SetActivePage(ActivePageOrFirst(stored, sheet_->GetPageCount()));
    return true;
}

std::string CSensorCtrlDlg::ActivePageKey() const {
    return zi::pages::ActivePageKey(sensorName_);
}

int CSensorCtrlDlg::GetActivePageIndex() const {
    return sheet_ ? sheet_->GetActiveIndex() : -1;
}

CSC_SensorControl* CSensorCtrlDlg::PageOfRow(const std::string& row) const {
    const auto it = pages_.find(row);
    return it == pages_.end() ? nullptr : it->second.get();
}

bool CSensorCtrlDlg::SelectPageOfClass(const char* pageClass) {
    if (sheet_ == nullptr || pageClass == nullptr)
        return false;
    for (const PageRow& row : SensorControlPageRows()) {
        if (std::strcmp(row.className, pageClass) != 0)
            continue;
        CSC_SensorControl* page = PageOfRow(row.row);
        for (int index = 0; page != nullptr && index < sheet_->GetPageCount(); ++index) {
            if (sheet_->GetPage(index) == page)
                return sheet_->SetActivePage(index);
        }
    }
    return false;
}

void CSensorCtrlDlg::RefreshPages() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (services_.holdStreaming)
        services_.holdStreaming();
    if (services_.readAllRegisters)
        services_.readAllRegisters();
    if (sheet_ != nullptr)
        if (CSC_SensorControl* page = sheet_->GetActivePage())
            page->OnSetActive();
    if (services_.restoreStreaming)
        services_.restoreStreaming();
    QGuiApplication::restoreOverrideCursor();
}

void CSensorCtrlDlg::RefreshAfterPipeChange() {
    CSC_SensorControl* active = sheet_ != nullptr ? sheet_->GetActivePage() : nullptr;
    if (active != nullptr)
        active->OnRefresh();
    if (lensPage_ != nullptr && lensPage_ != active)
        lensPage_->OnRefresh();
}

void CSensorCtrlDlg::DestroyPages() {
    // A detection puts the sensor back while the camera is still there.
    if (lensPage_ != nullptr)
        lensPage_->CancelDetection();
    lensPage_ = nullptr;
    blackLevelPage_ = nullptr;
    noiseMeasurePage_ = nullptr;
    capturePage_ = nullptr;
    pages_.clear(); // each page leaves the sheet and its watch list as it goes
}

void CSensorCtrlDlg::closeEvent(QCloseEvent* event) {
    if (lensPage_ != nullptr)
        lensPage_->EndDetection();
    // Closed in manual black-level mode: the sensor gets back the window the user had.
    if (auto* blackLevel = dynamic_cast<CSC_BlackLevel*>(blackLevelPage_))
        blackLevel->LeaveManualMode();
    hide();
    event->ignore();
    emit closedByUser();
}

void CSensorCtrlDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier)) {
        if (services_.closeMainWindow)
            services_.closeMainWindow();
        event->accept();
        return;
    }
    // Escape would close a dialog; this one stays until its close button is used.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace zi::pages
