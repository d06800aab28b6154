/*
 * Shows and edits the gamma, black, saturation, aperture and switch parameters of the colour pipe,
 * and draws the tone curve the pipe gives for them. OnInitDialog builds the controls, and
 * OnSetActive fills them from the pipe. A click or a slider move writes one parameter through
 * SetPipeParam and then reads the pipe again for what is shown. The page keeps no copy of the
 * parameters. Code that sets controls holds an UpdatingGuard, and the handlers return while
 * IsUpdating is true, so that a refresh does not write back to the pipe.
 */
#include "color_pipe_page.h"

#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"
#include "pages/tone_curve.h"
#include "shell/text_helpers.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>

namespace zi::pages {

namespace {

namespace param = imaging::param;

constexpr int kGammaMin = 5; // gamma 0.25 to 1.25 in twentieths
constexpr int kGammaMax = 25;
constexpr int kBlackMax = 20;
constexpr int kSaturationMax = 20; // 0.0 to 2.0 in tenths
// Black and aperture are shown as the plain slider number, without the scale that gamma and
// saturation have. Aperture also takes negative values.
constexpr int kApertureMin = -4;
constexpr int kApertureMax = 16;

QColor toQColor(const GraphColor& color) {
    return QColor(color.red, color.green, color.blue);
}

// Serves both the vertical gamma slider and the horizontal ones. The four ranges used here all
// have 21 positions (5 to 25, 0 to 20, -4 to 16), so one tick per unit fits them alike.
QSlider* makeSlider(Qt::Orientation orientation, int minimum, int maximum, const char* name,
                    QWidget* parent) {
    auto* slider = new QSlider(orientation, parent);
    slider->setObjectName(name);
    // A new slider stands at 0, so a minimum of 5 moves it to 5 and emits valueChanged. The slot
    // is connected later in buildControls, so this first change reaches no handler.
    slider->setRange(minimum, maximum);
    slider->setTickPosition(orientation == Qt::Vertical ? QSlider::TicksRight
                                                        : QSlider::TicksBelow);
    slider->setTickInterval(1);
    slider->setPageStep(2);
    return slider;
}

} // namespace

ToneCurveGraph::ToneCurveGraph(QWidget* parent) : QWidget(parent) {
    setMinimumSize(90, 90);
}

// An empty optional removes the curve. update() only schedules a repaint, so several calls in a
// row can end in one paint.
void ToneCurveGraph::SetCurve(const std::optional<std::array<uint8_t, 256>>& curve) {
    curve_ = curve;
    update();
}

// Paints from back to front: background, grid, frame, then the curve, so that the curve lies on
// top. The colours depend on whether the widget is enabled, which OnSetActive ties to the colour
// correction switch.
void ToneCurveGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width();
    const int h = height();
    const ToneCurveColors colors = ToneCurveColorsFor(isEnabled());
    painter.fillRect(rect(), toQColor(colors.background));
    auto drawLines = [&](const std::vector<GraphLine>& lines, const GraphColor& color) {
        painter.setPen(QPen(toQColor(color), 1));
        for (const GraphLine& line : lines)
            painter.drawLine(line.from.x, line.from.y, line.to.x, line.to.y);
    };
    drawLines(ToneCurveGrid(w, h), colors.grid);
    drawLines(ToneCurveFrame(w, h), colors.frame);
    // Without a table the grid and frame still stand, which gives an empty graph rather than a
    // blank area.
    if (!curve_)
        return;
    // The points are worked out from the present width and height on each paint, so a resized
    // graph needs no new SetCurve.
    const std::vector<GraphPoint> points = ToneCurvePolyline(*curve_, w, h);
    QPolygon polygon;
    for (const GraphPoint& point : points)
        polygon << QPoint(point.x, point.y);
    painter.setPen(QPen(toQColor(colors.curve), 1));
    painter.drawPolyline(polygon);
}

CSC_ColorPipe::CSC_ColorPipe(QWidget* parent) : CSC_SensorControl(kTemplateId, parent) {}

// The base Init has to succeed before the core is asked. The page is then refused unless the
// colour processing is done in software.
bool CSC_ColorPipe::Init(const shell::SensorControlContext* context) {
    return CSC_SensorControl::Init(context) && Core().SoftwareColorProcessing();
}

// Creates the widgets and lays them out, then connects them. Qt's parent ownership deletes them
// with the page or the group box, so the member pointers own nothing.
void CSC_ColorPipe::buildControls() {
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(this);
    auto* grid = new QGridLayout(group);

    colorCorrection_ = new QCheckBox(tr("Color Correction and White Balance"), group);
    colorCorrection_->setObjectName("colorCorrection1046");
    grid->addWidget(colorCorrection_, 0, 0, 1, 3);

    auto* gammaColumn = new QVBoxLayout;
    gammaLabel_ = new QLabel(tr("Gamma Correction"), group);
    gammaText_ = new QLabel(group);
    gammaText_->setObjectName("gammaText1076");
    gammaSlider_ = makeSlider(Qt::Vertical, kGammaMin, kGammaMax, "gamma1032", group);
    // The smallest gamma at the top, as the page has always shown it.
    gammaSlider_->setInvertedAppearance(true);
    // Keys and wheel are turned round together with the appearance: Up then moves the handle up,
    // towards the smaller gamma.
    gammaSlider_->setInvertedControls(true);
    gammaColumn->addWidget(gammaLabel_);
    gammaColumn->addWidget(gammaText_);
    gammaColumn->addWidget(gammaSlider_, 1, Qt::AlignHCenter);
    grid->addLayout(gammaColumn, 1, 0, 2, 1);

    graph_ = new ToneCurveGraph(group);
    graph_->setObjectName("toneCurve3158");
    grid->addWidget(graph_, 1, 1, 1, 2);

    auto* strengths = new QGridLayout;
    blackLabel_ = new QLabel(tr("Black Correction"), group);
    blackText_ = new QLabel(group);
    blackText_->setObjectName("blackText1077");
    blackSlider_ = makeSlider(Qt::Horizontal, 0, kBlackMax, "black1033", group);
    saturationLabel_ = new QLabel(tr("Saturation Correction"), group);
    saturationText_ = new QLabel(group);
    saturationText_->setObjectName("saturationText1080");
    saturationSlider_ = makeSlider(Qt::Horizontal, 0, kSaturationMax, "saturation1036", group);
    strengths->addWidget(blackLabel_, 0, 0);
    strengths->addWidget(blackText_, 0, 1);
    strengths->addWidget(blackSlider_, 1, 0, 1, 2);
    strengths->addWidget(saturationLabel_, 2, 0);
    strengths->addWidget(saturationText_, 2, 1);
    strengths->addWidget(saturationSlider_, 3, 0, 1, 2);
    grid->addLayout(strengths, 2, 1, 1, 2);
    layout->addWidget(group);

    auto* apertureRow = new QHBoxLayout;
    apertureEnable_ = new QCheckBox(tr("Aperture Correction"), this);
    apertureEnable_->setObjectName("aperture1030");
    apertureSlider_ = makeSlider(Qt::Horizontal, kApertureMin, kApertureMax, "aperture1031", this);
    apertureText_ = new QLabel(this);
    apertureText_->setObjectName("apertureText1072");
    apertureText_->setMinimumWidth(24);
    apertureRow->addWidget(apertureEnable_);
    apertureRow->addWidget(apertureSlider_, 1);
    apertureRow->addWidget(apertureText_);
    layout->addLayout(apertureRow);
    layout->addStretch(1);

    // valueChanged also fires when code calls setValue, which is why onSliderMoved has to test
    // IsUpdating. The clicked signal of the boxes comes from the user and not from setChecked.
    for (QSlider* slider : {gammaSlider_, blackSlider_, saturationSlider_, apertureSlider_})
        connect(slider, &QSlider::valueChanged, this, [this, slider] { onSliderMoved(slider); });
    connect(colorCorrection_, &QCheckBox::clicked, this,
            [this] { onBoxClicked(colorCorrection_, param::ColorCorrection); });
    connect(apertureEnable_, &QCheckBox::clicked, this,
            [this] { onBoxClicked(apertureEnable_, param::ApertureEnable); });
}

bool CSC_ColorPipe::OnInitDialog() {
    UpdatingGuard updating(Core());
    buildControls();
    return true;
}

// Writes 1 or 0 and then runs the whole refresh, because the colour correction switch also decides
// which controls are enabled. The box ends up showing the parameter as the pipe reports it.
void CSC_ColorPipe::onBoxClicked(QCheckBox* box, int id) {
    if (Core().IsUpdating())
        return;
    SetPipeParam(id, box->isChecked() ? 1 : 0);
    OnSetActive();
}

// Finds the parameter by comparing the slider's address, writes that one value, then renews the
// texts and the curve. The sliders are not set again here; OnSetActive does that.
void CSC_ColorPipe::onSliderMoved(QSlider* slider) {
    SensorControlCore& core = Core();
    if (core.IsUpdating())
        return;
    if (slider == gammaSlider_)
        SetPipeParam(param::Gamma, slider->value());
    else if (slider == blackSlider_)
        SetPipeParam(param::BlackCorrect, slider->value());
    else if (slider == saturationSlider_)
        SetPipeParam(param::Saturation, slider->value());
    else if (slider == apertureSlider_)
        SetPipeParam(param::Aperture, slider->value());
    // The texts show what the pipe keeps.
    UpdatingGuard updating(core);
    showTexts();
    redrawGraph();
}

// Turns the stored integers into the shown numbers by reading the pipe, not the sliders. A gamma
// parameter of 9 is 9 * 0.05 = 0.45, and a saturation of 15 is 15 * 0.1 = 1.5.
void CSC_ColorPipe::showTexts() {
    gammaText_->setText(QString::fromStdString(
        shell::FloatToString(static_cast<float>(PipeParam(param::Gamma) * 0.05), 4, 2)));
    blackText_->setText(
        QString::fromStdString(shell::FormatString("%d", PipeParam(param::BlackCorrect))));
    saturationText_->setText(QString::fromStdString(
        shell::FloatToString(static_cast<float>(PipeParam(param::Saturation) * 0.1), 4, 1)));
    apertureText_->setText(
        QString::fromStdString(shell::FormatString("%d", PipeParam(param::Aperture))));
}

// Without a colour pipe, or while the pipe has no table, the graph gets an empty optional and
// drops its curve.
void CSC_ColorPipe::redrawGraph() {
    const CColorPipe* pipe = Core().ColorPipe();
    graph_->SetCurve(pipe ? pipe->ToneCurve() : std::nullopt);
}

// Brings every control in line with the pipe. The aperture controls are left out of the enabling
// list, so they stay usable while colour correction is off.
bool CSC_ColorPipe::OnSetActive() {
    if (!HasWindow())
        return false;
    const bool colorCorrection = PipeParam(param::ColorCorrection) != 0;
    for (QWidget* control : std::initializer_list<QWidget*>{
             gammaSlider_, blackSlider_, saturationSlider_, graph_, gammaLabel_, gammaText_,
             blackText_, blackLabel_, saturationLabel_, saturationText_})
        control->setEnabled(colorCorrection);
    {
        // Without the guard each setValue would run onSliderMoved and write to the pipe in the
        // middle of the refresh. It also matters for a parameter outside a slider's range: Qt
        // moves the handle to the nearest end, and that clamped number must not be written back.
        UpdatingGuard updating(Core());
        apertureEnable_->setChecked(PipeParam(param::ApertureEnable) != 0);
        apertureSlider_->setValue(PipeParam(param::Aperture));
        gammaSlider_->setValue(PipeParam(param::Gamma));
        saturationSlider_->setValue(PipeParam(param::Saturation));
        colorCorrection_->setChecked(colorCorrection);
        blackSlider_->setValue(PipeParam(param::BlackCorrect));
        showTexts();
    }
    redrawGraph();
    return CSC_SensorControl::OnSetActive();
}

} // namespace zi::pages
