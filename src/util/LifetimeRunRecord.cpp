/*
 * Turns a lifetime run record into indented JSON and reads it back with strict checks: repeated
 * keys, format name and version, a UTC start, the unit, settings rebuilt as profile text and
 * validated by SettingsSchema, one data file per listed pixel, a known state, resumes, and the
 * optional drive, end level and dark current. save() writes through QSaveFile, flushing before
 * commit, and then syncs the folder. load() refuses anything that is not a regular file and reads
 * at most one byte past the size bound before parsing. LifetimeRunFiles names the record file and
 * places it in the save directory's settings folder.
 */
#include "util/LifetimeRunRecord.h"

#include "util/DurableFile.h"
#include "util/JsonRepeatedKeys.h"

#include "util/FilePathCheck.h"
#include "util/MeasurementFiles.h"
#include "util/SettingsSchema.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

// fromJson refuses any document whose "format" is not exactly this text.
const char* const LifetimeRunRecord::kFormatName = "lumivar-lifetime-run";

namespace {

// Larger than any record this program writes (a few KiB); a bigger file is not one of ours.
constexpr qint64 kMaxRecordBytes = 1 << 20;

struct StateName {
    LifetimeRunRecord::State state;
    const char* name;
};
// One table serves both directions: stateName() looks up a state's text, and fromJson() looks up
// the text's state.
constexpr StateName kStateNames[] = {
    {LifetimeRunRecord::State::Running, "running"},
    {LifetimeRunRecord::State::Finished, "finished"},
    {LifetimeRunRecord::State::Aborted, "aborted"},
    {LifetimeRunRecord::State::Failed, "failed"},
    {LifetimeRunRecord::State::Interrupted, "interrupted"},
};

// Written in UTC with milliseconds and a trailing "Z", which parseTime requires. A local 14:00 at
// +02:00 is stored as 12:00:00.000Z.
QString timeText(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// A UTC time with its "Z"; local or offset-free times would shift the origin with the zone.
std::optional<QDateTime> parseTime(const QJsonValue& v) {
    if (!v.isString()) return std::nullopt;
    const QString text = v.toString();
    // Times without the "Z" are refused before parsing, even when they carry an offset.
    if (!text.endsWith(QLatin1Char('Z'))) return std::nullopt;
    const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) return std::nullopt;
    return t.toUTC();
}

// Gives every value as its profile text, a string in an object per section. This is the shape
// fromJson demands on reading.
QJsonObject settingsJson(const SettingDict& settings) {
    QJsonObject out;
    for (const auto& section : settings.entries()) {
        QJsonObject keys;
        for (const auto& entry : section.second.entries())
            keys.insert(entry.first, entry.second.toProfileText());
        out.insert(section.first, keys);
    }
    return out;
}

}  // namespace

QString LifetimeRunRecord::stateName(State state) {
    for (const StateName& s : kStateNames)
        if (s.state == state) return QString::fromLatin1(s.name);
    // A state missing from the table yields an empty name, and fromJson would refuse that name as
    // unknown.
    return QString();
}

// The duration setting is multiplied by 3600, so 1.5 becomes 5400 s. fromJson refuses a record
// whose result is not finite.
double LifetimeRunRecord::durationSeconds() const {
    return settings.value(QStringLiteral("LIFETIME")).value(QStringLiteral("duration")).toReal() *
           3600;
}

QByteArray LifetimeRunRecord::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("format"), QString::fromLatin1(kFormatName));
    o.insert(QStringLiteral("version"), kFormatVersion);
    o.insert(QStringLiteral("start"), timeText(start));
    o.insert(QStringLiteral("host"), host);
    // Settings as the profile texts: the record reads back through the same loader as a
    // profile, with every value checked against the panels' limits.
    o.insert(QStringLiteral("settings"), settingsJson(settings));
    o.insert(QStringLiteral("data_files"), QJsonArray::fromStringList(data_files));
    o.insert(QStringLiteral("settings_file"), settings_file);
    o.insert(QStringLiteral("summary_file"), summary_file);
    o.insert(QStringLiteral("unit"),
             QJsonObject{{QStringLiteral("address"), address}, {QStringLiteral("serial"), serial}});
    o.insert(QStringLiteral("state"), stateName(state));
    o.insert(QStringLiteral("message"), message);
    QJsonArray resumed;
    for (const Resume& r : resumes)
        resumed.append(QJsonObject{{QStringLiteral("at"), timeText(r.at)},
                                   {QStringLiteral("gap_seconds"), r.gap_seconds}});
    o.insert(QStringLiteral("resumes"), resumed);
    // The drive block is written only for a regulated drive. fromJson reads it only when the key
    // is present.
    if (drive.regulated())
        o.insert(QStringLiteral("drive"),
                 QJsonObject{{QStringLiteral("mode"), drive.mode},
                             {QStringLiteral("target"), drive.target},
                             {QStringLiteral("current_a"), drive.current},
                             {QStringLiteral("last_voltage"), drive.last_voltage},
                             {QStringLiteral("k"), drive.k},
                             {QStringLiteral("dark"), drive.dark}});
    // An end level of -1 and a dark current of 0 are left out. fromJson checks each key only when
    // it is present.
    if (end_level >= 0) o.insert(QStringLiteral("end_level"), end_level);
    if (dark != 0.0) o.insert(QStringLiteral("dark_current"), dark);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// Checks run in this order, and the first failure returns. error is set only when the pointer is
// non-null.
std::optional<LifetimeRunRecord> LifetimeRunRecord::fromJson(const QByteArray& json,
                                                             QString* error) {
    auto fail = [error](const QString& why) -> std::optional<LifetimeRunRecord> {
        if (error) *error = why;
        return std::nullopt;
    };
    // No writer of ours repeats a key, and Qt's reader would lose memory on some that do.
    if (JsonRepeatedKeys::anyRepeated(json)) return fail(QStringLiteral("a key occurs twice"));
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject())
        return fail(QStringLiteral("not a JSON object"));
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("format")).toString() != QLatin1String(kFormatName))
        return fail(QStringLiteral("not a lifetime run record"));
    // The version is compared as a JSON value, so the string "1" does not match the number 1.
    if (o.value(QStringLiteral("version")) != QJsonValue(kFormatVersion))
        return fail(QStringLiteral("record version %1 is not supported")
                        .arg(o.value(QStringLiteral("version")).toVariant().toString()));

    LifetimeRunRecord r;
    const std::optional<QDateTime> start = parseTime(o.value(QStringLiteral("start")));
    if (!start) return fail(QStringLiteral("no valid start time"));
    r.start = *start;
    // A missing host reads as an empty string.
    r.host = o.value(QStringLiteral("host")).toString();

    const QJsonValue unit = o.value(QStringLiteral("unit"));
    // Both address and serial must be JSON strings. The serial may be empty, but the address may
    // not.
    if (!unit.isObject() || !unit[QStringLiteral("address")].isString() ||
        !unit[QStringLiteral("serial")].isString())
        return fail(QStringLiteral("no unit address and serial number"));
    r.address = unit[QStringLiteral("address")].toString();
    r.serial = unit[QStringLiteral("serial")].toString();
    if (r.address.isEmpty()) return fail(QStringLiteral("no unit address"));

    const QJsonValue settings = o.value(QStringLiteral("settings"));
    if (!settings.isObject()) return fail(QStringLiteral("no settings"));
    ProfileText profile;
    const QJsonObject sections = settings.toObject();
    // Rebuilds the profile text section by section. One non-object section or one non-string value
    // refuses the whole record.
    for (auto s = sections.begin(); s != sections.end(); ++s) {
        if (!s.value().isObject()) return fail(QStringLiteral("malformed settings"));
        ProfileSection& section = profile[s.key()];
        const QJsonObject keys = s.value().toObject();
        for (auto k = keys.begin(); k != keys.end(); ++k) {
            if (!k.value().isString()) return fail(QStringLiteral("malformed settings"));
            section.insert(k.key(), k.value().toString());
        }
    }
    const SettingsSchema::ProfileLoad load =
        SettingsSchema::recordFromProfile(SettingsSchema::Tab::Lifetime, profile, r.address);
    if (!load.ok) return fail(QStringLiteral("settings: %1").arg(load.message));
    r.settings = load.record;
    // The interval the run had. The panels raise a loaded interval to 1 min once two pixel boxes
    // are checked, but a run may have gone on with less (pixels wired by hand, the command
    // line), and under manual switching the boxes a list checks differ from the pixels it
    // runs: the rule would change a resumed run's interval, and this record on every reading.
    const QString interval_key = QStringLiteral("interval");
    // The interval is put back from its raw profile text, over what the loader set. This happens
    // only when the schema defines the key and the record has it.
    const ProfileSection life = profile.value(QString::fromLatin1(SettingsSchema::kLifetime));
    if (const SettingsSchema::KeyDefinition* def =
            SettingsSchema::findKey(QString::fromLatin1(SettingsSchema::kLifetime), interval_key)) {
        if (life.contains(interval_key))
            r.settings[QString::fromLatin1(SettingsSchema::kLifetime)].insert(
                interval_key, SettingsSchema::convertProfileValue(*def, life));
    }
    if (!std::isfinite(r.durationSeconds())) return fail(QStringLiteral("no valid duration"));

    const QJsonValue files = o.value(QStringLiteral("data_files"));
    if (!files.isArray()) return fail(QStringLiteral("no data files"));
    // Every entry must be a non-empty string, and no entry is skipped.
    for (const QJsonValue& f : files.toArray()) {
        if (!f.isString() || f.toString().isEmpty())
            return fail(QStringLiteral("malformed data file list"));
        r.data_files << f.toString();
    }
    const QList<int> pixels =
        r.settings.value(QStringLiteral("DEVICE")).value(QStringLiteral("pixel_list")).toIntList();
    // With pixel_list 1,2,3 and two files, this reports "2 data files for 3 pixels".
    if (r.data_files.size() != pixels.size())
        return fail(QStringLiteral("%1 data files for %2 pixels")
                        .arg(r.data_files.size())
                        .arg(pixels.size()));
    // The settings and summary file names are optional and read as empty when absent.
    r.settings_file = o.value(QStringLiteral("settings_file")).toString();
    r.summary_file = o.value(QStringLiteral("summary_file")).toString();

    const QString state = o.value(QStringLiteral("state")).toString();
    bool known = false;
    for (const StateName& s : kStateNames) {
        if (state == QLatin1String(s.name)) {
            r.state = s.state;
            known = true;
        }
    }
    if (!known) return fail(QStringLiteral("unknown state '%1'").arg(state));
    r.message = o.value(QStringLiteral("message")).toString();

    // A missing or non-array "resumes" gives no resumes. A missing gap reads as -1 and is refused,
    // and !(gap >= 0) also refuses NaN.
    for (const QJsonValue& v : o.value(QStringLiteral("resumes")).toArray()) {
        const std::optional<QDateTime> at = parseTime(v[QStringLiteral("at")]);
        const double gap = v[QStringLiteral("gap_seconds")].toDouble(-1);
        if (!at || !(gap >= 0) || !std::isfinite(gap))
            return fail(QStringLiteral("malformed resume entry"));
        r.resumes.append({*at, gap});
    }
    // A "drive" key that is not an object yields an empty mode and is refused.
    if (o.contains(QStringLiteral("drive"))) {
        const QJsonObject d = o.value(QStringLiteral("drive")).toObject();
        r.drive.mode = d.value(QStringLiteral("mode")).toString();
        // Each number must be a JSON number that is finite and not negative. The && chain stops at
        // the first one that fails.
        const auto number = [&d](const char* key, double* out) {
            const QJsonValue v = d.value(QLatin1String(key));
            *out = v.toDouble(-1);
            return v.isDouble() && *out >= 0 && std::isfinite(*out);
        };
        const bool numbers = number("target", &r.drive.target) &&
                             number("current_a", &r.drive.current) &&
                             number("last_voltage", &r.drive.last_voltage) &&
                             number("k", &r.drive.k) && number("dark", &r.drive.dark);
        if (!numbers ||
            !(r.drive.mode == QLatin1String("current") ||
              r.drive.mode == QLatin1String("luminance")) ||
            r.drive.last_voltage > 10.5 || !(r.drive.target > 0))
            return fail(QStringLiteral("malformed drive"));
    }
    if (o.contains(QStringLiteral("end_level"))) {
        const QJsonValue v = o.value(QStringLiteral("end_level"));
        // A value that is not a whole number reads as -1, and -1 is not among the accepted levels.
        r.end_level = v.toInt(-1);
        if (!v.isDouble() || !QVector<int>{0, 95, 90, 80, 70, 50}.contains(r.end_level))
            return fail(QStringLiteral("malformed end level"));
    }
    if (o.contains(QStringLiteral("dark_current"))) {
        const QJsonValue v = o.value(QStringLiteral("dark_current"));
        r.dark = v.toDouble();
        // A negative dark current is accepted, within ±1.0.
        if (!v.isDouble() || !std::isfinite(r.dark) || std::fabs(r.dark) > 1.0)
            return fail(QStringLiteral("malformed dark current"));
    }
    return r;
}

bool LifetimeRunRecord::save(const QString& path, QString* error) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    const QByteArray bytes = toJson();
    // flush() first: commit() renames a file cut by a full disk over the last good record.
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    // The rename is durable only once the folder is: a power cut must not lose a new record.
    DurableFile::syncFolderOf(path);
    return true;
}

std::optional<LifetimeRunRecord> LifetimeRunRecord::load(const QString& path, QString* error) {
    // A named pipe would be waited on for a writer, a device read without end: only a regular
    // file is a record. (A missing file still gets the system's own words below.)
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        if (error) *error = QStringLiteral("not a regular file");
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return std::nullopt;
    }
    // Read with its bound, not by the size the system reports (none for a device).
    const QByteArray bytes = file.read(kMaxRecordBytes + 1);
    if (bytes.size() > kMaxRecordBytes) {
        if (error) *error = QStringLiteral("file too large for a run record");
        return std::nullopt;
    }
    return fromJson(bytes, error);
}

namespace LifetimeRunFiles {

QString runRecordFileName(const QString& device) {
    // Device "D1" gives "D1 Lifetime Run.json".
    return device + QStringLiteral(" Lifetime Run.json");
}

QString newRunRecordPath(const QString& directory, const QString& device) {
    // The record goes in the settings folder under the save directory, and the joined path passes
    // through FilePathCheck::checkExisting before it is returned.
    const QString folder =
        FilePathCheck::joinPath(directory, QString::fromLatin1(MeasurementFiles::kSettingsFolder));
    return FilePathCheck::checkExisting(FilePathCheck::joinPath(folder, runRecordFileName(device)));
}

}  // namespace LifetimeRunFiles
