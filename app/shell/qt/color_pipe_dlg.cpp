/*
 * Lays the stages out as buttons in a grid with arrows between them, and turns a click into a page
 * of the sensor-control dialog. The button's id and the kind of sensor choose the page, which is
 * selected before the dialog is shown.
 */
#include "color_pipe_dlg.h"

#include "shell/startup_dialogs.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace zi::shell {
namespace {

// The chain in two rows of four stages.
constexpr int kStagesPerRow = 4;

} // namespace

CColorPipeDlg::CColorPipeDlg(const Services& services, QWidget* parent)
    : CToolDialog(parent), services_(services) {
    setWindowTitle(QStringLiteral("Color Processing Pipeline"));
    setObjectName(QStringLiteral("ColorPipe"));
    auto* layout = new QGridLayout(this);
    int stage = 0;
    for (const ColorPipeButton& entry : ColorPipeButtons()) {
        auto* button = new QPushButton(QString::fromLatin1(entry.text), this);
        button->setAutoDefault(false);
        button->setMinimumWidth(120);
        // The lambda keeps the id by value, since it runs long after this loop has ended.
        const int id = entry.id;
        connect(button, &QPushButton::clicked, this, [this, id] { OnButton(id); });
        buttons_[id] = button;
        // Each stage feeds the next: an arrow between neighbours, a turn at the end of a row.
        const int row = (stage / kStagesPerRow) * 2;
        // Stages take even rows and columns, leaving the odd ones for arrows. Stage 3 sits at row
        // 0, column 6 with its turn below at row 1; stage 4 starts row 2 at column 0.
        const int column = (stage % kStagesPerRow) * 2;
        layout->addWidget(button, row, column);
        const bool lastOfRow = stage % kStagesPerRow == kStagesPerRow - 1;
        const bool last = stage + 1 == static_cast<int>(ColorPipeButtons().size());
        if (!last && !lastOfRow)
            layout->addWidget(new QLabel(QStringLiteral("\u2192"), this), row, column + 1,
                              Qt::AlignCenter);
        else if (!last)
            layout->addWidget(new QLabel(QStringLiteral("\u21b5"), this), row + 1, column,
                              Qt::AlignCenter);
        ++stage;
    }
}

QPushButton* CColorPipeDlg::Button(int id) const {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

void CColorPipeDlg::OnButton(int id) {
    // Asked on each click, so a sensor changed while this window is open is taken into account.
    // Without the service the sensor counts as not a system on a chip.
    const bool soc = services_.socSensor && services_.socSensor();
    if (const char* page = ColorPipePageClass(id, soc); page != nullptr && services_.selectPage)
        services_.selectPage(page);
    // Runs whether or not a page was found or selected; selectPage's result is not used.
    if (services_.showSensorControl)
        services_.showSensorControl();
}

} // namespace zi::shell
