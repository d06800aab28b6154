/*
 * Takes a typed table of position and illumination, fits the pipeline's lens curves to it and
 * passes the outcome on through the lens correction page. The text is read, checked, sorted and
 * fitted in that order, and each failure ends the run with a message in the result label. This
 * page writes no register itself: the other page reloads its curves from the pipeline and then
 * applies them.
 */
#include "lens_curve_page.h"

#include "lens_correction_page.h"

#include "imaging/color_pipe.h"
#include "pages/lens_curve_fit.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zi::pages {

CSC_LensCurve::CSC_LensCurve(QWidget* parent) : CSC_SensorControl(kTemplateId, parent) {}

// The lens page is required, but it does not need a window of its own for the calls made here.
bool CSC_LensCurve::Init(const shell::SensorControlContext* context, CSC_LensCorrection* lensPage) {
    if (!CSC_SensorControl::Init(context) || lensPage == nullptr)
        return false;
    lensPage_ = lensPage;
    return true;
}

bool CSC_LensCurve::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("Enter lens relative illumination curve data below.  On each line "
                                "give the position from 0.0 (center) to 1.0 (corner) and the "
                                "illumination from 0 to 100."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* row = new QHBoxLayout;
    edit_ = new QPlainTextEdit(this);
    edit_->setObjectName("curve4359");
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    edit_->setPlainText(QString::fromUtf8(kDefaultLensCurveText));
    row->addWidget(edit_, 1);
    make_ = new QPushButton(tr("Make Lens\nCurve"), this);
    make_->setObjectName("make4360");
    make_->setDefault(true);
    row->addWidget(make_, 0, Qt::AlignTop);
    layout->addLayout(row, 1);
    result_ = new QLabel(this);
    result_->setObjectName("result");
    result_->setWordWrap(true);
    layout->addWidget(result_);
    connect(make_, &QPushButton::clicked, this, [this] { MakeLensCurve(); });
    return true;
}

bool CSC_LensCurve::OnSetActive() {
    return HasWindow() && CSC_SensorControl::OnSetActive();
}

// Returns true only after a successful fit. It may be called without a click, hence the test for
// controls that were not built yet.
bool CSC_LensCurve::MakeLensCurve() {
    if (edit_ == nullptr)
        return false;
    result_->clear();
    // The edit holds line feeds where the text had CR LF; the reader takes either.
    LensCurveText read = ReadLensCurveText(edit_->toPlainText().toStdString());
    // A single refused line stops everything: nine good lines and one bad one leave the curves
    // alone, and the refused entries are listed for the user.
    if (!read.refused.empty()) {
        QString text = tr("Nothing was changed:");
        for (const std::string& line : read.refused)
            text += "\n" + QString::fromStdString(line);
        result_->setText(text);
        return false;
    }
    if (read.points.empty()) {
        result_->setText(tr("Nothing was changed: no pair of position and illumination could "
                            "be read."));
        return false;
    }
    // Lines may be typed in any order; the points are sorted before the fit sees them.
    SortLensCurvePoints(read.points);
    CColorPipe* pipe = Core().ColorPipe();
    bool fitted = false;
    if (pipe != nullptr) {
        // The lens object is used only inside the callback. fitted is captured by reference and
        // read right afterwards, so the callback has to have run by the time the call returns.
        pipe->WithLensCorrect([&](CLensCorrect* lens) {
            fitted = lens != nullptr && FitLensCurve(*lens, read.points);
        });
    }
    // Covers three cases with one message: no pipe, no lens object, or a fit that was refused.
    if (!fitted) {
        result_->setText(tr("Nothing was changed: the pipeline has no lens curves for this "
                            "sensor."));
        return false;
    }
    if (lensPage_) {
        // Loading must come first: the fit changed the pipeline's curves, and applying before the
        // reload would send the page's old ones.
        lensPage_->LoadCurvesFromPipe();
        lensPage_->ApplyAllChannels();
    }
    // The number counts the points read from the text, not the knees of the fitted curve.
    result_->setText(tr("All three channels took the curve of %1 points.")
                         .arg(static_cast<int>(read.points.size())));
    return true;
}

} // namespace zi::pages
