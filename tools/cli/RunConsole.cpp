/*
 * Writes timestamped status lines and a one-line progress bar to standard error. The bar is drawn
 * only when standard error is a terminal. message() first erases the bar, then writes its line,
 * then redraws the bar, so the bar stays last on screen. shown_ records whether the bar is on the
 * line right now.
 */
#include "RunConsole.h"

#include "CliCommon.h"
#include "ConsolePlatform.h"

#include <QTime>

#include <cstdio>

RunConsole::RunConsole() : tty_(ConsolePlatform::stderrIsTerminal()) {}

void RunConsole::write(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    // Flushed each time, so a bar without a line feed still appears at once.
    std::fflush(stderr);
}

void RunConsole::message(const QString& text) {
    clearProgress();
    // Messages quote files, run records and the unit's replies: nothing of them reaches the
    // terminal as a control sequence.
    write(QTime::currentTime().toString(QStringLiteral("hh:mm")) + QStringLiteral(": ") +
          cliPrintable(text, true) + QLatin1Char('\n'));
    redraw();
}

void RunConsole::progress(double fraction, const QString& label) {
    if (!tty_) return;
    const int width = 30;
    // Rounds to the nearest of 30 cells. For example, 0.42 gives 12.6 + 0.5 = 13.1, which is 13
    // '#' and 17 '.'.
    const int filled = int(qBound(0.0, fraction, 1.0) * width + 0.5);
    bar_ = QStringLiteral("[%1%2] %3")
               .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('.')),
                    label);
    redraw();
}

void RunConsole::redraw() {
    if (!tty_ || bar_.isEmpty()) return;
    // The carriage return and the ANSI erase-line sequence overwrite the previous bar in place.
    write(QStringLiteral("\r\x1b[K") + bar_);
    shown_ = true;
}

void RunConsole::clearProgress() {
    if (!tty_ || !shown_) return;
    write(QStringLiteral("\r\x1b[K"));
    shown_ = false;
}
