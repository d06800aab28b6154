#include "info_dlg.h"

#include "image_view.h"
#include "shell/image_doc.h"

#include "imaging/pipe_params.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace zi::shell {
namespace {

// Asks for room for every row and for both columns' texts, so the bar opens showing the whole
// list where the screen allows; on a small screen it scrolls. The width comes from the texts
// alone, never from the columns' current widths: the last column stretches to whatever the bar
// is given, and a hint built on it would ask for more room at every refresh.
class InfoListWidget : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

    QSize sizeHint() const override {
        const int rows = topLevelItemCount();
        const int rowHeight = rows > 0 ? sizeHintForRow(0) : 16;
        const int labels = std::max({kPropertyColumnWidth, sizeHintForColumn(0),
                                     header()->sectionSizeHint(0)});
        const int values = std::max({kValueColumnWidth, sizeHintForColumn(1),
                                     header()->sectionSizeHint(1)});
        return {labels + values + 2 * frameWidth() + 4,
                rowHeight * rows + header()->sizeHint().height() + 2 * frameWidth()};
    }

    static constexpr int kPropertyColumnWidth = 85;
    static constexpr int kValueColumnWidth = 82;
};

} // namespace

CInfoDlg::CInfoDlg(const Services& services, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("InfoDialog"));
    list_ = new InfoListWidget(this);
    list_->setColumnCount(2);
    list_->setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->header()->setStretchLastSection(true);
    for (int row = 0; row < kInfoRowCount; ++row) {
        const InfoRowLabel& label = InfoRowLabelOf(row);
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, QString::fromLatin1(label.label));
        item->setText(1, QString::fromLatin1(label.initial));
    }
    // Every label whole, where the font needs more than the property column's 85 pixels; the
    // value column takes the rest of the bar.
    list_->resizeColumnToContents(0);
    list_->setColumnWidth(0, std::max(InfoListWidget::kPropertyColumnWidth, list_->columnWidth(0)));

    auto* group = new QGroupBox(QStringLiteral("Mouse Selection"), this);
    selection_ = new QComboBox(group);
    selection_->addItems({QStringLiteral("Off"), QStringLiteral("Row"), QStringLiteral("Column"),
                          QStringLiteral("Rectangle"), QStringLiteral("Point")});
    selection_->setCurrentIndex(0);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(selection_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(list_, 1);
    layout->addWidget(group);

    timer_.setInterval(kStatisticsPeriodMs);
    connect(&timer_, &QTimer::timeout, this, [this] { StatisticsTick(); });
    // The user's choice only: the frame sets the box when the mode changes elsewhere.
    connect(selection_, &QComboBox::activated, this,
            [this](int index) { onSelectionChosen(index); });
    // Filled before the bar is laid out, so it opens as wide as its texts.
    RefreshSensorInfo();
}

QString CInfoDlg::RowText(int row) const {
    const QTreeWidgetItem* item = list_->topLevelItem(row);
    return item ? item->text(1) : QString();
}

QString CInfoDlg::RowLabel(int row) const {
    const QTreeWidgetItem* item = list_->topLevelItem(row);
    return item ? item->text(0) : QString();
}

void CInfoDlg::RefreshSensorInfo() {
    _zi_camera_t* camera = services_.document ? services_.document->GetCamera() : nullptr;
    if (camera == nullptr || services_.view == nullptr)
        return;
    const int clock = services_.view->colorPipe().GetParam(imaging::param::MasterClock);
    for (const auto& [row, text] : SensorInfoTexts(*camera, clock)) {
        if (QTreeWidgetItem* item = list_->topLevelItem(row))
            item->setText(1, QString::fromStdString(text));
    }
    // A longer text may ask for a wider bar; the same texts ask for the same width.
    const QSize wanted = list_->sizeHint();
    if (wanted != listHint_) {
        listHint_ = wanted;
        list_->updateGeometry();
    }
}

void CInfoDlg::EnableStatistics(bool on) {
    RefreshSensorInfo();
    statisticsOn_ = on;
    if (on && !timer_.isActive())
        timer_.start();
    else if (!on)
        timer_.stop();
}

void CInfoDlg::FramesArrived() {
    if (statisticsOn_ && !timer_.isActive())
        timer_.start();
}

bool CInfoDlg::StatisticsTick() {
    const bool barShown = services_.barShown && services_.barShown();
    const bool statusShown = services_.statusBarShown && services_.statusBarShown();
    CImageView* view = services_.view;
    if ((!barShown && !statusShown) || view == nullptr)
        return false;
    StatisticsInputs inputs;
    inputs.frames = view->grabber().frameTimer.GetStampCount();
    inputs.droppedFrames = view->grabber().errorTimer.GetStampCount();
    inputs.fpsSensor = view->colorPipe().framesPerSecond();
    inputs.fpsUsb = view->grabber().frameTimer.Rate();
    inputs.fpsDisplay = view->display().frameTimer.Rate();
    inputs.boardSilent = view->grabber().boardSilent.load();
    inputs.cursor = view->display().cursorSample();
    // The check may ask whether to switch to 8-bit frames; it stops the stream (and this
    // timer) while it asks.
    view->CheckDroppedFrames();
    // A silent board changes none of the figures: this tick shows it, and the next waits for a
    // frame (FramesArrived).
    if (view->grabber().boardSilent.load())
        timer_.stop();
    const auto texts = StatisticsTexts(inputs);
    if (!barShown) {
        if (services_.setStatusText)
            services_.setStatusText(QString::fromStdString(StatisticsStatusLine(texts)));
        statusLineWritten_ = true;
        return true;
    }
    // The bar shows the figures again: the status line's copy would only go stale.
    if (statusLineWritten_ && services_.setStatusText)
        services_.setStatusText(QString());
    statusLineWritten_ = false;
    for (int i = 0; i < kStatisticsRowCount; ++i) {
        if (QTreeWidgetItem* item = list_->topLevelItem(kInfoRowFrames + i))
            item->setText(1, QString::fromStdString(texts[static_cast<size_t>(i)]));
    }
    return true;
}

void CInfoDlg::ShowSelectionMode(int mode) {
    if (mode >= 0 && mode < selection_->count() && selection_->currentIndex() != mode)
        selection_->setCurrentIndex(mode);
}

void CInfoDlg::onSelectionChosen(int index) {
    if (services_.document == nullptr || services_.document->GetCamera() == nullptr ||
        services_.view == nullptr) {
        selection_->setCurrentIndex(0);
        return;
    }
    // The view holds the one mode; the menu and this box follow it.
    services_.view->SetSelectionMode(index);
    if (services_.updateMenuChecks)
        services_.updateMenuChecks();
}

} // namespace zi::shell
