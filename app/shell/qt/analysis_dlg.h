// "Analysis Graph": live profiles, histograms, their cumulative forms, an accumulated profile and
// noise figures of the area selected on the picture, drawn by a worker thread each time the
// display thread has shown a new picture; and "Analysis Graph Controls", the window with the
// luminance statistics and the display switches beside it.
//
// The worker never touches a widget: it paints a QImage into a hand-over that this dialog's timer
// picks up on the user-interface thread, together with the statistics.
#pragma once

#include "analysis_graph.h"
#include "tool_dialog.h"

#include "shell/analysis_worker.h"

#include <QImage>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QSlider;
class QTabBar;

namespace zi::shell {

class CImageDoc;
class CImageView;

class CAnalysisCtrl : public CToolDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 232;

    explicit CAnalysisCtrl(QWidget* parent = nullptr);

    bool Luminance() const { return luminance_; }
    GraphStyle Style() const { return style_; }
    int Scale() const;
    // The statistics of the luminance histogram (luminance mode only).
    void ShowStatistics(const LuminanceStats& stats);
    // The fields and switches follow the luminance mode (dashes without it).
    void EnableFields();

    QRadioButton* LuminanceButton() const { return luminanceButton_; }
    QRadioButton* CombinedButton() const { return combinedButton_; }
    QCheckBox* BarBox() const { return bar_; }
    QCheckBox* GridBox() const { return grid_; }
    QSlider* ScaleSlider() const { return scale_; }
    QLineEdit* MeanField() const { return mean_; }
    QLineEdit* DeviationField() const { return deviation_; }
    QLineEdit* PixelsField() const { return pixels_; }
    QLineEdit* MedianField() const { return median_; }
    QLineEdit* MaximumField() const { return maximum_; }

signals:
    void settingsChanged();

private:
    void setStyle(GraphStyle style);

    bool luminance_ = false;
    GraphStyle style_ = GraphStyle::Grid;
    QRadioButton* luminanceButton_ = nullptr;
    QRadioButton* combinedButton_ = nullptr;
    QCheckBox* bar_ = nullptr;
    QCheckBox* grid_ = nullptr;
    QSlider* scale_ = nullptr;
    QLineEdit* mean_ = nullptr;
    QLineEdit* deviation_ = nullptr;
    QLineEdit* pixels_ = nullptr;
    QLineEdit* median_ = nullptr;
    QLineEdit* maximum_ = nullptr;
};

class CAnalysisDlg : public CToolDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 138;

    struct Services {
        CImageDoc* document = nullptr;
        CImageView* view = nullptr;
        // The dialog was closed by the user (the frame's menu checks follow).
        std::function<void()> closed;
        // Where a stop that did not end in time is said.
        std::function<void(const std::string& text)> notify;
    };

    CAnalysisDlg(const Services& services, QWidget* parent = nullptr);
    ~CAnalysisDlg() override;

    // With a camera: the display thread copies each shown picture, and the worker (unless it
    // runs) starts on the tab that suits the selection.
    void StartAnalysis();
    // The display thread lets go of the copy, the worker ends within its bound; false when it
    // did not (it is said, and the thread is joined later).
    bool StopAnalysis();
    bool IsRunning() const { return worker_.Running(); }

    int CurrentTab() const { return tab_; }
    // The controls window below the dialog, shown with its fields as the luminance mode has them.
    void ShowControlsBelow();
    // The controls window belongs to the histogram tabs: shown below the dialog on them while the
    // dialog shows, hidden on the others.
    void FollowTabWithControls();
    void SetTab(int tab);
    // The right button's menu on the graph.
    QMenu* BuildContextMenu();
    bool GuidesOn() const;
    bool IndicatorSet() const;

    // What the graph shows now and how many frames the worker has drawn.
    QImage GraphImage() const { return shown_; }
    uint64_t FramesDrawn() const { return shownNumber_; }
    QTabBar* Tabs() const { return tabs_; }
    QLabel* Graph() const { return graph_; }
    CAnalysisCtrl* Controls() const { return controls_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Shared;

    void onTick();
    void pushSettings();
    void clearGraph();

    Services services_;
    // The view may go before the dialog when the frame's children are taken apart.
    QPointer<CImageView> view_;
    QTabBar* tabs_ = nullptr;
    QLabel* graph_ = nullptr;
    CAnalysisCtrl* controls_ = nullptr;
    QTimer tick_;
    int tab_ = static_cast<int>(AnalysisTab::Intensity);
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<AnalysisFrameCopy> copy_;
    AnalysisWorker worker_;
    QImage shown_;
    uint64_t shownNumber_ = 0;
    bool dragging_ = false;
};

} // namespace zi::shell
