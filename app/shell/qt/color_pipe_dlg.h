// "Color Processing Pipeline": the processing chain as a row of buttons, each opening the
// sensor-control page of its stage (which page depends on whether the sensor is a system on a
// chip). A page the sensor-control dialog does not hold only brings that dialog up.
#pragma once

#include "tool_dialog.h"

#include <functional>
#include <map>

class QPushButton;

namespace zi::shell {

class CColorPipeDlg : public CToolDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 217;

    struct Services {
        // Whether the open sensor is a system on a chip.
        std::function<bool()> socSensor;
        // Makes the page of that class the sensor-control dialog's active page; false when the
        // dialog has no such page.
        std::function<bool(const char* pageClass)> selectPage;
        // Shows the sensor-control dialog and makes it the active window.
        std::function<void()> showSensorControl;
    };

    explicit CColorPipeDlg(const Services& services, QWidget* parent = nullptr);

    void OnButton(int id);
    QPushButton* Button(int id) const;

private:
    Services services_;
    std::map<int, QPushButton*> buttons_;
};

} // namespace zi::shell
