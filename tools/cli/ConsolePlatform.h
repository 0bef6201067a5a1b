#pragma once

// The few console calls of lumivar-cli that differ between POSIX and Windows. Only the POSIX
// branch is built on this project's machines; the Windows branch relies on
// SetConsoleCtrlHandler, whose handler runs on a thread the console creates for it (so it may
// only do what a signal handler may: store to lock-free atomics), and on _isatty.
namespace ConsolePlatform {

// Whether standard error is a terminal (a progress bar is drawn only there).
bool stderrIsTerminal();

// While one lives, every request to end the process (Ctrl-C, Ctrl-\ taken as a Ctrl-C,
// SIGTERM, SIGHUP from a dropped session; on Windows Ctrl-C, Ctrl-Break, closing the console,
// logoff and shutdown) calls `onEnd` (from a signal handler or the console's control thread: it may
// only store to lock-free atomics) and the process carries on, so that the run stops, switches the
// unit off and writes what it measured before the program exits; ending it at once would leave the
// pixels driven. A second request does the same again. On Windows the system ends the process
// soon after closing, logoff and shutdown: their handler waits (a few seconds at most) for this
// handler's end. SIGPIPE is ignored meanwhile: a closed session must not end the process when
// it writes a status line, and SIGXFSZ: a file-size limit fails the write instead of ending the
// process. The previous handling comes back with its end. One at a time.
class InterruptHandler {
  public:
    explicit InterruptHandler(void (*onEnd)());
    ~InterruptHandler();
    InterruptHandler(const InterruptHandler&) = delete;
    InterruptHandler& operator=(const InterruptHandler&) = delete;

    // Whether an end was requested while this handler lived.
    bool interrupted() const;
    // The exit status for the first request: 128 + its signal number (130 Ctrl-C, 143 SIGTERM,
    // 129 SIGHUP and the Windows closing events); 0 when none came.
    int exitStatus() const;
};

}  // namespace ConsolePlatform
