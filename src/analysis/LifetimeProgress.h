#pragma once

#include <QString>

// Where a lifetime run stands, from its schedule: pass k is due at (k - 1) * interval, the run
// ends at its duration. The tab and lumivar-cli show the same figures in the same words.
namespace LifetimeProgress {

struct State {
    qint64 passes = 0;      // passes reported so far
    double elapsed = 0.0;   // seconds since the start
    double duration = 0.0;  // seconds
    double interval = 0.0;  // seconds
    // Seconds from the start to the last pass taken, negative when unknown or none yet. A
    // resumed run counts its passes from the resume while its schedule goes on from the start,
    // so the pass count alone does not say when the next is due.
    double last_pass = -1.0;
};

// Share of the duration elapsed, 0 … 1.
double fraction(const State& s);
// Seconds until the next pass is due (0 when it is due or late); negative when no pass is left
// before the end.
double nextPassIn(const State& s);
// "H:MM:SS"
QString clockText(double seconds);
// "pass 12 · 0:11:02 of 1:00:00 · 0:48:58 left · next pass in 0:00:58"
QString text(const State& s);

}  // namespace LifetimeProgress
