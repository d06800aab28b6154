/*
 * Paints one analysed frame into a QImage, without touching a widget, so it can run on a worker
 * thread. The chosen tab turns the picture into curves plus an axis length and a value range, and
 * the shared helpers then draw guides, axes, curves, indicator and crosshair over one another in
 * that order. Noise figures, and profile tabs without a suitable selection, give text only and
 * return early. Between calls only the caller's accumulator carries state; statistics go back
 * through the outcome.
 */
#include "analysis_graph.h"

#include "shell/text_helpers.h"

#include <QFont>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

namespace zi::shell {
namespace {

// The plot inside the graph: room for the value labels on the left and the axis labels below.
constexpr int kLeft = 40;
constexpr int kRight = 10;
// Value labels are 12 pixels high and centred on their row, so one at the plot's top row reaches 6
// pixels above it and still fits.
constexpr int kTop = 8;
constexpr int kBottom = 20;
// The plot is what the margins leave of the fixed graph size; the mapping between values and
// pixels rests on these two numbers.
constexpr int kPlotWidth = kGraphWidth - kLeft - kRight;
constexpr int kPlotHeight = kGraphHeight - kTop - kBottom;
// 8-bit channels: the profile axis holds 256 values.
constexpr int kChannelValues = 256;

const QColor kGridColour(211, 211, 211);
const QColor kCrosshairColour(119, 119, 119);
const QColor kShade(224, 224, 224);
// Indexed by channel in the order red, green, blue, which the curve loops below must keep.
const std::array<QColor, 3> kChannelColours = {QColor(Qt::red), QColor(64, 128, 64),
                                               QColor(Qt::blue)};

QFont graphFont(int pixels) {
    QFont font(QStringLiteral("Arial"));
    // Sized in pixels, not points, because the label boxes have fixed pixel heights and the text
    // must fit them at any screen resolution.
    font.setPixelSize(pixels);
    font.setWeight(QFont::Light);
    return font;
}

// One curve: values over a horizontal axis of `count` points and a vertical axis of `range`.
struct Curve {
    std::vector<double> values;
    QColor colour;
};

// Spreads the points so that the first falls on the plot's first column and the last on its last:
// with 5 points, index 2 lies 2/4 of the way across. Multiplying before dividing keeps the
// precision of the integer arithmetic. A count of 0 or 1 would wrap or divide by zero, so it gets
// the left edge.
int xOf(size_t index, size_t count) {
    if (count <= 1)
        return kLeft;
    return kLeft + static_cast<int>(index * (kPlotWidth - 1) / (count - 1));
}

// Image rows count downwards, so the height is subtracted from the plot's bottom row; a height of
// 0 lies on that row.
int yOf(double value, double range) {
    return kTop + kPlotHeight - 1 - ValueToPixel(value, range, kPlotHeight, false);
}

// The way back from xOf, for reading a curve under the mouse. Positions in the margins are clamped
// to the first or last point. For an empty curve it returns 0, which is no valid index, so the
// caller has to test for that.
size_t indexAt(int x, size_t count) {
    if (count <= 1)
        return 0;
    const int clamped = std::clamp(x - kLeft, 0, kPlotWidth - 1);
    return std::min(count - 1, static_cast<size_t>(clamped) * (count - 1) / (kPlotWidth - 1));
}

// Both loops rely on a tick step of at least 1; with 0 they would not end.
void drawAxes(QPainter& painter, size_t count, double range, const GraphMarks& marks) {
    painter.setFont(graphFont(10));
    const int xStep = AxisTickStep(static_cast<int>(count));
    // A scaled histogram can have a fractional range; it is rounded up for the step, 341.3
    // becoming 342.
    const int yStep = AxisTickStep(static_cast<int>(std::ceil(range)));
    for (size_t i = 0; i < count; i += static_cast<size_t>(xStep)) {
        const int x = xOf(i, count);
        if (marks.style == GraphStyle::Grid) {
            painter.setPen(kGridColour);
            painter.drawLine(x, kTop, x, kTop + kPlotHeight - 1);
        }
        painter.setPen(Qt::black);
        painter.drawText(QRect(x - 20, kTop + kPlotHeight + 2, 40, kBottom - 2),
                         Qt::AlignHCenter | Qt::AlignTop, QString::number(i));
    }
    // Stops short of the range, so the top value itself gets no label.
    for (double v = 0; v < range; v += yStep) {
        const int y = yOf(v, range);
        if (marks.style == GraphStyle::Grid) {
            painter.setPen(kGridColour);
            painter.drawLine(kLeft, y, kLeft + kPlotWidth - 1, y);
        }
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, y - 6, kLeft - 4, 12), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(static_cast<long long>(v)));
    }
    painter.setPen(Qt::black);
    // Without this a brush left in the painter would fill the frame and cover the grid and guides.
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel further than the given width and height, so the frame
    // runs just outside the plot on all four sides and hides no data.
    painter.drawRect(kLeft - 1, kTop - 1, kPlotWidth + 1, kPlotHeight + 1);
}

void drawCurves(QPainter& painter, const std::vector<Curve>& curves, double range, bool bars) {
    for (const Curve& curve : curves) {
        const size_t count = curve.values.size();
        if (bars) {
            QColor colour = curve.colour;
            // Several curves overlap, so their bars are see-through and the earlier channels show
            // beneath the later ones; a single curve is drawn solid.
            colour.setAlpha(curves.size() > 1 ? 110 : 255);
            painter.setPen(colour);
            for (size_t i = 0; i < count; ++i) {
                const int x = xOf(i, count);
                // Each bar is a one-pixel line up from the bottom row, at the same column the line
                // style would use for that point.
                painter.drawLine(x, kTop + kPlotHeight - 1, x, yOf(curve.values[i], range));
            }
            continue;
        }
        QPolygonF line;
        for (size_t i = 0; i < count; ++i)
            line << QPointF(xOf(i, count), yOf(curve.values[i], range));
        painter.setPen(QPen(curve.colour, 1));
        painter.drawPolyline(line);
    }
}

// Draws lines through the mouse and, beside them, each curve's value at that column in the curve's
// colour. The mouse is in image coordinates and may lie in the margins.
void drawCrosshair(QPainter& painter, const std::vector<Curve>& curves, const QPoint& mouse) {
    painter.setPen(kCrosshairColour);
    painter.drawLine(mouse.x(), kTop, mouse.x(), kTop + kPlotHeight - 1);
    painter.drawLine(kLeft, mouse.y(), kLeft + kPlotWidth - 1, mouse.y());
    if (curves.empty())
        return;
    painter.setFont(graphFont(10));
    // Beside the line, on the side with room.
    const bool right = mouse.x() < kGraphWidth * 3 / 4;
    // Leaves 12 pixels of height per curve, so the list of values stays inside the plot near the
    // bottom: with three curves it starts at least 36 pixels above the lower edge.
    int y =
        std::clamp(mouse.y(), kTop + 12, kTop + kPlotHeight - 12 * static_cast<int>(curves.size()));
    for (const Curve& curve : curves) {
        const size_t index = indexAt(mouse.x(), curve.values.size());
        // An empty curve shows 0; the test also keeps the index away from an empty vector.
        const QString text = QString::number(curve.values.empty() ? 0.0 : curve.values[index], 'f',
                                             curve.values.empty() ? 0 : 1);
        const QRect box =
            right ? QRect(mouse.x() + 4, y - 10, 80, 12) : QRect(mouse.x() - 84, y - 10, 80, 12);
        painter.setPen(curve.colour);
        painter.drawText(box, (right ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, text);
        y += 12;
    }
}

// The vertical range of histogram counts: a round number above the highest count.
double countRange(const std::vector<Curve>& curves, int scale) {
    // Starting at 1 gives an empty selection's all-zero histogram a usable range.
    double highest = 1.0;
    for (const Curve& curve : curves)
        for (double value : curve.values)
            highest = std::max(highest, value);
    // The bit width picks the power of two above the highest count: 1000 needs 10 bits, since it
    // lies between 512 and 1024.
    const int bits = std::bit_width(static_cast<uint64_t>(highest));
    // A larger scale shrinks the range and so makes low counts taller. The inner maximum prevents
    // a division by zero, the outer one keeps the range from falling below 2.
    return std::max(2.0, static_cast<double>(AxisMaximum(bits)) / std::max(scale, 1));
}

std::vector<double> asDoubles(const std::vector<uint8_t>& values) {
    return std::vector<double>(values.begin(), values.end());
}

template <typename Count> std::vector<double> countsOf(const Count& counts) {
    return std::vector<double>(counts.begin(), counts.end());
}

// The selections that give a profile along a line or across a rectangle; with others the profile
// tabs show a hint instead.
bool profileMode(SelectionMode mode) {
    return mode == SelectionMode::Row || mode == SelectionMode::Column ||
           mode == SelectionMode::Rectangle;
}

} // namespace

QString NoiseLine(const NoiseFigures& noise) {
    // A clipped channel has no noise figure to give: it says so in the figure's place.
    const auto figure = [&noise](size_t channel, double db) {
        // Padded to five characters with one decimal, so 7.5 is written with two leading spaces.
        return noise.saturated[channel] ? std::string("saturated") : FormatString("%5.1f dB", db);
    };
    // The strings returned by the helper live until the whole expression ends, so their c_str()
    // pointers are still valid while FormatString reads them.
    return QString::fromStdString(FormatString(
        "SNR--   Red:%s    Green:%s    Blue:%s    Luma:%s    ", figure(0, noise.red).c_str(),
        figure(1, noise.green).c_str(), figure(2, noise.blue).c_str(),
        figure(3, noise.luma).c_str()));
}

// The marks should be a snapshot of the caller's, as they are read throughout the drawing. The
// outcome is filled only by the histogram tabs in luminance mode and by the noise tab.
QImage DrawAnalysisGraph(const AnalysisFrame& frame, const GraphMarks& marks,
                         ProfileAccumulator& accumulator, GraphOutcome& outcome) {
    QImage image(kGraphWidth, kGraphHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const AnalysisSettings& settings = frame.settings;
    const AnalysisSelection& selection = settings.selection;
    const Picture& picture = frame.picture;
    // Done before a profile is added, so profiles of two different selections are not averaged
    // together.
    if (frame.selectionChanged)
        accumulator.Reset();

    std::vector<Curve> curves;
    double range = kChannelValues;
    size_t count = 0;
    bool bars = marks.style == GraphStyle::Bar;
    switch (settings.tab) {
    case AnalysisTab::Intensity:
    case AnalysisTab::CumulativeIntensity:
    case AnalysisTab::Accumulate: {
        if (!profileMode(selection.mode)) {
            painter.setPen(Qt::black);
            painter.setFont(graphFont(12));
            painter.drawText(QRect(10, 10, kGraphWidth - 20, 20), Qt::AlignLeft | Qt::AlignTop,
                             QString::fromLatin1(kUseSelectionText));
            return image;
        }
        const IntensityProfile profile = TakeProfile(picture, selection);
        count = profile.Size();
        // Pointers avoid copying the channels; their order matches the colours.
        const std::vector<uint8_t>* channels[3] = {&profile.red, &profile.green, &profile.blue};
        // Only frames drawn on this tab are added, one profile per frame, so the mean covers the
        // time spent on it.
        if (settings.tab == AnalysisTab::Accumulate)
            accumulator.Add(profile);
        for (size_t c = 0; c < 3; ++c) {
            std::vector<double> values;
            if (settings.tab == AnalysisTab::Intensity)
                values = asDoubles(*channels[c]);
            else if (settings.tab == AnalysisTab::CumulativeIntensity)
                values = CumulativeProfile(*channels[c], kChannelValues - 1);
            else
                values = accumulator.Mean(static_cast<int>(c));
            curves.push_back({std::move(values), kChannelColours[c]});
        }
        // Profiles are drawn as lines even in bar style; that style affects the histograms only.
        bars = false;
        break;
    }
    case AnalysisTab::Histogram:
    case AnalysisTab::CumulativeHistogram: {
        const PixelArea area = AreaOfSelection(selection, picture.width, picture.height);
        const bool cumulative = settings.tab == AnalysisTab::CumulativeHistogram;
        count = kChannelValues;
        if (settings.luminance) {
            const LuminanceStats stats = MeasureLuminance(picture, area);
            curves.push_back(
                {cumulative ? CumulativeHistogram(stats.histogram) : countsOf(stats.histogram),
                 QColor(Qt::black)});
            // Hands the statistics to the caller together with the image they belong to.
            outcome.luminance = stats;
        } else {
            const ChannelHistograms histograms = MeasureChannelHistograms(picture, area);
            for (size_t c = 0; c < 3; ++c)
                curves.push_back({cumulative ? CumulativeHistogram(histograms.counts[c])
                                             : countsOf(histograms.counts[c]),
                                  kChannelColours[c]});
        }
        // Cumulative curves use a fixed axis up to 100, so the scale slider has no effect on them.
        range = cumulative ? 100.0 : countRange(curves, marks.scale);
        break;
    }
    case AnalysisTab::Noise: {
        const PixelArea area = AreaOfSelection(selection, picture.width, picture.height);
        const NoiseFigures noise = MeasureNoise(picture, area);
        outcome.noise = noise;
        painter.setPen(Qt::black);
        painter.setFont(graphFont(12));
        painter.drawText(QRect(10, 10, kGraphWidth - 20, 20), Qt::AlignLeft | Qt::AlignTop,
                         NoiseLine(noise));
        painter.setFont(graphFont(10));
        painter.drawText(QRect(10, 32, kGraphWidth - 20, 16), Qt::AlignLeft | Qt::AlignTop,
                         QString::fromStdString(
                             FormatString("Area [%d, %d]-[%d, %d] %d X %d", area.left, area.top,
                                          area.right, area.bottom, area.Width(), area.Height())));
        return image;
    }
    }

    // The lens-correction guides: the rectangle's profile split in quarters.
    if (marks.guides && selection.mode == SelectionMode::Rectangle &&
        (settings.tab == AnalysisTab::Intensity ||
         settings.tab == AnalysisTab::CumulativeIntensity)) {
        // Shades the outer two quarters, before the axes and curves so that those stay visible on
        // top.
        painter.fillRect(QRect(kLeft, kTop, kPlotWidth / 4, kPlotHeight), kShade);
        painter.fillRect(QRect(kLeft + kPlotWidth * 3 / 4, kTop, kPlotWidth / 4, kPlotHeight),
                         kShade);
    }
    drawAxes(painter, count, range, marks);
    if (marks.guides && selection.mode == SelectionMode::Rectangle) {
        painter.setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
        // Dashed lines at one, two and three quarters of the width, the first and last along the
        // inner edges of the shaded areas.
        for (int quarter = 1; quarter < 4; ++quarter) {
            const int x = kLeft + kPlotWidth * quarter / 4;
            painter.drawLine(x, kTop, x, kTop + kPlotHeight - 1);
        }
    }
    drawCurves(painter, curves, range, bars);
    if (marks.indicatorA && marks.indicatorB) {
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // A drag up or to the left puts the second corner before the first; normalized() swaps
        // them so the rectangle has a positive size.
        painter.drawRect(QRect(*marks.indicatorA, *marks.indicatorB).normalized());
    }
    // Drawn last, so the values read under the mouse lie over everything else.
    if (marks.mouse)
        drawCrosshair(painter, curves, *marks.mouse);
    return image;
}

} // namespace zi::shell
