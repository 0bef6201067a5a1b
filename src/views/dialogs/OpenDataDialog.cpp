/*
 * Shows Qt's multi-file open dialog for data files, filtered to .csv with an all-files choice.
 */
#include "views/dialogs/OpenDataDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace OpenDataDialog {

QStringList filesFromDialog(QWidget* parent, const QString& startFolder) {
    // An empty start, or one that is not a folder (such as a deleted one), falls back to home.
    const QString start =
        !startFolder.isEmpty() && QFileInfo(startFolder).isDir() ? startFolder : QDir::homePath();
    return QFileDialog::getOpenFileNames(parent, QStringLiteral("Open Data"), start,
                                         QStringLiteral("Lumivar data (*.csv);;All files (*)"));
}

}  // namespace OpenDataDialog
