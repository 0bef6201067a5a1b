#pragma once

#include <QMap>
#include <QPair>
#include <QString>

#include <optional>

class QWidget;

// The dialogs of FileFunctions. They need QtWidgets, so they live in lumivar_ui; everything
// they decide is in FileFunctions (lumivar_core).
namespace FileFunctions {

// Qt's folder dialog "Select Directory" at the start folder; empty text when cancelled.
QString directoryFromDialog(QWidget* parent, const QString& startFolder);
// Qt's save dialog "Save Data" in the home folder, filter "CSV (Comma delimited) (*.csv)".
// Answer: "filepath" (the folder) and "filename" (the name without its last four
// characters); empty when cancelled.
QMap<QString, QString> pathFromDialog(QWidget* parent);

// Asks for a new profile name: (the name, or none; a message for the user, possibly empty).
QPair<std::optional<QString>, QString> getProfileName(QWidget* parent, const QString& software);
// Asks, then deletes; true when removed, false when the user said No. Throws
// NotFoundError / PermissionError.
bool deleteConfigFile(QWidget* parent, const QString& software, const QString& fileName);

}  // namespace FileFunctions
