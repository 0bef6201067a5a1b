#pragma once

// What the tests of lifetime runs end to end share: lumivar-cli and unit-sim as children, the
// run's files read back and checked row by row, and a run record made by hand as a killed run
// leaves it.

#include "tst_unitsim_process.h"

#include "fixtures/ChildProcess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace lifetimerun {

inline const QString kHeader = QStringLiteral("Time (s),V (V),I LED (A),I PD (A)");

inline bool startSim(SimProcess& sim, const QString& address, const QStringList& extra = {}) {
    return sim.start(QStringList{"--address", address, "--no-udp", "--seed", "3"} + extra);
}

using CliRun = CliProcess;

inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QStringList fileLines(const QString& path) {
    QString text = QString::fromUtf8(fileBytes(path));
    if (text.endsWith("\r\n")) text.chop(2);
    return text.isEmpty() ? QStringList() : text.split("\r\n");
}

inline bool waitForRows(const QString& path, int rows, int ms = 120000) {
    QElapsedTimer t;
    t.start();
    while (fileLines(path).size() < rows + 1 && t.elapsed() < ms) QTest::qWait(100);
    return fileLines(path).size() >= rows + 1;
}

// Every row below the one header has four numbers, and times rise strictly: no row doubled,
// none out of order.
inline QString rowProblem(const QStringList& lines) {
    if (lines.isEmpty() || lines[0] != kHeader) return "no header";
    double last = -1;
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(',');
        if (cells.size() != 4) return QStringLiteral("row %1: %2").arg(i).arg(lines[i]);
        bool ok = false;
        const double t = cells[0].toDouble(&ok);
        if (!ok || !(t > last))
            return QStringLiteral("row %1: time %2 after %3").arg(i).arg(t).arg(last);
        last = t;
    }
    return QString();
}

inline QJsonObject readRecord(const QString& path) {
    return QJsonDocument::fromJson(fileBytes(path)).object();
}

inline QString lifetimeProfile(const QString& address, const QString& dir, double hours) {
    return QStringLiteral(
               "[SYSTEM]\naddress = %1\nled_smu_no = 0\nled_i_range = 1\npd_i_range = 0\nosr = "
               "0\n\n"
               "[LIFETIME]\nduration = %3\ninterval = 0.02\nhold_v = 4.0\n\n"
               "[DEVICE]\nswitching = 0\npixel_list = [2]\npixel_area = 1.0\ninverted = 0\n\n"
               "[SAVE]\nauto_save = 1\ndirectory = %2\ndevice = Sample R\n")
        .arg(address, dir)
        .arg(hours);
}

inline QString writeProfile(const QTemporaryDir& dir, const QString& text) {
    const QString path = dir.filePath("profile.ini");
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text.toUtf8());
    return path;
}

// A run record written by hand, as a killed run leaves it, with one data file holding a header
// and two rows, the last of them cut. `placement` puts the data file, or the record, where a
// resume must not follow it: "outside" the save directory (named there directly, through ".."
// or through a link), under a "foreign name" (another device's, another pixel's, the settings
// file's), or the record "not in Settings" or of "another host".
struct HandMadeRun {
    QTemporaryDir dir;
    QTemporaryDir outside;
    QString record;
    QString data;    // as the record names it
    QString target;  // the file a resume would change
    QByteArray dataBytes;
    QByteArray recordBytes;

    HandMadeRun(const QString& address, const QString& serial, const QString& state,
                double startedSecondsAgo, bool withDataFile, const QString& placement = QString()) {
        const QString name = "Sample H Pixel 1.csv";
        data = target = dir.filePath(name);
        if (placement == "outside") {
            data = target = outside.filePath(name);
        } else if (placement == "outside through ..") {
            target = outside.filePath(name);
            data =
                dir.path() + "/Settings/../../" + QFileInfo(outside.path()).fileName() + "/" + name;
        } else if (placement == "outside through a link") {
            target = outside.filePath(name);
            QFile::link(target, data);
        } else if (placement == "another device") {
            data = target = dir.filePath("Sample G Pixel 1.csv");
        } else if (placement == "another pixel") {
            data = target = dir.filePath("Sample H Pixel 2.csv");
        } else if (placement == "settings file") {
            data = target = dir.filePath("Settings/Sample H Lifetime Settings.csv");
        } else if (placement == "I-V-L data file") {
            data = target = dir.filePath("Sample H IV Data.csv");
        } else if (placement == "relative") {
            data = name;
        }
        dataBytes = (kHeader + "\r\n1.5,4.0,0.001,1e-06\r\n2.7,4.0,0.0").toUtf8();
        QDir(dir.path()).mkdir("Settings");
        if (withDataFile) {
            QFile f(target);
            f.open(QIODevice::WriteOnly);
            f.write(dataBytes);
        }
        record = placement == "record not in Settings"
                     ? dir.filePath("Sample H Lifetime Run.json")
                     : dir.filePath("Settings/Sample H Lifetime Run.json");
        const QJsonObject settings{
            {"SYSTEM", QJsonObject{{"address", address},
                                   {"led_smu_no", "0"},
                                   {"led_i_range", "1"},
                                   {"pd_i_range", "0"},
                                   {"osr", "0"}}},
            {"LIFETIME",
             QJsonObject{{"duration", "0.01"}, {"interval", "0.02"}, {"hold_v", "4.0"}}},
            {"DEVICE", QJsonObject{{"switching", "0"},
                                   {"pixel_list", "[1]"},
                                   {"pixel_area", "1.0"},
                                   {"inverted", "0"}}},
            {"SAVE",
             QJsonObject{{"auto_save", "1"}, {"directory", dir.path()}, {"device", "Sample H"}}},
        };
        const QJsonObject o{
            {"format", "lumivar-lifetime-run"},
            {"version", 1},
            {"start", QDateTime::currentDateTimeUtc()
                          .addMSecs(qint64(-startedSecondsAgo * 1000))
                          .toString(Qt::ISODateWithMs)},
            {"host", placement == "another host" ? QStringLiteral("elsewhere")
                                                 : QSysInfo::machineHostName()},
            {"settings", settings},
            {"data_files", QJsonArray{data}},
            {"settings_file", ""},
            {"unit", QJsonObject{{"address", address}, {"serial", serial}}},
            {"state", state},
            {"message", state == "failed" ? "Error communicating with system." : ""},
            {"resumes", QJsonArray{}},
        };
        recordBytes = QJsonDocument(o).toJson();
        QFile f(record);
        f.open(QIODevice::WriteOnly);
        f.write(recordBytes);
    }
};

// The serial number unit-sim reports by default (board 1, week 10, year 24, model 3,
// product 310), in the record's hexadecimal form.
inline QString defaultSimSerial() {
    const quint64 v = 1ull | (10ull << 16) | (24ull << 22) | (3ull << 30) | (310ull << 38);
    return QString::number(v, 16);
}

// The unit locks of this test's children in a folder of its own, away from other test runs
// on the machine (children inherit the environment).
struct OwnLockFolder {
    QTemporaryDir dir;
    OwnLockFolder() { qputenv("LUMIVAR_UNIT_LOCK_DIR", QFile::encodeName(dir.path())); }
};

}  // namespace lifetimerun
