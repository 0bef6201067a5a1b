/*
 * Thin wrappers around Qt's standard dialogs. Each shows a modal dialog and turns a cancel into an
 * empty or absent result. Profile-name checks and file removal are left to checkProfileName and
 * removeConfigFile.
 */
#include "views/dialogs/FileDialogs.h"

#include "util/FileFunctions.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace FileFunctions {

QString directoryFromDialog(QWidget* parent, const QString& startFolder) {
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("Select Directory"),
                                             startFolder);
}

QMap<QString, QString> pathFromDialog(QWidget* parent) {
    const QString path =
        QFileDialog::getSaveFileName(parent, QStringLiteral("Save Data"), QDir::homePath(),
                                     QStringLiteral("CSV (Comma delimited) (*.csv)"));
    // Cancel gives an empty map, not empty strings under the two keys.
    if (path.isEmpty()) return {};
    const QFileInfo info(path);
    QMap<QString, QString> answer;
    // For "C:/data/run1.csv" on Windows this gives filepath "C:\data" and filename "run1". qMin
    // keeps chopped from being asked for more characters than a short name has.
    answer.insert(QStringLiteral("filepath"), QDir::toNativeSeparators(info.absolutePath()));
    answer.insert(QStringLiteral("filename"),
                  info.fileName().chopped(qMin(4, info.fileName().size())));
    return answer;
}

QPair<std::optional<QString>, QString> getProfileName(QWidget* parent, const QString& software) {
    bool accepted = false;
    const QString name = QInputDialog::getText(
        parent, QStringLiteral("Set Profile Name"),
        QStringLiteral("Settings profile name (cannot contain \\ / : * ? \" < > |):"),
        QLineEdit::Normal, QString(), &accepted);
    // Cancel gives no name and no message, so the caller has nothing to report.
    if (!accepted) return {std::nullopt, QString()};

    const ProfileNameCheck check = checkProfileName(software, name);
    // Empty and Refused pass on the check's message. Exists asks to overwrite with No as default,
    // and No gives no name and no message. Free, or Exists followed by Yes, returns the name as
    // typed.
    switch (check.outcome) {
        case ProfileNameCheck::Outcome::Empty:
        case ProfileNameCheck::Outcome::Refused:
            return {std::nullopt, check.message};
        case ProfileNameCheck::Outcome::Exists: {
            const auto answer = QMessageBox::question(
                parent, QStringLiteral("Overwrite Profile?"),
                QStringLiteral("Settings profile with this name already exist, do you want to "
                               "overwrite the existing profile?"),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes) return {std::nullopt, QString()};
            break;
        }
        case ProfileNameCheck::Outcome::Free:
            break;
    }
    return {name, QString()};
}

bool deleteConfigFile(QWidget* parent, const QString& software, const QString& fileName) {
    const auto answer = QMessageBox::question(
        parent, QStringLiteral("Delete Profile?"),
        QStringLiteral("Are you sure you want to delete the settings profile: ") + fileName,
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // No, Escape or closing the box leaves the file alone; removal happens only after Yes.
    if (answer != QMessageBox::Yes) return false;
    removeConfigFile(software, fileName);
    return true;
}

}  // namespace FileFunctions
