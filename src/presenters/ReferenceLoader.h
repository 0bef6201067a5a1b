#pragma once

#include "analysis/LifetimeFigures.h"
#include "util/MeasurementRecords.h"
#include "views/plots/LodSeries.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <memory>

// Reads saved data files to be shown as reference curves: "IV Data" files for the
// Characterisation tab, lifetime pixel files for the Lifetime tab, told apart by their first
// line. Runs off the GUI thread and touches nothing but its arguments; each file is read whole
// or refused whole, so nothing of a half-read file is ever shown.
namespace ReferenceLoader {

struct IVFile {
    QString path;
    QList<QPair<int, PixelRecord>> pixels;  // in file order
};

struct LifetimeFile {
    QString path;
    int pixel = 0;  // from the file's name; 0 when it gives none
    // Elapsed hours; curve 0 the LED current, curve 1 the photodiode current.
    std::shared_ptr<const LodSeries> series;
    // Measured exactly; the fit on a bounded subsample, as for a run in progress.
    LifetimeFigures::Figures figures;
};

// Where a message belongs: the tab a file would have opened in, or, for a file of no known
// kind, the tab in front.
enum class Tab { Characterisation, Lifetime, Front };

struct Message {
    Tab tab = Tab::Front;
    QString text;  // names the file and, where there is one, the line
};

struct Outcome {
    QVector<IVFile> iv;
    QVector<LifetimeFile> lifetime;
    Tab first = Tab::Front;   // the tab of the first file opened
    QVector<Message> errors;  // one per file refused
    QVector<Message> warnings;
};

// Followed from the GUI thread while the files are read.
struct Progress {
    qint64 total = 0;                // bytes of every file, known before reading
    std::atomic<qint64> done{0};     // bytes of the files read so far
    std::atomic<qint64> current{0};  // bytes read of the file being read
    std::atomic<bool> cancel{false};
    double fraction() const;
};

qint64 totalBytes(const QStringList& paths);
Outcome load(const QStringList& paths, Progress* progress);

}  // namespace ReferenceLoader
