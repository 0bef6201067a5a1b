#pragma once

#include "analysis/LifetimeRunFigures.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

namespace LifetimeResume {
struct Plan;
}

// A lifetime run taken up again after its process ended (lumivar-cli lifetime --resume, the
// window's "Resume Lifetime Run…"): what the broker needs to go on showing the same run rather
// than a new one beginning at the resume. Empty (no start) for a run started afresh.
struct ResumedRun {
    QDateTime start;             // the run's own start, its time origin
    qint64 passes = 0;           // passes on disk
    double elapsed_s = 0.0;      // seconds since the run's start when it was resumed
    QStringList files;           // the data files, in the order of `pixels`
    QList<int> pixels;           // the run's pixels
    LifetimeRunFigures figures;  // the table so far, rebuilt from the files

    bool isSet() const { return start.isValid(); }

    // From a resume's plan and the figures and pass count rebuilt from its files.
    static ResumedRun of(const LifetimeResume::Plan& plan, const LifetimeRunFigures& figures,
                         qint64 passes);
};
