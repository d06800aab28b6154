// Whether a line edit shows its whole text at the size it has now: the width the style leaves
// for text inside the frame, less the edit's own 2-pixel inner margins.
#pragma once

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

namespace testsupport {

inline int TextRoom(const QLineEdit* edit) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                         : 0;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    return contents.width() - margins.left() - margins.right() - 2 * 2;
}

inline bool ShowsWholeText(const QLineEdit* edit) {
    return edit->fontMetrics().horizontalAdvance(edit->text()) <= TextRoom(edit);
}

} // namespace testsupport
