#include "widgets/ErrorDialog.h"

#include <QIcon>

ErrorDialog::ErrorDialog(const QString& software, const QStringList& error, const QString& log_path,
                         QWidget* parent)
    : QMessageBox(parent) {
    setWindowTitle(QStringLiteral("%1 Error").arg(software));
    setWindowIcon(QIcon(QStringLiteral(":/kestrine-icon")));
    setIcon(QMessageBox::Critical);
    setStandardButtons(QMessageBox::Ok);
    setDefaultButton(QMessageBox::Ok);
    // Only a log that was opened is named: a path whose open failed holds nothing.
    const QString first = QStringLiteral("%1 has encountered an unexpected error.").arg(software);
    setText(log_path.isEmpty()
                ? first
                : first + QStringLiteral("\nIt has been logged in %1").arg(log_path));
    setDetailedText(error.join(QString()));
}
