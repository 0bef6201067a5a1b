/*
 * Checks save folders and file names and finds file names that are not yet taken, with separate
 * Windows and POSIX code for separators, drive prefixes and system probes. validSaveCheck runs its
 * checks in a fixed order and returns the message constant of the first one that fails.
 * validFullPathCheck splits a full path with splitPath and passes both parts to validSaveCheck.
 * pathExistsOrCreatable combines the syntax probe in pathnameValid with somethingAt and the folder
 * write test in pathCreatable. checkExisting calls somethingAt on numbered names until one is
 * free.
 */
#include "util/FilePathCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtGlobal>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace FilePathCheck {

// These are the texts the tabs show. folderToName compares a message with kNoSuchDirectory, so
// that check must keep returning this same constant.
const char* const kNoDirectory = "No save directory entered";
const char* const kNoSuchDirectory = "Save directory does not exist";
const char* const kNoFileName = "No file name entered";
const char* const kForbiddenCharacter = "File name not valid, cannot contain \\ / : * ? \" < > |";
const char* const kNotWritable = "Save directory or file name not valid";

namespace {

#ifdef Q_OS_WIN
// On Windows either slash counts as a separator when a path is read, but paths are joined with a
// backslash.
const QChar kSeparator = QLatin1Char('\\');
bool isSeparator(QChar c) {
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}
#else
const QChar kSeparator = QLatin1Char('/');
bool isSeparator(QChar c) {
    return c == QLatin1Char('/');
}
#endif

// Something is at the path: a file, a folder, or a link (even a dangling one, since writing
// through it would create its target elsewhere).
bool somethingAt(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Folder and last component, split at the last separator; trailing separators of the folder
// are dropped unless the folder is the root.
QPair<QString, QString> splitPath(const QString& path) {
    // Example: "/tmp//x.csv" puts i at the last slash, giving the name "x.csv" and the head
    // "/tmp//", which is trimmed to "/tmp". For "/x" the head stays "/", because trimming it would
    // leave nothing. With no separator at all, the head is empty and the whole path is the name.
    int i = path.size() - 1;
    while (i >= 0 && !isSeparator(path[i])) --i;
    const QString name = path.mid(i + 1);
    QString head = path.left(i + 1);
#ifdef Q_OS_WIN
    // Keep a drive's colon with the folder: "C:name" -> "C:", "name".
    if (i < 0 && path.size() >= 2 && path[1] == QLatin1Char(':')) {
        return {path.left(2), path.mid(2)};
    }
#endif
    int end = head.size();
    while (end > 0 && isSeparator(head[end - 1])) --end;
    if (end > 0) head.truncate(end);
    return {head, name};
}

#ifdef Q_OS_WIN
// Drops a drive letter, or a UNC server and share, so that only the part below them is probed.
QString stripDrive(const QString& path) {
    if (path.size() >= 2 && path[1] == QLatin1Char(':')) return path.mid(2);
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        // \\server\share\rest -> \rest
        int sep = 2;
        int seen = 0;
        while (sep < path.size()) {
            if (isSeparator(path[sep]) && ++seen == 2) break;
            ++sep;
        }
        return path.mid(sep);
    }
    return path;
}
#endif

}  // namespace

QString forbiddenCharacters() {
    return QStringLiteral("\\/:*?\"<>|");
}

bool containsForbiddenCharacter(const QString& name) {
    const QString forbidden = forbiddenCharacters();
    for (QChar c : name)
        if (forbidden.contains(c)) return true;
    return false;
}

// An empty folder gives the bare name, and a folder that already ends in a separator does not get
// a second one.
QString joinPath(const QString& folder, const QString& name) {
    if (folder.isEmpty()) return name;
    if (isSeparator(folder.back())) return folder + name;
    return folder + kSeparator + name;
}

bool pathnameValid(const QString& path) {
    if (path.isEmpty()) return false;
    if (path.contains(QChar(0))) return false;
#ifdef Q_OS_WIN
    // Each component is probed on its own under the home drive's root, so a missing file or folder
    // does not fail the check. Only a name the system rejects as invalid syntax does.
    const QString rest = stripDrive(path);
    QString root = qEnvironmentVariable("HOMEDRIVE", QStringLiteral("C:"));
    if (root.isEmpty()) root = QStringLiteral("C:");
    while (!root.isEmpty() && isSeparator(root.back())) root.chop(1);
    root += kSeparator;
    if (!QFileInfo(root).isDir()) return false;
    for (const QString& component : rest.split(kSeparator)) {
        const std::wstring probe = (root + component).toStdWString();
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(probe.c_str(), GetFileExInfoStandard, &data) &&
            GetLastError() == ERROR_INVALID_NAME)
            return false;
    }
#else
    const QString root = QStringLiteral("/");
    if (!QFileInfo(root).isDir()) return false;
    // Each component is looked up under "/". Failing because it does not exist is accepted; only
    // an overlong name refuses the path.
    for (const QString& component : path.split(kSeparator)) {
        const QByteArray probe = QFile::encodeName(root + component);
        struct stat st;
        if (::lstat(probe.constData(), &st) != 0 && (errno == ENAMETOOLONG || errno == ERANGE))
            return false;
    }
#endif
    return true;
}

bool pathCreatable(const QString& path) {
    // Only the folder's write access is tested. With no folder part, the current directory is
    // tested instead.
    QString folder = splitPath(path).first;
    if (folder.isEmpty()) folder = QDir::currentPath();
#ifdef Q_OS_WIN
    return _waccess(reinterpret_cast<const wchar_t*>(folder.utf16()), 2) == 0;
#else
    return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
#endif
}

bool pathExistsOrCreatable(const QString& path) {
    return pathnameValid(path) && (somethingAt(path) || pathCreatable(path));
}

QString folderToName(const QString& message, const QString& folder) {
    return message == QLatin1String(kNoSuchDirectory) ? folder : QString();
}

CheckResult validSaveCheck(const QString& folder, const QString& fileName) {
    // The first failing check decides the message. "." counts as no folder entered.
    if (folder.isEmpty() || folder == QLatin1String("."))
        return {false, QString::fromUtf8(kNoDirectory)};
    if (!QFileInfo(folder).isDir()) return {false, QString::fromUtf8(kNoSuchDirectory)};
    if (fileName.isEmpty()) return {false, QString::fromUtf8(kNoFileName)};
    if (containsForbiddenCharacter(fileName))
        return {false, QString::fromUtf8(kForbiddenCharacter)};
    // The ".csv" suffix the data files get is added to the name, but only the folder's write
    // access decides the result.
    if (!pathCreatable(joinPath(folder, fileName + QStringLiteral(".csv"))))
        return {false, QString::fromUtf8(kNotWritable)};
    return {true, QString()};
}

CheckResult validFullPathCheck(const QString& path) {
    const auto parts = splitPath(path);
    return validSaveCheck(parts.first, parts.second);
}

QString checkExisting(const QString& path) {
    // Example: if "data.csv" is taken, this returns "data (2).csv", or "data (3).csv" when that is
    // taken too. The loop has no upper bound and stops at the first free name.
    if (!somethingAt(path)) return path;
    const auto parts = splitPath(path);
    const QString name = parts.second;
    // The folder part is cut from the path itself, so its separators stay as they were given.
    const QString folderPart = path.left(path.size() - name.size());
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    QString stem = name;
    QString suffix;
    // A leading dot (".profile") or a trailing dot keeps the whole name as the stem, so the number
    // goes at the end.
    if (dot > 0 && dot < name.size() - 1) {
        stem = name.left(dot);
        suffix = name.mid(dot);
    }
    for (qint64 i = 2;; ++i) {
        const QString candidate = folderPart + stem + QStringLiteral(" (%1)").arg(i) + suffix;
        if (!somethingAt(candidate)) return candidate;
    }
}

}  // namespace FilePathCheck
