// The "Zoom/Pan Control" page: the on-chip resizer's zoom window (the part of the array read,
// at the pan) and output window (the size it is scaled to), shown as a diagram whose handles the
// mouse drags, as typed sizes and pans, and as size presets. Every change goes to the sensor;
// a drag draws as it goes and writes at most every 200 ms and at the release, so the stream is
// not stopped and restarted for every mouse move.
#pragma once

#include "sensor_control_page.h"
#include "value_entry_dlg.h"
#include "zoom_pan_diagram.h"

#include "pages/zoom_pan_geometry.h"
#include "pages/zoom_pan_sensor.h"

#include <QElapsedTimer>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace zi::pages {

class CSC_SOC_ZoomPan : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2125;
    // The least time between two writes while dragging.
    static constexpr int kDragWriteIntervalMs = 200;

    explicit CSC_SOC_ZoomPan(QWidget* parent = nullptr);

    bool Init(const shell::SensorControlContext* context);
    void SetValueEntryRunner(ValueEntryRunner runner) { runEntry_ = std::move(runner); }
    bool OnSetActive() override;

    const ZoomPanState& State() const { return state_; }
    ZoomPanDiagram* diagram() const { return diagram_; }
    QLineEdit* panXEdit() const { return panX_; }
    QLineEdit* panYEdit() const { return panY_; }
    QLineEdit* zoomWidthEdit() const { return zoomWidth_; }
    QLineEdit* zoomHeightEdit() const { return zoomHeight_; }
    QLineEdit* outputWidthEdit() const { return outputWidth_; }
    QLineEdit* outputHeightEdit() const { return outputHeight_; }
    QComboBox* zoomPresets() const { return zoomPresets_; }
    QComboBox* outputPresets() const { return outputPresets_; }
    QCheckBox* aspectBox() const { return aspect_; }
    QCheckBox* centreBox() const { return centre_; }
    QCheckBox* zoomInBox() const { return zoomIn_; }
    QCheckBox* zoomOutBox() const { return zoomOut_; }
    QLabel* zoomCaption() const { return zoomCaption_; }
    QLabel* outputCaption() const { return outputCaption_; }

protected:
    bool OnInitDialog() override;

private:
    enum class Field { PanX, PanY, ZoomWidth, ZoomHeight, OutputWidth, OutputHeight };

    void buildControls();
    void load();
    void write();
    void redraw();
    void onMouse(ZoomPanDiagram::MouseAction action, QPoint point);
    int32_t fieldValue(Field field) const;
    void onFieldEdited(Field field, QLineEdit* edit);
    // The preset a user's choice in one of the combos names; nothing while updating.
    std::optional<ZoomSizePreset> presetChosen(QComboBox* combo, int index);
    void onZoomPreset(int index);
    void onOutputPreset(int index);
    void onCentreClicked();
    void onReducerClicked(QCheckBox* box, const char* bitfield, uint16_t& flag);

    ZoomPanState state_;
    ZoomPanCaptions captions_;
    bool dragging_ = false;
    bool dragUnwritten_ = false;
    QElapsedTimer sinceWrite_;
    ValueEntryRunner runEntry_;

    ZoomPanDiagram* diagram_ = nullptr;
    ZoomPanDiagramRoom* diagramRoom_ = nullptr;
    QLineEdit* panX_ = nullptr;
    QLineEdit* panY_ = nullptr;
    QLineEdit* zoomWidth_ = nullptr;
    QLineEdit* zoomHeight_ = nullptr;
    QLineEdit* outputWidth_ = nullptr;
    QLineEdit* outputHeight_ = nullptr;
    QLineEdit* sensorWidth_ = nullptr;
    QLineEdit* sensorHeight_ = nullptr;
    QComboBox* zoomPresets_ = nullptr;
    QComboBox* outputPresets_ = nullptr;
    QLabel* zoomCaption_ = nullptr;
    QLabel* outputCaption_ = nullptr;
    QLabel* panCaption_ = nullptr;
    QCheckBox* aspect_ = nullptr;
    QCheckBox* centre_ = nullptr;
    QCheckBox* zoomIn_ = nullptr;
    QCheckBox* zoomOut_ = nullptr;
};

} // namespace zi::pages
