/*
 * Turns one run's worker signals into broker traffic. The constructor builds the station status
 * from the settings record, plus a resumed run's start, pass count, clock and references, and
 * publishes "running" at once. attach() routes the worker's messages, errors, pixel changes and
 * data to the handlers. A lifetime batch publishes one message per pixel and updates the pass and
 * the L/L0 ratios; an I-V-L record publishes only the steps not yet sent for the pixel under way.
 * Each status goes out through publishStatus(), and after finish() the handlers publish nothing
 * more.
 */
#include "telemetry/RunTelemetry.h"

#include "telemetry/JsonText.h"
#include "telemetry/Publisher.h"
#include "telemetry/TopicNames.h"
#include "util/Worker.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace {
// Sweep steps can come fast; the status follows them at most this often.
constexpr qint64 kIvlStatusEveryMs = 1000;

QString nowText() {
    return StationStatus::timeText(QDateTime::currentDateTimeUtc());
}
}  // namespace

RunTelemetry::RunTelemetry(Publisher* publisher, Kind kind, const SettingDict& record,
                           const ResumedRun& resumed, QObject* parent)
    : QObject(parent), publisher_(publisher), kind_(kind) {
    // The device from the record's SAVE section; it names every per-pixel topic below.
    device_ = record.value(QStringLiteral("SAVE")).value(QStringLiteral("device")).toText();
    status_.state = QStringLiteral("running");
    status_.kind = kind == Kind::IVL ? QStringLiteral("ivl") : QStringLiteral("lifetime");
    status_.device = device_;
    for (int p :
         record.value(QStringLiteral("DEVICE")).value(QStringLiteral("pixel_list")).toIntList())
        status_.pixels << p;
    // The construction time stands as the start unless a resume or the origin read at pass 1
    // replaces it.
    status_.started = nowText();
    if (kind == Kind::Lifetime) {
        const auto life = record.value(QStringLiteral("LIFETIME"));
        status_.pass = 0;
        // Hours and minutes become seconds: a duration of 2 gives 7200 s, an interval of 5 gives
        // 300 s.
        status_.duration_s = life.value(QStringLiteral("duration")).toReal() * 3600;
        status_.interval_s = life.value(QStringLiteral("interval")).toReal() * 60;
        if (resumed.isSet()) {
            status_.started = StationStatus::timeText(resumed.start.toUTC());
            // The count goes on from disk, so with 12 passes saved the next batch is pass 13.
            status_.pass = resumed.passes;
            elapsed_before_ = resumed.elapsed_s;
            // The references carry over, so ratios stay against the run's first readings, not the
            // first ones after the resume.
            first_pd_ = resumed.figures.references();
        }
    }
    // Counts only this process's time; publishStatus() adds elapsed_before_ on top.
    elapsed_.start();
    last_status_.start();
    publishStatus();
}

void RunTelemetry::attach(const WorkerSignals* s) {
    connect(s, &WorkerSignals::message, this, &RunTelemetry::message);
    // An error reaches the status the same way a message does, as its message text.
    connect(s, &WorkerSignals::error, this, [this](const QString& text) { message(text); });
    // A new pixel starts its step count afresh, so its first published step has k = 1.
    connect(s, &WorkerSignals::next_signal, this, [this](const QString& pixel) {
        ivl_pixel_ = pixel.toInt();
        ivl_sent_ = 0;
    });
    // The variant's type picks the handler; data of any other type is ignored.
    connect(s, &WorkerSignals::measdata, this, [this](const QVariant& data) {
        if (data.canConvert<LifetimeBatch>())
            lifetimeBatch(data.value<LifetimeBatch>());
        else if (data.canConvert<PixelRecord>())
            ivlRecord(data.value<PixelRecord>());
    });
}

void RunTelemetry::message(const QString& text) {
    // Keeps a late message from overwriting the final status.
    if (finished_) return;
    status_.message = text;
    publishStatus();
}

void RunTelemetry::finish(Outcome outcome) {
    if (finished_) return;
    finished_ = true;
    status_.state = stateText(outcome);
    // The last pixel's progress line ("Measuring pixel 2") is stale once the run is over; a
    // failure's or a stop's own reason is kept, it says why the run ended.
    if (outcome == Outcome::Finished || status_.message.isEmpty() ||
        status_.message.startsWith(QLatin1String("Measuring pixel")))
        status_.message = outcome == Outcome::Finished  ? QStringLiteral("Measurement finished")
                          : outcome == Outcome::Aborted ? QStringLiteral("Measurement aborted")
                                                        : QStringLiteral("Measurement failed");
    publishStatus();
}

// Finished and Aborted return their own word; Failed, and any value outside the enum, fall through
// to "failed".
QString RunTelemetry::stateText(Outcome outcome) {
    switch (outcome) {
        case Outcome::Finished:
            return QStringLiteral("finished");
        case Outcome::Aborted:
            return QStringLiteral("aborted");
        case Outcome::Failed:
            break;
    }
    return QStringLiteral("failed");
}

void RunTelemetry::lifetimeBatch(const LifetimeBatch& batch) {
    if (!publisher_ || finished_) return;
    // A fresh run's first batch is pass 1 because the constructor set the pass to 0.
    const qint64 pass = status_.pass.value_or(0) + 1;
    status_.pass = pass;
    // The origin is read only on pass 1, once the run has reached its unit and recorded its start.
    if (pass == 1 && origin_) {
        const QDateTime origin = origin_();
        // An invalid origin keeps the start already set.
        if (origin.isValid()) status_.started = StationStatus::timeText(origin.toUTC());
    }
    for (const auto& entry : batch.entries()) {
        const LifetimeSample& s = entry.second;
        JsonText j;
        j.integer("pass", pass)
            .measured("t_s", s.time)
            .measured("v", s.voltage)
            .measured("i_led", s.led_current)
            .measured("i_pd", s.pd_current);
        publisher_->publish(
            TopicNames::lifetimePixel(publisher_->config().station, device_, entry.first),
            j.finish());

        // Each pixel's ratio is updated here, but the status goes out once per batch, after all
        // pixels.
        noteRatio(entry.first, s.pd_current.value());
    }
    publishStatus();
}

// L/L0 from the photodiode current, against the pixel's first pass that has a reading, as the
// lifetime table takes it: a pass the unit could not express is no reference.
void RunTelemetry::noteRatio(int pixel, double pd) {
    // A linear search over one entry per pixel seen so far.
    auto base = std::find_if(first_pd_.cbegin(), first_pd_.cend(),
                             [pixel](const QPair<int, double>& p) { return p.first == pixel; });
    if (base == first_pd_.cend()) {
        // A non-finite reading cannot be a base; the pixel waits for a later pass that has a
        // reading.
        if (!std::isfinite(pd)) return;
        first_pd_.append({pixel, pd});
        base = first_pd_.cend() - 1;
    }
    const double l0 = base->second;
    // A zero base yields no ratio, so the pixel keeps whatever ratio it had.
    if (l0 == 0.0) return;
    // A base of 2.0e-6 A and a reading of 1.6e-6 A give 0.8.
    const double ratio = pd / l0;
    // One entry per pixel, replaced in place, in the order pixels first got a ratio.
    for (auto& r : status_.ratio)
        if (r.first == pixel) {
            r.second = ratio;
            return;
        }
    status_.ratio.append({pixel, ratio});
}

void RunTelemetry::ivlRecord(const PixelRecord& record) {
    if (!publisher_ || finished_) return;
    // A record that shrank belongs to a new sweep of the pixel.
    if (record.size() < ivl_sent_) ivl_sent_ = 0;
    const QByteArray topic =
        TopicNames::ivlPixel(publisher_->config().station, device_, ivl_pixel_);
    // Publishes only the steps added since the last record of this pixel.
    for (int k = ivl_sent_; k < record.size(); ++k) {
        JsonText j;
        j.integer("k", k + 1)
            .measured("v", record.voltage.value(k))
            .measured("i_led", record.led_current.value(k))
            .measured("i_pd", record.pd_current.value(k));
        publisher_->publish(topic, j.finish());
    }
    ivl_sent_ = record.size();
    // During a sweep the status goes out at most about once a second; steps in between only update
    // the timer's check.
    if (last_status_.elapsed() >= kIvlStatusEveryMs) publishStatus();
}

void RunTelemetry::publishStatus() {
    if (!publisher_) return;
    // A resume at 3600 s plus 2500 ms in this process gives 3602.5 s.
    status_.elapsed_s = elapsed_before_ + double(elapsed_.elapsed()) / 1000.0;
    status_.updated = nowText();
    publisher_->setStatus(status_);
    // Restarts the throttle after every status, messages and finishes included.
    last_status_.restart();
}
