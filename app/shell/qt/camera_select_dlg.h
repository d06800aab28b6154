// "Multiple cameras detected": one line per opened camera with its sensor, the sensor's
// description version, the board and its firmware; a double click or OK opens the chosen one.
#pragma once

#include "single_end.h"

#include "zidlib.h"

#include <QDialog>

#include <vector>

class QListWidget;

namespace zi::shell {

class CCameraSelectDlg : public SingleEnd<QDialog> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 207;

    CCameraSelectDlg(const std::vector<const _zi_camera_t*>& cameras, QWidget* parent = nullptr);

    // The chosen camera's index once the dialog was accepted; -1 before and when cancelled.
    int Chosen() const { return chosen_; }
    QListWidget* List() const { return list_; }

    void accept() override;

private:
    QListWidget* list_ = nullptr;
    int chosen_ = -1;
};

} // namespace zi::shell
