/*
 * Asks the user for a file to write and turns a stored path into the request for that dialog.
 * Empty request fields leave the dialog's own settings in place, and cancelling gives nullopt.
 */
#include "save_file_chooser.h"

#include "shell/capture_names.h"
#include "shell/text_helpers.h"

#include <QFileDialog>

#include <string>

namespace zi::pages {

std::optional<QString> RunSaveFileDialog(QWidget* parent, const SaveFileRequest& request) {
    QFileDialog dialog(parent, request.caption);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(request.filters);
    if (!request.selectedFilter.isEmpty())
        dialog.selectNameFilter(request.selectedFilter);
    if (!request.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.folder.isEmpty())
        dialog.setDirectory(request.folder);
    dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

SaveFileRequest SaveFileRequestFor(const QString& caption, const std::string& path) {
    SaveFileRequest request;
    request.caption = caption;
    QString folder = QString::fromStdString(shell::CaptureFolder(path));
    folder.replace('\\', '/');
    // An empty folder can mean no folder at all or the root, and the leading separator tells them
    // apart: "/a.avi" starts in "/", while "a.avi" leaves the choice to the dialog.
    if (folder.isEmpty() && !path.empty() && (path[0] == '/' || path[0] == '\\'))
        folder = QStringLiteral("/"); // a file at the root
    request.folder = folder;
    request.fileName = QString::fromStdString(shell::GetPathFileName(path));
    return request;
}

} // namespace zi::pages
