#include "varnalis/Logging.h"

#include "varnalis/Connection.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace varnalis {

namespace {

std::atomic<bool> hostHandler{false};
std::atomic<int> threshold{2};
QLoggingCategory::CategoryFilter previousFilter = nullptr;

void categoryFilter(QLoggingCategory* category) {
    if (previousFilter) previousFilter(category);
    if (std::strcmp(category->categoryName(), "Varnalis") != 0) return;
    const int t = threshold.load();
    category->setEnabled(QtDebugMsg, t <= 0);
    category->setEnabled(QtInfoMsg, t <= 1);
    category->setEnabled(QtWarningMsg, t <= 2);
    category->setEnabled(QtCriticalMsg, true);
}

// The library's default destination: one line per record on standard error.
void stderrHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const char* category = context.category ? context.category : "default";
    if (std::strcmp(category, "default") == 0) category = "root";
    const QByteArray line =
        QStringLiteral("%1:%2:%3\n")
            .arg(QLatin1String(levelName(type)), QLatin1String(category), message)
            .toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
    if (type == QtFatalMsg) std::abort();
}

void installDefaultDestination() {
    if (hostHandler.load()) return;
    // Qt's API gives no way to ask for the current handler but swapping; swapping twice tells
    // whether Qt's own default handler was in place, and puts a host's handler straight back.
    const QtMessageHandler current = qInstallMessageHandler(nullptr);
    const QtMessageHandler qtDefault = qInstallMessageHandler(nullptr);
    if (current == qtDefault)
        qInstallMessageHandler(stderrHandler);
    else
        qInstallMessageHandler(current);
}

std::once_flag initOnce;

// Runs when the library is loaded into a program, before main().
const bool loadedAtStart = (initLogging(), true);

}  // namespace

int logThresholdFromText(const char* value) {
    if (!value) return 2;
    const QByteArray text = QByteArray(value).toLower();
    if (text == "debug") return 0;
    if (text == "info") return 1;
    if (text == "warn") return 2;
    if (text == "error") return 3;
    return 2;
}

void initLogging() {
    std::call_once(initOnce, [] {
        (void)loadedAtStart;
        threshold = logThresholdFromText(std::getenv("LOG"));
        previousFilter = QLoggingCategory::installFilter(categoryFilter);
        installDefaultDestination();
    });
}

void setHostLogHandlerInstalled() {
    hostHandler = true;
}

const char* levelName(QtMsgType type) {
    switch (type) {
        case QtDebugMsg:
            return "DEBUG";
        case QtInfoMsg:
            return "INFO";
        case QtWarningMsg:
            return "WARNING";
        case QtCriticalMsg:
            return "ERROR";
        case QtFatalMsg:
            return "CRITICAL";
    }
    return "INFO";
}

}  // namespace varnalis
