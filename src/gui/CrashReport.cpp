#include "gui/CrashReport.h"

#include "gui/LogSetup.h"
#include "varnalis/Errors.h"
#include "widgets/ErrorDialog.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <cxxabi.h>
#include <atomic>
#include <boost/stacktrace.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <typeinfo>

#ifdef Q_OS_UNIX
#include <dlfcn.h>
#endif

namespace {

QString demangle(const char* name) {
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString out = QString::fromUtf8(status == 0 && readable ? readable : name);
    std::free(readable);
    return out;
}

// The frames that capture the chain and build the error say nothing about where it went wrong.
bool isCaptureFrame(const QString& name) {
    static const QRegularExpression constructor(
        QStringLiteral("^varnalis::(\\w+)::\\1\\(|^boost::stacktrace::|^formatReport\\("));
    return constructor.match(name).hasMatch();
}

// Functions without an exported name are given as module and offset, which addr2line resolves.
QString unnamedFrame(const void* address) {
    QString text = QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(address), 0, 16);
#ifdef Q_OS_UNIX
    Dl_info info{};
    if (address && ::dladdr(address, &info) && info.dli_fname && info.dli_fbase) {
        const quintptr offset =
            reinterpret_cast<quintptr>(address) - reinterpret_cast<quintptr>(info.dli_fbase);
        text += QStringLiteral(" (%1+0x%2)")
                    .arg(QFileInfo(QFile::decodeName(info.dli_fname)).fileName())
                    .arg(offset, 0, 16);
    }
#endif
    return text;
}

void appendChain(QStringList& lines, const boost::stacktrace::stacktrace& trace,
                 const QString& heading) {
    std::vector<boost::stacktrace::frame> frames(trace.begin(), trace.end());
    std::size_t first = 0;
    while (first < frames.size() && isCaptureFrame(QString::fromStdString(frames[first].name())))
        ++first;
    lines << heading + QLatin1Char('\n');
    // Outermost call first, so the chain reads in the order the calls were made.
    for (std::size_t i = frames.size(); i-- > first;) {
        const auto& frame = frames[i];
        QString text = QString::fromStdString(frame.name());
        if (text.isEmpty()) text = unnamedFrame(frame.address());
        const std::string file = frame.source_file();
        if (!file.empty())
            text += QStringLiteral(" at %1:%2")
                        .arg(QString::fromStdString(file))
                        .arg(frame.source_line());
        lines << QStringLiteral("  %1\n").arg(text);
    }
}

thread_local int reportDepth = 0;

void writeStderr(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

void onTerminate() {
    // Two threads may end the process at once; only the first writes its report, and the other
    // gives it time to finish before the process goes.
    static std::atomic<bool> reporting{false};
    thread_local bool reportingHere = false;
    if (reporting.exchange(true)) {
        // A failure inside this thread's own report must not hold the end up.
        if (!reportingHere) std::this_thread::sleep_for(std::chrono::seconds(5));
        std::abort();
    }
    reportingHere = true;
    if (std::exception_ptr error = std::current_exception()) {
        const QString text = formatReport(error).join(QString());
        writeStderr(text);
        qCritical().noquote() << text.chopped(text.endsWith(QLatin1Char('\n')) ? 1 : 0);
    } else {
        writeStderr(QStringLiteral("std::terminate called without an active exception\n"));
    }
    std::abort();
}

}  // namespace

QStringList formatReport(const std::exception_ptr& error) {
    QStringList lines;
    try {
        std::rethrow_exception(error);
    } catch (const varnalis::Error& e) {
        appendChain(lines, e.trace(), QStringLiteral("Call chain (most recent call last):"));
        lines << QStringLiteral("%1: %2\n").arg(QLatin1String(e.kind()), e.message());
    } catch (const std::exception& e) {
        appendChain(lines, boost::stacktrace::stacktrace(),
                    QStringLiteral("Call chain where the error was caught (most recent call "
                                   "last):"));
        lines << QStringLiteral("%1: %2\n")
                     .arg(demangle(typeid(e).name()), QString::fromUtf8(e.what()));
    } catch (...) {
        appendChain(lines, boost::stacktrace::stacktrace(),
                    QStringLiteral("Call chain where the error was caught (most recent call "
                                   "last):"));
        lines << QStringLiteral("UnknownError: an error of unknown kind\n");
    }
    return lines;
}

void except_hook(const std::exception_ptr& error) {
    const QStringList lines = formatReport(error);
    const QString text = lines.join(QString());
    writeStderr(text);
    qCritical().noquote() << text.chopped(text.endsWith(QLatin1Char('\n')) ? 1 : 0);

    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread() || reportDepth > 0) return;
    ++reportDepth;
    try {
        ErrorDialog dialog(QStringLiteral("Kestrine Lumivar"), lines, currentLogPath());
        dialog.exec();
    } catch (...) {
        // The dialog itself failed: the report is already in the log and on standard error.
    }
    --reportDepth;
}

void installExceptHook() {
    std::set_terminate(onTerminate);
}
