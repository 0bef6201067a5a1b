#include "presenters/ReferenceLoader.h"

#include "analysis/DataFileKind.h"
#include "analysis/IVDataReader.h"
#include "analysis/LifetimePixelFile.h"
#include "util/AppErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace ReferenceLoader {

namespace {

constexpr qint64 kHead = 4096;  // enough for the first line of either kind
constexpr double kSecondsPerHour = 3600.0;

QString shownPath(const QString& path) {
    return QDir::toNativeSeparators(path);
}

void loadIVData(const QString& path, Outcome* out) {
    const IVDataReader::Result r = IVDataReader::read(path);
    if (!r.ok) {
        const QString where = r.line > 0
                                  ? QStringLiteral("%1, line %2").arg(shownPath(path)).arg(r.line)
                                  : shownPath(path);
        out->errors << Message{Tab::Characterisation,
                               QStringLiteral("%1: %2").arg(where, r.problem)};
        return;
    }
    IVFile file;
    file.path = path;
    for (const IVDataReader::PixelSweep& sweep : r.pixels) {
        PixelRecord record;
        const Photometry::Sweep& s = sweep.second;
        for (int k = 0; k < s.size(); ++k)
            record.append(Reading{s.voltage[k], s.led_current[k], s.pd_current[k]});
        file.pixels << qMakePair(sweep.first, record);
    }
    out->iv << file;
    if (out->first == Tab::Front) out->first = Tab::Characterisation;
}

void loadLifetime(const QString& path, Progress* progress, Outcome* out) {
    auto series = std::make_shared<LodSeries>(2);
    LifetimeFigures::Tracker tracker;
    QStringList warnings;
    try {
        warnings = LifetimePixelFile::readRows(
            path,
            [&](const LifetimePixelFile::Row& row) {
                if (progress->cancel.load(std::memory_order_relaxed))
                    throw ReadError(QStringLiteral("cancelled"));
                const double hours = row.seconds / kSecondsPerHour;
                series->append(hours, {row.led, row.pd});
                tracker.add(hours, row.pd);
            },
            &progress->current);
    } catch (const varnalis::Error& e) {
        // The reader names the file as it was given; show it as the system writes paths.
        QString text = e.message();
        if (text.startsWith(path)) text.replace(0, path.size(), shownPath(path));
        out->errors << Message{Tab::Lifetime, text};
        return;
    }
    if (series->isEmpty()) {
        out->errors << Message{Tab::Lifetime,
                               QStringLiteral("%1, line 2: no passes in the file, nothing to draw")
                                   .arg(shownPath(path))};
        return;
    }
    tracker.refit();
    for (QString w : warnings) {
        if (w.startsWith(path)) w.replace(0, path.size(), shownPath(path));
        out->warnings << Message{Tab::Lifetime, w};
    }
    LifetimeFile file;
    file.path = path;
    file.pixel = LifetimePixelFile::pixelOfName(QFileInfo(path).fileName()).value_or(0);
    file.series = std::move(series);
    file.figures = tracker.figures();
    out->lifetime << file;
    if (out->first == Tab::Front) out->first = Tab::Lifetime;
}

}  // namespace

double Progress::fraction() const {
    if (total <= 0) return 0.0;
    return std::min(1.0, double(done.load() + current.load()) / double(total));
}

qint64 totalBytes(const QStringList& paths) {
    qint64 total = 0;
    for (const QString& path : paths) total += std::max<qint64>(QFileInfo(path).size(), 0);
    return total;
}

Outcome load(const QStringList& paths, Progress* progress) {
    Outcome out;
    for (const QString& path : paths) {
        if (progress->cancel.load()) break;
        progress->current.store(0);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            out.errors << Message{Tab::Front, QStringLiteral("%1: cannot be opened: %2")
                                                  .arg(shownPath(path), file.errorString())};
            continue;
        }
        const QByteArray head = file.read(kHead);
        file.close();
        switch (DataFileKind::ofHead(head)) {
            case DataFileKind::Kind::Empty:
                out.errors << Message{Tab::Front,
                                      QStringLiteral("%1, line 1: the file is empty, not a "
                                                     "Lumivar data file")
                                          .arg(shownPath(path))};
                break;
            case DataFileKind::Kind::Other:
                out.errors << Message{
                    Tab::Front,
                    QStringLiteral("%1, line 1: not a Lumivar data file (neither an \"IV Data\" "
                                   "file nor a lifetime pixel file)")
                        .arg(shownPath(path))};
                break;
            case DataFileKind::Kind::IVData:
                loadIVData(path, &out);
                break;
            case DataFileKind::Kind::LifetimePixel:
                loadLifetime(path, progress, &out);
                break;
        }
        progress->done.fetch_add(std::max<qint64>(QFileInfo(path).size(), 0));
        progress->current.store(0);
    }
    return out;
}

}  // namespace ReferenceLoader
