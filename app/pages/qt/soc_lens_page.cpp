/*
 * Ties a set of sliders to the sensor's lens correction registers, in both directions. The table
 * from LensSliderFields drives the page: it gives each slider its range and its register or
 * bitfield, and the same entries serve to build the sliders and to reload them. A move goes
 * through onSliderMoved, which writes and then sets any sliders carried along by the locks.
 * Because setting a slider raises the same signal as dragging it, both the reload and the carry
 * run under an UpdatingGuard.
 */
#include "soc_lens_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

namespace zi::pages {

namespace {

// Distance between the drawn tick marks in slider units; it does not restrict which values can be
// chosen.
constexpr int kTickStep = 16;

} // namespace

CSC_SOC_LensCorrection::CSC_SOC_LensCorrection(QWidget* parent)
    : CSC_SensorControl(kTemplateId, parent) {}

// The order in the condition matters: the sensor family is asked for only after the base has
// accepted the context.
bool CSC_SOC_LensCorrection::Init(const shell::SensorControlContext* context) {
    if (!CSC_SensorControl::Init(context) || !SocLensPageFits(Core().SensorFamily()))
        return false;
    SensorControlCore& core = Core();
    core.TrackBitfield("FORMAT_CONTROL", "LENS_CORRECTION");
    core.TrackBitfield("CENTER_LENS_POS", "CENTER_LENS_POS_Xo");
    core.TrackBitfield("CENTER_LENS_POS", "CENTER_LENS_POS_Yo");
    for (const char* reg : {"HORIZ_CORR_RED", "HORIZ_CORR_GREEN", "HORIZ_CORR_BLUE"}) {
        core.TrackBitfield(reg, "KLEFT");
        core.TrackBitfield(reg, "KRIGHT");
    }
    core.TrackBitfield("VERT_CORR_R_G", "KRED");
    core.TrackBitfield("VERT_CORR_R_G", "KGREEN");
    // The blue vertical factor has a register to itself, so the whole register is tracked, not a
    // bitfield.
    core.TrackRegister("VERT_CORR_BLUE");
    return true;
}

// The sliders are made before the layout, because the layout code below fetches them through
// slider().
bool CSC_SOC_LensCorrection::OnInitDialog() {
    for (const LensSliderField& f : LensSliderFields()) {
        const bool vertical = f.slider == LensSlider::VerticalRed ||
                              f.slider == LensSlider::VerticalGreen ||
                              f.slider == LensSlider::VerticalBlue;
        auto* s = new QSlider(vertical ? Qt::Vertical : Qt::Horizontal, this);
        s->setObjectName(QString("slider%1").arg(f.controlId));
        // The range is set before the signal is connected. Qt moves a slider's value into a new
        // range, for example from 0 up to a minimum above 0, and that must not reach the sensor as
        // a write.
        s->setRange(f.minimum, f.maximum);
        s->setTickInterval(kTickStep);
        s->setTickPosition(vertical ? QSlider::TicksRight : QSlider::TicksBelow);
        sliders_[static_cast<size_t>(f.slider)] = s;
        // The slider's identity is copied into the lambda, since the table entry is only a loop
        // reference.
        connect(s, &QSlider::valueChanged, this,
                [this, which = f.slider](int value) { onSliderMoved(which, value); });
    }
    enable_ = new QCheckBox(tr("Enable Lens Correction (R8:8)"), this);
    enable_->setObjectName("enable3036");
    lockLeftRight_ = new QCheckBox(tr("Lock Left-Right"), this);
    lockLeftRight_->setObjectName("lockLeftRight3035");
    lockHorizontalRgb_ = new QCheckBox(tr("Lock RGB"), this);
    lockHorizontalRgb_->setObjectName("lockRgb3044");
    lockVerticalRgb_ = new QCheckBox(tr("Lock RGB"), this);
    lockVerticalRgb_->setObjectName("lockRgb3045");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(enable_);
    auto* centre = new QGroupBox(tr(" Lens Center (R56-R58)"), this);
    auto* centreGrid = new QGridLayout(centre);
    centreGrid->addWidget(new QLabel(tr("Xo"), centre), 0, 0);
    // Adding the slider to the group's grid also moves it under the group box, which becomes its
    // parent.
    centreGrid->addWidget(slider(LensSlider::CentreX), 0, 1);
    centreGrid->addWidget(new QLabel(tr("Yo"), centre), 1, 0);
    centreGrid->addWidget(slider(LensSlider::CentreY), 1, 1);
    layout->addWidget(centre);

    auto* row = new QHBoxLayout;
    auto* horizontal = new QGroupBox(tr(" Horizontal Correction (R59-R61)"), this);
    auto* hGrid = new QGridLayout(horizontal);
    hGrid->addWidget(new QLabel(tr("Left"), horizontal), 0, 1, Qt::AlignHCenter);
    hGrid->addWidget(new QLabel(tr("Right"), horizontal), 0, 2, Qt::AlignHCenter);
    const struct {
        const char* caption;
        LensSlider left, right;
    } rows[] = {{"R", LensSlider::RedLeft, LensSlider::RedRight},
                {"G", LensSlider::GreenLeft, LensSlider::GreenRight},
                {"B", LensSlider::BlueLeft, LensSlider::BlueRight}};
    // Row 0 holds the Left and Right headings. After the three colours the counter stands at 4,
    // the row the lock boxes then take.
    int line = 1;
    for (const auto& r : rows) {
        hGrid->addWidget(new QLabel(tr(r.caption), horizontal), line, 0);
        hGrid->addWidget(slider(r.left), line, 1);
        hGrid->addWidget(slider(r.right), line, 2);
        ++line;
    }
    hGrid->addWidget(lockLeftRight_, line, 1);
    hGrid->addWidget(lockHorizontalRgb_, line, 2);
    row->addWidget(horizontal, 3);

    auto* vertical = new QGroupBox(tr("Vertical (R62-R63)"), this);
    auto* vGrid = new QGridLayout(vertical);
    const struct {
        const char* caption;
        LensSlider slider;
    } columns[] = {{"R", LensSlider::VerticalRed},
                   {"G", LensSlider::VerticalGreen},
                   {"B", LensSlider::VerticalBlue}};
    int column = 0;
    for (const auto& c : columns) {
        vGrid->addWidget(slider(c.slider), 0, column, Qt::AlignHCenter);
        vGrid->addWidget(new QLabel(tr(c.caption), vertical), 1, column, Qt::AlignHCenter);
        ++column;
    }
    vGrid->addWidget(lockVerticalRgb_, 2, 0, 1, 3);
    row->addWidget(vertical, 1);
    layout->addLayout(row);
    layout->addStretch(1);

    connect(enable_, &QCheckBox::clicked, this, [this](bool on) {
        SensorControlCore& core = Core();
        if (core.IsUpdating())
            return;
        PauseGuard pause(core);
        core.WriteBitfield("FORMAT_CONTROL", "LENS_CORRECTION", on ? 1 : 0);
    });
    return true;
}

// Loads the enable bit and all sliders from the sensor, and needs the widgets of OnInitDialog.
bool CSC_SOC_LensCorrection::OnSetActive() {
    if (!HasWindow())
        return false;
    SensorControlCore& core = Core();
    {
        PauseGuard pause(core);
        // setValue emits valueChanged. Without this guard each reloaded slider would be written
        // straight back, and a checked lock would pull its neighbours along.
        UpdatingGuard updating(core);
        enable_->setChecked(
            core.ReadBitfield("FORMAT_CONTROL", "LENS_CORRECTION", true).value_or(0) != 0);
        for (const LensSliderField& f : LensSliderFields()) {
            // An entry without a bitfield name stands for a whole register and is read as such.
            const std::optional<uint16_t> value = f.bitfield[0] == '\0'
                                                      ? core.ReadRegister(f.reg, true)
                                                      : core.ReadBitfield(f.reg, f.bitfield, true);
            // A failed read leaves the slider where it is instead of moving it to 0.
            if (value)
                slider(f.slider)->setValue(*value);
        }
    }
    return CSC_SensorControl::OnSetActive();
}

// Writes at each step of a drag, not only on release. The work of applying the locks lies in
// WriteLensSliders, which returns what it wrote.
void CSC_SOC_LensCorrection::onSliderMoved(LensSlider which, int value) {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    PauseGuard pause(core);
    // Stops the setValue calls below from entering this method again for each slider that follows.
    UpdatingGuard updating(core);
    const LensLocks locks{IsChecked(lockLeftRight_), IsChecked(lockHorizontalRgb_),
                          IsChecked(lockVerticalRgb_)};
    // The sliders are set to the returned values, so they agree with what was written. With Lock
    // Left-Right checked, moving the red left slider can bring the red right one along here.
    for (const LensSliderWrite& written : WriteLensSliders(core, which, value, locks))
        slider(written.slider)->setValue(written.value);
}

} // namespace zi::pages
