#pragma once

#include "util/SettingsRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// The record of one saved lifetime run, "Settings/{device} Lifetime Run.json" beside the run's
// settings file: what a later process needs to continue the run after a crash, a reboot or a
// power cut (the settings it started with, its files, its unit, its time origin) and how it
// ended. The data and settings files stay exactly as they are without it.
//
// It is rewritten whole at every change of state through a save file (write, then rename), so
// a power cut leaves either the old record or the new one, never half of one.
struct LifetimeRunRecord {
    static constexpr int kFormatVersion = 1;
    static const char* const kFormatName;  // "lumivar-lifetime-run"

    // Interrupted: the system ended the process (SIGTERM, SIGHUP: a shutdown, a closed session);
    // the run can be resumed as if it were still running. Aborted is the user's own stop.
    enum class State { Running, Finished, Aborted, Failed, Interrupted };

    // One continuation of the run: when it began and how long the run went unmeasured.
    struct Resume {
        QDateTime at;  // UTC
        double gap_seconds = 0.0;
    };

    QDateTime start;  // UTC, to the millisecond: elapsed time 0 of every row
    QString host;
    SettingDict settings;  // the whole record the run started with
    // How the run drives its pixels. A voltage run (the default) writes no "drive" key, so its
    // record is what it always was; the others keep what a resume needs to hold the same
    // target from where the run left off.
    struct Drive {
        QString mode = QStringLiteral("voltage");  // "voltage", "current" or "luminance"
        double target = 0.0;         // mA/cm² (current) or the starting cd/m² (luminance)
        double current = 0.0;        // A, the LED channel's total current held (0 until known)
        double last_voltage = 0.0;   // V, magnitude, after the start and after every pass
        double k = 0.0, dark = 0.0;  // the calibration a luminance start used
        bool regulated() const { return mode != QLatin1String("voltage"); }
    };
    Drive drive;
    // The figures' side of the run, which a resume must keep: the level at which the run ends
    // once every pixel has reached it (LTxx; 0: at its duration; -1: not recorded, as in older
    // records) and the photodiode's dark current taken off every reading (A, 0 when absent).
    int end_level = -1;
    double dark = 0.0;
    QStringList data_files;  // full paths, in pixel order
    QString settings_file;   // full path of the run's settings file
    QString summary_file;    // full path of the run's summary file; empty in older records
    QString address;         // the unit's address
    QString serial;          // the unit's serial number, hexadecimal
    State state = State::Running;
    QString message;  // why a failed run ended
    QVector<Resume> resumes;

    // "running", "finished", "aborted", "failed", "interrupted".
    static QString stateName(State state);

    // Seconds from the start to the end of the planned duration.
    double durationSeconds() const;

    QByteArray toJson() const;
    // Parses a record; nullopt with `error` set when the text is not a record this program can
    // resume from (malformed JSON, another format or version, a missing or mistyped field,
    // settings the Lifetime tab would not load).
    static std::optional<LifetimeRunRecord> fromJson(const QByteArray& json, QString* error);

    // Writes the record atomically; false with `error` set when it could not.
    bool save(const QString& path, QString* error) const;
    // Reads and parses a record file.
    static std::optional<LifetimeRunRecord> load(const QString& path, QString* error);
};

namespace LifetimeRunFiles {
// "{device} Lifetime Run.json"
QString runRecordFileName(const QString& device);
// The path a new run's record goes to: "Settings/{device} Lifetime Run.json" in the save
// directory, numbered like the other files when the name is taken.
QString newRunRecordPath(const QString& directory, const QString& device);
}  // namespace LifetimeRunFiles
