// The "Lens Correction" page: the six lens-shading curves as knee points dragged on a graph,
// the enable box, the context menu's shapes, and the detection of the shading from a white
// frame. The curves, the register traffic and the detection live in LensCorrectionControl; the
// page shows them and turns mouse and button actions into its calls.
#pragma once

#include "sensor_control_page.h"

#include "pages/lens_correction_control.h"

#include <QPointer>
#include <QWidget>

class QAction;
class QCheckBox;
class QMenu;
class QMessageBox;
class QPushButton;
class QRadioButton;
class QTimer;

namespace zi::pages {

class CSC_LensCorrection;

// The graph control: draws the curves and hands the mouse to the page.
class LensGraph : public QWidget {
public:
    explicit LensGraph(CSC_LensCorrection* page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CSC_LensCorrection* page_;
};

class CSC_LensCorrection : public CSC_SensorControl {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 2123;
    // A detection waits this long for its frame before it gives up and restores the sensor.
    static constexpr int kDetectionTimeoutMs = 20000;

    explicit CSC_LensCorrection(QWidget* parent = nullptr);
    ~CSC_LensCorrection() override;

    bool Init(const shell::SensorControlContext* context);
    bool OnSetActive() override;
    // Leaving the page ends a running detection.
    bool OnKillActive() override;
    // Finishes a detection whose result the pipeline posted.
    void OnRefresh() override;

    LensCorrectionControl& Control() { return control_; }
    // For the curve-fit page, with or without this page's window: the curves from the pipeline,
    // and every channel written to the sensor (nothing in software mode).
    void LoadCurvesFromPipe();
    void ApplyAllChannels();
    // The working knees from seven points, clamped, stored and written.
    void SetKneePoints(const LensCurve& knees);
    // Ends a running detection and restores the sensor (the page is left, the dialog closed,
    // the camera closed); false when none ran.
    bool CancelDetection();
    // The same, after taking in a result the pipeline has already posted.
    void EndDetection();
    void SetDetectionTimeout(int milliseconds) { detectionTimeoutMs_ = milliseconds; }

    // Mouse editing in pixels of the graph control.
    void GraphPress(int px, int py);
    void GraphMove(int px, int py);
    void GraphRelease(int px, int py);
    int SelectedKnee() const { return selectedKnee_; }

    QCheckBox* enableBox() const { return enable_; }
    QRadioButton* horizontalRadio() const { return horizontal_; }
    QRadioButton* verticalRadio() const { return vertical_; }
    QCheckBox* colourBox(int channel) const { return colours_[channel]; }
    QPushButton* detectButton() const { return detect_; }
    QWidget* graph() const { return graph_; }
    QMenu* contextMenu() const { return menu_; }
    QAction* menuAction(int id) const;
    // The detection's last message (empty when none was shown).
    QString DetectionMessage() const;

protected:
    bool OnInitDialog() override;
    void OnRegisterChanged(uint32_t id, uint16_t value) override;

private:
    friend class LensGraph;
    void buildControls();
    void onSelection();
    void onEnable();
    void onDetect();
    void onDetectionTimeout();
    void finishDetection(int result);
    void enableControls();
    void showDetectionMessage(const QString& text);
    void redraw();
    void paintGraph(QWidget* target);
    std::optional<LensPoint> graphPoint(int px, int py, bool clampInside) const;
    void moveSelected(LensPoint point, bool apply);

    LensCorrectionControl control_;
    bool dragging_ = false;
    int selectedKnee_ = -1;
    int detectionTimeoutMs_ = kDetectionTimeoutMs;

    QCheckBox* enable_ = nullptr;
    QRadioButton* horizontal_ = nullptr;
    QRadioButton* vertical_ = nullptr;
    QCheckBox* colours_[3] = {};
    QPushButton* detect_ = nullptr;
    LensGraph* graph_ = nullptr;
    QMenu* menu_ = nullptr;
    QTimer* detectionTimer_ = nullptr;
    QPointer<QMessageBox> message_;
    // A detection was cancelled because the page or the dialog was left.
    bool cancelledWhileAway_ = false;
};

} // namespace zi::pages
