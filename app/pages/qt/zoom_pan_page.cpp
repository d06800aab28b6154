/*
 * Runs the zoom and pan page around one ZoomPanState that the controls and the diagram share.
 * Init() prepares the state from the sensor description, OnInitDialog() builds the widgets and
 * loads the registers, and OnSetActive() loads them again. A drag, typed number, size preset or
 * origin change first alters the state through the geometry functions, then goes through write(),
 * PlaceOutput() and redraw(), although a drag may draw several times between writes. The reducer
 * boxes bypass that path and write a single bitfield. UpdatingGuard marks the stretches in which
 * the handlers must ignore signals caused by the page itself.
 */
#include "zoom_pan_page.h"

#include "field_width.h"
#include "typed_field.h"
#include "imaging/color_pipe.h"
#include "pages/soc_page_rules.h"
#include "shell/text_helpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace zi::pages {

namespace {

// Wide enough for a sensor's four digits and a sign, whatever the page is given.
QLineEdit* makeEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    FitFieldTo(edit, QStringLiteral("-0000"));
    return edit;
}

} // namespace

// The value entry dialog is the default way to read a typed number; SetValueEntryRunner() can
// replace it, and onFieldEdited() calls whichever is set.
CSC_SOC_ZoomPan::CSC_SOC_ZoomPan(QWidget* parent) : CSC_SensorControl(kTemplateId, parent) {
    runEntry_ = &CValueEntryDlg::Run;
}

// Must succeed before OnInitDialog(), which computes the aspect from the full size stored here.
// The base Init() comes first because everything below works through Core(). False means that the
// page cannot be used: the base refused, there is no sensor, or the family and bypass state do not
// fit the page.
bool CSC_SOC_ZoomPan::Init(const shell::SensorControlContext* context) {
    if (!CSC_SensorControl::Init(context))
        return false;
    SensorControlCore& core = Core();
    const zi_sensor_t* sensor = core.Sensor();
    CColorPipe* pipe = core.ColorPipe();
    if (sensor == nullptr)
        return false;
    // A missing colour pipe counts as no bypass rather than as a reason to refuse the page.
    const int bypass = pipe ? pipe->socBypassActive.load() : 0;
    if (!ZoomPanPageFits(core.SensorFamily(), bypass))
        return false;
    // Assigning in place drops all values of an earlier sensor, so the family and full size have
    // to be filled in after this line.
    state_ = ZoomPanState{};
    state_.family = ZoomPanFamilyOf(core.SensorFamily());
    state_.fullWidth = static_cast<int32_t>(sensor->fullWidth);
    state_.fullHeight = static_cast<int32_t>(sensor->fullHeight);
    dragging_ = false;
    return true;
}

void CSC_SOC_ZoomPan::buildControls() {
    auto* layout = new QHBoxLayout(this);
    // The diagram and its room keep a reference to state_, not a copy, so a change to the state
    // shows at the next repaint without being passed on.
    diagram_ = new ZoomPanDiagram(state_, this);
    diagram_->SetMouseHandler([this](ZoomPanDiagram::MouseAction a, QPoint p) { onMouse(a, p); });
    diagramRoom_ = new ZoomPanDiagramRoom(diagram_, state_, this);
    // Stretch 1 gives the diagram the spare width, while the column of fields keeps the width it
    // needs.
    layout->addWidget(diagramRoom_, 1);

    auto* side = new QVBoxLayout;
    auto* zoomGroup = new QGroupBox(this);
    auto* zoomGrid = new QGridLayout(zoomGroup);
    zoomCaption_ = new QLabel(tr("Zoom Window"), zoomGroup);
    zoomCaption_->setObjectName("zoomCaption3150");
    panCaption_ = new QLabel(tr("Pan x,y"), zoomGroup);
    panCaption_->setObjectName("panCaption3329");
    panX_ = makeEdit(zoomGroup, "panX3132");
    panY_ = makeEdit(zoomGroup, "panY3054");
    zoomWidth_ = makeEdit(zoomGroup, "zoomWidth3131");
    zoomHeight_ = makeEdit(zoomGroup, "zoomHeight3053");
    zoomPresets_ = new QComboBox(zoomGroup);
    zoomPresets_->setObjectName("zoomPresets3109");
    zoomGrid->addWidget(zoomCaption_, 0, 0, 1, 4);
    zoomGrid->addWidget(panCaption_, 1, 0);
    zoomGrid->addWidget(panX_, 1, 1);
    zoomGrid->addWidget(panY_, 1, 3);
    zoomGrid->addWidget(zoomWidth_, 2, 1);
    zoomGrid->addWidget(new QLabel(tr("x"), zoomGroup), 2, 2);
    zoomGrid->addWidget(zoomHeight_, 2, 3);
    zoomGrid->addWidget(zoomPresets_, 3, 0, 1, 4);
    side->addWidget(zoomGroup);

    auto* outputGroup = new QGroupBox(this);
    auto* outputGrid = new QGridLayout(outputGroup);
    outputCaption_ = new QLabel(tr("Output Window "), outputGroup);
    outputCaption_->setObjectName("outputCaption3149");
    outputWidth_ = makeEdit(outputGroup, "outputWidth3133");
    outputHeight_ = makeEdit(outputGroup, "outputHeight3055");
    outputPresets_ = new QComboBox(outputGroup);
    outputPresets_->setObjectName("outputPresets3110");
    outputGrid->addWidget(outputCaption_, 0, 0, 1, 3);
    outputGrid->addWidget(outputWidth_, 1, 0);
    outputGrid->addWidget(new QLabel(tr("x"), outputGroup), 1, 1);
    outputGrid->addWidget(outputHeight_, 1, 2);
    outputGrid->addWidget(outputPresets_, 2, 0, 1, 3);
    side->addWidget(outputGroup);

    auto* sensorRow = new QHBoxLayout;
    sensorWidth_ = makeEdit(this, "sensorWidth3148");
    sensorHeight_ = makeEdit(this, "sensorHeight1071");
    // The array size is shown for information only; redraw() fills both fields and no handler is
    // connected to them.
    sensorWidth_->setEnabled(false);
    sensorHeight_->setEnabled(false);
    sensorRow->addWidget(new QLabel(tr("Sensor"), this));
    sensorRow->addWidget(sensorWidth_);
    sensorRow->addWidget(new QLabel(tr("x"), this));
    sensorRow->addWidget(sensorHeight_);
    side->addLayout(sensorRow);

    aspect_ = new QCheckBox(tr("Preserve Aspect Ratio"), this);
    aspect_->setObjectName("aspect3151");
    centre_ = new QCheckBox(tr("Center origin"), this);
    centre_->setObjectName("centre3152");
    zoomIn_ = new QCheckBox(tr("Zoom In"), this);
    zoomIn_->setObjectName("zoomIn3153");
    zoomOut_ = new QCheckBox(tr("Zoom Out"), this);
    zoomOut_->setObjectName("zoomOut3154");
    for (QCheckBox* box : {aspect_, centre_, zoomIn_, zoomOut_})
        side->addWidget(box);
    // These three stay hidden until OnInitDialog() knows whether the sensor supports them.
    centre_->hide();
    zoomIn_->hide();
    zoomOut_->hide();
    side->addStretch(1);
    layout->addLayout(side);

    // An enabled caption marks the window being dragged, so both start disabled; onMouse() enables
    // one at the press and disables both at the release.
    zoomCaption_->setEnabled(false);
    outputCaption_->setEnabled(false);

    const std::pair<Field, QLineEdit*> fields[] = {{Field::PanX, panX_},
                                                   {Field::PanY, panY_},
                                                   {Field::ZoomWidth, zoomWidth_},
                                                   {Field::ZoomHeight, zoomHeight_},
                                                   {Field::OutputWidth, outputWidth_},
                                                   {Field::OutputHeight, outputHeight_}};
    // Pairing each edit with its Field lets one handler serve all six. Qt emits textEdited for the
    // user's typing but not for setText(), so redraw() does not trigger it.
    for (const auto& [field, edit] : fields)
        connect(edit, &QLineEdit::textEdited, this,
                [this, field, edit] { onFieldEdited(field, edit); });
    // activated comes only from a user's choice, unlike currentIndexChanged, which would also fire
    // while redraw() refills the lists.
    connect(zoomPresets_, &QComboBox::activated, this, [this](int i) { onZoomPreset(i); });
    connect(outputPresets_, &QComboBox::activated, this, [this](int i) { onOutputPreset(i); });
    // Only the state changes here; the lock by itself causes no write to the sensor.
    connect(aspect_, &QCheckBox::clicked, this, [this](bool checked) {
        if (!Core().IsUpdating())
            state_.aspectLock = checked;
    });
    connect(centre_, &QCheckBox::clicked, this, [this] { onCentreClicked(); });
    connect(zoomIn_, &QCheckBox::clicked, this,
            [this] { onReducerClicked(zoomIn_, "ZOOM_IN", state_.zoomIn); });
    connect(zoomOut_, &QCheckBox::clicked, this,
            [this] { onReducerClicked(zoomOut_, "ZOOM_OUT", state_.zoomOut); });
}

// The order matters: the widgets must exist before redraw() fills them, and load() must run before
// the steps that derive handles, output placement and diagram shape from the state. The guard
// covers the whole sequence, so no handler acts on a half-filled page.
bool CSC_SOC_ZoomPan::OnInitDialog() {
    buildControls();
    UpdatingGuard updating(Core());
    load();
    SetHandles(state_);
    centre_->setVisible(state_.family == ZoomPanFamily::TwoContext);
    // The register's presence decides, not the family, so the two boxes appear only on sensors
    // that have the reducer.
    const bool reducer = Core().HasRegister("REDUCER_ZOOM_CONTROL");
    zoomIn_->setVisible(reducer);
    zoomOut_->setVisible(reducer);
    state_.aspect = ZoomPanAspect(state_.fullWidth, state_.fullHeight);
    PlaceOutput(state_);
    diagramRoom_->PlaceDiagram();
    redraw();
    return true;
}

// Reads the sensor again at each activation, so the page does not show values from its last visit.
// Without a window there is nothing to refresh, and while an update is running the reload is
// skipped but activation goes on.
bool CSC_SOC_ZoomPan::OnSetActive() {
    if (!HasWindow())
        return false;
    if (!Core().IsUpdating()) {
        UpdatingGuard updating(Core());
        load();
        PlaceOutput(state_);
        redraw();
    }
    return CSC_SensorControl::OnSetActive();
}

void CSC_SOC_ZoomPan::load() {
    LoadZoomPanFromSensor(Core(), state_, captions_);
}

// Restarting the clock and clearing dragUnwritten_ here keeps the drag timing right whoever caused
// the write. Callers follow it with PlaceOutput() and redraw().
void CSC_SOC_ZoomPan::write() {
    WriteZoomPanToSensor(Core(), state_);
    sinceWrite_.start();
    dragUnwritten_ = false;
}

// Rebuilds everything shown from state_, including both preset lists, since which presets fit
// depends on the current windows. It takes its own guard, so it can be called with or without one
// held.
void CSC_SOC_ZoomPan::redraw() {
    UpdatingGuard updating(Core());
    const int family = Core().SensorFamily();
    zoomPresets_->clear();
    outputPresets_->clear();
    const std::span<const ZoomSizePreset> presets = ZoomSizePresets(family);
    for (size_t i = 0; i < presets.size(); ++i) {
        const ZoomSizePreset& p = presets[i];
        if (ZoomPresetFits(state_, p)) {
            // The item carries the preset's index in the family table because skipped presets
            // shift the rows. If entry 1 of four does not fit, rows 0, 1 and 2 carry 0, 2 and 3.
            zoomPresets_->addItem(QString::fromUtf8(p.name), static_cast<int>(i));
            if (p.width == state_.zoom.width && p.height == state_.zoom.height)
                zoomPresets_->setCurrentIndex(zoomPresets_->count() - 1);
        }
        if (OutputPresetFits(state_, p)) {
            outputPresets_->addItem(QString::fromUtf8(p.name), static_cast<int>(i));
            if (p.width == state_.output.width && p.height == state_.output.height)
                outputPresets_->setCurrentIndex(outputPresets_->count() - 1);
        }
    }
    // No preset matches: the list shows no choice rather than a wrong one.
    if (zoomPresets_->count() > 0 && zoomPresets_->currentIndex() >= 0) {
        // Qt makes the first item added to an empty list current by itself, so a current row does
        // not prove a match; its size has to be compared with the window.
        const int index = zoomPresets_->currentData().toInt();
        if (presets[static_cast<size_t>(index)].width != state_.zoom.width ||
            presets[static_cast<size_t>(index)].height != state_.zoom.height)
            zoomPresets_->setCurrentIndex(-1);
    }
    if (outputPresets_->count() > 0 && outputPresets_->currentIndex() >= 0) {
        const int index = outputPresets_->currentData().toInt();
        if (presets[static_cast<size_t>(index)].width != state_.output.width ||
            presets[static_cast<size_t>(index)].height != state_.output.height)
            outputPresets_->setCurrentIndex(-1);
    }
    zoomWidth_->setText(QString::number(state_.zoom.width));
    zoomHeight_->setText(QString::number(state_.zoom.height));
    panX_->setText(QString::number(state_.panX));
    panY_->setText(QString::number(state_.panY));
    outputWidth_->setText(QString::number(state_.output.width));
    outputHeight_->setText(QString::number(state_.output.height));
    // The sensor rectangle includes both its edges, hence the 1: left 0 and right 1279 give a
    // width of 1280.
    sensorWidth_->setText(QString::number(state_.sensor.right - state_.sensor.left + 1));
    sensorHeight_->setText(QString::number(state_.sensor.bottom - state_.sensor.top + 1));
    centre_->setChecked(state_.centred);
    zoomIn_->setChecked(state_.zoomIn != 0);
    zoomOut_->setChecked(state_.zoomOut != 0);
    aspect_->setChecked(state_.aspectLock);
    zoomCaption_->setText(QString::fromStdString(captions_.zoom));
    outputCaption_->setText(QString::fromStdString(captions_.output));
    panCaption_->setText(QString::fromStdString(captions_.pan));
    diagram_->update();
}

// Handles a drag from press to release. The release comes before the other checks, so the drag
// also ends when the mouse is let go outside the diagram or during an update. Its point is not
// used: the last accepted move decides the final position.
void CSC_SOC_ZoomPan::onMouse(ZoomPanDiagram::MouseAction action, QPoint point) {
    SensorControlCore& core = Core();
    if (action == ZoomPanDiagram::MouseAction::Release) {
        if (!dragging_)
            return;
        dragging_ = false;
        state_.handleSelected = false;
        // Writes only what the timed writes have not sent yet; a release straight after such a
        // write sends nothing more.
        if (dragUnwritten_) {
            UpdatingGuard updating(core);
            write();
            PlaceOutput(state_);
        }
        zoomCaption_->setEnabled(false);
        outputCaption_->setEnabled(false);
        redraw();
        return;
    }
    // Points outside the diagram are dropped without ending the drag, so the window stays where it
    // was until the mouse returns or is released.
    if (core.IsUpdating() || !diagram_->rect().contains(point))
        return;
    if (action == ZoomPanDiagram::MouseAction::Move && !dragging_)
        return;
    const std::optional<ZoomPoint> p =
        DiagramToSensor(state_, diagram_->width(), diagram_->height(), {point.x(), point.y()});
    // A point without a sensor position is ignored; for a press this means that no drag starts.
    if (!p)
        return;
    UpdatingGuard updating(core);
    if (action == ZoomPanDiagram::MouseAction::Press) {
        PickHandle(state_, *p);
        const bool zoom = state_.selectedWindow == ZoomWindowKind::Zoom;
        zoomCaption_->setEnabled(zoom);
        outputCaption_->setEnabled(!zoom);
        dragging_ = true;
        // Counting from the press means that the press itself does not write, as hardly any time
        // has passed.
        sinceWrite_.start();
    }
    if (state_.handleSelected)
        DragTo(state_, *p);
    dragUnwritten_ = true;
    // With a press at 0 ms and moves at 50, 120 and 210 ms, the first two only draw and the third
    // writes and restarts the clock. A move at 300 ms then draws again, and the release writes it.
    if (sinceWrite_.elapsed() >= kDragWriteIntervalMs) {
        write();
        PlaceOutput(state_);
    }
    redraw();
}

int32_t CSC_SOC_ZoomPan::fieldValue(Field field) const {
    switch (field) {
    case Field::PanX:
        return state_.panX;
    case Field::PanY:
        return state_.panY;
    case Field::ZoomWidth:
        return state_.zoom.width;
    case Field::ZoomHeight:
        return state_.zoom.height;
    case Field::OutputWidth:
        return state_.output.width;
    case Field::OutputHeight:
        return state_.output.height;
    }
    // Not reached for the listed fields; it gives the function a result for any other value.
    return 0;
}

// Typing in a field opens the value entry, then the accepted number goes through the window rules
// and to the sensor. The final redraw() also runs after a cancelled or refused entry, which puts
// the state's value back in the field.
void CSC_SOC_ZoomPan::onFieldEdited(Field field, QLineEdit* edit) {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    // Taken from the state, because the edit already holds the character that was just typed.
    const QString revert = QString::number(fieldValue(field));
    std::optional<QString> entered;
    {
        // Held while the entry runs, so further edits of the field return at the check above
        // instead of opening a second entry.
        UpdatingGuard updating(core);
        entered = runEntry_ ? runEntry_(edit, revert) : std::nullopt;
    }
    UpdatingGuard updating(core);
    // The window rules below keep every size and pan inside the array; the reader only keeps
    // the number within what a register can hold.
    TakeEntered(edit,
                {.read = [](std::string_view text) { return LimitedDecimalEntry(text, -0xFFFF, 0xFFFF); },
                 .store =
                     [this, field](const LimitedEntry& typed) {
                         // A typed value may be adjusted by these rules, so storedText reads the
                         // state afterwards rather than repeating the typed number.
                         switch (field) {
                         case Field::PanX:
                             TypePanX(state_, typed.value);
                             break;
                         case Field::PanY:
                             TypePanY(state_, typed.value);
                             break;
                         case Field::ZoomWidth:
                             TypeZoomWidth(state_, typed.value);
                             break;
                         case Field::ZoomHeight:
                             TypeZoomHeight(state_, typed.value);
                             break;
                         case Field::OutputWidth:
                             TypeOutputWidth(state_, typed.value);
                             break;
                         case Field::OutputHeight:
                             TypeOutputHeight(state_, typed.value);
                             break;
                         }
                         write();
                         PlaceOutput(state_);
                     },
                 .storedText = [this, field] { return QString::number(fieldValue(field)); },
                 .updating = {},
                 .refusedNote =
                     [&core, &entered] {
                         core.Report("\"" + entered->toStdString() +
                                     "\" is not a number: nothing was written");
                     }},
                entered);
    redraw();
}

// Returns the preset by value, so the caller still has it after redraw() clears the list. The
// stored index is checked against the present family's table before use.
std::optional<ZoomSizePreset> CSC_SOC_ZoomPan::presetChosen(QComboBox* combo, int index) {
    if (Core().IsUpdating() || index < 0)
        return std::nullopt;
    const std::span<const ZoomSizePreset> presets = ZoomSizePresets(Core().SensorFamily());
    const int preset = combo->itemData(index).toInt();
    if (preset < 0 || static_cast<size_t>(preset) >= presets.size())
        return std::nullopt;
    return presets[static_cast<size_t>(preset)];
}

void CSC_SOC_ZoomPan::onZoomPreset(int index) {
    const std::optional<ZoomSizePreset> preset = presetChosen(zoomPresets_, index);
    if (!preset)
        return;
    UpdatingGuard updating(Core());
    ApplyZoomPreset(state_, preset->width, preset->height);
    write();
    PlaceOutput(state_);
    redraw();
}

void CSC_SOC_ZoomPan::onOutputPreset(int index) {
    const std::optional<ZoomSizePreset> preset = presetChosen(outputPresets_, index);
    if (!preset)
        return;
    UpdatingGuard updating(Core());
    // Width and height go through the same rules as typed sizes, one after the other, so the
    // height is applied to the state that the width left. One write then sends both.
    TypeOutputWidth(state_, preset->width);
    TypeOutputHeight(state_, preset->height);
    write();
    PlaceOutput(state_);
    redraw();
}

// Flips the state rather than reading the box; redraw() then sets the box to match. The handles
// are set after the flip because they are worked out from the state.
void CSC_SOC_ZoomPan::onCentreClicked() {
    if (Core().IsUpdating())
        return;
    UpdatingGuard updating(Core());
    state_.centred = !state_.centred;
    SetHandles(state_);
    // The pan is cleared before PlaceZoom(), so an offset entered for the old origin is not
    // applied to the new one.
    state_.panX = 0;
    state_.panY = 0;
    PlaceZoom(state_);
    write();
    PlaceOutput(state_);
    redraw();
}

// The flag refers to the matching member of state_, so the next redraw() shows the same choice.
// PauseGuard is held for the register write, and neither the windows nor the other reducer bit are
// touched.
void CSC_SOC_ZoomPan::onReducerClicked(QCheckBox* box, const char* bitfield, uint16_t& flag) {
    if (Core().IsUpdating())
        return;
    flag = box->isChecked() ? 1 : 0;
    PauseGuard pause(Core());
    Core().WriteBitfield("REDUCER_ZOOM_CONTROL", bitfield, flag);
}

} // namespace zi::pages
