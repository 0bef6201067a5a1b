#include "analysis/LifetimeProgress.h"

#include <algorithm>
#include <cmath>

namespace LifetimeProgress {

double fraction(const State& s) {
    if (s.duration <= 0.0) return 1.0;
    return std::clamp(s.elapsed / s.duration, 0.0, 1.0);
}

double nextPassIn(const State& s) {
    // The slot after the last pass's (a pass is taken at or a little after its slot); without
    // one, the next pass is number passes + 1.
    const double due = s.last_pass >= 0.0 && s.interval > 0.0
                           ? (std::floor(s.last_pass / s.interval + 1e-6) + 1.0) * s.interval
                           : double(s.passes) * s.interval;
    if (due > s.duration) return -1.0;  // a pass due at the duration itself is taken
    return std::max(due - s.elapsed, 0.0);
}

QString clockText(double seconds) {
    const qint64 whole = qint64(std::floor(std::max(seconds, 0.0)));
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg((whole / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString text(const State& s) {
    QString out = QStringLiteral("pass %1 · %2 of %3 · %4 left")
                      .arg(s.passes)
                      .arg(clockText(s.elapsed), clockText(s.duration),
                           clockText(std::max(s.duration - s.elapsed, 0.0)));
    const double next = nextPassIn(s);
    if (next >= 0.0) out += QStringLiteral(" · next pass in %1").arg(clockText(next));
    return out;
}

}  // namespace LifetimeProgress
