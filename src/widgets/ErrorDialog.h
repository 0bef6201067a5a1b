#pragma once

#include <QMessageBox>
#include <QStringList>

// The crash dialog: says that something went wrong and where it was logged; the full report is
// under the details button.
class ErrorDialog : public QMessageBox {
    Q_OBJECT
  public:
    // `error` holds the report lines, each ending in a line break; `log_path` is empty when no
    // log file is open.
    ErrorDialog(const QString& software, const QStringList& error, const QString& log_path,
                QWidget* parent = nullptr);
};
