// The file dialog the capture pages open from "Browse...": the user picks a file that will be
// written, so it is a save dialog. Pages hold the runner as a function so that tests script the
// answer.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace zi::pages {

struct SaveFileRequest {
    QString caption;
    QString folder;        // where the dialog starts; empty: its own choice
    QString fileName;      // the name offered, without folder
    QStringList filters;   // "AVI files (*.avi)", ...
    QString selectedFilter; // the one shown first; empty: the first
    QString defaultSuffix; // added to a name typed without one; empty: nothing added
};

// The chosen path, or nullopt when the user cancelled.
using SaveFileChooser =
    std::function<std::optional<QString>(QWidget* parent, const SaveFileRequest& request)>;

// The program's dialog (it asks before an existing file is chosen).
std::optional<QString> RunSaveFileDialog(QWidget* parent, const SaveFileRequest& request);

// The request for a stored path: its folder (empty when the path has none) and its file name,
// with "\" taken as a separator as everywhere in the program.
SaveFileRequest SaveFileRequestFor(const QString& caption, const std::string& path);

} // namespace zi::pages
