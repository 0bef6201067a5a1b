/*
 * Gathers a run's measurement signals into what a dashboard opened mid-run needs and hands it to
 * the publisher as retained messages. attach wires the worker's signals: lifetime batches feed
 * per-pixel curves through addPoint and the run table, while I-V-L records are held per pixel
 * until the next pixel starts. continueRun seeds the lifetime state from disk for a resumed run.
 * finish flushes what is pending once, after which measurement data are ignored. Every payload
 * carries the run's start, taken from the publisher's status.
 */
#include "telemetry/DashboardFeed.h"

#include "analysis/LifetimePixelFile.h"
#include "analysis/LifetimeReport.h"
#include "telemetry/JsonText.h"
#include "telemetry/Publisher.h"
#include "telemetry/StationStatus.h"
#include "telemetry/TopicNames.h"
#include "util/Worker.h"
#include "varnalis/Errors.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <cmath>

namespace {
// Prefixes the levels with lumivar and joins them with slashes: {"st","ivl","dev","figures"} gives
// lumivar/st/ivl/dev/figures.
QByteArray topicOf(const QStringList& levels) {
    return (QStringList{QStringLiteral("lumivar")} + levels).join('/').toUtf8();
}

QByteArray updatedNow() {
    return JsonText::quoted(StationStatus::timeText(QDateTime::currentDateTimeUtc()));
}
}  // namespace

DashboardFeed::DashboardFeed(Publisher* publisher, RunTelemetry::Kind kind,
                             const SettingDict& record, const Photometry::Calibration& calibration,
                             QObject* parent)
    : QObject(parent), publisher_(publisher), kind_(kind), calibration_(calibration) {
    // The device name is read from the SAVE section, the pixel area and list from DEVICE.
    device_ = record.value(QStringLiteral("SAVE")).value(QStringLiteral("device")).toText();
    const auto dev = record.value(QStringLiteral("DEVICE"));
    area_cm2_ = dev.value(QStringLiteral("pixel_area")).toReal();
    QList<int> pixels;
    for (int p : dev.value(QStringLiteral("pixel_list")).toIntList()) pixels << p;
    figures_.reset(pixels);
}

QByteArray DashboardFeed::historyTopic(const QString& station, const QString& device, int pixel) {
    return topicOf({TopicNames::encodeName(station), QStringLiteral("lifetime"),
                    TopicNames::encodeName(device), QStringLiteral("history"),
                    QString::number(pixel)});
}

QByteArray DashboardFeed::figuresTopic(const QString& station, const QString& kind,
                                       const QString& device) {
    // `kind` is not encoded: the callers in this class pass the fixed texts lifetime or ivl.
    return topicOf({TopicNames::encodeName(station), kind, TopicNames::encodeName(device),
                    QStringLiteral("figures")});
}

void DashboardFeed::attach(const WorkerSignals* s) {
    connect(s, &WorkerSignals::next_signal, this, [this](const QString& pixel) {
        // The pixel before is swept: its figures are final.
        if (ivl_pending_) publishIvlFigures();
        // ivlRecord files each record under this pixel, so a pixel must be announced before its
        // sweep data arrive.
        ivl_pixel_ = pixel.toInt();
    });
    connect(s, &WorkerSignals::measdata, this, [this](const QVariant& data) {
        // After finish nothing more is collected, so the final payloads stay final.
        if (finished_) return;
        // Data of the other kind, or of a type that does not convert, are ignored.
        if (kind_ == RunTelemetry::Kind::Lifetime && data.canConvert<LifetimeBatch>())
            lifetimeBatch(data.value<LifetimeBatch>());
        else if (kind_ == RunTelemetry::Kind::IVL && data.canConvert<PixelRecord>())
            ivlRecord(data.value<PixelRecord>());
    });
}

void DashboardFeed::finish() {
    if (finished_) return;
    // Pending data go out before finished_ is set; a second call does nothing.
    if (history_pending_) publishLifetime();
    if (ivl_pending_) publishIvlFigures();
    finished_ = true;
}

void DashboardFeed::continueRun(const ResumedRun& resumed) {
    // Files and pixels are paired by index; any surplus in either list is skipped.
    if (kind_ != RunTelemetry::Kind::Lifetime || !resumed.isSet()) return;
    for (int k = 0; k < resumed.files.size() && k < resumed.pixels.size(); ++k) {
        const int pixel = resumed.pixels[k];
        try {
            LifetimePixelFile::readRows(resumed.files[k], [&](const LifetimePixelFile::Row& row) {
                addPoint(pixel, row.seconds, row.pd, row.volts);
            });
        } catch (const varnalis::Error&) {
            // The run's own restore has told the user; this pixel's curve starts anew.
            history_.erase(pixel);
            first_pd_.erase(pixel);
        }
    }
    // The table is taken whole from the resumed run rather than rebuilt from the rows, and
    // everything is published at once without waiting for the interval.
    figures_ = resumed.figures;
    publishLifetime();
}

void DashboardFeed::addPoint(int pixel, double t_s, double pd, double v) {
    // The reference is the pixel's first pass with a reading, as in the lifetime table. A pass
    // without a ratio (no reading, no first light) is counted but is no point of the curve.
    auto base = first_pd_.find(pixel);
    // The first finite reading becomes the pixel's reference; a NaN before it does not. Readings
    // NaN, 2.0, 1.0 give ratios NaN, 1, 0.5. A reference of 0 is stored but yields NaN ratios for
    // every later pass of that pixel.
    if (base == first_pd_.end() && std::isfinite(pd)) base = first_pd_.emplace(pixel, pd).first;
    const bool has_base = base != first_pd_.end() && base->second != 0.0;
    history_[pixel].add({t_s, has_base ? pd / base->second : std::nan(""), v});
}

void DashboardFeed::lifetimeBatch(const LifetimeBatch& batch) {
    for (const auto& entry : batch.entries()) {
        const LifetimeSample& s = entry.second;
        addPoint(entry.first, s.time.value(), s.pd_current.value(), s.voltage.value());
    }
    figures_.addPass(batch);
    history_pending_ = true;
    // The first batch publishes at once because the timer has not started; later ones wait
    // history_every_ms_ after the last publish, and the rest are left for finish.
    if (!since_history_.isValid() || since_history_.elapsed() >= history_every_ms_)
        publishLifetime();
}

void DashboardFeed::publishLifetime() {
    history_pending_ = false;
    // Pending is cleared and the timer restarted even without a publisher, so the interval holds
    // either way.
    since_history_.start();
    if (!publisher_) return;
    const QString& station = publisher_->config().station;
    // The run's status, published by its RunTelemetry, names its start.
    const QString started = publisher_->status().started;
    // Every pixel's curve is sent again each time; pd0 becomes null in the JSON when the pixel has
    // no reference.
    for (const auto& h : history_) {
        const auto pd0 = first_pd_.find(h.first);
        publisher_->publishRetained(
            historyTopic(station, device_, h.first),
            h.second.toJson(h.first, pd0 == first_pd_.end() ? std::nan("") : pd0->second, started));
    }
    const QByteArray rows =
        QJsonDocument(LifetimeReport::json(figures_.rows())).toJson(QJsonDocument::Compact);
    publisher_->publishRetained(figuresTopic(station, QStringLiteral("lifetime"), device_),
                                "{\"rows\":" + rows + ",\"started\":" + JsonText::quoted(started) +
                                    ",\"updated\":" + updatedNow() + '}');
}

void DashboardFeed::ivlRecord(const PixelRecord& record) {
    // A later record for the same pixel replaces the earlier one.
    sweeps_[ivl_pixel_] = record;
    ivl_pending_ = true;
}

void DashboardFeed::publishIvlFigures() {
    ivl_pending_ = false;
    if (!publisher_) return;
    QJsonArray titles;
    for (const QString& t : Photometry::figureTitles()) titles.append(t);
    QByteArray pixels = "{";
    // QMap iterates in key order, so pixels appear in ascending number.
    for (auto it = sweeps_.cbegin(); it != sweeps_.cend(); ++it) {
        const Photometry::Figures f =
            Photometry::figures(Photometry::Sweep::fromRecord(it.value()), area_cm2_, calibration_);
        QByteArray values = "[";
        const auto list = Photometry::figureValues(f);
        for (int k = 0; k < list.size(); ++k) {
            if (k > 0) values += ',';
            // A figure that could not be computed is null, and realText turns non-finite values
            // into null too.
            values += list[k] ? JsonText::realText(*list[k]) : QByteArrayLiteral("null");
        }
        // The object starts as "{", so a size above one means an entry is already written and a
        // comma is needed.
        if (pixels.size() > 1) pixels += ',';
        // Pixel 3 with values 1.2 and none gives "3":[1.2,null].
        pixels += '"' + QByteArray::number(it.key()) + "\":" + values + ']';
    }
    pixels += '}';
    const QByteArray payload =
        "{\"titles\":" + QJsonDocument(titles).toJson(QJsonDocument::Compact) +
        ",\"area_cm2\":" + JsonText::realText(area_cm2_) +
        ",\"calibrated\":" + (calibration_.isSet() ? "true" : "false") + ",\"pixels\":" + pixels +
        ",\"started\":" + JsonText::quoted(publisher_->status().started) +
        ",\"updated\":" + updatedNow() + '}';
    publisher_->publishRetained(
        figuresTopic(publisher_->config().station, QStringLiteral("ivl"), device_), payload);
}
