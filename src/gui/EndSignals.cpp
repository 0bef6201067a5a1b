/*
 * Turns SIGINT, SIGTERM, SIGHUP and SIGQUIT into the Qt signal `requested`. The handler writes the
 * signal number as one byte into one end of a non-blocking socket pair, and a socket notifier
 * reads the other end on the event loop. The globals are shared by the handler and the object, so
 * only one object at a time can work.
 */
#include "gui/EndSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

namespace {

int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCount = int(sizeof kSignals / sizeof kSignals[0]);
struct sigaction g_previous[kCount] {};

extern "C" void onWindowEndSignal(int signal) {
    // The write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = char(signal);
    // A full pipe means a request is waiting already: dropping this one loses nothing.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[0], &byte, 1);
    errno = saved;
}

}  // namespace

EndSignals::EndSignals(QObject* parent) : QObject(parent) {
    // On failure notifier_ stays null: no handler is installed and the destructor does nothing.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) return;
    notifier_ = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &EndSignals::readPipe);
    struct sigaction sa {};
    sa.sa_handler = onWindowEndSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // The old actions are kept in g_previous for the destructor to restore.
    for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], &sa, &g_previous[i]);
}

EndSignals::~EndSignals() {
    if (!notifier_) return;
    for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    notifier_->setEnabled(false);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void EndSignals::readPipe() {
    char byte = 0;
    while (::read(g_pipe[1], &byte, 1) == 1) emit requested(int(byte));
}
