/*
 * Builds the licence window, a read-only text box with a Close button. It is filled from the first
 * candidate path that opens for reading, and license_path is set to that path. When none opens, a
 * short note names the licence and lists every path tried, one per line.
 */
#include "views/dialogs/LicenseDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QIcon>
#include <QPushButton>
#include <QTextEdit>
#include <QTextStream>

LicenseDialog::LicenseDialog(const QStringList& candidates, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setWindowTitle(tr("Kestrine %1 License").arg(QCoreApplication::applicationName()));
    setWindowIcon(QIcon(QStringLiteral(":/kestrine-icon")));

    license_box = new QTextEdit(this);
    license_box->setReadOnly(true);
    close_button = new QPushButton(tr("Close"), this);
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);

    for (const QString& candidate : candidates) {
        QFile file(candidate);
        // A missing or unreadable file is skipped, and the break after the first success means
        // earlier candidates win.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
        // The system's default text encoding, as the file is installed as plain text.
        QTextStream stream(&file);
        // setText lets Qt decide from the content whether to show plain or rich text.
        license_box->setText(stream.readAll());
        license_path = candidate;
        break;
    }
    if (license_path.isEmpty()) {
        license_box->setPlainText(
            tr("The license file LICENSE.txt was not found, so its text cannot be shown here.\n\n"
               "%1 is free software, licensed under the GNU General Public License version 3 or "
               "(at your option) any later version; the full text of that licence is at "
               "https://www.gnu.org/licenses/gpl-3.0.html.\n\nLooked for the file in:\n%2")
                .arg(QCoreApplication::applicationName(), candidates.join(QLatin1Char('\n'))));
    }

    auto* layout = new QGridLayout(this);
    layout->addWidget(license_box, 0, 0);
    layout->addWidget(close_button, 1, 0, Qt::AlignRight);
    resize(550, 600);
}

QStringList LicenseDialog::licenseFiles() {
    const QString name = QStringLiteral("LICENSE.txt");
    const QDir beside(QCoreApplication::applicationDirPath());
    // cleanPath folds the "..", so an executable in /usr/bin gives a path under /usr/share/doc.
    return {QDir::current().absoluteFilePath(name), beside.filePath(name),
            QDir::cleanPath(beside.filePath(QStringLiteral("../share/doc/lumivar/") + name))};
}
