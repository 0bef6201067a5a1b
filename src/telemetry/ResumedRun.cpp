#include "telemetry/ResumedRun.h"

#include "util/LifetimeResume.h"

#include <algorithm>

ResumedRun ResumedRun::of(const LifetimeResume::Plan& plan, const LifetimeRunFigures& figures,
                          qint64 passes) {
    ResumedRun out;
    out.start = plan.record.start;
    out.passes = passes;
    // A clock set back since: the run goes on from its latest row, never before it.
    out.elapsed_s = std::max(plan.elapsed_now, plan.last_time);
    for (const LifetimeResume::DataFile& f : plan.files) out.files << f.path;
    out.pixels = figures.pixels();
    out.figures = figures;
    return out;
}
