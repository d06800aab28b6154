#include "awb_zones_page.h"

#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"
#include "pages/page_table.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace zi::pages {

CSC_SOC_AWB_Zones::CSC_SOC_AWB_Zones(QWidget* parent) : CSC_SensorControl(kTemplateId, parent) {}

bool CSC_SOC_AWB_Zones::Init(const shell::SensorControlContext* context) {
    return CSC_SensorControl::Init(context) && IsAvailable();
}

bool CSC_SOC_AWB_Zones::IsAvailable() {
    SensorControlCore& core = Core();
    const CColorPipe* pipe = core.ColorPipe();
    _zi_camera_t* camera = core.Camera();
    if (camera == nullptr || pipe == nullptr)
        return false;
    return AwbZonesPageFits(zi_IsSOC(camera) != 0, pipe->socBypassActive.load(),
                            pipe->advancedPagesEnabled.load(),
                            zi_ExistsRegister(camera, "ZONE_FLAG_1") != 0);
}

bool CSC_SOC_AWB_Zones::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    viewZones_ = new QCheckBox(tr("View White Balance Zones"), this);
    viewZones_->setObjectName("viewZones3142");
    layout->addWidget(viewZones_);
    layout->addStretch(1);
    connect(viewZones_, &QCheckBox::clicked, this, [this](bool checked) {
        if (Core().IsUpdating())
            return;
        SetPipeParam(imaging::param::AwbZonesEnabled, checked ? 1 : 0);
        OnSetActive();
    });
    return true;
}

bool CSC_SOC_AWB_Zones::OnSetActive() {
    if (!HasWindow())
        return false;
    {
        UpdatingGuard updating(Core());
        viewZones_->setChecked(PipeParam(imaging::param::AwbZonesEnabled) != 0);
    }
    return CSC_SensorControl::OnSetActive();
}

} // namespace zi::pages
