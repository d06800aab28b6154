// The modeless tool windows of the main frame (register log, peek and poke, options): closing
// one only hides it, so what it holds stays, and the frame's menu checks follow. A window that
// is hidden already is not closed again: what follows a close runs once.
#pragma once

#include "single_end.h"

#include <QDialog>

namespace zi::shell {

class CToolDialog : public SingleEnd<QDialog> {
    Q_OBJECT
public:
    explicit CToolDialog(QWidget* parent = nullptr);

signals:
    // The user closed the window (its close button or Escape); it is hidden now.
    void closedByUser();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
};

} // namespace zi::shell
