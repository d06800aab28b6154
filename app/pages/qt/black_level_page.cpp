#include "black_level_page.h"

#include "field_width.h"
#include "typed_field.h"

#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"
#include "shell/text_helpers.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace zi::pages {

namespace {

namespace param = imaging::param;

// Watch ids of the window and read-mode registers.
enum WatchId : uint32_t {
    kWatchColumnSize = 4,
    kWatchRowSize = 5,
    kWatchColumnStart = 6,
    kWatchRowStart = 7,
    kWatchReadMode1 = 8,
    kWatchReadMode2 = 9,
    kWatchReadModeA = 11,
    kWatchReadModeB = 12,
};

constexpr const char* kTenBitMessage =
    "RUDEV does not currently support 10-bit sensor configuration.";

size_t indexOf(BlackChannel channel) {
    return static_cast<size_t>(channel);
}

const char* channelName(BlackChannel channel) {
    switch (channel) {
    case BlackChannel::G1:
        return "G1";
    case BlackChannel::G2:
        return "G2";
    case BlackChannel::R:
        return "R";
    case BlackChannel::B:
        return "B";
    }
    return "";
}

} // namespace

CSC_BlackLevel::CSC_BlackLevel(QWidget* parent) : CSC_SensorControl(kTemplateId, parent) {
    showMessage_ = [this](const QString& text) {
        QMessageBox::information(this, tr("Black Level"), text);
    };
}

CSC_BlackLevel::~CSC_BlackLevel() {
    // A page that goes in manual mode must not leave the sensor in its black window.
    if (measuringOn_ || blackWindowSet_)
        leaveManual();
}

bool CSC_BlackLevel::Init(const shell::SensorControlContext* context) {
    if (!CSC_SensorControl::Init(context))
        return false;
    SensorControlCore& core = Core();
    family_ = core.SensorFamily();
    if (!BlackLevelPageFits(family_) || core.ColorPipe() == nullptr)
        return false;
    for (const char* reg : {"CAL_CTRL", "CAL_G1", "CAL_G2", "CAL_R", "CAL_B"})
        if (!core.HasRegister(reg))
            return false;
    for (const char* reg : kWindowRegisters)
        if (!core.HasRegister(reg))
            return false;
    const zi_reg_t* columnSize = zi_FindRegister(core.Camera(), "COL_WINDOW_SIZE_REG");
    const zi_reg_t* rowSize = zi_FindRegister(core.Camera(), "ROW_WINDOW_SIZE_REG");
    const std::optional<BlackWindowPlan> plan =
        PlanBlackWindow(family_, columnSize->default_val, rowSize->default_val);
    if (!plan)
        return false;
    plan_ = *plan;
    blackWindowSet_ = false;
    frameCount_ = 5;
    framesLeftCount_ = 5;
    last_ = {129, 129, 129, 129};
    seekMode_ = false;
    darkTarget_ = 40;
    sampling_ = false;
    return true;
}

QLineEdit* CSC_BlackLevel::averageEdit(BlackChannel channel) const {
    return averageEdits_[indexOf(channel)];
}

QSlider* CSC_BlackLevel::offsetSlider(BlackChannel channel) const {
    return sliders_[indexOf(channel)];
}

QLineEdit* CSC_BlackLevel::offsetEdit(BlackChannel channel) const {
    return offsetEdits_[indexOf(channel)];
}

void CSC_BlackLevel::buildControls() {
    auto* layout = new QVBoxLayout(this);
    manual_ = new QCheckBox(tr("Manual"), this);
    manual_->setObjectName("manual4210");
    layout->addWidget(manual_);

    auto* averages = new QGroupBox(tr("Avg. Black Pixel Values"), this);
    auto* averageRow = new QHBoxLayout(averages);
    // Shown in the order G1, R, B, G2, each under its own channel's name.
    for (BlackChannel channel :
         {BlackChannel::G1, BlackChannel::R, BlackChannel::B, BlackChannel::G2}) {
        auto* edit = new QLineEdit(averages);
        edit->setReadOnly(true);
        FitFieldTo(edit, QStringLiteral("0x0000"));
        edit->setObjectName(QString("average%1").arg(channelName(channel)));
        averageRow->addWidget(new QLabel(channelName(channel), averages));
        averageRow->addWidget(edit);
        averageEdits_[indexOf(channel)] = edit;
    }
    hex_ = new QCheckBox(tr("Hex"), averages);
    hex_->setObjectName("hex3307");
    averageRow->addWidget(hex_);
    layout->addWidget(averages);

    auto* offsets = new QGroupBox(tr("Black Level Calibration Offset Correction Values"), this);
    auto* grid = new QGridLayout(offsets);
    grid->addWidget(new QLabel("-127", offsets), 0, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel("0", offsets), 0, 1, Qt::AlignHCenter);
    grid->addWidget(new QLabel("127", offsets), 0, 1, Qt::AlignRight);
    int row = 1;
    for (BlackChannel channel : kBlackChannels) {
        auto* slider = new QSlider(Qt::Horizontal, offsets);
        slider->setObjectName(QString("offsetSlider%1").arg(channelName(channel)));
        slider->setRange(kMinBlackOffset, kMaxBlackOffset);
        slider->setTickInterval(4);
        slider->setTickPosition(QSlider::TicksBelow);
        auto* edit = new QLineEdit(offsets);
        edit->setObjectName(QString("offsetEdit%1").arg(channelName(channel)));
        edit->setMaximumWidth(60);
        grid->addWidget(new QLabel(channelName(channel), offsets), row, 0);
        grid->addWidget(slider, row, 1);
        grid->addWidget(edit, row, 2);
        sliders_[indexOf(channel)] = slider;
        offsetEdits_[indexOf(channel)] = edit;
        ++row;
    }
    link_ = new QCheckBox(tr("Link"), offsets);
    link_->setObjectName("link4237");
    zero_ = new QPushButton(tr("Zero"), offsets);
    zero_->setObjectName("zero4240");
    zero_->setAutoDefault(false);
    grid->addWidget(link_, row, 1);
    grid->addWidget(zero_, row, 2);
    layout->addWidget(offsets);

    auto* measureRow = new QHBoxLayout;
    frames_ = new QLineEdit(this);
    frames_->setObjectName("frames4238");
    framesLeft_ = new QLineEdit(this);
    framesLeft_->setObjectName("framesLeft4247");
    framesLeft_->setReadOnly(true);
    sample_ = new QPushButton(tr("Sample"), this);
    sample_->setObjectName("sample4242");
    sample_->setAutoDefault(false);
    measureRow->addWidget(new QLabel(tr("# frames"), this));
    measureRow->addWidget(frames_);
    measureRow->addWidget(new QLabel(tr("n/frames"), this));
    measureRow->addWidget(framesLeft_);
    measureRow->addWidget(sample_);
    layout->addLayout(measureRow);
    progress_ = new QProgressBar(this);
    progress_->setObjectName("progress4244");
    progress_->setTextVisible(false);
    progress_->setRange(0, 1);
    progress_->setValue(0);
    layout->addWidget(progress_);

    seekGroup_ = new QGroupBox(tr("Seek Dark Target"), this);
    auto* seekRow = new QHBoxLayout(seekGroup_);
    seekBox_ = new QCheckBox(seekGroup_);
    seekBox_->setObjectName("seek4245");
    target_ = new QLineEdit(seekGroup_);
    target_->setObjectName("target4243");
    status_ = new QLineEdit(seekGroup_);
    status_->setObjectName("status3299");
    status_->setReadOnly(true);
    seekRow->addWidget(seekBox_);
    seekRow->addWidget(target_);
    seekRow->addWidget(status_);
    layout->addWidget(seekGroup_);
    layout->addStretch(1);

    connect(manual_, &QCheckBox::clicked, this, [this] { onManualClicked(); });
    const auto updating = [this] { return Core().IsUpdating(); };
    for (BlackChannel channel : kBlackChannels) {
        TakeOnEachChange(
            offsetEdit(channel), this,
            {.read = [channel](std::string_view text) -> std::optional<LimitedEntry> {
                 // The G2 edit takes digits only: a negative G2 offset comes from its slider or
                 // a link. Other text is refused as typed (not dropped key by key, which would
                 // join the digits around it into another number).
                 if (channel == BlackChannel::G2 &&
                     text.find_first_not_of("0123456789") != std::string_view::npos)
                     return std::nullopt;
                 return LimitedDecimalEntry(text, kMinBlackOffset, kMaxBlackOffset);
             },
             .store = [this, channel](
                          const LimitedEntry& entry) { onOffsetEdited(channel, entry.value); },
             .storedText = [this,
                            channel] { return QString::number(offsetSlider(channel)->value()); },
             .updating = updating,
             .refusedNote = {}},
            // A linked entry writes all four channels: all four go back.
            [this, channel]() -> std::function<void()> {
                std::array<int, 4> held{};
                for (BlackChannel each : kBlackChannels)
                    held[indexOf(each)] = offsetSlider(each)->value();
                return [this, channel, held] { putBackOffsets(held, channel); };
            });
        connect(offsetSlider(channel), &QSlider::actionTriggered, this,
                [this, channel] { onSliderAction(channel); });
    }
    connect(zero_, &QPushButton::clicked, this, [this] { onZero(); });
    connect(hex_, &QCheckBox::clicked, this, [this] { showAverages(); });
    TakeOnEachChange(target_, this,
                     {.read = [this](std::string_view text) {
                          return LimitedDecimalEntry(text, 0, targetMaximum());
                      },
                      .store = [this](const LimitedEntry& entry) { onTargetEdited(entry.value); },
                      .storedText = [this] { return QString::number(darkTarget_); },
                      .updating = updating,
             .refusedNote = {}});
    connect(sample_, &QPushButton::clicked, this, [this] { onSample(); });
    connect(seekBox_, &QCheckBox::clicked, this, [this] { onSeekClicked(); });
    TakeOnEachChange(frames_, this,
                     {.read = [](std::string_view text) {
                          return LimitedDecimalEntry(text, 0, kMaxBlackFrames);
                      },
                      .store = [this](const LimitedEntry& entry) { onFramesEdited(entry.value); },
                      .storedText = [this] { return QString::number(frameCount_); },
                      .updating = updating,
             .refusedNote = {}});
}

bool CSC_BlackLevel::OnInitDialog() {
    buildControls();
    SensorControlCore& core = Core();
    core.ColorPipe()->blackLevelMeasured = 0;
    setControlsEnabled(false);
    loadValues();
    if (PageWindow() != 0 && core.WatchList() != nullptr) {
        core.AddWatcher("COL_WINDOW_SIZE_REG", kWatchColumnSize);
        core.AddWatcher("ROW_WINDOW_SIZE_REG", kWatchRowSize);
        core.AddWatcher("COL_WINDOW_START_REG", kWatchColumnStart);
        core.AddWatcher("ROW_WINDOW_START_REG", kWatchRowStart);
        if (family_ == ZI_S107 || family_ == ZI_S109) {
            core.AddWatcher("READ_MODE_2", kWatchReadMode2);
            core.AddWatcher("READ_MODE_1", kWatchReadMode1);
        } else if (family_ == ZI_S108) {
            core.AddWatcher("READ_MODE_A", kWatchReadModeA);
            core.AddWatcher("READ_MODE_B", kWatchReadModeB);
        }
    }
    return true;
}

bool CSC_BlackLevel::OnSetActive() {
    if (HasWindow())
        loadValues();
    return CSC_SensorControl::OnSetActive();
}

bool CSC_BlackLevel::measuring() const {
    CColorPipe* pipe = const_cast<CSC_BlackLevel*>(this)->Core().ColorPipe();
    return pipe != nullptr && pipe->blackLevelEnabled.load();
}

bool CSC_BlackLevel::InManualMode() const {
    return measuring() && blackWindowSet_;
}

int CSC_BlackLevel::param(int id) const {
    CColorPipe* pipe = const_cast<CSC_BlackLevel*>(this)->Core().ColorPipe();
    return pipe ? pipe->GetParam(id) : 0;
}

void CSC_BlackLevel::setParam(int id, int value) {
    if (CColorPipe* pipe = Core().ColorPipe())
        pipe->SetParam(id, value);
}

int CSC_BlackLevel::editNumber(QLineEdit* edit, int fallback) const {
    return shell::ParseIntStrict(edit->text().toStdString()).value_or(fallback);
}

void CSC_BlackLevel::loadValues() {
    SensorControlCore& core = Core();
    {
        PauseGuard pause(core);
        for (BlackChannel channel : kBlackChannels)
            if (const std::optional<uint16_t> value =
                    core.ReadRegister(CalibrationRegister(channel), true))
                showOffset(channel, DecodeBlackOffset(*value));
    }
    frames_->setText(QString::number(frameCount_));
    setParam(param::BlackLevelFrames, frameCount_);
    framesLeft_->setText(QString::number(framesLeftCount_));
    target_->setText(QString::number(darkTarget_));
}

void CSC_BlackLevel::showOffset(BlackChannel channel, int offset) {
    offsetEdit(channel)->setText(QString::number(offset));
    offsetSlider(channel)->setValue(offset);
}

void CSC_BlackLevel::setControlsEnabled(bool enabled) {
    const QList<QWidget*> children = findChildren<QWidget*>();
    for (QWidget* child : children)
        if (child != manual_ && child != progress_)
            child->setEnabled(enabled);
}

void CSC_BlackLevel::setCalibrationControl(bool on) {
    SensorControlCore& core = Core();
    PauseGuard pause(core);
    SyncHoldGuard hold(core);
    const std::optional<uint16_t> control = core.ReadRegister("CAL_CTRL", true);
    if (!control)
        return;
    core.WriteRegister("CAL_CTRL", static_cast<uint16_t>(on ? (*control | 1) : (*control & 0x7FE)));
}

bool CSC_BlackLevel::enterManual() {
    SensorControlCore& core = Core();
    if (core.Sensor()->imageType != ZI_BAYER_8) {
        manual_->setChecked(false);
        leaveManual();
        showMessage_(QString::fromUtf8(kTenBitMessage));
        return false;
    }
    if (!blackWindowSet_) {
        VideoStopGuard stop(core);
        PauseGuard pause(core);
        // What the user had, to give back on leaving.
        if (!saved_) {
            SavedWindow saved;
            bool complete = true;
            for (size_t i = 0; i < kWindowRegisters.size(); ++i) {
                const std::optional<uint16_t> value = core.ReadRegister(kWindowRegisters[i], true);
                complete = complete && value.has_value();
                saved.window[i] = value.value_or(0);
            }
            for (const RegisterBitfield& field : plan_.skipFields)
                if (const auto value = core.ReadBitfield(field.reg, field.bitfield, true))
                    saved.skips.emplace_back(field, *value);
            if (complete)
                saved_ = saved;
        }
        blackWindowSet_ = true;
        for (const BlackWindowWrite& write : plan_.window)
            core.WriteRegister(write.reg, write.value);
        for (const RegisterBitfield& field : plan_.skipFields)
            core.WriteBitfield(field.reg, field.bitfield, 0);
    }
    setCalibrationControl(true);
    return true;
}

void CSC_BlackLevel::leaveManual() {
    SensorControlCore& core = Core();
    if (HasWindow()) {
        setControlsEnabled(false);
        progress_->setValue(progress_->minimum());
        framesLeft_->setText("0");
    }
    framesLeftCount_ = 0;
    sampling_ = false;
    if (CColorPipe* pipe = core.ColorPipe())
        pipe->blackLevelEnabled = false;
    measuringOn_ = false;
    setCalibrationControl(false);
    if (blackWindowSet_) {
        VideoStopGuard stop(core);
        PauseGuard pause(core);
        if (saved_) {
            for (size_t i = 0; i < kWindowRegisters.size(); ++i)
                core.WriteRegister(kWindowRegisters[i], saved_->window[i]);
            for (const auto& [field, value] : saved_->skips)
                core.WriteBitfield(field.reg, field.bitfield, value);
        }
    }
    blackWindowSet_ = false;
    saved_.reset();
}

void CSC_BlackLevel::LeaveManualMode() {
    if (!measuringOn_ && !blackWindowSet_)
        return;
    if (HasWindow())
        manual_->setChecked(false);
    frameCount_ = 0;
    setParam(param::BlackLevelFrames, 0);
    leaveManual();
}

void CSC_BlackLevel::onManualClicked() {
    if (!enterManual())
        return;
    if (manual_->isChecked()) {
        Core().ColorPipe()->blackLevelEnabled = true;
        measuringOn_ = true;
        frameCount_ = ClampBlackFrames(editNumber(frames_, frameCount_));
        setParam(param::BlackLevelFrames, frameCount_);
        setControlsEnabled(true);
        progress_->setRange(1, std::max(1, frameCount_));
        if (family_ != ZI_S107) {
            // The seek is offered on family 7 only.
            for (QWidget* w : {static_cast<QWidget*>(target_), static_cast<QWidget*>(seekBox_),
                               static_cast<QWidget*>(seekGroup_), static_cast<QWidget*>(status_)})
                w->setEnabled(false);
        }
        return;
    }
    frameCount_ = 0;
    setParam(param::BlackLevelFrames, 0);
    leaveManual();
}

void CSC_BlackLevel::startMeasurement() {
    if (seekMode_)
        return;
    frameCount_ = ClampBlackFrames(editNumber(frames_, frameCount_));
    setParam(param::BlackLevelFrames, frameCount_);
}

void CSC_BlackLevel::writeOffsets(const std::vector<BlackChannel>& channels, int offset,
                                  bool setControl) {
    SensorControlCore& core = Core();
    PauseGuard pause(core);
    SyncHoldGuard hold(core);
    if (setControl) {
        if (const std::optional<uint16_t> control = core.ReadRegister("CAL_CTRL", true))
            core.WriteRegister("CAL_CTRL", static_cast<uint16_t>(*control | 1));
    }
    for (BlackChannel channel : channels)
        core.WriteRegister(CalibrationRegister(channel), EncodeBlackOffset(offset));
}

void CSC_BlackLevel::linkedWrite(int offset, std::optional<BlackChannel> leftOut) {
    if (!measuring())
        return;
    offset = ClampBlackOffset(offset);
    for (BlackChannel channel : kBlackChannels) {
        last_[indexOf(channel)] = offset;
        // The edit being typed in keeps its text; its slider follows like the others.
        if (channel != leftOut)
            offsetEdit(channel)->setText(QString::number(offset));
        offsetSlider(channel)->setValue(offset);
    }
    writeOffsets({kBlackChannels.begin(), kBlackChannels.end()}, offset, true);
    startMeasurement();
}

void CSC_BlackLevel::putBackOffsets(const std::array<int, 4>& held, BlackChannel typedIn) {
    if (!measuring())
        return;
    SensorControlCore& core = Core();
    PauseGuard pause(core);
    SyncHoldGuard hold(core);
    bool changed = false;
    for (BlackChannel channel : kBlackChannels) {
        const int offset = held[indexOf(channel)];
        if (offsetSlider(channel)->value() == offset)
            continue;
        changed = true;
        last_[indexOf(channel)] = offset;
        // The edit being typed in keeps its text until the user leaves it.
        if (channel != typedIn)
            offsetEdit(channel)->setText(QString::number(offset));
        offsetSlider(channel)->setValue(offset);
        writeOffsets({channel}, offset, true);
    }
    if (changed)
        startMeasurement();
}

void CSC_BlackLevel::onOffsetEdited(BlackChannel channel, int offset) {
    if (!measuring() || !enterManual())
        return;
    if (offset == last_[indexOf(channel)])
        return;
    last_[indexOf(channel)] = offset;
    if (IsChecked(link_)) {
        linkedWrite(offset, channel);
        return;
    }
    offsetSlider(channel)->setValue(offset);
    writeOffsets({channel}, offset, true);
    startMeasurement();
}

void CSC_BlackLevel::onSliderAction(BlackChannel channel) {
    if (!measuring() || !enterManual())
        return;
    // actionTriggered comes before the slider takes the new value: its position already has it.
    const int offset = ClampBlackOffset(offsetSlider(channel)->sliderPosition());
    if (offset == last_[indexOf(channel)])
        return;
    last_[indexOf(channel)] = offset;
    if (IsChecked(link_)) {
        linkedWrite(offset, std::nullopt);
        return;
    }
    offsetEdit(channel)->setText(QString::number(offset));
    writeOffsets({channel}, offset, false);
    startMeasurement();
}

void CSC_BlackLevel::onZero() {
    if (!measuring())
        return;
    last_ = {129, 129, 129, 129};
    for (BlackChannel channel : kBlackChannels)
        showOffset(channel, 0);
    writeOffsets({kBlackChannels.begin(), kBlackChannels.end()}, 0, true);
    startMeasurement();
}

void CSC_BlackLevel::showAverages() {
    const bool hex = IsChecked(hex_);
    for (BlackChannel channel : kBlackChannels) {
        const int value = averages_.Of(channel);
        averageEdit(channel)->setText(
            hex ? QString::fromStdString(shell::FormatString("0x%04x", unsigned(value)))
                : QString::number(value));
    }
}

void CSC_BlackLevel::OnRefresh() {
    CColorPipe* pipe = Core().ColorPipe();
    if (!HasWindow() || pipe == nullptr || !measuring() || pipe->blackLevelMeasured.load() == 0)
        return;
    if (seekMode_ && !sampling_)
        return;
    const int countdown = param(param::BlackLevelFrames);
    framesLeftCount_ = countdown;
    framesLeft_->setText(QString::number(countdown > 0 ? countdown - 1 : 0));
    pipe->blackLevelMeasured = 0;
    if (countdown == 0) {
        // The pipe has measured its last frame and stopped (the post of that frame is handled
        // after its count went down). Setting the count again here would measure for ever.
        if (seekMode_ && seek_.Running())
            status_->setText(SeekResultText(BlackLevelSeek::Result::NotFound));
        finishSampling(false);
        return;
    }
    uint16_t a[4] = {0, 0, 0, 0};
    pipe->GetBlackAvg(&a[0], &a[1], &a[2], &a[3]);
    averages_ = BlackAveragesFromPipe(a[0], a[1], a[2], a[3]);
    showAverages();

    bool last = countdown == 1;
    if (seekMode_ && seek_.Running()) {
        std::optional<int> readBack;
        if (seek_.NeedsReadBack()) {
            if (const auto value = Core().ReadRegister("CAL_G1", false))
                readBack = DecodeBlackOffset(*value);
        }
        const BlackLevelSeek::Step step = seek_.OnMeasurement(averages_.Mean(), readBack);
        if (step.writeAll)
            linkedWrite(*step.writeAll, std::nullopt);
        if (step.result != BlackLevelSeek::Result::None) {
            status_->setText(SeekResultText(step.result));
            last = true;
        } else if (last) {
            status_->setText(SeekResultText(BlackLevelSeek::Result::NotFound));
        }
    }
    if (last) {
        finishSampling(true);
        return;
    }
    progress_->setValue(std::clamp(countdown, progress_->minimum(), progress_->maximum()));
}

void CSC_BlackLevel::finishSampling(bool measuring) {
    sampling_ = false;
    // Count 0 still measures the frame under way; a pipe that has stopped is left stopped.
    if (measuring)
        setParam(param::BlackLevelFrames, 0);
    progress_->setValue(progress_->minimum());
    framesLeftCount_ = 0;
    framesLeft_->setText("0");
    if (seekMode_)
        linkedWrite(seek_.Offset(), std::nullopt);
}

void CSC_BlackLevel::onSample() {
    if (!measuring())
        return;
    sampling_ = true;
    if (seekMode_) {
        darkTarget_ = editNumber(target_, darkTarget_);
        frameCount_ = framesLeftCount_ = kMaxBlackFrames;
        frames_->setText(QString::number(kMaxBlackFrames));
        framesLeft_->setText(QString::number(kMaxBlackFrames));
        status_->setText(tr("Seeking..."));
        seek_.Start(darkTarget_);
    } else {
        frameCount_ = ClampBlackFrames(editNumber(frames_, frameCount_));
    }
    progress_->setRange(1, std::max(1, frameCount_));
    progress_->setValue(1);
    setParam(param::BlackLevelFrames, frameCount_);
}

void CSC_BlackLevel::onSeekClicked() {
    if (!seekBox_->isChecked()) {
        seekMode_ = false;
        seek_ = BlackLevelSeek();
        frameCount_ = framesLeftCount_ = 5;
        status_->setText(" ");
        setControlsEnabled(true);
        target_->setEnabled(false);
        status_->setEnabled(false);
    } else {
        seekMode_ = true;
        darkTarget_ = editNumber(target_, darkTarget_);
        frameCount_ = framesLeftCount_ = kMaxBlackFrames;
        seek_ = BlackLevelSeek();
        setControlsEnabled(false);
        status_->setText(" ");
        for (QWidget* w : {static_cast<QWidget*>(seekBox_), static_cast<QWidget*>(target_),
                           static_cast<QWidget*>(seekGroup_), static_cast<QWidget*>(sample_),
                           static_cast<QWidget*>(framesLeft_), static_cast<QWidget*>(status_)})
            w->setEnabled(true);
    }
    frames_->setText(QString::number(frameCount_));
    progress_->setRange(1, std::max(1, frameCount_));
    setParam(param::BlackLevelFrames, seekMode_ ? 0 : frameCount_);
}

int CSC_BlackLevel::targetMaximum() const {
    // An 8-bit frame's codes; the seek runs on 8-bit frames only.
    const zi_sensor_t* sensor = const_cast<CSC_BlackLevel*>(this)->Core().Sensor();
    return sensor != nullptr && sensor->imageType == ZI_BAYER_8 ? 255 : 4095;
}

void CSC_BlackLevel::onTargetEdited(int target) {
    if (!measuring())
        return;
    darkTarget_ = target;
}

void CSC_BlackLevel::onFramesEdited(int frames) {
    if (!measuring())
        return;
    frameCount_ = ClampBlackFrames(frames);
    setParam(param::BlackLevelFrames, frameCount_);
}

void CSC_BlackLevel::OnRegisterChanged(uint32_t id, uint16_t value) {
    if (!measuring() || id > kWatchReadModeB)
        return;
    (void)value;
    bool keeps = true;
    // Judged on the register as it stands now: a post may be older than the page's last
    // writes (those of leaving manual mode, say, arriving after it was entered again).
    const auto planned = [this](const char* reg) {
        const std::optional<uint16_t> now = Core().ReadRegister(reg, true);
        for (const BlackWindowWrite& write : plan_.window)
            if (std::string_view(write.reg) == reg)
                return now == write.value;
        return false;
    };
    const auto skipsClear = [this](const char* reg) {
        // Only the skip bitfields decide, on the register as it stands now: the watchers post
        // every step of a sequence of bitfield writes.
        for (const RegisterBitfield& field : plan_.skipFields)
            if (std::string_view(field.reg) == reg &&
                Core().ReadBitfield(field.reg, field.bitfield, true).value_or(0) != 0)
                return false;
        return true;
    };
    switch (id) {
    case kWatchColumnSize:
        keeps = planned("COL_WINDOW_SIZE_REG");
        break;
    case kWatchRowSize:
        keeps = planned("ROW_WINDOW_SIZE_REG");
        break;
    case kWatchColumnStart:
        keeps = planned("COL_WINDOW_START_REG");
        break;
    case kWatchRowStart:
        keeps = planned("ROW_WINDOW_START_REG");
        break;
    case kWatchReadMode1:
        keeps = skipsClear("READ_MODE_1");
        break;
    case kWatchReadMode2:
        keeps = skipsClear("READ_MODE_2");
        break;
    case kWatchReadModeA:
        keeps = skipsClear("READ_MODE_A");
        break;
    case kWatchReadModeB:
        keeps = skipsClear("READ_MODE_B");
        break;
    default:
        return;
    }
    if (keeps) {
        blackWindowSet_ = true;
        return;
    }
    // The window was changed elsewhere: that is the user's window now.
    blackWindowSet_ = false;
    saved_.reset();
    manual_->setChecked(false);
    leaveManual();
}

} // namespace zi::pages
