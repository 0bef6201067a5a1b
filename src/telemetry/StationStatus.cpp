/*
 * Writes a station status as compact JSON and reads one back from whatever bytes a broker hands
 * over. toJson() always writes the state and writes the other fields only when set: non-empty
 * text, present optionals, non-zero dropped. Pixels become an array and ratios an object keyed by
 * pixel number. parse() refuses oversized payloads, repeated keys and non-objects, then reads each
 * field on its own, so a bad field drops only that field.
 */
#include "telemetry/StationStatus.h"

#include "util/JsonRepeatedKeys.h"

#include "telemetry/JsonText.h"
#include "varnalis/NumberText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// Integers above this are not exact in a JSON reader's double.
constexpr double kExactLimit = 9007199254740992.0;

// A number counts only if it is finite, whole and within kExactLimit: 3.5 or 1e20 read as absent.
std::optional<qint64> integerField(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > kExactLimit) return std::nullopt;
    return qint64(d);
}

// A non-number reads as absent, not as 0.
std::optional<double> realField(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble() || !std::isfinite(v.toDouble())) return std::nullopt;
    return v.toDouble();
}

// A value that is not a string reads as empty text, the same as an absent field.
QString textField(const QJsonObject& o, const char* key) {
    return o.value(QLatin1String(key)).toString();
}

// Accepts whole numbers from 0 to 1e6, so -1 or 2.5 are not pixels.
bool pixelNumber(double d, int* pixel) {
    if (!std::isfinite(d) || d != std::floor(d) || d < 0 || d > 1e6) return false;
    *pixel = int(d);
    return true;
}

}  // namespace

QByteArray StationStatus::toJson() const {
    JsonText j;
    j.text("state", state);
    if (!kind.isEmpty()) j.text("kind", kind);
    if (!device.isEmpty()) j.text("device", device);
    if (!pixels.isEmpty()) {
        // Built by hand as a raw array of integers, e.g. [1,2,5].
        QByteArray list = "[";
        for (int i = 0; i < pixels.size(); ++i) {
            if (i) list += ',';
            list += QByteArray::number(pixels[i]);
        }
        j.raw("pixels", list + ']');
    }
    if (!started.isEmpty()) j.text("started", started);
    // A present pass is written even when it is 0, as a fresh lifetime run's first status has it.
    if (pass) j.integer("pass", *pass);
    if (elapsed_s) j.real("elapsed_s", *elapsed_s);
    if (duration_s) j.real("duration_s", *duration_s);
    if (interval_s) j.real("interval_s", *interval_s);
    if (!message.isEmpty()) j.text("message", message);
    if (!ratio.isEmpty()) {
        QByteArray object = "{";
        for (int i = 0; i < ratio.size(); ++i) {
            if (i) object += ',';
            // Keys are pixel numbers as strings, e.g. {"3":0.8,"5":0.92}.
            object += '"' + QByteArray::number(ratio[i].first) + "\":";
            object += JsonText::realText(ratio[i].second);
        }
        j.raw("ratio", object + '}');
    }
    // A dropped count of 0 is left out; parse() reads an absent count back as 0.
    if (dropped) j.integer("dropped", dropped);
    if (!updated.isEmpty()) j.text("updated", updated);
    return j.finish();
}

std::optional<StationStatus> StationStatus::parse(const QByteArray& payload) {
    // Nor is one that repeats a key: no publisher of ours writes one, and Qt's reader would
    // lose memory on some, for every message a broker sends.
    if (payload.size() > kMaxPayload || JsonRepeatedKeys::anyRepeated(payload)) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
    // Malformed JSON or a top-level array or scalar gives no status.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    StationStatus s;
    s.state = textField(o, "state");
    s.kind = textField(o, "kind");
    s.device = textField(o, "device");
    // A missing or non-array field gives no pixels; bad entries are skipped one by one.
    for (const QJsonValue& v : o.value(QLatin1String("pixels")).toArray()) {
        int pixel = 0;
        if (v.isDouble() && pixelNumber(v.toDouble(), &pixel)) s.pixels << pixel;
    }
    s.started = textField(o, "started");
    s.pass = integerField(o, "pass");
    s.elapsed_s = realField(o, "elapsed_s");
    s.duration_s = realField(o, "duration_s");
    s.interval_s = realField(o, "interval_s");
    s.message = textField(o, "message");
    const QJsonObject ratios = o.value(QLatin1String("ratio")).toObject();
    for (auto it = ratios.begin(); it != ratios.end(); ++it) {
        bool ok = false;
        const int pixel = it.key().toInt(&ok);
        // The key must be plain decimal: "03" or "+3" parse to 3 but fail the round-trip check and
        // are skipped.
        if (!ok || pixel < 0 || QString::number(pixel) != it.key()) continue;
        if (!it.value().isDouble() || !std::isfinite(it.value().toDouble())) continue;
        s.ratio.append({pixel, it.value().toDouble()});
    }
    // Absent or invalid reads as 0, matching what toJson() leaves out.
    s.dropped = integerField(o, "dropped").value_or(0);
    s.updated = textField(o, "updated");
    return s;
}

// nullopt when there are no ratios; on a tie the first pixel's ratio is kept.
std::optional<double> StationStatus::worstRatio() const {
    std::optional<double> worst;
    for (const auto& r : ratio)
        if (!worst || r.second < *worst) worst = r.second;
    return worst;
}

// Tries the millisecond form first, then plain ISO, so a time without milliseconds still reads.
QDateTime StationStatus::updatedTime() const {
    QDateTime t = QDateTime::fromString(updated, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(updated, Qt::ISODate);
    return t;
}

// Converts to UTC first, so a local time given here is still written as UTC.
QString StationStatus::timeText(const QDateTime& utc) {
    return utc.toUTC().toString(Qt::ISODateWithMs);
}

// Every field counts, updated included, so two statuses that differ only in their update time are
// unequal.
bool StationStatus::operator==(const StationStatus& o) const {
    return state == o.state && kind == o.kind && device == o.device && pixels == o.pixels &&
           started == o.started && pass == o.pass && elapsed_s == o.elapsed_s &&
           duration_s == o.duration_s && interval_s == o.interval_s && message == o.message &&
           ratio == o.ratio && dropped == o.dropped && updated == o.updated;
}
