#pragma once

// The few console calls of lumivar-cli that differ between POSIX and Windows. Only the POSIX
// branch is built on this project's machines; the Windows branch relies on
// SetConsoleCtrlHandler, whose handler runs on a thread the console creates for it (so it may
// only do what a signal handler may: store to lock-free atomics), and on _isatty.
namespace ConsolePlatform {

// Whether standard error is a terminal (a progress bar is drawn only there).
bool stderrIsTerminal();

// While one lives, the first Ctrl-C calls `onFirst` (from a signal handler or the console's
// control thread: it may only store to lock-free atomics) and a second one ends the process
// the default way, for a run that does not react. The previous handling comes back with its
// end. One at a time.
class InterruptHandler {
  public:
    explicit InterruptHandler(void (*onFirst)());
    ~InterruptHandler();
    InterruptHandler(const InterruptHandler&) = delete;
    InterruptHandler& operator=(const InterruptHandler&) = delete;

    // Whether Ctrl-C was pressed while this handler lived.
    bool interrupted() const;
};

}  // namespace ConsolePlatform
