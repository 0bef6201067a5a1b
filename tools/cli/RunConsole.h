#pragma once

#include <QString>

// Status lines and the progress bar of `ivl` and `lifetime` on standard error. Lines carry the
// "HH:MM: " prefix of the tabs' message boxes; the bar is drawn only on a terminal and is
// cleared before a line is written, so it never mixes into logs.
class RunConsole {
  public:
    RunConsole();
    void message(const QString& text);
    // Replaces the bar; `fraction` 0..1, `label` e.g. "12/42 steps".
    void progress(double fraction, const QString& label);
    void clearProgress();
    bool isTerminal() const { return tty_; }

  private:
    void write(const QString& text);
    void redraw();

    bool tty_ = false;
    bool shown_ = false;
    QString bar_;
};
