/*
 * Runs two windows over one live analysis: a graph with a tab for each kind of analysis, and a
 * controls window holding its display switches and statistics. Starting attaches a frame copy to
 * the view's display and starts a worker on it; the worker draws each frame into Shared, and a
 * timer on the user-interface thread shows the newest image. Settings travel the other way: tab,
 * luminance and selection through the worker, while style, scale and the mouse marks lie in Shared
 * under its lock. Stopping lets go of the copy before it ends the worker.
 */
#include "analysis_dlg.h"

#include "image_view.h"

#include "shell/image_doc.h"
#include "shell/text_helpers.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWindow>

#include <mutex>

namespace zi::shell {
namespace {

// How often the dialog hands the selection to the worker and picks up a new graph.
constexpr int kTickMs = 30;
// The slider's upper end. The graph divides the range of its count axis by the scale, so 10
// magnifies a plain histogram about tenfold.
constexpr int kMaxScale = 10;
const QString kDash = QStringLiteral("-");

} // namespace

// ---------------------------------------------------------------------------------------------
// The controls window

CAnalysisCtrl::CAnalysisCtrl(QWidget* parent) : CToolDialog(parent) {
    // The start state is set before any signal is connected, so building the window triggers none
    // of the handlers below.
    setWindowTitle(QStringLiteral("Analysis Graph Controls"));
    setObjectName(QStringLiteral("AnalysisControls"));
    luminanceButton_ = new QRadioButton(QStringLiteral("Luminance"), this);
    combinedButton_ = new QRadioButton(QStringLiteral("Combined RGB"), this);
    // Matches luminance_, which starts false.
    combinedButton_->setChecked(true);
    bar_ = new QCheckBox(QStringLiteral("Bar"), this);
    grid_ = new QCheckBox(QStringLiteral("Grid"), this);
    scale_ = new QSlider(Qt::Horizontal, this);
    // Starts at 1 because the scale is used as a divisor; 1 leaves the range as it is.
    scale_->setRange(1, kMaxScale);
    scale_->setValue(1);
    auto field = [this] {
        auto* edit = new QLineEdit(kDash, this);
        edit->setReadOnly(true);
        edit->setMaximumWidth(80);
        return edit;
    };
    mean_ = field();
    deviation_ = field();
    pixels_ = field();
    median_ = field();
    maximum_ = field();

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Mean"), mean_);
    fields->addRow(QStringLiteral("Std. Dev."), deviation_);
    fields->addRow(QStringLiteral("Pixels"), pixels_);
    fields->addRow(QStringLiteral("Median"), median_);
    fields->addRow(QStringLiteral("Max"), maximum_);
    auto* modes = new QVBoxLayout;
    modes->addWidget(luminanceButton_);
    modes->addWidget(combinedButton_);
    modes->addWidget(bar_);
    modes->addWidget(grid_);
    modes->addWidget(new QLabel(QStringLiteral("Scale"), this));
    modes->addWidget(scale_);
    modes->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(modes);
    layout->addLayout(fields);

    // Brings the two boxes in line with the style. The signal it emits reaches nobody, as the
    // graph dialog connects only after this constructor has returned.
    setStyle(GraphStyle::Grid);
    EnableFields();
    // Radio buttons with the same parent exclude each other, so choosing Combined RGB also toggles
    // this one off. One connection therefore covers both directions.
    connect(luminanceButton_, &QRadioButton::toggled, this, [this](bool on) {
        luminance_ = on;
        EnableFields();
        emit settingsChanged();
    });
    // Connected to clicked, not toggled: setStyle calls setChecked on both boxes, which does not
    // emit clicked, so the handlers do not set each other off. Unticking either box gives the
    // plain style.
    connect(bar_, &QCheckBox::clicked, this,
            [this](bool on) { setStyle(on ? GraphStyle::Bar : GraphStyle::Plain); });
    connect(grid_, &QCheckBox::clicked, this,
            [this](bool on) { setStyle(on ? GraphStyle::Grid : GraphStyle::Plain); });
    connect(scale_, &QSlider::valueChanged, this, [this] { emit settingsChanged(); });
}

int CAnalysisCtrl::Scale() const {
    return scale_->value();
}

// Keeps the boxes exclusive by deriving both from the one style: Bar unticks Grid and the reverse,
// and Plain clears both.
void CAnalysisCtrl::setStyle(GraphStyle style) {
    style_ = style;
    bar_->setChecked(style == GraphStyle::Bar);
    grid_->setChecked(style == GraphStyle::Grid);
    emit settingsChanged();
}

// Scale, Bar and Grid are disabled together with the fields, yet keep their values. Switching to
// luminance leaves the dashes in place until the next statistics arrive.
void CAnalysisCtrl::EnableFields() {
    for (QWidget* control : std::initializer_list<QWidget*>{mean_, deviation_, pixels_, median_,
                                                            maximum_, scale_, bar_, grid_})
        control->setEnabled(luminance_);
    if (!luminance_) {
        for (QLineEdit* edit : {mean_, deviation_, pixels_, median_, maximum_})
            edit->setText(kDash);
    }
}

// A frame drawn before the switch to Combined RGB can still be delivered after it; without this
// test its figures would overwrite the dashes in the disabled fields.
void CAnalysisCtrl::ShowStatistics(const LuminanceStats& stats) {
    if (!luminance_)
        return;
    mean_->setText(QString::fromStdString(FormatString("%02.02f", stats.mean)));
    deviation_->setText(QString::fromStdString(FormatString("%02.02f", stats.deviation)));
    // The cast stands before the multiplication, so the product is formed in 64 bits and a large
    // area cannot overflow an int.
    pixels_->setText(QString::number(static_cast<long long>(stats.width) * stats.height));
    median_->setText(QString::number(stats.median));
    maximum_->setText(QString::number(stats.maximum));
}

// ---------------------------------------------------------------------------------------------
// The graph dialog

// What the dialog and the worker share; kept alive by the worker's drawing for as long as it
// runs, so a worker that ends late never reaches a freed dialog.
struct CAnalysisDlg::Shared {
    std::mutex lock; // guards marks, image, outcome, imageNumber
    GraphMarks marks;
    QImage image;
    GraphOutcome outcome;
    // Goes up by one with each finished image. The dialog compares it with the number it showed
    // last, so it needs no separate "new image" flag to clear.
    uint64_t imageNumber = 0;
    // Set on the user-interface thread and taken by the worker before its next drawing, which
    // leaves the accumulator itself to one thread and without a lock.
    std::atomic<bool> resetAccumulation{false};
    ProfileAccumulator accumulator; // the worker's alone
};

// The tab bar is filled and set before its signal is connected, so SetTab does not run during
// construction.
CAnalysisDlg::CAnalysisDlg(const Services& services, QWidget* parent)
    : CToolDialog(parent), services_(services), view_(services.view),
      shared_(std::make_shared<Shared>()) {
    setWindowTitle(QStringLiteral("Analysis Graph"));
    setObjectName(QStringLiteral("AnalysisGraph"));
    tabs_ = new QTabBar(this);
    for (const char* text : {"Intensity", "Histogram", "Cumulative Intensity",
                             "Cumulative Histogram", "Accumulate", "Noise"})
        tabs_->addTab(QString::fromLatin1(text));
    graph_ = new QLabel(this);
    graph_->setObjectName(QStringLiteral("analysisGraph"));
    // The label has exactly the size of the drawn image, so mouse positions on it can be used as
    // image coordinates without conversion.
    graph_->setFixedSize(kGraphWidth, kGraphHeight);
    // Without tracking, move events would come only while a button is held, and the crosshair
    // could not follow the free mouse.
    graph_->setMouseTracking(true);
    graph_->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(tabs_);
    layout->addWidget(graph_);

    // Given the dialog's parent rather than the dialog itself, which is why the destructor deletes
    // it by hand.
    controls_ = new CAnalysisCtrl(parent);
    controls_->hide();
    tabs_->setCurrentIndex(tab_);
    clearGraph();

    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { SetTab(index); });
    connect(controls_, &CAnalysisCtrl::settingsChanged, this, [this] { pushSettings(); });
    connect(this, &CToolDialog::closedByUser, this, [this] {
        StopAnalysis();
        controls_->hide();
        if (services_.closed)
            services_.closed();
    });
    tick_.setInterval(kTickMs);
    connect(&tick_, &QTimer::timeout, this, [this] { onTick(); });
}

CAnalysisDlg::~CAnalysisDlg() {
    StopAnalysis();
    delete controls_;
}

// Replaces only what is shown; the image in Shared and its number stay, so the graph remains white
// until the worker finishes another one.
void CAnalysisDlg::clearGraph() {
    shown_ = QImage(kGraphWidth, kGraphHeight, QImage::Format_RGB32);
    shown_.fill(Qt::white);
    graph_->setPixmap(QPixmap::fromImage(shown_));
}

// Does nothing without a view, document and camera. Called during a run, it only attaches the
// existing copy again and leaves tab and worker alone.
void CAnalysisDlg::StartAnalysis() {
    CImageView* view = view_.data();
    if (view == nullptr || services_.document == nullptr ||
        services_.document->GetCamera() == nullptr)
        return;
    if (copy_ == nullptr)
        copy_ = std::make_shared<AnalysisFrameCopy>();
    view->display().AttachAnalysis(copy_);
    if (worker_.Running())
        return;
    // The selection may not suit the tab left open last, so the start tab is chosen from both.
    const auto mode = static_cast<SelectionMode>(view->selection().mode);
    const int chosen =
        static_cast<int>(ChooseStartTab(mode, static_cast<AnalysisTab>(tabs_->currentIndex())));
    if (chosen != tabs_->currentIndex())
        tabs_->setCurrentIndex(chosen); // SetTab follows
    tab_ = chosen;
    // Settings go in before the worker starts, so its first frame already has the right tab and
    // selection.
    pushSettings();
    // The drawing function captures this pointer and not the dialog, so it can finish after the
    // dialog is gone.
    std::shared_ptr<Shared> shared = shared_;
    const bool started = worker_.Start(copy_, [shared](const AnalysisFrame& frame) {
        GraphMarks marks;
        {
            // The marks are copied and the lock released before drawing, so mouse handling and the
            // timer do not wait for a whole graph.
            std::lock_guard guard(shared->lock);
            marks = shared->marks;
        }
        // Reads and clears the request in one step; a tab change that comes during the drawing
        // stays set for the next frame.
        if (shared->resetAccumulation.exchange(false))
            shared->accumulator.Reset();
        GraphOutcome outcome;
        QImage image = DrawAnalysisGraph(frame, marks, shared->accumulator, outcome);
        // Image, outcome and number change under one lock, so the timer cannot pair a new image
        // with older statistics.
        std::lock_guard guard(shared->lock);
        shared->image = std::move(image);
        shared->outcome = outcome;
        ++shared->imageNumber;
    });
    if (!started) {
        // The worker of an earlier run that did not stop in time is still drawing.
        view->display().DetachAnalysis();
        copy_.reset();
        if (services_.notify)
            services_.notify("The analysis graph is still finishing its last drawing; open it "
                             "again in a moment.");
        return;
    }
    tick_.start();
}

// Detaches the display first so that no further picture reaches the copy, then waits for the
// worker. The guides are switched off for the next run, while the indicator rectangle stays.
bool CAnalysisDlg::StopAnalysis() {
    if (view_ != nullptr)
        view_->display().DetachAnalysis();
    tick_.stop();
    const bool wasRunning = worker_.Running();
    const bool ended = worker_.Stop();
    copy_.reset();
    {
        std::lock_guard guard(shared_->lock);
        shared_->marks.guides = false;
    }
    // Stopping an idle dialog, as the destructor may do after a close, says nothing.
    if (wasRunning && !ended && services_.notify)
        services_.notify("The analysis graph did not stop in time; it ends once its last "
                         "drawing is done.");
    return ended;
}

// Runs on each tick as well as on changes, so a selection moved on the picture is picked up
// without a signal from the view. If the view is gone, the selection keeps its default.
void CAnalysisDlg::pushSettings() {
    AnalysisSettings settings;
    settings.tab = static_cast<AnalysisTab>(tab_);
    settings.luminance = controls_->Luminance();
    if (view_ != nullptr) {
        const CImageView::Selection& s = view_->selection();
        settings.selection = {static_cast<SelectionMode>(s.mode), s.x0, s.y0, s.x1, s.y1};
    }
    worker_.SetSettings(settings);
    std::lock_guard guard(shared_->lock);
    shared_->marks.style = controls_->Style();
    shared_->marks.scale = controls_->Scale();
}

void CAnalysisDlg::onTick() {
    pushSettings();
    QImage image;
    GraphOutcome outcome;
    uint64_t number = 0;
    {
        std::lock_guard guard(shared_->lock);
        // Nothing new was drawn, so the repaint is saved. If several images were finished since
        // the last tick, say 8 and 9 after 7, only 9 is shown.
        if (shared_->imageNumber == shownNumber_)
            return;
        // Copying a QImage only shares its data, so the lock is held briefly; the conversion to a
        // pixmap happens after it is released.
        image = shared_->image;
        outcome = shared_->outcome;
        number = shared_->imageNumber;
    }
    shownNumber_ = number;
    shown_ = image;
    graph_->setPixmap(QPixmap::fromImage(shown_));
    if (outcome.luminance)
        controls_->ShowStatistics(*outcome.luminance);
}

// Reached both from callers and from the tab bar's signal. An index outside the tabs, such as the
// -1 of an empty bar, is ignored.
void CAnalysisDlg::SetTab(int tab) {
    if (tab < 0 || tab >= kAnalysisTabCount)
        return;
    // Set before the tab bar is moved: that move calls SetTab again through the signal, and the
    // nested call then finds both equal and goes no deeper.
    tab_ = tab;
    if (tabs_->currentIndex() != tab)
        tabs_->setCurrentIndex(tab);
    // An accumulated profile starts afresh after a tab change.
    shared_->resetAccumulation = true;
    clearGraph();
    pushSettings();
    FollowTabWithControls();
}

void CAnalysisDlg::FollowTabWithControls() {
    const bool histogram = tab_ == static_cast<int>(AnalysisTab::Histogram) ||
                           tab_ == static_cast<int>(AnalysisTab::CumulativeHistogram);
    if (histogram && isVisible())
        ShowControlsBelow();
    else
        controls_->hide();
}

void CAnalysisDlg::ShowControlsBelow() {
    // Below the dialog's frame, not over its bottom edge. Until the window system has told this
    // window's frame (just after it is first shown) its frame is taken to be the main window's.
    QRect frame = frameGeometry();
    if (frame == geometry()) {
        const QWidget* main = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
        if (main != nullptr && main->windowHandle() != nullptr)
            frame = geometry().marginsAdded(main->windowHandle()->frameMargins());
    }
    // QRect::bottom() is the last row inside the rectangle: top 100 and height 300 give 399, so
    // the controls start at row 400.
    controls_->move(frame.left(), frame.bottom() + 1);
    controls_->EnableFields();
    controls_->show();
}

bool CAnalysisDlg::GuidesOn() const {
    std::lock_guard guard(shared_->lock);
    return shared_->marks.guides;
}

// Testing one corner is enough, because both are set and reset together.
bool CAnalysisDlg::IndicatorSet() const {
    std::lock_guard guard(shared_->lock);
    return shared_->marks.indicatorA.has_value();
}

// Takes the lock itself through GuidesOn and IndicatorSet. The mutex is not recursive, so a caller
// must not hold it.
QMenu* CAnalysisDlg::BuildContextMenu() {
    auto* menu = new QMenu(this);
    QAction* guides = menu->addAction(QStringLiteral("&Lens Correction Guides"));
    guides->setCheckable(true);
    guides->setChecked(GuidesOn());
    guides->setEnabled(tab_ == static_cast<int>(AnalysisTab::Intensity) ||
                       tab_ == static_cast<int>(AnalysisTab::CumulativeIntensity));
    connect(guides, &QAction::triggered, this, [this] {
        std::lock_guard guard(shared_->lock);
        shared_->marks.guides = !shared_->marks.guides;
    });
    QAction* indicatorOff = menu->addAction(QStringLiteral("&Indicator Off"));
    indicatorOff->setEnabled(IndicatorSet());
    connect(indicatorOff, &QAction::triggered, this, [this] {
        std::lock_guard guard(shared_->lock);
        shared_->marks.indicatorA.reset();
        shared_->marks.indicatorB.reset();
    });
    return menu;
}

// Handles the graph label's mouse events. It only changes the marks; the effect appears with the
// next frame the worker draws.
bool CAnalysisDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched != graph_)
        return CToolDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint point = mouse->position().toPoint();
        if (mouse->button() == Qt::LeftButton) {
            std::lock_guard guard(shared_->lock);
            // Both corners start at the pressed point, and dragging then moves only the second.
            shared_->marks.indicatorA = point;
            shared_->marks.indicatorB = point;
            dragging_ = true;
        } else if (mouse->button() == Qt::RightButton) {
            QMenu* menu = BuildContextMenu();
            // A new menu is built for each right click, so it must delete itself on closing or
            // they would pile up under the dialog. popup returns at once, without waiting for a
            // choice.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(graph_->mapToGlobal(point));
        }
        return true;
    }
    case QEvent::MouseMove: {
        const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
        std::lock_guard guard(shared_->lock);
        shared_->marks.mouse = point;
        if (dragging_)
            shared_->marks.indicatorB = point;
        return true;
    }
    case QEvent::MouseButtonRelease:
        // Ends the drag but leaves the rectangle, which stays until the menu's Indicator Off or a
        // new press.
        dragging_ = false;
        return true;
    case QEvent::Leave: {
        std::lock_guard guard(shared_->lock);
        // Takes the crosshair away; returning false lets the label see the event as well.
        shared_->marks.mouse.reset();
        return false;
    }
    default:
        return CToolDialog::eventFilter(watched, event);
    }
}

} // namespace zi::shell
