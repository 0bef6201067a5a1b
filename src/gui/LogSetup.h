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

// Opens `path` (creating it, or emptying a file of ours already there) and installs the message
// handler. The file is never reached through a symbolic link, and only a plain file that belongs
// to this user and has no other name is emptied; otherwise records go to standard error and
// false is returned. Safe to call again: the previous file is closed.
bool setupLogging(const QString& path = logFilePath());

// The path given to the last setupLogging() (logFilePath() before any), named by the crash report.
QString currentLogPath();

// Puts back the message handler that was in place before setupLogging() and closes the file.
void shutdownLogging();

// One record as written, ending in a line break. A message of several lines is kept unchanged.
QByteArray formatLogRecord(const QDateTime& time, const char* category, QtMsgType type,
                           const QString& message);
