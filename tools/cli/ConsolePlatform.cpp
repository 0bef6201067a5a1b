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
std::atomic<int> g_interrupts{0};
std::atomic<void (*)()> g_onFirst{nullptr};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");
static_assert(std::atomic<void (*)()>::is_always_lock_free, "used from a signal handler");

// True when this is the first interrupt (and the callback ran).
bool firstInterrupt() {
    if (g_interrupts.fetch_add(1) > 0) return false;
    if (void (*onFirst)() = g_onFirst.load()) onFirst();
    return true;
}

#ifdef Q_OS_WIN
BOOL WINAPI onConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    // FALSE passes a second Ctrl-C on to the default handler, which ends the process.
    return firstInterrupt() ? TRUE : FALSE;
}
#else
struct sigaction g_previous {};

extern "C" void onSigint(int) {
    if (firstInterrupt()) return;
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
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

InterruptHandler::InterruptHandler(void (*onFirst)()) {
    g_interrupts.store(0);
    g_onFirst.store(onFirst);
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
    struct sigaction sa {};
    sa.sa_handler = onSigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &g_previous);
#endif
}

InterruptHandler::~InterruptHandler() {
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
#else
    sigaction(SIGINT, &g_previous, nullptr);
#endif
    g_onFirst.store(nullptr);
}

bool InterruptHandler::interrupted() const {
    return g_interrupts.load() > 0;
}

}  // namespace ConsolePlatform
