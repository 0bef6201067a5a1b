/*
 * Times start-up stages: the first call under LUMIVAR_STARTUP_TRACE fixes the baselines in
 * function statics, and each call prints the process's total processor time, the wall time since
 * that first call, and the change in each since the previous call.
 */
#include "gui/StartupTrace.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <ctime>

namespace {

double processMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double wallMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

}  // namespace

void startupStage(const char* name) {
    static const bool on = qEnvironmentVariableIsSet("LUMIVAR_STARTUP_TRACE");
    if (!on) return;
    static double first_cpu = -1, last_cpu = 0, first_wall = 0, last_wall = 0;
    const double cpu = processMs(), wall = wallMs();
    // On the first traced call both deltas and the wall total print as zero.
    if (first_cpu < 0) {
        first_cpu = last_cpu = cpu;
        first_wall = last_wall = wall;
    }
    std::fprintf(stderr, "startup %-28s processor %7.1f ms (+%6.1f)  wall %7.1f ms (+%6.1f)\n",
                 name, cpu, cpu - last_cpu, wall - first_wall, wall - last_wall);
    last_cpu = cpu;
    last_wall = wall;
}
