/*
 * Turns mouse, menu and button actions on the lens graph into calls of control_, then repaints
 * from the control's model. An edit goes from a pixel to a graph point, into the working knees,
 * through a clamp and on to the stored curves; the sensor is only asked for when the button is
 * released. A detection runs beside this: it is started by the button and ends by a polled result,
 * a cancel or the timer, and the controls are locked meanwhile. Init has to come before the window
 * is built, because the menu depends on the control's mode.
 */
#include "lens_correction_page.h"

#include "lens_choice_row.h"
#include "single_end.h"

#include "imaging/color_pipe.h"
#include "pages/bitfield_math.h"
#include "sensorctl/register_access.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace zi::pages {

namespace {

// Each id is stored as its action's data, which is how both the menu handler and menuAction find
// the command.
enum MenuCommand {
    kLoadFromSensor = 1001,
    kFreezeKneeScale = 1002,
    kFlat = 1003,
    kDefaultShape = 1004,
    kNeutralize = 1005,
};

// The low byte is red and the third byte blue, the reverse of the usual RRGGBB reading: 0x0000FF
// gives pure red, and 0xEEE0E0 gives red 0xE0, green 0xE0, blue 0xEE.
QColor fromColorRef(uint32_t colour) {
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

constexpr const char* kDetectText = "Detect Lens Shading";
constexpr const char* kCancelText = "Cancel Detection";

} // namespace

LensGraph::LensGraph(CSC_LensCorrection* page) : QWidget(page), page_(page) {
    setObjectName("graph3126");
    setMinimumSize(280, 220);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void LensGraph::paintEvent(QPaintEvent*) {
    page_->paintGraph(this);
}

void LensGraph::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        page_->GraphPress(event->position().toPoint().x(), event->position().toPoint().y());
    else
        QWidget::mousePressEvent(event);
}

// Mouse tracking is not turned on, so moves arrive only while a button is held. GraphMove still
// checks for a drag, since that button need not be the left one.
void LensGraph::mouseMoveEvent(QMouseEvent* event) {
    page_->GraphMove(event->position().toPoint().x(), event->position().toPoint().y());
}

void LensGraph::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        page_->GraphRelease(event->position().toPoint().x(), event->position().toPoint().y());
    else
        QWidget::mouseReleaseEvent(event);
}

// popup returns at once; the choice arrives later through the menu's triggered signal.
void LensGraph::contextMenuEvent(QContextMenuEvent* event) {
    if (isEnabled() && page_->contextMenu() != nullptr)
        page_->contextMenu()->popup(event->globalPos());
}

CSC_LensCorrection::CSC_LensCorrection(QWidget* parent)
    : CSC_SensorControl(kTemplateId, parent), control_(Core()) {}

// The timer is a child widget's object and control_ a member, so both still exist while this body
// runs and can be stopped here.
CSC_LensCorrection::~CSC_LensCorrection() {
    CancelDetection();
}

// Returns false when the base refuses the context, there is no camera, or the page does not fit
// the sensor family. The control is not set up in those cases.
bool CSC_LensCorrection::Init(const shell::SensorControlContext* context) {
    if (!CSC_SensorControl::Init(context))
        return false;
    _zi_camera_t* camera = Core().Camera();
    if (camera == nullptr || !LensCorrectionPageFits(zi_IsSOC(camera) != 0, Core().SensorFamily()))
        return false;
    // The pipe may be missing; the control is then set up with 0, as with an inactive bypass.
    const CColorPipe* pipe = Core().ColorPipe();
    dragging_ = false;
    selectedKnee_ = -1;
    // Set here rather than with the window: the curve-fit page loads and applies curves through
    // this page before it was ever shown.
    control_.Setup(pipe != nullptr ? pipe->socBypassActive.load() : 0);
    return true;
}

void CSC_LensCorrection::buildControls() {
    auto* layout = new QVBoxLayout(this);
    enable_ = new QCheckBox(tr("Enable Lens Correction"), this);
    enable_->setObjectName("enable3125");
    layout->addWidget(enable_);

    const LensChoiceRow choices = MakeLensChoiceRow(this, [this] { onSelection(); });
    horizontal_ = choices.horizontal;
    vertical_ = choices.vertical;
    for (int channel = 0; channel < 3; ++channel)
        colours_[channel] = choices.colours[static_cast<size_t>(channel)];
    layout->addLayout(choices.layout);

    graph_ = new LensGraph(this);
    layout->addWidget(graph_, 1);

    auto* bottom = new QHBoxLayout;
    detect_ = new QPushButton(tr(kDetectText), this);
    detect_->setObjectName("detect3147");
    // Keeps Enter in the dialog from starting a detection when this button has the focus.
    detect_->setAutoDefault(false);
    bottom->addWidget(detect_);
    bottom->addWidget(new QLabel(tr("(Point camera at white surface.)"), this));
    bottom->addStretch(1);
    layout->addLayout(bottom);

    menu_ = new QMenu(this);
    const auto add = [this](int id, const QString& text) {
        QAction* action = menu_->addAction(text);
        action->setData(id);
        return action;
    };
    add(kFlat, tr("&Flat"));
    add(kDefaultShape, tr("&Default Shape"));
    add(kNeutralize, tr("&Neutralize Color Shift"));
    QAction* load = add(kLoadFromSensor, tr("&Load Curves from Sensor"));
    QAction* freeze = add(kFreezeKneeScale, tr("Free&ze Knee Scale Factor"));
    freeze->setCheckable(true);
    // Visibility is decided once, here. A mode that changed after the window was built would leave
    // these two entries as they are.
    load->setVisible(control_.SensorMode());
    freeze->setVisible(control_.SensorMode());
    connect(menu_, &QMenu::triggered, this, [this](QAction* action) {
        switch (action->data().toInt()) {
        case kFlat:
            SetKneePoints(kLensFlatShape);
            break;
        case kDefaultShape:
            SetKneePoints(kLensDefaultShape);
            break;
        // This and the sensor load change curves inside the control, so the working knees must be
        // clamped before they are drawn. The two shapes go through SetKneePoints instead.
        case kNeutralize:
            control_.NeutralizeColorShift();
            control_.Model().ClampWorking(control_.SensorMode());
            redraw();
            break;
        case kLoadFromSensor:
            control_.LoadFromSensor();
            control_.Model().ClampWorking(control_.SensorMode());
            redraw();
            break;
        case kFreezeKneeScale:
            // The flag in the control is the truth. Qt toggles the check mark by itself on a
            // click, and aboutToShow sets it from the flag again each time the menu opens.
            control_.kneeFrozen = !control_.kneeFrozen;
            break;
        default:
            break;
        }
    });
    connect(menu_, &QMenu::aboutToShow, this,
            [this, freeze] { freeze->setChecked(control_.kneeFrozen); });

    detectionTimer_ = new QTimer(this);
    // Single shot: each detection arms the timer anew, and a timeout is reported once.
    detectionTimer_->setSingleShot(true);
    connect(detectionTimer_, &QTimer::timeout, this, [this] { onDetectionTimeout(); });

    // clicked answers the user only; the setChecked calls that mirror the register do not write it
    // back.
    connect(enable_, &QCheckBox::clicked, this, [this] { onEnable(); });
    connect(detect_, &QPushButton::clicked, this, [this] { onDetect(); });
}

QAction* CSC_LensCorrection::menuAction(int id) const {
    if (menu_ == nullptr)
        return nullptr;
    for (QAction* action : menu_->actions())
        if (action->data().toInt() == id)
            return action;
    return nullptr;
}

// The controls must be built first, as the rest of the method uses them without a null check.
bool CSC_LensCorrection::OnInitDialog() {
    buildControls();
    UpdatingGuard updating(Core());
    horizontal_->setChecked(true);
    for (QCheckBox* box : colours_)
        box->setChecked(true);
    // The boxes were set in code, which does not run onSelection, so the model is given its
    // selection directly. If the initial boxes change, this selection must change with them.
    control_.Model().Select(LensSelection{});
    if (PageWindow() != 0)
        control_.WatchRegisters();
    return true;
}

// Runs on each visit, so the box and curves are taken afresh and changes made elsewhere meanwhile
// show up. Without a window there is nothing to fill, and activation is refused.
bool CSC_LensCorrection::OnSetActive() {
    if (!HasWindow())
        return false;
    {
        // The guard lives only for this block, so it is gone before the message is shown and the
        // base class is called.
        UpdatingGuard updating(Core());
        enable_->setChecked(control_.ReadEnable());
        control_.LoadCurves();
        control_.Model().ClampWorking(control_.SensorMode());
        enableControls();
    }
    if (cancelledWhileAway_) {
        // Cleared before showing, so the notice appears on one return to the page and not on each
        // later one.
        cancelledWhileAway_ = false;
        showDetectionMessage(tr(kLensDetectCancelledAway));
    }
    return CSC_SensorControl::OnSetActive();
}

bool CSC_LensCorrection::OnKillActive() {
    EndDetection();
    return true;
}

void CSC_LensCorrection::EndDetection() {
    // A result the pipeline already gave is taken in before the rest is cancelled.
    OnRefresh();
    // False means that nothing was left to cancel, for instance because the result was just taken
    // in above; then no notice is kept.
    if (CancelDetection()) {
        // Said when the user comes back to the page, where the detection was asked for.
        cancelledWhileAway_ = true;
        enableControls();
    }
}

// Works without a window, since redraw does nothing while there is no graph.
void CSC_LensCorrection::LoadCurvesFromPipe() {
    control_.LoadFromPipe();
    control_.Model().ClampWorking(control_.SensorMode());
    redraw();
}

void CSC_LensCorrection::ApplyAllChannels() {
    control_.ApplyAllChannels();
    redraw();
}

void CSC_LensCorrection::SetKneePoints(const LensCurve& knees) {
    control_.SetKneePoints(knees);
    redraw();
}

// Reads the whole row again on each click instead of tracking which control changed. Selecting may
// bring other knees into the working curve, so they are clamped before the repaint.
void CSC_LensCorrection::onSelection() {
    if (Core().IsUpdating())
        return;
    LensSelection selection;
    selection.vertical = IsChecked(vertical_);
    for (int channel = 0; channel < 3; ++channel)
        selection.colour[static_cast<size_t>(channel)] = IsChecked(colours_[channel]);
    control_.Model().Select(selection);
    control_.Model().ClampWorking(control_.SensorMode());
    redraw();
}

void CSC_LensCorrection::onEnable() {
    if (Core().IsUpdating())
        return;
    control_.WriteEnable(IsChecked(enable_));
    enableControls();
}

// The one place that derives the enabled state, from the enable box and the detection state; call
// it after either changes. Disabling the graph also blocks new drags, because GraphPress tests it.
void CSC_LensCorrection::enableControls() {
    if (!HasWindow())
        return;
    const bool detecting = control_.Detection() != LensDetection::Idle;
    const bool editable = IsChecked(enable_) && !detecting;
    horizontal_->setEnabled(editable);
    vertical_->setEnabled(editable);
    for (QCheckBox* box : colours_)
        box->setEnabled(editable);
    graph_->setEnabled(editable);
    // The button itself is never disabled here, so a running detection can still be cancelled.
    detect_->setText(detecting ? tr(kCancelText) : tr(kDetectText));
    redraw();
}

// update only queues a paint, so several redraws in one action cost a single repaint.
void CSC_LensCorrection::redraw() {
    if (graph_ != nullptr)
        graph_->update();
}

void CSC_LensCorrection::onDetect() {
    if (Core().IsUpdating())
        return;
    // While a detection runs the button cancels it.
    if (CancelDetection()) {
        enableControls();
        return;
    }
    // The last detection's message does not belong to this one.
    if (message_) {
        message_->hide();
        message_->setText(QString());
    }
    // The order matters: enableControls reads the detection state, so the detection has to be
    // started before the controls are locked and the button is renamed.
    control_.StartDetection();
    enableControls();
    detectionTimer_->start(detectionTimeoutMs_);
}

// The test asks whether a result is present, not whether it is nonzero: a result of 0 is success
// and must still reach finishDetection.
void CSC_LensCorrection::OnRefresh() {
    if (const std::optional<int> result = control_.PollDetection())
        finishDetection(*result);
}

// The timer is stopped first, so a finished detection cannot be reported as timed out later.
void CSC_LensCorrection::finishDetection(int result) {
    if (detectionTimer_ != nullptr)
        detectionTimer_->stop();
    // Only a result of 0 has the working knees clamped.
    if (result == 0)
        control_.Model().ClampWorking(control_.SensorMode());
    const std::string message = LensDetectionMessage(result);
    // A result code without a message ends the detection silently; any earlier text stays as it
    // was.
    if (!message.empty())
        showDetectionMessage(QString::fromStdString(message));
    enableControls();
}

// Calls the control directly, because the single-shot timer has already run out. If no detection
// is left to cancel, the late timeout says nothing.
void CSC_LensCorrection::onDetectionTimeout() {
    if (!control_.CancelDetection())
        return;
    showDetectionMessage(tr(kLensDetectTimedOut));
    enableControls();
}

// The timer is created with the controls, so it is null if the page goes away without ever having
// had a window.
bool CSC_LensCorrection::CancelDetection() {
    if (detectionTimer_ != nullptr)
        detectionTimer_->stop();
    return control_.CancelDetection();
}

// message_ is a QPointer and turns null if the box is deleted, in which case a new one is made.
// The box is not modal, so the page stays usable while it is open.
void CSC_LensCorrection::showDetectionMessage(const QString& text) {
    // One box, never a stack of them: a later result replaces the earlier text.
    if (!message_) {
        // It comes when the detection ends, not when the user asks: a key held since before
        // does not close it unread.
        message_ = new shell::SingleEnd<QMessageBox>(QMessageBox::Warning, tr(kLensDetectCaption),
                                                     QString(), QMessageBox::Ok, this);
        message_->setModal(false);
        message_->setWindowModality(Qt::NonModal);
    }
    message_->setText(text);
    message_->show();
}

QString CSC_LensCorrection::DetectionMessage() const {
    return message_ ? message_->text() : QString();
}

// Ids 0 and 1 are the two possible homes of the enable bit, and the sensor family decides which
// counts. On ZI_S108_SOC a change of id 1 updates the box, while id 0 is ignored. The remaining
// ids below kLensWatchCount go to the control as curve data.
void CSC_LensCorrection::OnRegisterChanged(uint32_t id, uint16_t value) {
    const int family = Core().SensorFamily();
    // value is the whole register, so the LENS_CORRECTION bits are cut out with the field's mask.
    // A register or field that is not found, or a page without controls, leaves everything
    // unchanged.
    const auto enableFromValue = [&](const char* reg) {
        const zi_bitfield_t* field =
            FindRegisterBitfield(FindSensorRegister(Core().Camera(), reg), "LENS_CORRECTION");
        if (field == nullptr || enable_ == nullptr)
            return;
        {
            UpdatingGuard updating(Core());
            enable_->setChecked(ExtractBitfield(value, field->bitmask) != 0);
        }
        // The box changed without a click, so onEnable did not run and the other controls must be
        // brought into line here.
        enableControls();
    };
    if (id == 0) {
        if (family == ZI_S104_SOC)
            enableFromValue("FORMAT_CONTROL");
    } else if (id == 1) {
        if (family == ZI_S108_SOC || family == ZI_S105_SOC)
            enableFromValue("MODE_CONTROL");
    } else if (id < kLensWatchCount) {
        control_.OnRegisterChanged(id, value);
        redraw();
    }
}

// With clampInside false, a pixel outside the widget gives no point. With it true the pixel is
// pulled to the nearest edge: in a graph 300 wide, x = 350 becomes 299.
std::optional<LensPoint> CSC_LensCorrection::graphPoint(int px, int py, bool clampInside) const {
    const int w = graph_->width(), h = graph_->height();
    if (clampInside) {
        // The inner max keeps the upper bound from falling below the lower one at zero width,
        // which std::clamp does not allow.
        px = std::clamp(px, 0, std::max(w - 1, 0));
        py = std::clamp(py, 0, std::max(h - 1, 0));
    } else if (px < 0 || py < 0 || px >= w || py >= h) {
        return std::nullopt;
    }
    std::optional<LensPoint> point = LensPixelToGraph(px, py, w, h);
    if (point && clampInside) {
        // A pixel within the widget can still map beyond the graph's range, so the point is
        // limited as well.
        point->x = std::clamp(point->x, 0, kLensGraphMax);
        point->y = std::clamp(point->y, 0, kLensGraphMax);
    }
    return point;
}

// selectedKnee_ must be a valid index: -1 would become a huge one after the cast. Clamping comes
// before storing, so the stored curve obeys the limits even if the mouse did not.
void CSC_LensCorrection::moveSelected(LensPoint point, bool apply) {
    LensCurveModel& model = control_.Model();
    model.Working()[static_cast<size_t>(selectedKnee_)] = point;
    model.ClampWorking(control_.SensorMode());
    control_.StoreCurves(apply);
    redraw();
}

void CSC_LensCorrection::GraphPress(int px, int py) {
    if (graph_ == nullptr || !graph_->isEnabled())
        return;
    const std::optional<LensPoint> point = graphPoint(px, py, false);
    if (!point)
        return;
    // There is no hit radius: the nearest knee is taken however far away it is, and it jumps to
    // the press point at once.
    selectedKnee_ = NearestLensKnee(control_.Model().Working(), *point);
    dragging_ = true;
    moveSelected(*point, false);
}

// While the mouse is outside, the knee stays at its last place; the drag goes on when the mouse
// returns.
void CSC_LensCorrection::GraphMove(int px, int py) {
    if (!dragging_ || selectedKnee_ < 0)
        return;
    if (const std::optional<LensPoint> point = graphPoint(px, py, false))
        moveSelected(*point, false);
}

void CSC_LensCorrection::GraphRelease(int px, int py) {
    if (!dragging_ || selectedKnee_ < 0)
        return;
    // A release outside the graph still ends the edit on the sensor, at the graph's edge.
    const std::optional<LensPoint> point = graphPoint(px, py, true);
    if (point)
        moveSelected(*point, true);
    // The drag ends even if the release gave no point, so later moves cannot shift the knee. The
    // repaint takes the selection colour off it.
    dragging_ = false;
    selectedKnee_ = -1;
    redraw();
}

void CSC_LensCorrection::paintGraph(QWidget* target) {
    QPainter painter(target);
    const int w = target->width(), h = target->height();
    const bool enabled = target->isEnabled();
    painter.fillRect(0, 0, w, h, fromColorRef(enabled ? 0xEEE0E0 : 0xDDDDDD));
    const auto at = [w, h](int x, int y) {
        const std::optional<LensPoint> p = LensGraphToPixel({x, y}, w, h);
        return p ? QPoint(p->x, p->y) : QPoint();
    };
    // One trial conversion tells whether the graph can be mapped at this size. If not, only the
    // background is painted, and the empty points from the lambda above are never drawn.
    if (!LensGraphToPixel({0, 0}, w, h))
        return;
    painter.setPen(QPen(fromColorRef(0xC0C0C0), 1));
    for (int v = 0; v <= kLensGraphMax; v += 50) {
        painter.drawLine(at(v, 0), at(v, kLensGraphMax) + QPoint(0, 1));
        painter.drawLine(at(0, v), at(kLensGraphMax, v));
    }
    painter.setPen(QPen(fromColorRef(enabled ? 0x808080 : 0xB0B0B0), 1));
    // The zero lines come after the grid, so they lie on top of it.
    painter.drawLine(at(kLensGraphZero, 0), at(kLensGraphZero, kLensGraphMax));
    painter.drawLine(at(0, kLensGraphZero), at(kLensGraphMax, kLensGraphZero));

    const LensCurveModel& model = control_.Model();
    const LensSelection& selection = model.Selection();
    // With no colour chosen there is no curve to edit, and only the grid and zero lines show.
    if (selection.AnyColour()) {
        const LensCurve& knees = model.Working();
        for (int i = 0; i < kLensKneeCount; ++i) {
            const LensPoint& p = knees[static_cast<size_t>(i)];
            // Disabled grey wins over the selection. In this byte order the selected knee is red
            // and the others are blue.
            const uint32_t colour = !enabled ? 0xB0B0B0 : i == selectedKnee_ ? 0x0000FF : 0xFF0000;
            // Five pixels square, centred on the knee whatever the graph's scale.
            painter.fillRect(QRect(at(p.x, p.y) - QPoint(2, 2), QSize(5, 5)),
                             fromColorRef(colour));
        }
        painter.setPen(QPen(fromColorRef(enabled ? 0x408040 : 0xC0C0C0), 1));
        // Joins knees 0-1, 2-3, 3-4 and 5-6. The gaps 1-2 and 4-5 are left open on purpose of the
        // list: these are straight links between knees, not the curve, which is drawn below from
        // its chords.
        for (const auto& [a, b] : {std::pair{0, 1}, {2, 3}, {3, 4}, {5, 6}}) {
            const LensPoint& p = knees[static_cast<size_t>(a)];
            const LensPoint& q = knees[static_cast<size_t>(b)];
            painter.drawLine(at(p.x, p.y), at(q.x, q.y));
        }
        const uint32_t curveColour =
            enabled ? LensCurveColour(selection.colour[0], selection.colour[1], selection.colour[2])
                    : 0xC0C0C0;
        painter.setPen(QPen(fromColorRef(curveColour), 2));
        for (const LensChord& chord : LensCurveChords(knees, !model.WorkingSolid()))
            painter.drawLine(at(chord.from.x, chord.from.y), at(chord.to.x, chord.to.y));
    }
    if (control_.Detection() != LensDetection::Idle) {
        painter.setPen(Qt::black);
        painter.setBackgroundMode(Qt::TransparentMode);
        // drawText takes the baseline, so the ascent is added to put the top of the text near y =
        // 10: an ascent of 12 gives a baseline of 22.
        painter.drawText(QPoint(10, 10 + painter.fontMetrics().ascent()),
                         tr("Detecting illumination curves..."));
    }
}

} // namespace zi::pages
