/*
 * Sorts each given path by the first bytes of its file and refuses files that are empty, of no
 * known kind, or over their kind's size limit. The rest are read into one Outcome: I-V sweeps
 * become IVFile records, and lifetime rows become a two-curve series with its figures. load is the
 * entry point and walks the paths in order; the first file opened sets the tab to show. Progress
 * is shared with the GUI thread through atomics. done grows by each file's size once the file is
 * finished or refused, current counts bytes within the file being read, and cancel is checked
 * between files and between lifetime rows.
 */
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
// The largest files opened as references. Every row of a lifetime file stays in memory as a
// plotted point (about as many bytes as the row's text), and a reference is opened beside a
// lifetime run that may have weeks to go: a file of a few GB must not take the memory it needs.
// A sweep file of 4 pixels at 1 mV steps is about 1 MB.
constexpr qint64 kMaxLifetimeBytes = qint64(256) << 20;
constexpr qint64 kMaxIVDataBytes = qint64(64) << 20;

// The refusal of a file larger than its kind may be; empty when it is not.
QString tooLarge(const QString& path, qint64 size, qint64 limit) {
    // Only sizes above the limit are refused, so a file of exactly the limit is read. Sizes are
    // shown in whole MB by shifting: a 300.7 MB lifetime file shows as 300, against the limit of
    // 256.
    if (size <= limit) return QString();
    return QStringLiteral("%1: %2 MB, more than the %3 MB a reference file may have; not opened")
        .arg(QDir::toNativeSeparators(path))
        .arg(size >> 20)
        .arg(limit >> 20);
}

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
        // The sweep holds parallel voltage and current columns; reading all three at the same
        // index k gives one Reading per step.
        for (int k = 0; k < s.size(); ++k)
            record.append(Reading{s.voltage[k], s.led_current[k], s.pd_current[k]});
        file.pixels << qMakePair(sweep.first, record);
    }
    out->iv << file;
    // Only the first file that opens sets the tab to bring forward; later files leave it as it is.
    if (out->first == Tab::Front) out->first = Tab::Characterisation;
}

void loadLifetime(const QString& path, Progress* progress, Outcome* out) {
    // Two curves: 0 for the LED current and 1 for the photodiode current, as LifetimeFile::series
    // expects.
    auto series = std::make_shared<LodSeries>(2);
    LifetimeFigures::Tracker tracker;
    QStringList warnings;
    try {
        warnings = LifetimePixelFile::readRows(
            path,
            [&](const LifetimePixelFile::Row& row) {
                // Checked on every row, so a long file stops soon after a cancel. The throw ends
                // the read there, before the series reaches out.
                if (progress->cancel.load(std::memory_order_relaxed))
                    throw ReadError(QStringLiteral("cancelled"));
                // Rows give seconds, while the series and the figures use hours: 5400 s becomes
                // 1.5 h.
                const double hours = row.seconds / kSecondsPerHour;
                series->append(hours, {row.led, row.pd});
                tracker.add(hours, row.pd);
            },
            &progress->current);
    } catch (const varnalis::Error& e) {
        // The reader names the file as it was given; show it as the system writes paths.
        QString text = e.message();
        // Only a copy of the path at the start of the message is replaced; any other copy is left
        // as it is.
        if (text.startsWith(path)) text.replace(0, path.size(), shownPath(path));
        out->errors << Message{Tab::Lifetime, text};
        return;
    }
    // A file that read without error but gave no rows is still refused, so an empty curve is never
    // plotted.
    if (series->isEmpty()) {
        out->errors << Message{Tab::Lifetime,
                               QStringLiteral("%1, line 2: no passes in the file, nothing to draw")
                                   .arg(shownPath(path))};
        return;
    }
    // Fitted once, after every row is in, rather than on each row.
    tracker.refit();
    for (QString w : warnings) {
        if (w.startsWith(path)) w.replace(0, path.size(), shownPath(path));
        out->warnings << Message{Tab::Lifetime, w};
    }
    LifetimeFile file;
    file.path = path;
    // A file name that gives no pixel number leaves 0.
    file.pixel = LifetimePixelFile::pixelOfName(QFileInfo(path).fileName()).value_or(0);
    file.series = std::move(series);
    file.figures = tracker.figures();
    out->lifetime << file;
    if (out->first == Tab::Front) out->first = Tab::Lifetime;
}

}  // namespace

double Progress::fraction() const {
    // With no known total (no files, or all sizes zero), the result is no progress rather than a
    // division by zero.
    if (total <= 0) return 0.0;
    // Capped at 1 because each file's size is read again when the file finishes and can exceed its
    // share of total. For example, done 600 plus current 500 of a total of 1000 shows 1.0.
    return std::min(1.0, double(done.load() + current.load()) / double(total));
}

qint64 totalBytes(const QStringList& paths) {
    qint64 total = 0;
    // A negative size counts as 0, so it cannot lower the total.
    for (const QString& path : paths) total += std::max<qint64>(QFileInfo(path).size(), 0);
    return total;
}

Outcome load(const QStringList& paths, Progress* progress) {
    Outcome out;
    for (const QString& path : paths) {
        // Checked once per file; a cancel during a lifetime file is also seen by its row callback.
        if (progress->cancel.load()) break;
        // Reset because the previous file's bytes are already counted in done.
        progress->current.store(0);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            out.errors << Message{Tab::Front, QStringLiteral("%1: cannot be opened: %2")
                                                  .arg(shownPath(path), file.errorString())};
            continue;
        }
        // Only the head is read here, to tell the kind; the loaders open the file again
        // themselves.
        const QByteArray head = file.read(kHead);
        const qint64 size = file.size();
        file.close();
        const DataFileKind::Kind kind = DataFileKind::ofHead(head);
        const QString refusal =
            kind == DataFileKind::Kind::IVData          ? tooLarge(path, size, kMaxIVDataBytes)
            : kind == DataFileKind::Kind::LifetimePixel ? tooLarge(path, size, kMaxLifetimeBytes)
                                                        : QString();
        if (!refusal.isEmpty()) {
            out.errors << Message{
                kind == DataFileKind::Kind::IVData ? Tab::Characterisation : Tab::Lifetime,
                refusal};
            // A refused file counts as read, so the progress still reaches its end.
            progress->done.fetch_add(std::max<qint64>(size, 0));
            continue;
        }
        switch (kind) {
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
        // The size is taken again after reading, which is why fraction caps at 1.
        progress->done.fetch_add(std::max<qint64>(QFileInfo(path).size(), 0));
        // Cleared so that done alone holds this file's bytes until the next file starts.
        progress->current.store(0);
    }
    return out;
}

}  // namespace ReferenceLoader
