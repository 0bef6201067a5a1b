#pragma once

#include "analysis/LifetimeRunFigures.h"
#include "analysis/Photometry.h"
#include "telemetry/LifetimeHistory.h"
#include "telemetry/ResumedRun.h"
#include "telemetry/RunTelemetry.h"
#include "util/MeasurementRecords.h"
#include "util/SettingsRecord.h"

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>

class Publisher;
class WorkerSignals;

// What a browser opened in the middle of a run needs besides the live messages, published
// retained so the broker hands it to every newcomer:
//   lumivar/<station>/lifetime/<device>/history/<p>   one pixel's thinned curve (LifetimeHistory)
//   lumivar/<station>/lifetime/<device>/figures       the lifetime table (LT95 … LT50, the fit)
//   lumivar/<station>/ivl/<device>/figures            each swept pixel's figures
// Each carries the run's "started", so a reader tells a retained message of an earlier run on
// the same station and device from this run's. The history goes out after the first pass, then at
// most once per `history_every_ms`, and at the end; a week-long run costs the broker one message
// per pixel a minute.
class DashboardFeed : public QObject {
    Q_OBJECT
  public:
    static constexpr qint64 kHistoryEveryMs = 60000;

    DashboardFeed(Publisher* publisher, RunTelemetry::Kind kind, const SettingDict& record,
                  const Photometry::Calibration& calibration = {}, QObject* parent = nullptr);

    void setHistoryEvery(qint64 ms) { history_every_ms_ = ms; }
    void attach(const WorkerSignals* worker_signals);
    // Publishes what is still unpublished (the last passes, the last pixel's figures).
    void finish();
    // A resumed lifetime run, before its first new pass: the history and the table go on from
    // the passes on disk (read from its files as they stream, so a run of weeks costs the
    // history's bounded memory) and are published at once, under the run's own start.
    void continueRun(const ResumedRun& resumed);

    static QByteArray historyTopic(const QString& station, const QString& device, int pixel);
    static QByteArray figuresTopic(const QString& station, const QString& kind,
                                   const QString& device);

  private:
    void lifetimeBatch(const LifetimeBatch& batch);
    void addPoint(int pixel, double t_s, double pd, double v);
    void publishLifetime();
    void ivlRecord(const PixelRecord& record);
    void publishIvlFigures();

    QPointer<Publisher> publisher_;
    RunTelemetry::Kind kind_;
    QString device_;
    qint64 history_every_ms_ = kHistoryEveryMs;
    QElapsedTimer since_history_;
    bool history_pending_ = false;
    bool finished_ = false;
    // Lifetime: each pixel's first photodiode current, its curve, and the run's table.
    std::map<int, double> first_pd_;
    std::map<int, LifetimeHistory> history_;
    LifetimeRunFigures figures_;
    // I-V-L: the latest record of each pixel swept.
    double area_cm2_ = 0.0;
    Photometry::Calibration calibration_;
    int ivl_pixel_ = 0;
    QMap<int, PixelRecord> sweeps_;
    bool ivl_pending_ = false;
};
