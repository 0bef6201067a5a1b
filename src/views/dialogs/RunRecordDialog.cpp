/*
 * Two modal prompts for resuming a lifetime run: a file chooser for its record, and a yes/no
 * question for a run that failed.
 */
#include "views/dialogs/RunRecordDialog.h"

#include <QFileDialog>
#include <QMessageBox>

namespace RunRecordDialog {

QString runRecordFromDialog(QWidget* parent, const QString& startFolder) {
    return QFileDialog::getOpenFileName(
        parent, QStringLiteral("Resume Lifetime Run"), startFolder,
        QStringLiteral("Lifetime run records (*Lifetime Run*.json)"));
}

bool confirmFailedResume(QWidget* parent, const QString& message) {
    // No is the default, so Enter, Escape or closing the box all give false.
    return QMessageBox::question(parent, QStringLiteral("Resume a failed run?"),
                                 message + QStringLiteral("\n\nResume it anyway?"),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace RunRecordDialog
