#pragma once

#include <QString>

// The log of lumivar-cli: every Qt message (the instrument library's, the worker's call chains
// of a failure) goes to "<temporary folder>/Kestrine lumivar-cli.log", not to standard error,
// where only the command's own lines belong. Records are appended, so runs that overlap (a
// search during a lifetime run) keep each other's lines; a file grown past a few megabytes is
// emptied at the next start. When the file cannot be opened, records go to standard error.
// With the LOG variable set, the instrument library's records at that threshold also go to
// standard error, as the library writes them in a program without a log of its own.
namespace CliLog {

QString path();
void install();

}  // namespace CliLog
