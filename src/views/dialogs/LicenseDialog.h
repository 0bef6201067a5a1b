#pragma once

#include <QStringList>
#include <QWidget>

class QPushButton;
class QTextEdit;

// The licence window: the text of LICENSE.txt, read once when the window is built. A plain
// non-modal top-level window, built once and shown again.
class LicenseDialog : public QWidget {
    Q_OBJECT
  public:
    // Reads the first readable file of `candidates`; when there is none it shows a short
    // explanation instead, so a missing file never stops the program.
    explicit LicenseDialog(const QStringList& candidates = licenseFiles(),
                           QWidget* parent = nullptr);

    // Where the licence is looked for, in order: the working folder (the name alone), beside
    // the executable, and where the Debian package installs it.
    static QStringList licenseFiles();

    QTextEdit* license_box = nullptr;
    QPushButton* close_button = nullptr;
    // The file shown; empty when none was found.
    QString license_path;
};
