// The four on-chip white-balance pages of the ZI-S108SOC family: every control bound to a
// register or bitfield through SocAwbControlTable, shown by its kind and written back from it.
#pragma once

#include "sensor_control_page.h"
#include "value_entry_dlg.h"

#include "pages/soc_awb_table.h"

#include <cstdint>
#include <map>

class QAbstractButton;
class QLineEdit;
class QPushButton;

namespace zi::pages {

class CSC_SOC_WhiteBalancePage : public CSC_SensorControl {
    Q_OBJECT
public:
    // page 0..3: "White Balance", "... Advanced", "... Developer", "... Developer Advanced".
    CSC_SOC_WhiteBalancePage(int page, int templateId, QWidget* parent = nullptr);

    bool Init(const shell::SensorControlContext* context);
    bool OnSetActive() override;
    void SetValueEntryRunner(ValueEntryRunner runner) { runEntry_ = std::move(runner); }

    // The control of a table row (check box, radio button or edit); null for another page's row.
    QWidget* control(int row) const;
    QPushButton* defaultButton() const { return default_; }

protected:
    bool OnInitDialog() override;

private:
    void buildControls();
    void showRow(int row);
    void showRadios();
    void onClicked(int row);
    void onEdited(int row);
    void onDefault();

    int page_;
    ValueEntryRunner runEntry_;
    std::map<int, QWidget*> controls_;
    std::map<int, QString> shownText_;
    QPushButton* default_ = nullptr;
};

class CSC_SOC_WhiteBalance : public CSC_SOC_WhiteBalancePage {
    Q_OBJECT
public:
    explicit CSC_SOC_WhiteBalance(QWidget* parent = nullptr)
        : CSC_SOC_WhiteBalancePage(0, 2119, parent) {}
};

class CSC_SOC_WhiteBalance2 : public CSC_SOC_WhiteBalancePage {
    Q_OBJECT
public:
    explicit CSC_SOC_WhiteBalance2(QWidget* parent = nullptr)
        : CSC_SOC_WhiteBalancePage(1, 2148, parent) {}
};

class CSC_SOC_WhiteBalance3 : public CSC_SOC_WhiteBalancePage {
    Q_OBJECT
public:
    explicit CSC_SOC_WhiteBalance3(QWidget* parent = nullptr)
        : CSC_SOC_WhiteBalancePage(2, 2149, parent) {}
};

class CSC_SOC_WhiteBalance4 : public CSC_SOC_WhiteBalancePage {
    Q_OBJECT
public:
    explicit CSC_SOC_WhiteBalance4(QWidget* parent = nullptr)
        : CSC_SOC_WhiteBalancePage(3, 2150, parent) {}
};

} // namespace zi::pages
