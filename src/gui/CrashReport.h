#pragma once

#include <QStringList>

#include <exception>

// The last line of defence: reports an error that nothing else handled.

// The report lines, each ending in a line break: the call chain that led to the error (captured
// where it was thrown for our own errors, where it was caught for any other), then the error's
// kind and message.
QStringList formatReport(const std::exception_ptr& error);

// Writes the report to standard error and, as one ERROR record, to the log, then shows it in
// ErrorDialog until the user presses OK (when there is a widget application and this is its
// thread). A report raised while the dialog is up is logged only, so a fault that repeats on
// every repaint cannot stack dialogs.
void except_hook(const std::exception_ptr& error);

// Makes std::terminate write the report of the exception in flight, if any, to standard error
// and the log before the process ends.
void installExceptHook();
