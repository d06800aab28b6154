/*
 * Mirrors the pipeline's interpretation parameters in combo and check boxes and draws its focus
 * figure as text and a bar. User actions write parameters through SetPipeParam, and OnSetActive
 * reads them back into the controls under an UpdatingGuard. OnRefresh follows the focus figure
 * alone: it feeds each new figure to focusRange_, which supplies the bar's range and position. The
 * "Automatic" state has no parameter here; it lives in its check box and decides whether the page
 * writes the data offset.
 */
#include "demosaicing_page.h"

#include "imaging/color_pipe.h"
#include "imaging/converter.h"
#include "imaging/pipe_params.h"
#include "pages/page_table.h"
#include "shell/text_helpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace zi::pages {

namespace {

namespace param = imaging::param;

constexpr const char* kDisabledText = "[disabled]";

} // namespace

CSC_Demosaicing::CSC_Demosaicing(QWidget* parent) : CSC_SensorControl(kTemplateId, parent) {}

bool CSC_Demosaicing::Init(const shell::SensorControlContext* context) {
    if (!CSC_SensorControl::Init(context))
        return false;
    // The page needs a colour pipe, and the pipe's advanced pages setting must suit it. An
    // accepted Init also asks for a fresh focus range, so limits from earlier use of the page do
    // not carry over.
    const CColorPipe* pipe = Core().ColorPipe();
    if (pipe == nullptr || !DataInterpretationPageFits(pipe->advancedPagesEnabled.load()))
        return false;
    focusRange_.RequestReset();
    return true;
}

void CSC_Demosaicing::buildControls() {
    auto* layout = new QVBoxLayout(this);

    auto* filterGroup = new QGroupBox(tr("Filter"), this);
    auto* filterRow = new QHBoxLayout(filterGroup);
    filter_ = new QComboBox(filterGroup);
    filter_->setObjectName("filter3109");
    filterRow->addWidget(filter_);
    layout->addWidget(filterGroup);

    offsetGroup_ = new QGroupBox(tr("Data Offset"), this);
    offsetGroup_->setObjectName("dataOffset3113");
    auto* offsetRow = new QHBoxLayout(offsetGroup_);
    automatic_ = new QCheckBox(tr("Automatic"), offsetGroup_);
    automatic_->setObjectName("automatic3068");
    horizontalSkip_ = new QCheckBox(tr("Horizontal skip"), offsetGroup_);
    horizontalSkip_->setObjectName("horizontalSkip3069");
    verticalSkip_ = new QCheckBox(tr("Vertical skip"), offsetGroup_);
    verticalSkip_->setObjectName("verticalSkip3070");
    offsetRow->addWidget(automatic_);
    offsetRow->addWidget(horizontalSkip_);
    offsetRow->addWidget(verticalSkip_);
    layout->addWidget(offsetGroup_);

    auto* channelGroup = new QGroupBox(tr("Display Color Channel"), this);
    auto* channelRow = new QHBoxLayout(channelGroup);
    channel_ = new QComboBox(channelGroup);
    channel_->setObjectName("channel3201");
    // The item order is the parameter's value, because the handler stores the index as it is: "All
    // Channels" writes 0 and "Blue Channel" writes 3. Reordering the items would change what a
    // choice means to the pipeline. The colour combo below works the same way.
    channel_->addItems(
        {tr("All Channels"), tr("Red Channel"), tr("Green Channel"), tr("Blue Channel")});
    color_ = new QComboBox(channelGroup);
    color_->setObjectName("color3202");
    color_->addItems({tr("Color"), tr("Black & White")});
    channelRow->addWidget(channel_);
    channelRow->addWidget(new QLabel(tr("in"), channelGroup));
    channelRow->addWidget(color_);
    layout->addWidget(channelGroup);

    auto* focusGroup = new QGroupBox(tr("Focus"), this);
    auto* focusGrid = new QGridLayout(focusGroup);
    calculate_ = new QCheckBox(tr("Calculate"), focusGroup);
    calculate_->setObjectName("calculate3129");
    focusText_ = new QLabel(focusGroup);
    focusText_->setObjectName("focus3200");
    focusText_->setAlignment(Qt::AlignCenter);
    focusBar_ = new QProgressBar(focusGroup);
    focusBar_->setObjectName("focusBar3204");
    focusBar_->setTextVisible(false);
    focusBar_->setRange(0, 1); // an empty range would show a busy bar
    focusBar_->setValue(0);
    reset_ = new QPushButton(tr("reset"), focusGroup);
    reset_->setObjectName("reset3199");
    focusGrid->addWidget(calculate_, 0, 0);
    focusGrid->addWidget(focusText_, 0, 1);
    focusGrid->addWidget(focusBar_, 1, 0, 1, 2);
    focusGrid->addWidget(reset_, 1, 2);
    layout->addWidget(focusGroup);
    layout->addStretch(1);

    // Stores the item's data, which fillFilters sets to the converter's position in the list. The
    // test covers a combo with nothing selected, whose index is -1.
    connect(filter_, &QComboBox::activated, this, [this] {
        if (filter_->currentIndex() >= 0)
            SetPipeParam(param::Filter, filter_->currentData().toInt());
    });
    for (QCheckBox* box : {automatic_, horizontalSkip_, verticalSkip_})
        connect(box, &QCheckBox::clicked, this, [this] { onOffsetClicked(); });
    connect(channel_, &QComboBox::activated, this,
            [this](int index) { SetPipeParam(param::OutputChannel, index); });
    connect(color_, &QComboBox::activated, this,
            [this](int index) { SetPipeParam(param::OutputBwColor, index); });
    connect(calculate_, &QCheckBox::clicked, this, [this](bool checked) {
        if (Core().IsUpdating())
            return;
        // The parameter is written first because showFocusFigure reads it back to choose between
        // the figure and the disabled text.
        SetPipeParam(param::CalculateFocus, checked ? 1 : 0);
        showFocusFigure();
    });
    // This is only a request to the tracker; the bar moves at the next refresh that has a
    // measurement.
    connect(reset_, &QPushButton::clicked, this, [this] { focusRange_.RequestReset(); });
}

bool CSC_Demosaicing::OnInitDialog() {
    UpdatingGuard updating(Core());
    buildControls();
    // Starting in automatic mode means the first activation greys both skip boxes.
    automatic_->setChecked(true);
    const CColorPipe* pipe = Core().ColorPipe();
    // The offset controls are hidden rather than left out, so OnSetActive and onOffsetClicked can
    // use their pointers in either case.
    if (pipe == nullptr || pipe->advancedPagesEnabled.load() == 0) {
        offsetGroup_->hide();
        for (QCheckBox* box : {automatic_, horizontalSkip_, verticalSkip_})
            box->hide();
    }
    return true;
}

// Runs at each activation because the converters on offer depend on the pipe's current input type.
// Without a pipe the combo stays empty.
void CSC_Demosaicing::fillFilters() {
    filter_->clear();
    const CColorPipe* pipe = Core().ColorPipe();
    if (pipe == nullptr)
        return;
    // Plug-ins come from the program's own plug-in folder, as the pipe loads them.
    const std::vector<ConverterDescriptor> list =
        imaging::BuildConverterList(pipe->converterInputType());
    for (size_t i = 0; i < list.size(); ++i)
        filter_->addItem(QString::fromUtf8(list[i].name), static_cast<int>(i));
    filter_->setCurrentIndex(FilterItemToSelect(PipeParam(param::Filter), list.size()));
}

void CSC_Demosaicing::showFocusFigure() {
    if (PipeParam(param::CalculateFocus) == 0)
        focusText_->setText(QString::fromUtf8(kDisabledText));
    else
        focusText_->setText(
            QString::fromStdString(shell::FormatString("%d", PipeParam(param::Focus))));
}

bool CSC_Demosaicing::OnSetActive() {
    if (!HasWindow())
        return false;
    {
        UpdatingGuard updating(Core());
        fillFilters();
        const bool manualOffset = !automatic_->isChecked();
        horizontalSkip_->setEnabled(manualOffset);
        verticalSkip_->setEnabled(manualOffset);
        // The boxes show the stored offsets in automatic mode too, where the user cannot change
        // them.
        horizontalSkip_->setChecked(PipeParam(param::XOffset) != 0);
        verticalSkip_->setChecked(PipeParam(param::YOffset) != 0);
        channel_->setCurrentIndex(PipeParam(param::OutputChannel));
        color_->setCurrentIndex(PipeParam(param::OutputBwColor) != 0 ? 1 : 0);
        calculate_->setChecked(PipeParam(param::CalculateFocus) != 0);
        showFocusFigure();
    }
    return CSC_SensorControl::OnSetActive();
}

// With "Automatic" off, both skip states are written together: horizontal ticked and vertical
// clear gives XOffset 1 and YOffset 0. With it on, the offsets are left as they are. Either way
// the reactivation rereads the parameters and updates which boxes are enabled.
void CSC_Demosaicing::onOffsetClicked() {
    if (Core().IsUpdating())
        return;
    if (!automatic_->isChecked()) {
        SetPipeParam(param::XOffset, horizontalSkip_->isChecked() ? 1 : 0);
        SetPipeParam(param::YOffset, verticalSkip_->isChecked() ? 1 : 0);
    }
    OnSetActive();
}

void CSC_Demosaicing::OnRefresh() {
    if (!HasWindow())
        return;
    // The view refreshes on other notices too (software gain, white balance): without a
    // measurement there is no figure to show.
    showFocusFigure();
    if (PipeParam(param::CalculateFocus) == 0)
        return;
    const FocusBar bar = focusRange_.Update(PipeParam(param::Focus));
    // The range has to be set before the value, since QProgressBar ignores a value outside its
    // range: with the initial range of 0 to 1, a position of 50 would be dropped.
    focusBar_->setRange(bar.minimum, bar.maximum);
    focusBar_->setValue(bar.position);
    // The palette is replaced only when the direction changes, not at each refresh. A default
    // QPalette sets no colour of its own, which returns the bar to the inherited ones.
    if (bar.rising != rising_) {
        rising_ = bar.rising;
        // Green while the figure rises above its range; the style's own colours otherwise.
        QPalette palette;
        if (rising_)
            palette.setColor(QPalette::Highlight, QColor(0x00, 0xFF, 0x00));
        focusBar_->setPalette(palette);
    }
}

} // namespace zi::pages
