#pragma once

#include <QString>

class QWidget;

namespace RunRecordDialog {
// Qt's open dialog "Resume Lifetime Run" for a run record ("Lifetime run records
// (*Lifetime Run*.json)"); empty when cancelled.
QString runRecordFromDialog(QWidget* parent, const QString& startFolder);
// "Resume a failed run?" with the refusal's text; true on Yes.
bool confirmFailedResume(QWidget* parent, const QString& message);
}  // namespace RunRecordDialog
