/*
 * Implements LifetimeRowWriter. Each pass turns a pixel's sample into CSV bytes and queues it
 * behind any rows that file still holds. Every file's queue is then drained oldest first through
 * DurableFile::appendWhole, stopping at that file's first refusal. One clock times two things: the
 * per-file sync interval, and a shared give-up timer that starts on a pass that ends with rows
 * still queued and clears on a pass that ends with none. finish() makes a last try, syncs files
 * left dirty, and copies what remains into "{file}.unwritten".
 */
#include "util/LifetimeRowWriter.h"

#include "util/DurableFile.h"
#include "util/FileFunctions.h"
#include "util/MeasurementFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>

#include <memory>

namespace {
// Only finish() uses this category, to log a sync that failed after every row reached its file.
Q_LOGGING_CATEGORY(lcRows, "Lumivar.LifetimeRows")

QByteArray rowBytes(const LifetimeSample& sample) {
    // Numbers only: ASCII in every local encoding.
    return FileFunctions::csvText(MeasurementFiles::lifetimeSampleColumns(sample)).toLatin1();
}

// As the data file writes them, so the user can find them there.
QString timeRange(const QVector<double>& times) {
    // finish() calls this only for a non-empty queue, because kept_times grows and shrinks
    // together with kept.
    if (times.isEmpty()) return QString();
    const auto text = [](double t) { return FileFunctions::Cell(t).text(); };
    // One row gives "time 12.5 s". Several give the first and last queued times, the oldest and
    // the newest, e.g. "times 60 to 240 s".
    if (times.size() == 1) return QStringLiteral("time %1 s").arg(text(times.first()));
    return QStringLiteral("times %1 to %2 s").arg(text(times.first()), text(times.last()));
}
}  // namespace

// A give-up time of zero or below falls back to kDefaultGiveUp, so 0 means 600 s.
LifetimeRowWriter::LifetimeRowWriter(const QStringList& files, double give_up_seconds,
                                     std::function<double()> now)
    : give_up_(give_up_seconds > 0 ? give_up_seconds : kDefaultGiveUp), now_(std::move(now)) {
    if (!now_) {
        // The lambda owns the timer through a shared_ptr, which keeps it alive after the
        // constructor returns and lets std::function copy the lambda.
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        now_ = [timer] { return timer->elapsed() / 1000.0; };
    }
    // Every file's last_sync starts now, so no file is synced until one full sync interval after
    // construction.
    const double t = this->now();
    for (const QString& path : files) {
        File f;
        f.path = path;
        f.last_sync = t;
        files_.append(f);
    }
}

double LifetimeRowWriter::now() const {
    return now_();
}

// Called as failureText("x.csv", "disk full", 3), this gives the error prefix, "x.csv: disk full;
// 3 row(s) kept to be written at the next pass". The count includes the refused row.
QString LifetimeRowWriter::failureText(const QString& path, const QString& why, int kept) {
    return QStringLiteral("%1 %2: %3; %4 row(s) kept to be written at the next pass")
        .arg(QString::fromUtf8(MeasurementFiles::kErrorSavingData), QDir::toNativeSeparators(path),
             why)
        .arg(kept);
}

// Stops at the first refused row, so a later row never lands before an earlier one. The message is
// added only when the file turns from working to failing, so a long refusal is reported once and
// not on every pass.
bool LifetimeRowWriter::flush(File& f, QStringList* messages) {
    while (!f.kept.isEmpty()) {
        QString why;
        const double t = now();
        // With sync_every_ 60 and last_sync 0, a row written at t = 61 is synced and resets
        // last_sync. Rows written before then only mark the file dirty.
        const bool sync = t - f.last_sync >= sync_every_;
        if (!DurableFile::appendWhole(f.path, f.kept.first(), sync, &why)) {
            if (!f.failing) messages->append(failureText(f.path, why, f.kept.size()));
            f.failing = true;
            return false;
        }
        f.dirty = !sync;
        if (sync) f.last_sync = t;
        // Both vectors shrink together so that each time stays at the index of its row.
        f.kept.removeFirst();
        f.kept_times.removeFirst();
    }
    return true;
}

LifetimeRowWriter::Outcome LifetimeRowWriter::addPass(const LifetimeBatch& batch) {
    Outcome out;
    const auto& entries = batch.entries();
    // Pairs by position. Entries beyond the file count are ignored, and files beyond the entry
    // count get no new row but are still flushed below.
    for (int k = 0; k < entries.size() && k < files_.size(); ++k) {
        File& f = files_[k];
        // Dropping one before appending keeps a queue at kMaxKeptRows at most. dropped_ feeds
        // finish()'s message and complete().
        if (f.kept.size() >= kMaxKeptRows) {
            // The oldest are the ones the disk has refused longest; the newest describe the
            // sample as it is now.
            f.kept.removeFirst();
            f.kept_times.removeFirst();
            ++dropped_;
        }
        f.kept.append(rowBytes(entries[k].second));
        f.kept_times.append(entries[k].second.time.value());
    }
    // still counts the rows left queued in files whose flush failed. It drives the give-up timer.
    int still = 0;
    for (File& f : files_) {
        const int before = f.kept.size();
        const bool was_failing = f.failing;
        if (flush(f, &out.messages)) {
            if (was_failing) {
                f.failing = false;
                // before includes this pass's own row, so a file that failed for four passes and
                // then recovers reports 5 rows.
                if (before > 1)
                    out.messages << QStringLiteral("Data saved again: %1 row(s) written to %2")
                                        .arg(before)
                                        .arg(QDir::toNativeSeparators(f.path));
                else
                    out.messages << QStringLiteral("Data saved again to %1")
                                        .arg(QDir::toNativeSeparators(f.path));
            }
        } else {
            still += f.kept.size();
        }
    }
    const double t = now();
    // Suppose give_up_ is 600 and the first pass left with rows queued runs at t = 100. Then the
    // first pass at t ≥ 700 that still ends with rows queued sets give_up.
    if (still == 0) {
        failing_since_ = -1.0;
    } else {
        if (failing_since_ < 0) failing_since_ = t;
        if (t - failing_since_ >= give_up_) {
            out.give_up = true;
            // Said once; a pass already under way when the run was told to end adds no more.
            if (gave_up_) return out;
            gave_up_ = true;
            // 600 s appears as "10 min".
            out.messages << QStringLiteral(
                                "No row could be written for %1 min: switching the unit off and "
                                "ending the run")
                                .arg(give_up_ / 60.0);
        }
    }
    return out;
}

int LifetimeRowWriter::keptRows() const {
    int n = 0;
    for (const File& f : files_) n += f.kept.size();
    return n;
}

QStringList LifetimeRowWriter::finish(const QString& rescue_folder) {
    QStringList messages;
    for (File& f : files_) {
        const int before = f.kept.size();
        // flush() does not clear failing, so a failing file that drains here gets the recovery
        // message.
        if (before > 0 && flush(f, &messages) && f.failing) {
            messages << QStringLiteral("Data saved again: %1 row(s) written to %2")
                            .arg(before)
                            .arg(QDir::toNativeSeparators(f.path));
        }
        QString why;
        if (f.kept.isEmpty()) {
            // A file is synced only if its last write was not synced. A failed sync is logged, and
            // its rows are not counted as unwritten.
            if (f.dirty && !DurableFile::syncFile(f.path, &why))
                qCWarning(lcRows, "%s not synced: %s", qPrintable(f.path), qPrintable(why));
            f.dirty = false;
            continue;
        }
        // Set aside where the user will find them, whole rows as in the data file.
        QByteArray all;
        for (const QByteArray& row : f.kept) all += row;
        const QString rescue =
            QDir(rescue_folder)
                .filePath(QFileInfo(f.path).fileName() + QStringLiteral(".unwritten"));
        // Opening in append mode creates the rescue file without truncating rows set aside there
        // earlier. appendWhole then adds the rows and syncs them.
        QFile make(rescue);  // created when missing, kept when there
        bool saved = make.open(QIODevice::WriteOnly | QIODevice::Append);
        make.close();
        // The rows count as saved only if the rescue file both opened and took every byte.
        saved = saved && DurableFile::appendWhole(rescue, all, true, &why);
        const QString rows = QStringLiteral("%1 row(s) (%2) not written to %3")
                                 .arg(f.kept.size())
                                 .arg(timeRange(f.kept_times), QDir::toNativeSeparators(f.path));
        messages << (saved ? QStringLiteral("%1; they are in %2")
                                 .arg(rows, QDir::toNativeSeparators(rescue))
                           : QStringLiteral("%1 and lost: the temporary folder could not take "
                                            "them either")
                                 .arg(rows));
        // Rows count as unwritten even when the rescue file took them, so complete() stays false
        // whenever a row missed its data file.
        unwritten_ += f.kept.size();
        f.kept.clear();
        f.kept_times.clear();
    }
    // Rows dropped by the cap in addPass are reported once, here, rather than on each pass.
    if (dropped_ > 0)
        messages << QStringLiteral("%1 older row(s) were dropped while the disk refused them")
                        .arg(dropped_);
    return messages;
}
