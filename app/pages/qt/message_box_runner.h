// A message box a page shows (a warning that needs only "OK"): pages hold the runner as a
// function so that tests see the text instead of a modal box.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace zi::pages {

struct MessageBoxRequest {
    QString caption; // empty: the program's name
    QString text;
};

using MessageBoxRunner = std::function<void(QWidget* parent, const MessageBoxRequest& request)>;

// A modal box with the exclamation icon and "OK".
void RunWarningBox(QWidget* parent, const MessageBoxRequest& request);

} // namespace zi::pages
