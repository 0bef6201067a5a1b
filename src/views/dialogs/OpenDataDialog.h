#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// "Open Data": asks for saved data files to show as references. Several may be chosen at once
// (one "IV Data" file, or the pixel files of a lifetime run).
namespace OpenDataDialog {

// The chosen files; empty when cancelled.
QStringList filesFromDialog(QWidget* parent, const QString& startFolder);

}  // namespace OpenDataDialog
