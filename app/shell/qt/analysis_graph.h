// Draws the analysis graph of one measured frame into a 640 x 256 picture: profiles, histograms,
// their cumulative forms, the accumulated profile and the noise figures, with grid, crosshair,
// indicator and guides. Runs on the analysis worker: it paints a QImage only, never a widget.
#pragma once

#include "shell/analysis_math.h"
#include "shell/analysis_worker.h"

#include <QImage>
#include <QPoint>
#include <QString>

#include <optional>

namespace zi::shell {

inline constexpr int kGraphWidth = 640;
inline constexpr int kGraphHeight = 256;

// How histograms and profiles are drawn (the controls' "Bar" and "Grid").
enum class GraphStyle : int { Plain = 0, Bar = 1, Grid = 2 };

// What the user marks on the graph, in graph pixels.
struct GraphMarks {
    std::optional<QPoint> mouse;      // the crosshair
    std::optional<QPoint> indicatorA; // the indicator's corners, while one is set
    std::optional<QPoint> indicatorB;
    bool guides = false; // "Lens Correction Guides"
    GraphStyle style = GraphStyle::Grid;
    int scale = 1; // the scale slider: the vertical axis shows 1/scale
};

// What a drawn frame measured, for the controls window.
struct GraphOutcome {
    std::optional<LuminanceStats> luminance; // histogram tabs in luminance mode
    std::optional<NoiseFigures> noise;       // the noise tab
};

// The text the profile tabs show without a row, column or rectangle.
inline constexpr const char* kUseSelectionText =
    "Use Mouse Selection 'Row', 'Column' or 'Rectangle'";

// The noise tab's line.
QString NoiseLine(const NoiseFigures& noise);

// `accumulator` lives with the worker; it restarts when the frame's selection changed.
QImage DrawAnalysisGraph(const AnalysisFrame& frame, const GraphMarks& marks,
                         ProfileAccumulator& accumulator, GraphOutcome& outcome);

} // namespace zi::shell
