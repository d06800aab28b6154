/*
 * Lets the user pick sensor registers from a combo box, keeps them in a watch list and shows the
 * values read back on each timer tick. The model holds the rows and the tree widget mirrors them
 * by position, so an add or remove must change both. The first add starts the timer and removing
 * the last row stops it. A tick goes through OnTimer, which polls the model, reports the rows that
 * failed and copies the values into the tree.
 */
#include "watch_page.h"

#include "zidlib.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zi::pages {

// The default runner drives the page's own QTimer, whose timeouts arrive as OnTimer(kTimerId).
// SetTimerRunner replaces both functions together, and then timer_ is never started.
CSC_WatchPage::CSC_WatchPage(QWidget* parent) : CSC_SensorControl(kTemplateId, parent) {
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { OnTimer(kTimerId); });
    timerRunner_.start = [this](uint32_t milliseconds) {
        timer_->start(static_cast<int>(milliseconds));
    };
    timerRunner_.stop = [this] { timer_->stop(); };
}

// timer_ is a child object that Qt deletes after this body, so the stop function can still use it
// here.
CSC_WatchPage::~CSC_WatchPage() {
    killTimer();
}

// The period starts at the first entry of WatchRates(), the same entry that OnInitDialog selects
// in the rate box.
bool CSC_WatchPage::Init(const shell::SensorControlContext* context) {
    if (!CSC_SensorControl::Init(context))
        return false;
    timerId_ = 0;
    period_ = WatchRates().front().milliseconds;
    return true;
}

bool CSC_WatchPage::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    list_ = new QTreeWidget(this);
    list_->setObjectName("watchList");
    list_->setColumnCount(2);
    list_->setHeaderLabels({tr("Register"), tr("Value")});
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->header()->setStretchLastSection(false);
    list_->setColumnWidth(0, 220);
    list_->setColumnWidth(1, 58);
    list_->headerItem()->setTextAlignment(1, Qt::AlignRight);
    layout->addWidget(list_, 1);

    auto* row = new QHBoxLayout;
    register_ = new QComboBox(this);
    register_->setObjectName("register1313");
    rate_ = new QComboBox(this);
    rate_->setObjectName("rate1314");
    add_ = new QPushButton(tr("Add"), this);
    add_->setObjectName("add1311");
    add_->setAutoDefault(false);
    remove_ = new QPushButton(tr("Remove"), this);
    remove_->setObjectName("remove1312");
    remove_->setAutoDefault(false);
    row->addWidget(register_, 1);
    row->addWidget(add_);
    row->addWidget(remove_);
    row->addWidget(rate_);
    layout->addLayout(row);

    SensorControlCore& core = Core();
    if (const zi_sensor_t* sensor = core.Sensor()) {
        const bool paged = core.HasPagedAddresses();
        // Items are added in the order of sensor->regs, so onAdd can use the combo index directly
        // as the register index.
        for (uint32_t i = 0; i < sensor->num_regs; ++i)
            register_->addItem(QString::fromStdString(WatchRegisterText(sensor->regs[i], paged)),
                               static_cast<int>(i));
    }
    register_->setCurrentIndex(0);
    for (const WatchRate& rate : WatchRates())
        rate_->addItem(tr(rate.text), static_cast<uint32_t>(rate.milliseconds));
    rate_->setCurrentIndex(0);

    connect(add_, &QPushButton::clicked, this, [this] { onAdd(); });
    connect(remove_, &QPushButton::clicked, this, [this] { onRemove(); });
    connect(rate_, &QComboBox::activated, this, [this] { onRateChosen(); });
    return true;
}

void CSC_WatchPage::startTimer() {
    timerId_ = kTimerId;
    if (timerRunner_.start)
        timerRunner_.start(period_);
}

void CSC_WatchPage::killTimer() {
    if (timerId_ == 0)
        return;
    // Cleared before stop runs; zero means no timer is running, which makes a second call do
    // nothing.
    timerId_ = 0;
    if (timerRunner_.stop)
        timerRunner_.stop();
}

void CSC_WatchPage::onAdd() {
    const zi_sensor_t* sensor = Core().Sensor();
    const int index = register_->currentIndex();
    if (sensor == nullptr || index < 0 || index >= static_cast<int>(sensor->num_regs))
        return;
    const zi_reg_t& reg = sensor->regs[index];
    const QString text = register_->itemText(index);
    // The model decides first: when it refuses the register, no tree row is made and the two lists
    // stay the same length.
    if (!model_.Add(text.toStdString(), &reg))
        return;
    auto* item = new QTreeWidgetItem(list_, {text, QString(kWatchValueUnread)});
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    if (timerId_ == 0)
        startTimer();
}

void CSC_WatchPage::onRemove() {
    if (model_.Empty())
        return;
    std::optional<size_t> selected;
    const QList<QTreeWidgetItem*> items = list_->selectedItems();
    if (!items.isEmpty())
        selected = static_cast<size_t>(list_->indexOfTopLevelItem(items.front()));
    // With nothing selected the first row goes: of three rows and no selection, index 0 is
    // removed.
    const size_t index = selected && *selected < model_.Rows().size() ? *selected : 0;
    model_.Remove(index);
    // takeTopLevelItem hands the item over to the caller, so it has to be deleted here.
    delete list_->takeTopLevelItem(static_cast<int>(index));
    if (model_.Empty())
        killTimer();
}

void CSC_WatchPage::onRateChosen() {
    // The running timer is stopped before period_ changes, and startTimer then reads the new
    // value.
    killTimer();
    period_ = rate_->currentData().toUInt();
    startTimer();
}

// While the page is hidden a tick reads nothing, but the timer goes on, so polling resumes once
// the page is visible. The pause guard lasts until the values have been shown.
void CSC_WatchPage::OnTimer(int id) {
    if (id != kTimerId || !HasWindow() || !isVisible())
        return;
    SensorControlCore& core = Core();
    PauseGuard pause(core);
    const std::vector<std::string> failed = model_.Poll(
        [&core](const zi_reg_t& reg) { return core.PollRegister(reg.unique_desc, false); },
        [&core] { return core.BoardSkipped(); });
    for (const std::string& row : failed)
        core.ReportFailure("reading \"" + row + "\" failed");
    showValues();
}

void CSC_WatchPage::showValues() {
    const std::vector<WatchListModel::Row>& rows = model_.Rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (QTreeWidgetItem* item = list_->topLevelItem(static_cast<int>(i)))
            item->setText(1, QString::fromStdString(rows[i].value));
}

} // namespace zi::pages
