#pragma once

#include "util/MeasurementRecords.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// Writes a lifetime run's rows to its per-pixel data files so that a full disk, a size limit or
// a folder gone away for a while never costs a row the run could still save, and never leaves a
// broken one: each row goes in whole or not at all; a row that could not be written is kept in
// memory (a bounded number per file) and written, in order, before the next pass's row; once
// no row could be written for the give-up time, the caller is told to end the run, since a
// pixel driven for nothing ages the sample without a record of it. Files are synced to the disk
// at most once per sync interval while the run goes on and at its end.
//
// Files pair with the batch's pixels by position, as everywhere else.
class LifetimeRowWriter {
  public:
    // Rows kept per file while they cannot be written: days of passes at a one-minute interval.
    static constexpr int kMaxKeptRows = 20000;
    static constexpr double kDefaultGiveUp = 600.0;    // seconds
    static constexpr double kDefaultSyncEvery = 60.0;  // seconds

    // `now`: seconds on a steady clock (the real one when empty).
    LifetimeRowWriter(const QStringList& files, double give_up_seconds,
                      std::function<double()> now = {});

    struct Outcome {
        QStringList messages;  // for the user, in order
        bool give_up = false;  // nothing written for the give-up time: end the run
    };
    // Writes one pass's rows, after the rows kept from earlier passes.
    Outcome addPass(const LifetimeBatch& batch);
    // At the end of the run: a last try for the kept rows, the files synced, and what could not
    // be written set aside in `rescue_folder` ("{file}.unwritten", rows as in the data file)
    // and said.
    QStringList finish(const QString& rescue_folder);

    int keptRows() const;
    qint64 droppedRows() const { return dropped_; }
    // After finish(): every row of the run reached its file, whatever failed on the way.
    bool complete() const { return dropped_ == 0 && unwritten_ == 0; }
    void setSyncInterval(double seconds) { sync_every_ = seconds; }

    // How the reason of a failed write is shown: "Error saving data." then the file and why.
    static QString failureText(const QString& path, const QString& why, int kept);

  private:
    struct File {
        QString path;
        QVector<QByteArray> kept;  // rows not yet written, oldest first
        QVector<double> kept_times;
        double last_sync = 0.0;
        bool dirty = false;
        bool failing = false;
    };
    bool flush(File& f, QStringList* messages);
    double now() const;

    QVector<File> files_;
    double give_up_;
    double sync_every_ = kDefaultSyncEvery;
    std::function<double()> now_;
    double failing_since_ = -1.0;  // when the oldest kept row was first refused
    qint64 dropped_ = 0;
    qint64 unwritten_ = 0;  // rows left out of their file at finish()
    bool gave_up_ = false;
};
