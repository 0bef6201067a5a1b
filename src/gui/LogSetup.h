#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// The application's log: one file in the temporary folder, emptied at every start, INFO and
// above, "time - logger - LEVEL - message" per record. Every Qt message (qInfo, qCWarning, ...)
// goes through it; the logger name is the category's name, "root" for the default category.

// "<temporary folder>/Kestrine Lumivar.log".
QString logFilePath();

// `path` with "-<user name>" before its suffix: "Kestrine Lumivar-ana.log".
QString userLogFilePath(const QString& path);

// Opens `path` (creating it, or emptying a file of ours already there) and installs the message
// handler. The file is never reached through a symbolic link, and only a plain file that belongs
// to this user and has no other name is emptied. When `path` is refused (on a shared folder it
// may be another user's), userLogFilePath(path) is tried under the same rules; when that is
// refused too, records go to standard error and false is returned. Safe to call again: the
// previous file is closed.
bool setupLogging(const QString& path = logFilePath());

// The file the last setupLogging() opened, named by the crash report; empty when records go to
// standard error.
QString currentLogPath();

// Puts back the message handler that was in place before setupLogging() and closes the file.
void shutdownLogging();

// One record as written, ending in a line break. A message of several lines is kept unchanged.
QByteArray formatLogRecord(const QDateTime& time, const char* category, QtMsgType type,
                           const QString& message);
