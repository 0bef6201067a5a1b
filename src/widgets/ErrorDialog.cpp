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
    setText(QStringLiteral("%1 has encountered an unexpected error.\nIt has been logged in %2")
                .arg(software, log_path));
    setDetailedText(error.join(QString()));
}
