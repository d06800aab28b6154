// A field that never cuts the widest text it is meant to show: its minimum width holds that
// text, so a page squeezed to its dialog's natural size still shows every digit.
#pragma once

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

namespace zi::pages {

inline void FitFieldTo(QLineEdit* edit, const QString& widest) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame()
                           ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                           : 0;
    const QMargins margins = edit->textMargins();
    // The line edit's own inner margin of 2 pixels on each side and room for the cursor.
    const int text = edit->fontMetrics().horizontalAdvance(widest) + margins.left() +
                     margins.right() + 2 * 2 + 2;
    const QSize size = edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option,
                                                       QSize(text, edit->sizeHint().height()), edit);
    edit->setMinimumWidth(size.width());
}

} // namespace zi::pages
