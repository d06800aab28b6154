/*
 * Keeps a few software pipeline parameters and the controls that show them in step. Activation
 * copies the parameters into the controls while an UpdatingGuard is held; user actions travel the
 * other way through SetPipeParam, unless the core reports an update in progress. The controls are
 * created in OnInitDialog, so OnSetActive and OnRefresh test HasWindow() before they touch one.
 */
#include "defect_page.h"

#include "typed_field.h"

#include "imaging/pipe_params.h"
#include "pages/noise_pages_values.h"
#include "shell/text_helpers.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zi::pages {

namespace {

namespace param = imaging::param;

constexpr const char* kNegativeMaxDefects =
    "Invalid value. Please use positive integers for maximum number of defects.";

QString number(int value) {
    return QString::fromStdString(shell::FormatString("%d", value));
}

} // namespace

CSC_DefectPage::CSC_DefectPage(QWidget* parent)
    : CSC_SensorControl(kTemplateId, parent), showMessage_(&RunWarningBox) {}

// The base class goes first: && stops at its refusal, so the core is asked about software colour
// processing once the context has been accepted. Without that processing the page is turned down.
bool CSC_DefectPage::Init(const shell::SensorControlContext* context) {
    return CSC_SensorControl::Init(context) && Core().SoftwareColorProcessing();
}

void CSC_DefectPage::buildControls() {
    auto* layout = new QVBoxLayout(this);
    noiseRemoval_ = new QCheckBox(tr("Noise Removal"), this);
    noiseRemoval_->setObjectName("noiseRemoval3198");
    defectCorrection_ = new QCheckBox(tr("Defect Correction"), this);
    defectCorrection_->setObjectName("defectCorrection1053");
    autoDetection_ = new QCheckBox(tr("Auto Defect Detection"), this);
    autoDetection_->setObjectName("autoDefectDetection3129");
    layout->addWidget(noiseRemoval_);
    layout->addWidget(defectCorrection_);
    layout->addWidget(autoDetection_);

    auto* grid = new QGridLayout;
    maxDefects_ = new QLineEdit(this);
    maxDefects_->setObjectName("maxDefects3128");
    defectCount_ = new QLabel(this);
    defectCount_->setObjectName("defectCount1074");
    grid->addWidget(new QLabel(tr("Maximum Defects:"), this), 0, 0);
    grid->addWidget(maxDefects_, 0, 1);
    grid->addWidget(new QLabel(tr("Defects Detected:"), this), 1, 0);
    grid->addWidget(defectCount_, 1, 1);
    layout->addLayout(grid);
    detect_ = new QPushButton(tr("Detect Defects"), this);
    detect_->setObjectName("detectDefects1075");
    detect_->setAutoDefault(false);
    layout->addWidget(detect_, 0, Qt::AlignLeft);
    layout->addStretch(1);

    connect(defectCorrection_, &QCheckBox::clicked, this, [this] { onCorrectionOrDetect(); });
    connect(detect_, &QPushButton::clicked, this, [this] { onCorrectionOrDetect(); });
    // Qt emits clicked for user clicks but not for setChecked, so filling the box in OnSetActive
    // does not write the parameter back.
    connect(autoDetection_, &QCheckBox::clicked, this, [this](bool checked) {
        if (!Core().IsUpdating())
            SetPipeParam(param::DefectAutoDefectCorrection, checked ? 1 : 0);
    });
    connect(noiseRemoval_, &QCheckBox::clicked, this, [this](bool checked) {
        if (!Core().IsUpdating())
            SetPipeParam(param::NoiseRemoval, checked ? 1 : 0);
    });
    TakeOnEachChange(
        maxDefects_, this,
        {.read = [](std::string_view text) { return LimitedNumberEntry(text, kMaxDefectsLimit); },
         .store = [this](const LimitedEntry& entry) { onMaxDefectsEdited(entry); },
         .storedText = [this] { return number(PipeParam(param::DefectMax)); },
         .updating = [this] { return Core().IsUpdating(); },
         .refusedNote = {}});
}

bool CSC_DefectPage::OnInitDialog() {
    UpdatingGuard updating(Core());
    buildControls();
    return true;
}

bool CSC_DefectPage::OnSetActive() {
    if (!HasWindow())
        return false;
    {
        // The inner block ends the guard before the base class activation runs.
        UpdatingGuard updating(Core());
        noiseRemoval_->setChecked(PipeParam(param::NoiseRemoval) != 0);
        defectCorrection_->setChecked(PipeParam(param::DefectEnable) != 0);
        showCount();
        maxDefects_->setText(number(PipeParam(param::DefectMax)));
        autoDetection_->setChecked(PipeParam(param::DefectAutoDefectCorrection) != 0);
    }
    return CSC_SensorControl::OnSetActive();
}

void CSC_DefectPage::OnRefresh() {
    if (!HasWindow())
        return;
    UpdatingGuard updating(Core());
    showCount();
}

void CSC_DefectPage::showCount() {
    defectCount_->setText(number(PipeParam(param::DefectCount)));
}

// Serves both the correction box and the detect button, so either one stores the box's current
// state and requests a detection. Pressing the button with the box clear writes DefectEnable 0 and
// still sets DefectDetectDirty to 1.
void CSC_DefectPage::onCorrectionOrDetect() {
    if (Core().IsUpdating())
        return;
    SetPipeParam(param::DefectEnable, defectCorrection_->isChecked() ? 1 : 0);
    SetPipeParam(param::DefectDetectDirty, 1);
}

// The value is stored before the message appears, so the parameter is already settled while the
// user reads it. A typed -5 arrives as 0 with limited set, is stored as 0 and brings the message;
// an entry cut down to the upper limit is stored without one.
void CSC_DefectPage::onMaxDefectsEdited(const LimitedEntry& entry) {
    SetPipeParam(param::DefectMax, entry.value);
    // Limited to 0 means a negative number was typed; the page says so.
    if (entry.limited && entry.value == 0 && showMessage_)
        showMessage_(this, {QString(), tr(kNegativeMaxDefects)});
}

} // namespace zi::pages
