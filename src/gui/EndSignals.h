#pragma once

#include <QObject>

class QSocketNotifier;

// The window's answer to the system and the terminal asking the process to end (SIGTERM at a
// shutdown, SIGHUP when the session closes, SIGINT and SIGQUIT from the terminal that started
// it). Without it each ends the process at once, with the unit's outputs left on. While one
// lives, each such signal is written by its handler to a pipe (all a handler may do) and
// delivered as `requested` on the event loop, where the window stops its runs, switches off,
// keeps what was measured and quits. The previous handling comes back with its end. One at a
// time.
class EndSignals : public QObject {
    Q_OBJECT
  public:
    explicit EndSignals(QObject* parent = nullptr);
    ~EndSignals() override;

  signals:
    void requested(int signal);

  private:
    void readPipe();
    QSocketNotifier* notifier_ = nullptr;
};
