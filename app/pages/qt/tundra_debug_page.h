// The "Debug::Tundra" page: starts and dumps the sensor's on-chip event log and sends the
// board's reset request after asking. Each result shows on the page.
#pragma once

#include "sensor_control_page.h"

#include <functional>

class QLabel;
class QPushButton;

namespace zi::pages {

// Asks a yes/no question; tests put a scripted answer in its place.
using ConfirmAsker = std::function<bool(QWidget* parent, const QString& question)>;

class CSC_Tundra_Debug : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2126;

    explicit CSC_Tundra_Debug(QWidget* parent = nullptr);

    bool Init(const shell::SensorControlContext* context);
    void SetConfirmAsker(ConfirmAsker asker) { confirm_ = std::move(asker); }
    // The reset request, after the engineer agreed.
    void OnReset();

    QPushButton* restartButton() const { return restart_; }
    QPushButton* dumpButton() const { return dump_; }
    QPushButton* resetButton() const { return reset_; }
    QLabel* resultLabel() const { return result_; }

protected:
    bool OnInitDialog() override;

private:
    void runLogCommand(uint8_t command);

    ConfirmAsker confirm_;
    QPushButton* restart_ = nullptr;
    QPushButton* dump_ = nullptr;
    QPushButton* reset_ = nullptr;
    QLabel* result_ = nullptr;
};

} // namespace zi::pages
