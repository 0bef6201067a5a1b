#pragma once

#include "telemetry/ResumedRun.h"
#include "telemetry/StationStatus.h"
#include "util/MeasurementRecords.h"
#include "util/SettingsRecord.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

class Publisher;
class WorkerSignals;

// One run as the lab broker sees it: the station's status from start to end, and one message
// per lifetime pass and pixel or per sweep step. Attached to the run's worker signals on the
// thread that receives them (the window's or the CLI's main thread); it only copies numbers
// into the publisher's queue, so a run never waits for it.
class RunTelemetry : public QObject {
    Q_OBJECT
  public:
    enum class Kind { IVL, Lifetime };
    enum class Outcome { Finished, Aborted, Failed };

    // Publishes "running" at once. `record` is the run's settings record. A `resumed` lifetime
    // run is the same run to the broker: its start, pass count, clock and each pixel's first
    // photodiode current (L/L0's reference) go on from the passes on disk.
    RunTelemetry(Publisher* publisher, Kind kind, const SettingDict& record,
                 const ResumedRun& resumed = ResumedRun(), QObject* parent = nullptr);

    // Follows the worker's messages, errors, data and the pixel under way.
    void attach(const WorkerSignals* worker_signals);
    // Where a lifetime run's time origin is read at its first pass (the run record's start, set
    // as the run reaches its unit): the status names it as the run's start, as a resume of the
    // run will, so that both are one run to a reader.
    void setOrigin(std::function<QDateTime()> origin) { origin_ = std::move(origin); }
    // A message the user was shown besides the engine's (a file that refused a row, ...).
    void message(const QString& text);
    // The last status of the run.
    void finish(Outcome outcome);

    static QString stateText(Outcome outcome);

  private:
    void lifetimeBatch(const LifetimeBatch& batch);
    void noteRatio(int pixel, double pd);
    void ivlRecord(const PixelRecord& record);
    void publishStatus();

    QPointer<Publisher> publisher_;
    Kind kind_;
    QString device_;
    StationStatus status_;
    QElapsedTimer elapsed_;
    double elapsed_before_ = 0.0;  // seconds of a resumed run before this process
    QElapsedTimer last_status_;
    // I-V-L: the pixel under way and how many of its steps were published.
    int ivl_pixel_ = 0;
    int ivl_sent_ = 0;
    // Lifetime: each pixel's first photodiode current, the base of its ratio.
    QVector<QPair<int, double>> first_pd_;
    std::function<QDateTime()> origin_;
    bool finished_ = false;
};
