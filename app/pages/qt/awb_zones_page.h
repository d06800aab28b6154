// "Debug::AWB Zones": shows the white-balance zones an SOC sensor flags, outlined on the live
// picture (colour-pipe parameter 182).
#pragma once

#include "sensor_control_page.h"

class QCheckBox;

namespace zi::pages {

class CSC_SOC_AWB_Zones : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2127;

    explicit CSC_SOC_AWB_Zones(QWidget* parent = nullptr);

    bool Init(const shell::SensorControlContext* context);
    bool IsAvailable();
    bool OnSetActive() override;

    QCheckBox* viewZonesBox() const { return viewZones_; }

protected:
    bool OnInitDialog() override;

private:
    QCheckBox* viewZones_ = nullptr;
};

} // namespace zi::pages
