// What keeping a lifetime run's rows durable costs per pass, at 8 pixels: the rows appended
// whole, the data files synced at most once a minute (and, for comparison, at every pass), the
// summary file replaced and its folder synced. In a folder given on the command line (the disk
// the runs write to), else in the temporary folder.

#include "util/LifetimeRowWriter.h"
#include "util/LifetimeSummaryFile.h"
#include "util/MeasurementFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

double perPass(const QString& folder, double syncEvery, int passes, bool summary) {
    QTemporaryDir dir(folder + QStringLiteral("/bench_rows-XXXXXX"));
    QStringList files;
    for (int pixel = 1; pixel <= 8; ++pixel)
        files << MeasurementFiles::createLifetimeDataFile(dir.path(), QStringLiteral("Bench"),
                                                          pixel)
                     .path;
    const FileFunctions::ColumnTable table{
        {"Pixel", 1, 2, 3, 4, 5, 6, 7, 8},
        {"L/L0 (%)", 99.5, 99.5, 99.5, 99.5, 99.5, 99.5, 99.5, 99.5}};
    const QString summaryPath =
        LifetimeSummaryFile::create(dir.path(), QStringLiteral("Bench"), table).path;
    double clock = 0;
    LifetimeRowWriter writer(files, 600, [&clock] { return clock; });
    writer.setSyncInterval(syncEvery);
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < passes; ++k) {
        clock = k * 6.0;  // a pass every 6 s: a sync every tenth pass at once a minute
        LifetimeBatch batch;
        for (int pixel = 1; pixel <= 8; ++pixel)
            batch.insert(pixel, LifetimeSample{clock, 4.0, 0.00123456789, 1.5e-06});
        writer.addPass(batch);
        if (summary) LifetimeSummaryFile::replace(summaryPath, table);
    }
    writer.finish(dir.path());
    return t.nsecsElapsed() / 1e6 / passes;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int passes = 300;
    std::printf("8 pixels, %d passes, in %s\n", passes, qPrintable(folder));
    std::printf("rows, synced once a minute:           %8.3f ms/pass\n",
                perPass(folder, 60, passes, false));
    std::printf("rows, synced at every pass:           %8.3f ms/pass\n",
                perPass(folder, 0, passes, false));
    std::printf("rows once a minute + summary replaced: %8.3f ms/pass\n",
                perPass(folder, 60, passes, true));
    return 0;
}
