// The info bar ("Control Dialog"): a two-column list of the sensor, the software, the board and
// the image format and, while streaming, the live statistics refreshed every 100 ms; below it
// the "Mouse Selection" box that sets the view's one selection mode. While the bar is hidden
// the statistics go to the main frame's status line instead. The refresh runs only while the
// figures can change: not while the stream is stopped or paused, nor while the board delivers
// no frames (the tick that finds it silent is the last until frames come again).
#pragma once

#include "shell/info_texts.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class QComboBox;
class QTreeWidget;

namespace zi::shell {

class CImageDoc;
class CImageView;

class CInfoDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 122;
    static constexpr int kStatisticsPeriodMs = 100;

    struct Services {
        CImageDoc* document = nullptr;
        CImageView* view = nullptr;
        // Whether the bar and the frame's status bar are shown, and the status line's text.
        std::function<bool()> barShown;
        std::function<bool()> statusBarShown;
        std::function<void(const QString& text)> setStatusText;
        // The frame's menu checks, after the combo box changed the selection mode.
        std::function<void()> updateMenuChecks;
    };

    CInfoDlg(const Services& services, QWidget* parent = nullptr);

    // Rows 0 to 3, 6 to 8, 10 to 12 and 14 to 16 (only with a camera).
    void RefreshSensorInfo();
    // Refreshes the sensor information, then starts (on: the stream runs and is not paused) or
    // stops the statistics timer.
    void EnableStatistics(bool on);
    // A frame was shown: the refresh that stopped for a silent board starts again.
    void FramesArrived();
    bool StatisticsRunning() const { return timer_.isActive(); }
    // One tick of the statistics timer; false when nothing was computed (bar and status bar
    // both hidden).
    bool StatisticsTick();
    // The frame shows the view's selection mode (0 off to 4 point).
    void ShowSelectionMode(int mode);

    QString RowText(int row) const;
    QString RowLabel(int row) const;
    QComboBox* SelectionBox() const { return selection_; }
    QTreeWidget* List() const { return list_; }

private:
    void onSelectionChosen(int index);

    Services services_;
    QTreeWidget* list_ = nullptr;
    QComboBox* selection_ = nullptr;
    QTimer timer_;
    bool statisticsOn_ = false;      // the stream runs and is not paused
    QSize listHint_;                 // the list's size hint when the layout last asked
    bool statusLineWritten_ = false; // the status line carries the figures
};

} // namespace zi::shell
