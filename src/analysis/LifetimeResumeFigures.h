#pragma once

#include "analysis/LifetimeRunFigures.h"
#include "util/LifetimeResume.h"

#include <QString>
#include <QStringList>

// What a resumed lifetime run takes over from the passes on disk, in the Lifetime tab and
// lumivar-cli alike: the figures (the run's first pass stays the reference, its crossings
// stand), the pass count and the latest pass's time, and the run's summary file, which goes on
// being rewritten rather than left at the passes before the crash.
namespace LifetimeResumeFigures {

struct Restored {
    qint64 passes = 0;          // the passes on disk (the longest data file)
    double last_seconds = 0.0;  // the latest pass's time since the run's start
    QString summary;            // the summary file to keep up to date; empty when none
    QStringList messages;       // for the user: files that could not be read or written
};

// Resets `figures` to the run's pixels (with the photodiode's `dark` current), feeds it the
// rows of the plan's data files and writes the summary file: the one the record names when it
// is a summary file beside the record, else a new one in the run's Settings folder.
Restored restore(const LifetimeResume::Plan& plan, LifetimeRunFigures& figures, double dark = 0.0);

}  // namespace LifetimeResumeFigures
