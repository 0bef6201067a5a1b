#include "ConsolePlatform.h"

#include <QtGlobal>

#include <atomic>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#include <cstdio>
#else
#include <unistd.h>
#include <csignal>
#endif

namespace ConsolePlatform {

namespace {
// The signal number of the first request to end, 0 before one.
std::atomic<int> g_first{0};
std::atomic<void (*)()> g_onEnd{nullptr};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");
static_assert(std::atomic<void (*)()>::is_always_lock_free, "used from a signal handler");

constexpr int kSigInt = 2, kSigHup = 1;

void requestEnd(int signal) {
    int none = 0;
    g_first.compare_exchange_strong(none, signal);
    if (void (*onEnd)() = g_onEnd.load()) onEnd();
}

#ifdef Q_OS_WIN
// Set by the handler's end, which comes once the run has switched off and saved.
std::atomic<bool> g_done{false};

BOOL WINAPI onConsoleControl(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            requestEnd(kSigInt);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The process ends when this returns: give the run the time it needs to switch off,
            // within the few seconds the system grants.
            requestEnd(kSigHup);
            for (int waited = 0; !g_done.load() && waited < 4500; waited += 50) Sleep(50);
            return TRUE;
        default:
            return FALSE;
    }
}
#else
// SIGQUIT (Ctrl-\) would dump core with the outputs on: it is a Ctrl-C here.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kHandled = int(sizeof kSignals / sizeof kSignals[0]);
struct sigaction g_previous[kHandled] {};
struct sigaction g_previousPipe {};
struct sigaction g_previousFileSize {};

extern "C" void onEndSignal(int signal) {
    requestEnd(signal == SIGQUIT ? SIGINT : signal);
}
#endif
}  // namespace

bool stderrIsTerminal() {
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr)) != 0;
#else
    return ::isatty(2) == 1;
#endif
}

InterruptHandler::InterruptHandler(void (*onEnd)()) {
    g_first.store(0);
    g_onEnd.store(onEnd);
#ifdef Q_OS_WIN
    g_done.store(false);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
    static_assert(SIGINT == kSigInt && SIGHUP == kSigHup, "exit statuses follow the numbers");
    struct sigaction sa {};
    sa.sa_handler = onEndSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < kHandled; ++i) sigaction(kSignals[i], &sa, &g_previous[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &g_previousPipe);
    // A file-size limit must fail the write (the run keeps the row and says so), not end the
    // process with the pixels driven.
    sigaction(SIGXFSZ, &ignore, &g_previousFileSize);
#endif
}

InterruptHandler::~InterruptHandler() {
#ifdef Q_OS_WIN
    g_done.store(true);
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
#else
    for (int i = 0; i < kHandled; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    sigaction(SIGPIPE, &g_previousPipe, nullptr);
    sigaction(SIGXFSZ, &g_previousFileSize, nullptr);
#endif
    g_onEnd.store(nullptr);
}

bool InterruptHandler::interrupted() const {
    return g_first.load() != 0;
}

int InterruptHandler::exitStatus() const {
    const int signal = g_first.load();
    return signal == 0 ? 0 : 128 + signal;
}

}  // namespace ConsolePlatform
