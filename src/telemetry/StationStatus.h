#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QPair>
#include <QString>
#include <QVector>

#include <optional>

// A station's retained status ("lumivar/<station>/status"): what it is doing, written by the
// publisher and read back by `lumivar-cli monitor` from whatever a broker hands it. The reader
// takes any bytes: a field of the wrong type counts as absent, unknown fields are ignored.
struct StationStatus {
    QString state;  // idle, running, finished, aborted, failed, offline
    QString kind;   // ivl or lifetime; empty when idle
    QString device;
    QVector<int> pixels;
    QString started;  // UTC, ISO 8601
    std::optional<qint64> pass;
    std::optional<double> elapsed_s;
    std::optional<double> duration_s;
    std::optional<double> interval_s;
    QString message;
    QVector<QPair<int, double>> ratio;  // lifetime: pixel -> latest L/L0, in pixel-list order
    qint64 dropped = 0;                 // messages the station dropped since it started
    QString updated;                    // UTC, ISO 8601 with milliseconds

    // A status is a few hundred bytes; a payload beyond this is not read (it could take the
    // memory a running measurement needs).
    static constexpr int kMaxPayload = 64 * 1024;

    QByteArray toJson() const;
    // nullopt when the payload is not a JSON object or is larger than kMaxPayload.
    static std::optional<StationStatus> parse(const QByteArray& payload);

    // The lowest ratio, the pixel that has aged most.
    std::optional<double> worstRatio() const;
    // Time of `updated`; invalid when absent or malformed.
    QDateTime updatedTime() const;

    static QString timeText(const QDateTime& utc);  // "2026-12-16T17:11:58.123Z"

    bool operator==(const StationStatus& o) const;
};
