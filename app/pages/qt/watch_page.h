// The register watch page: registers chosen by the engineer, read again on a timer while the
// page is visible.
#pragma once

#include "sensor_control_page.h"

#include "pages/watch_list_model.h"

#include <functional>

class QComboBox;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace zi::pages {

// Starts (with a period in milliseconds) and stops the page's polling timer; tests tick the
// page themselves through OnTimer.
struct PollTimerRunner {
    std::function<void(uint32_t milliseconds)> start;
    std::function<void()> stop;
};

class CSC_WatchPage : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2136;
    static constexpr int kTimerId = 2;

    explicit CSC_WatchPage(QWidget* parent = nullptr);
    ~CSC_WatchPage() override;

    bool Init(const shell::SensorControlContext* context);
    void SetTimerRunner(PollTimerRunner runner) { timerRunner_ = std::move(runner); }

    // A tick of timer `id`.
    void OnTimer(int id);
    int TimerId() const { return timerId_; }
    uint32_t Period() const { return period_; }
    const WatchListModel& Model() const { return model_; }

    QComboBox* rateCombo() const { return rate_; }
    QComboBox* registerCombo() const { return register_; }
    QTreeWidget* list() const { return list_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* removeButton() const { return remove_; }

protected:
    bool OnInitDialog() override;

private:
    void onAdd();
    void onRemove();
    void onRateChosen();
    void startTimer();
    void killTimer();
    void showValues();

    WatchListModel model_;
    int timerId_ = 0;
    uint32_t period_ = 1000;
    PollTimerRunner timerRunner_;
    QTimer* timer_ = nullptr;

    QComboBox* rate_ = nullptr;
    QComboBox* register_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
};

} // namespace zi::pages
