#include "size_page.h"

#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zi::pages {

namespace {

namespace param = imaging::param;

} // namespace

CSC_SizePage::CSC_SizePage(QWidget* parent) : CSC_SensorControl(kTemplateId, parent) {}

bool CSC_SizePage::Init(const shell::SensorControlContext* context) {
    if (!CSC_SensorControl::Init(context))
        return false;
    SensorControlCore& core = Core();
    family_ = core.SensorFamily();
    if (!IsSupportedSensor(family_))
        return false;
    const std::optional<DefaultWindow> defaults = DefaultWindowOf(core.Camera());
    if (!defaults)
        return false;
    defaults_ = *defaults;
    array_ = ArrayOf(core.Camera(), defaults_);
    describedBits_ = core.Sensor()->pixelBits;
    sizeRadioId_ = kSizeDefault;
    positionRadioId_ = kPositionCentre;
    for (const char* reg : kWindowRegisters)
        core.TrackRegister(reg);
    for (const RegisterBitfield& field : SkipBitfields(family_))
        core.TrackBitfield(field.reg, field.bitfield);
    return true;
}

QRadioButton* CSC_SizePage::sizeRadio(int id) const {
    const auto it = sizeRadios_.find(id);
    return it == sizeRadios_.end() ? nullptr : it->second;
}

QRadioButton* CSC_SizePage::positionRadio(int id) const {
    const auto it = positionRadios_.find(id);
    return it == positionRadios_.end() ? nullptr : it->second;
}

bool CSC_SizePage::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    auto* sizeGroup = new QGroupBox(tr("Size (cropped)"), this);
    auto* sizeLayout = new QVBoxLayout(sizeGroup);
    auto* sizeButtons = new QButtonGroup(this);
    const auto addSize = [&](int id, const QString& text) {
        auto* radio = new QRadioButton(text, sizeGroup);
        radio->setObjectName(QString("size%1").arg(id));
        sizeLayout->addWidget(radio);
        sizeButtons->addButton(radio, id);
        sizeRadios_[id] = radio;
        connect(radio, &QRadioButton::clicked, this, [this, id] { onSizeClicked(id); });
        return radio;
    };
    addSize(kSizeDefault, tr("Default"));
    for (int id : {kSizeVga, kSizeCif, kSizeQqvga, kSizeQvga, kSizeQcif, kSizeQqcif}) {
        QRadioButton* radio = addSize(id, FindSizePreset(id)->text);
        // A preset the array cannot hold around the default centre is not offered.
        const SizePreset* preset = FindSizePreset(id);
        const bool fits =
            PlanCentredWindow(family_, preset->width, preset->height, defaults_, array_)
                .has_value();
        radio->setEnabled(fits && (id != kSizeVga || VgaOffered(family_)));
    }
    QRadioButton* custom = addSize(kSizeCustom, tr("Custom"));
    custom->setEnabled(false);
    custom->hide();
    auto* sizeRow = new QHBoxLayout;
    width_ = new QLineEdit(sizeGroup);
    width_->setObjectName("width3052");
    height_ = new QLineEdit(sizeGroup);
    height_->setObjectName("height3054");
    sizeRow->addWidget(width_);
    sizeRow->addWidget(new QLabel("x", sizeGroup));
    sizeRow->addWidget(height_);
    sizeLayout->addLayout(sizeRow);
    layout->addWidget(sizeGroup);

    auto* positionGroup = new QGroupBox(tr("Position (from Top Left)"), this);
    auto* positionLayout = new QVBoxLayout(positionGroup);
    auto* positionButtons = new QButtonGroup(this);
    const auto addPosition = [&](int id, const QString& text) {
        auto* radio = new QRadioButton(text, positionGroup);
        radio->setObjectName(QString("position%1").arg(id));
        positionLayout->addWidget(radio);
        positionButtons->addButton(radio, id);
        positionRadios_[id] = radio;
        return radio;
    };
    addPosition(kPositionCentre, tr("Default (center)"));
    addPosition(kPositionTopLeft, tr("Top left"));
    QRadioButton* customPosition = addPosition(kPositionCustom, tr("Custom"));
    customPosition->setEnabled(false);
    customPosition->hide();
    auto* startRow = new QHBoxLayout;
    columnStart_ = new QLineEdit(positionGroup);
    columnStart_->setObjectName("columnStart3053");
    rowStart_ = new QLineEdit(positionGroup);
    rowStart_->setObjectName("rowStart3066");
    startRow->addWidget(columnStart_);
    startRow->addWidget(new QLabel(",", positionGroup));
    startRow->addWidget(rowStart_);
    positionLayout->addLayout(startRow);
    layout->addWidget(positionGroup);
    for (QLineEdit* edit : {width_, height_, columnStart_, rowStart_})
        edit->setEnabled(false);

    skipGroup_ = new QGroupBox(tr("Preview Size"), this);
    auto* skipLayout = new QVBoxLayout(skipGroup_);
    skip_ = new QComboBox(skipGroup_);
    skip_->setObjectName("skip3110");
    skipLayout->addWidget(skip_);
    layout->addWidget(skipGroup_);
    const QStringList skipTexts = {tr("Disabled"), tr("2X Row, Column skip"),
                                   tr("4X Row, Column skip"), tr("8X Row, Column skip")};
    const int skipChoices = SkipChoices(family_);
    for (int i = 0; i < std::max(3, skipChoices); ++i)
        skip_->addItem(skipTexts[i]);
    skip_->setCurrentIndex(0);
    if (skipChoices == 0)
        skipGroup_->hide();

    auto* depthGroup = new QGroupBox(tr("Bitdepth"), this);
    auto* depthLayout = new QVBoxLayout(depthGroup);
    depth_ = new QComboBox(depthGroup);
    depth_->setObjectName("depth3109");
    depthLayout->addWidget(depth_);
    layout->addWidget(depthGroup);
    depth_->addItem("8  bpp");
    depth_->addItem("10 bpp");
    if (BitDepthItems(describedBits_) > 2)
        depth_->addItem("12 bpp");
    depth_->setCurrentIndex(0);
    layout->addStretch(1);

    connect(skip_, &QComboBox::activated, this, [this] { onSkipChanged(); });
    connect(depth_, &QComboBox::activated, this, [this] { onDepthChanged(); });
    return true;
}

bool CSC_SizePage::readModeB() {
    if (family_ != ZI_S108 && family_ != ZI_S110)
        return false;
    return Core().ReadBitfield("CONTEXT_CONTROL", "READ_MODE_CONTEXT", true).value_or(0) != 0;
}

bool CSC_SizePage::OnSetActive() {
    SensorControlCore& core = Core();
    if (!HasWindow() || core.IsUpdating())
        return false;
    const auto read = [&core](const char* reg) { return core.ReadRegister(reg, true).value_or(0); };
    const uint16_t columnSize = read("COL_WINDOW_SIZE_REG");
    const uint16_t rowSize = read("ROW_WINDOW_SIZE_REG");
    int skipIndex = 0;
    WindowState window;
    {
        PauseGuard pause(core);
        window = WindowFromRegisters(family_, columnSize, rowSize, read("COL_WINDOW_START_REG"),
                                     read("ROW_WINDOW_START_REG"));
        skipIndex = ReadSkipIndex(family_, [&core](const char* reg, const char* field) {
            return core.ReadBitfield(reg, field, true);
        });
    }
    sizeRadioId_ = SizeRadioOf(window, defaults_);
    positionRadioId_ = PositionRadioOf(window, defaults_);
    {
        UpdatingGuard updating(core);
        sizeRadios_[sizeRadioId_]->setChecked(true);
        positionRadios_[positionRadioId_]->setChecked(true);
        width_->setText(QString::number(window.width));
        height_->setText(QString::number(window.height));
        columnStart_->setText(QString::number(window.columnStart));
        rowStart_->setText(QString::number(window.rowStart));
        skip_->setCurrentIndex(std::min(skipIndex, skip_->count() - 1));
    }
    selectDepth();
    return CSC_SensorControl::OnSetActive();
}

void CSC_SizePage::selectDepth() {
    CColorPipe* pipe = Core().ColorPipe();
    if (!HasWindow() || pipe == nullptr)
        return;
    UpdatingGuard updating(Core());
    depth_->setCurrentIndex(BitDepthItemOf(pipe->GetParam(param::BitDepth), depth_->count()));
}

void CSC_SizePage::OnRefresh() {
    selectDepth();
}

void CSC_SizePage::onSizeClicked(int id) {
    SensorControlCore& core = Core();
    QRadioButton* radio = sizeRadio(id);
    if (core.IsUpdating() || radio == nullptr || !radio->isChecked())
        return;
    uint32_t width = defaults_.width;
    uint32_t height = defaults_.height;
    if (const SizePreset* preset = FindSizePreset(id)) {
        width = preset->width;
        height = preset->height;
    }
    const auto writes = PlanCentredWindow(family_, width, height, defaults_, array_);
    if (writes) {
        sizeRadioId_ = id;
        VideoStopGuard stop(core);
        PauseGuard pause(core);
        for (const BlackWindowWrite& write : *writes)
            core.WriteRegister(write.reg, write.value);
    }
    OnSetActive();
}

void CSC_SizePage::onSkipChanged() {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    const std::vector<BitfieldWriteStep> writes =
        PlanSkipWrites(family_, core.Sensor()->sensorVersion, skip_->currentIndex(), readModeB());
    if (!writes.empty()) {
        VideoStopGuard stop(core);
        PauseGuard pause(core);
        for (const BitfieldWriteStep& write : writes)
            core.WriteBitfield(write.reg, write.bitfield, write.value);
    }
    OnSetActive();
}

void CSC_SizePage::onDepthChanged() {
    CColorPipe* pipe = Core().ColorPipe();
    if (Core().IsUpdating() || pipe == nullptr)
        return;
    pipe->SetParam(param::BitDepth, BitDepthOfItem(depth_->currentIndex()));
}

} // namespace zi::pages
