// lumivar-cli and the lifetime figures: `analyse lifetime` on saved pixel files, and
// `lifetime --end-at` against a fast-ageing unit-sim with the summary file read while the run
// writes it and after the run is killed.

#include "analysis/LifetimeRunFigures.h"
#include "fixtures/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <random>

namespace {

// A unit-sim whose pixels age fast: a half-life of minutes at the reference current, on the
// first free address of 127.0.0.190-199.
class Sim {
  public:
    Sim() {
        for (int host = 190; host <= 199 && !ready; ++host) {
            address = QStringLiteral("127.0.0.%1").arg(host);
            proc.setProcessEnvironment(childEnvironment());
            proc.start(binDir() + "/unit-sim", {"--address", address, "--no-udp", "--seed", "5",
                                                "--half-life", "1", "--no-noise"});
            if (!proc.waitForStarted(60000)) return;
            QByteArray out;
            QElapsedTimer t;
            t.start();
            while (!out.contains('\n') && t.elapsed() < 60000 &&
                   proc.state() == QProcess::Running) {
                proc.waitForReadyRead(200);
                out += proc.readAllStandardOutput();
            }
            ready = out.contains('\n');
            if (!ready) {
                diagnostics = QString::fromUtf8(out + proc.readAllStandardError());
                stop();
                if (!diagnostics.contains("cannot listen")) return;
            }
        }
    }
    ~Sim() { stop(); }
    void stop() {
        if (proc.state() == QProcess::NotRunning) return;
        proc.terminate();
        if (!proc.waitForFinished(10000)) {
            proc.kill();
            proc.waitForFinished(10000);
        }
    }
    QProcess proc;
    QString address;
    bool ready = false;
    QString diagnostics;
};

struct Cli {
    QProcess proc;
    int exitCode = -1;
    QByteArray out;
    QString err;
    void start(const QStringList& args) {
        proc.setProcessEnvironment(childEnvironment());
        proc.start(binDir() + "/lumivar-cli", args);
        proc.waitForStarted(30000);
    }
    bool finish(int ms = 300000) {
        if (!proc.waitForFinished(ms)) {
            proc.kill();
            proc.waitForFinished();
            return false;
        }
        exitCode = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
        out += proc.readAllStandardOutput();
        err += QString::fromUtf8(proc.readAllStandardError());
        return true;
    }
    bool run(const QStringList& args) {
        start(args);
        return finish();
    }
};

QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& data) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
    return path;
}

const QByteArray kHeader = "Time (s),V (V),I LED (A),I PD (A)\r\n";

// A pixel file of r = exp(-(t/tau)^beta), a pass every 10 minutes for `hours`, over a
// photodiode dark current of `dark` A.
QByteArray decayFile(double tau, double beta, double hours, double dark = 0.0) {
    QByteArray data = kHeader;
    for (double s = 0; s <= hours * 3600; s += 600) {
        const double r = std::exp(-std::pow(s / 3600 / tau, beta));
        data += QByteArray::number(s, 'g', 17) + ",5.0,0.01," +
                QByteArray::number(dark + 2e-6 * r, 'g', 17) + "\r\n";
    }
    return data;
}

QString lifetimeProfile(const QString& address, const QString& dir) {
    return QStringLiteral(
               "[SYSTEM]\naddress = %1\nled_smu_no = 0\nled_i_range = 0\npd_i_range = 0\nosr = "
               "0\n\n"
               "[LIFETIME]\nduration = 0.5\ninterval = 0.0\nhold_v = 5.0\n\n"
               "[DEVICE]\nswitching = 0\npixel_list = [3]\npixel_area = 1.0\ninverted = 0\n\n"
               "[SAVE]\nauto_save = 1\ndirectory = %2\ndevice = Aged\n")
        .arg(address, dir);
}

// The profile of a run of pixel 3 on `sim`, saving into `dir`.
QString profileFile(const Sim& sim, const QTemporaryDir& dir) {
    return write(dir, "profile.ini", lifetimeProfile(sim.address, dir.path()).toUtf8());
}

// The rows of a CSV file written with CR LF; empty when it cannot be read.
QList<QByteArray> rows(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray data = f.readAll();
    if (!data.endsWith("\r\n")) return {"(no final line end)"};
    data.chop(2);
    return data.split('\n');
}

// A summary file is complete when it has its title row and one row per pixel, all with the
// same number of cells, each ending in CR LF.
bool completeSummary(const QString& path, int pixels, QString* why) {
    const QList<QByteArray> r = rows(path);
    if (r.size() != 1 + pixels) {
        *why = QStringLiteral("%1 rows").arg(r.size());
        return false;
    }
    const int cells = r[0].count(',');
    for (const QByteArray& row : r)
        if (row.count(',') != cells || (!row.endsWith('\r') && &row != &r.last())) {
            *why = QString::fromUtf8(row);
            return false;
        }
    return r[0].startsWith("Pixel,Passes,Hours,P0 (A),L/L0 (%),LT95 (h)");
}

}  // namespace

class TestCliLifetimeFigures : public QObject {
    Q_OBJECT
  private slots:
    void analyseFiles() {
        QTemporaryDir dir;
        const QString a = write(dir, "a.csv", decayFile(30, 0.8, 40));
        const QString b = write(dir, "b.csv", kHeader + "2.5,5.0,0.01,1e-06\r\n");
        Cli json;
        QVERIFY(json.run({"analyse", "lifetime", a, b, "--json"}));
        QCOMPARE(json.exitCode, 0);
        const QJsonArray array = QJsonDocument::fromJson(json.out).array();
        QCOMPARE(array.size(), 2);
        const QJsonObject first = array[0].toObject();
        QCOMPARE(first["file"].toString(), a);
        QCOMPARE(first["passes"].toInt(), 241);
        QCOMPARE(first["hours"].toDouble(), 40.0);
        QCOMPARE(first["pd0"].toDouble(), 2e-6);
        QVERIFY(std::abs(first["fit"].toObject()["tau_h"].toDouble() / 30 - 1) < 1e-4);
        QVERIFY(std::abs(first["fit"].toObject()["beta"].toDouble() - 0.8) < 1e-4);
        // LT50 of the curve is 30 * ln(2)^(1/0.8) h; measured between passes of 10 minutes.
        const double lt50 = 30 * std::pow(std::log(2.0), 1 / 0.8);
        QVERIFY(std::abs(first["lt"].toObject()["50"].toDouble() - lt50) < 0.01);
        QVERIFY(std::abs(first["projected"].toObject()["50"].toDouble() - lt50) < 1e-3);
        const QJsonObject second = array[1].toObject();
        QCOMPARE(second["passes"].toInt(), 1);
        QVERIFY(second["fit"].isNull());
        QVERIFY(second["lt"].toObject()["95"].isNull());

        // The dark current comes off both currents: a file with 0.05 uA of it under the same
        // decay gives the same LT50, with and without "=".
        const QString dark = write(dir, "dark.csv", decayFile(30, 0.8, 40, 5e-8));
        for (const QStringList& option :
             {QStringList{"--dark", "5e-8"}, QStringList{"--dark=5e-8"}}) {
            Cli withDark;
            QVERIFY(withDark.run(QStringList{"analyse", "lifetime", dark, "--json"} + option));
            const QJsonObject d = QJsonDocument::fromJson(withDark.out).array()[0].toObject();
            QVERIFY2(std::abs(d["lt"].toObject()["50"].toDouble() - lt50) < 0.01,
                     withDark.out.constData());
        }
        Cli badDark;
        QVERIFY(badDark.run({"analyse", "lifetime", dark, "--dark", "x"}));
        QCOMPARE(badDark.exitCode, 2);

        Cli text;
        QVERIFY(text.run({"analyse", "lifetime", a}));
        QCOMPARE(text.exitCode, 0);
        QVERIFY(text.out.startsWith("File"));
        QCOMPARE(text.out.count('\n'), 2);
    }

    // A held current: the voltage column rises; the table reports V0, V now, dV and dV at
    // each measured level, and LTx scaled to a reference luminance by the user's acceleration.
    // A noisy run longer than the live fit's subsample: `analyse lifetime` on its pixel file
    // gives the figures the run itself kept (its end table, its summary file, the tab, a resume
    // rebuilding them from the same rows), to the last digit.
    void analyseAgreesWithTheRunsOwnFigures() {
        std::mt19937 gen(11);
        std::normal_distribution<double> noise(0.0, 1e-2);
        QByteArray data = kHeader;
        for (int j = 0; j < 3000; ++j) {
            const double h = j * 0.1;
            const double r = std::exp(-std::pow(h / 200.0, 0.7)) + (j > 0 ? noise(gen) : 0.0);
            data += QByteArray::number(h * 3600, 'g', 17) + ",5.0,0.001," +
                    QByteArray::number(2e-6 * r, 'g', 17) + "\r\n";
        }
        QTemporaryDir dir;
        const QString file = write(dir, "Noisy Pixel 1.csv", data);
        LifetimeRunFigures run;
        run.reset({1});
        QStringList problems;
        double last = 0.0;
        QCOMPARE(run.restore({file}, &problems, &last), qint64(3000));
        const LifetimeFigures::Figures& own = *run.figures(1);
        QVERIFY(own.fit);

        Cli cli;
        QVERIFY(cli.run({"analyse", "lifetime", file, "--json"}));
        QCOMPARE(cli.exitCode, 0);
        const QJsonObject a = QJsonDocument::fromJson(cli.out).array()[0].toObject();
        QCOMPARE(a["fit"].toObject()["tau_h"].toDouble(), own.fit->tau_h);
        QCOMPARE(a["fit"].toObject()["beta"].toDouble(), own.fit->beta);
        for (int k = 0; k < LifetimeFigures::kLevelCount; ++k) {
            const QJsonValue p =
                a["projected"].toObject()[QString::number(LifetimeFigures::kLevels[size_t(k)])];
            const std::optional<double>& q = own.fit->projected[size_t(k)];
            QCOMPARE(p.isDouble(), q.has_value());
            if (q) QCOMPARE(p.toDouble(), *q);
        }
        // And the text table prints what the run's table prints for that row.
        Cli text;
        QVERIFY(text.run({"analyse", "lifetime", file}));
        const QStringList shown = LifetimeReport::rowTexts(run.rows()[0]);
        for (int c = 1; c < shown.size(); ++c)
            QVERIFY2(QString::fromUtf8(text.out).contains(shown[c]), qPrintable(shown[c]));
    }

    void analyseVoltageRiseAndScaledLifetime() {
        QTemporaryDir dir;
        // r = exp(-t/10 h) and V = 3.5 + 0.01 V/h, a pass every 10 minutes for 20 hours.
        QByteArray data = kHeader;
        for (double s = 0; s <= 20 * 3600; s += 600)
            data += QByteArray::number(s, 'g', 17) + "," +
                    QByteArray::number(3.5 + 0.01 * s / 3600, 'g', 17) + ",0.002," +
                    QByteArray::number(2e-5 * std::exp(-s / 36000), 'g', 17) + "\r\n";
        const QString f = write(dir, "cc.csv", data);
        Cli json;
        QVERIFY(json.run({"analyse", "lifetime", f, "--json", "--calibration", "6e7", "--scale-to",
                          "1000", "--acceleration", "1.7"}));
        QCOMPARE(json.exitCode, 0);
        const QJsonObject o = QJsonDocument::fromJson(json.out).array()[0].toObject();
        const QJsonObject v = o["voltage"].toObject();
        QCOMPARE(v["v0"].toDouble(), 3.5);
        QVERIFY(std::abs(v["delta"].toDouble() - 0.2) < 1e-9);
        const double lt50 = o["lt"].toObject()["50"].toDouble();  // about 10 ln 2 h
        QVERIFY(std::abs(v["at_lt"].toObject()["50"].toDouble() - 0.01 * lt50) < 1e-6);
        // L0 = 6e7 × 2e-5 = 1200 cd/m²: LT50 at 1000 is LT50 × 1.2^1.7.
        const QJsonObject scaled = o["scaled"].toObject();
        QCOMPARE(scaled["l0"].toDouble(), 1200.0);
        QVERIFY(std::abs(scaled["lt"].toObject()["50"].toDouble() / (lt50 * std::pow(1.2, 1.7)) -
                         1) < 1e-9);
        Cli text;
        QVERIFY(text.run({"analyse", "lifetime", f, "--calibration", "6e7", "--scale-to", "1000",
                          "--acceleration", "1.7"}));
        QVERIFY(text.out.contains("LT50 at 1000 cd/m^2, n=1.7 (h)"));
        QVERIFY(QString::fromUtf8(text.out).contains(QString::fromUtf8("\u0394V at LT50 (V)")));
        // No scaled column unless the acceleration is given.
        Cli half;
        QVERIFY(half.run({"analyse", "lifetime", f, "--calibration", "6e7", "--scale-to", "1000"}));
        QCOMPARE(half.exitCode, 2);
        Cli none;
        QVERIFY(none.run({"analyse", "lifetime", f}));
        QVERIFY(!none.out.contains("Scaled"));
    }

    void analyseBadInput_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a pixel file") << QByteArray("Pixel 1,,\r\n") << 1 << "f.csv, line 1: ";
        QTest::newRow("word in a cell") << kHeader + "1,5,0.01,x\r\n" << 1 << "f.csv, line 2: ";
        QTest::newRow("out of order") << kHeader + "2,5,0.01,1\r\n1,5,0.01,1\r\n"
                                      << 1 << "f.csv, line 3: rows out of time order";
        QTest::newRow("last row cut")
            << kHeader + "1,5,0.01,1\r\n2,5,0.0" << 0 << "warning: " /* then the file's name */;
    }
    void analyseBadInput() {
        QFETCH(QByteArray, data);
        QFETCH(int, status);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = write(dir, "f.csv", data);
        Cli cli;
        QVERIFY(cli.run({"analyse", "lifetime", path}));
        QCOMPARE(cli.exitCode, status);
        QVERIFY2(cli.err.contains(message) && cli.err.contains(path), qPrintable(cli.err));

        Cli usage;
        QVERIFY(usage.run({"analyse", "lifetime"}));
        QCOMPARE(usage.exitCode, 2);
        Cli missing;
        QVERIFY(missing.run({"analyse", "lifetime", dir.filePath("none.csv")}));
        QCOMPARE(missing.exitCode, 1);
    }

    // The run ends normally after the pass that took the pixel to 80 %, every pass on disk,
    // the table printed, the summary complete.
    void endAtLevel() {
        Sim sim;
        QVERIFY2(sim.ready, qPrintable(sim.diagnostics));
        QTemporaryDir dir;
        const QString profile = profileFile(sim, dir);
        Cli cli;
        QVERIFY(cli.run({"lifetime", "--profile", profile, "--end-at", "LT80"}));
        QCOMPARE(cli.exitCode, 0);
        QVERIFY2(cli.err.contains("Every pixel reached LT80"), qPrintable(cli.err));
        QVERIFY(cli.out.startsWith("Pixel"));

        const QList<QByteArray> data = rows(dir.filePath("Aged Pixel 3.csv"));
        QVERIFY2(data.size() >= 3, qPrintable(QString::number(data.size())));
        auto pd = [&](int i) { return data[i].trimmed().split(',').value(3).toDouble(); };
        const double pd0 = pd(1);
        QVERIFY(pd0 > 0);
        QVERIFY2(pd(data.size() - 1) / pd0 <= 0.8, data.last().constData());
        QVERIFY2(pd(data.size() - 2) / pd0 > 0.8, data[data.size() - 2].constData());
        for (int i = 2; i < data.size() - 1; ++i) QVERIFY(pd(i) / pd0 > 0.8);

        QString why;
        const QString summary = dir.filePath("Settings/Aged Lifetime Summary.csv");
        QVERIFY2(completeSummary(summary, 1, &why), qPrintable(why));
        const QList<QByteArray> table = rows(summary);
        QVERIFY(table[1].startsWith("3," + QByteArray::number(data.size() - 1) + ","));
        QVERIFY(!table[1].split(',').value(7).trimmed().isEmpty());  // LT80 measured

        Cli bad;
        QVERIFY(bad.run({"lifetime", "--profile", profile, "--end-at", "LT60"}));
        QCOMPARE(bad.exitCode, 2);
    }

    // Killed early, then resumed with --end-at: the run's first pass stays the reference, so it
    // ends after the pass that took the pixel to 80 % of its true first reading, and the end
    // table, the summary file and `analyse lifetime` on the same file agree on every pass.
    // The unit's stored calibration brings its dark current: the run's ratio is
    // (P - I_dark) / (P0 - I_dark), so a large dark current ends an LT80 run earlier than the
    // raw ratio would, and the record keeps it for a resume.
    void liveRunTakesTheStoredDarkCurrent() {
        Sim sim;
        QVERIFY2(sim.ready, qPrintable(sim.diagnostics));
        QTemporaryDir first;
        Cli probe;
        QVERIFY(probe.run({"lifetime", "--profile", profileFile(sim, first), "--end-at", "LT95"}));
        const QList<QByteArray> seen = rows(first.filePath("Aged Pixel 3.csv"));
        QVERIFY(seen.size() >= 2);
        const double dark = seen[1].trimmed().split(',').value(3).toDouble() / 2;
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("config/Kestrine")));
        write(dir, "config/Kestrine/Lumivar.conf",
              QStringLiteral("[analysis.Calibration]\nQ1\\k=60007000\nQ1\\dark=%1\n")
                  .arg(dark, 0, 'g', 17)
                  .toUtf8());
        Cli cli;
        QProcessEnvironment env = childEnvironment();
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        cli.proc.setProcessEnvironment(env);
        cli.proc.start(binDir() + "/lumivar-cli",
                       {"lifetime", "--profile", profileFile(sim, dir), "--end-at", "LT80"});
        QVERIFY(cli.finish());
        QCOMPARE(cli.exitCode, 0);
        QVERIFY2(cli.err.contains("Every pixel reached LT80"), qPrintable(cli.err));
        const QList<QByteArray> data = rows(dir.filePath("Aged Pixel 3.csv"));
        auto pd = [&](int i) { return data[i].trimmed().split(',').value(3).toDouble(); };
        const double pd0 = pd(1);
        const int last = data.size() - 1;
        QVERIFY2((pd(last) - dark) / (pd0 - dark) <= 0.8, data[last].constData());
        QVERIFY2((pd(last - 1) - dark) / (pd0 - dark) > 0.8, data[last - 1].constData());
        QVERIFY2(pd(last) / pd0 > 0.8, data[last].constData());  // the raw ratio is not there yet
        QFile record(dir.filePath("Settings/Aged Lifetime Run.json"));
        QVERIFY(record.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(record.readAll())["dark_current"].toDouble(), dark);
    }

    // The end level is the run's: given again, or taken from the run record.
    void resumedRunKeepsItsFigures_data() {
        QTest::addColumn<bool>("endAtAgain");
        QTest::newRow("--end-at given again") << true;
        QTest::newRow("--end-at from the record") << false;
    }
    void resumedRunKeepsItsFigures() {
        QFETCH(bool, endAtAgain);
        Sim sim;
        QVERIFY2(sim.ready, qPrintable(sim.diagnostics));
        QTemporaryDir dir;
        const QString profile = profileFile(sim, dir);
        const QString file = dir.filePath("Aged Pixel 3.csv");
        Cli first;
        first.start({"lifetime", "--profile", profile, "--end-at", "LT80"});
        QElapsedTimer t;
        t.start();
        while (rows(file).size() < 4 && t.elapsed() < 60000) QTest::qWait(20);
        ::kill(pid_t(first.proc.processId()), SIGKILL);
        QVERIFY(first.proc.waitForFinished(30000));
        const QList<QByteArray> before = rows(file);
        QVERIFY2(before.size() >= 4, qPrintable(first.err));
        auto pd = [](const QByteArray& row) {
            return row.trimmed().split(',').value(3).toDouble();
        };
        QVERIFY2(pd(before.last()) / pd(before[1]) > 0.9, before.last().constData());

        Cli resumed;
        QStringList resume{"lifetime", "--resume", dir.filePath("Settings/Aged Lifetime Run.json")};
        if (endAtAgain)
            resume << "--end-at"
                   << "LT80";
        QVERIFY(resumed.run(resume));
        QCOMPARE(resumed.exitCode, 0);
        QVERIFY2(resumed.err.contains("Every pixel reached LT80"), qPrintable(resumed.err));
        const QList<QByteArray> data = rows(file);
        const double pd0 = pd(data[1]);
        QVERIFY2(pd(data.last()) / pd0 <= 0.8, data.last().constData());
        QVERIFY2(pd(data[data.size() - 2]) / pd0 > 0.8, data[data.size() - 2].constData());
        const int passes = data.size() - 1;

        Cli analysed;
        QVERIFY(analysed.run({"analyse", "lifetime", file, "--json"}));
        const QJsonObject a = QJsonDocument::fromJson(analysed.out).array()[0].toObject();
        QCOMPARE(a["passes"].toInt(), passes);
        QCOMPARE(a["pd0"].toDouble(), pd0);
        QVERIFY(a["lt"].toObject()["80"].isDouble());

        // The end table: the pixel's row with every pass.
        const QStringList table = QString::fromUtf8(resumed.out).split('\n');
        QVERIFY2(table.size() > 1 &&
                     table[1].simplified().startsWith(QStringLiteral("3 %1 ").arg(passes)),
                 resumed.out.constData());
        // The summary file the run started with, rewritten to the end.
        QString why;
        const QString summary = dir.filePath("Settings/Aged Lifetime Summary.csv");
        QVERIFY2(completeSummary(summary, 1, &why), qPrintable(why));
        QVERIFY(!QFile::exists(dir.filePath("Settings/Aged Lifetime Summary (2).csv")));
        const QList<QByteArray> cells = rows(summary)[1].trimmed().split(',');
        QCOMPARE(cells.value(1).toInt(), passes);
        QCOMPARE(cells.value(3).toDouble(), pd0);
        QCOMPARE(cells.value(7).toDouble(), a["lt"].toObject()["80"].toDouble());
    }

    // A level given at a resume is the run's from then on: its record keeps it, so a second
    // crash and resume without --end-at still ends there.
    void endLevelGivenAtResumeIsKept() {
        Sim sim;
        QVERIFY2(sim.ready, qPrintable(sim.diagnostics));
        QTemporaryDir dir;
        const QString file = dir.filePath("Aged Pixel 3.csv");
        Cli first;
        first.start({"lifetime", "--profile", profileFile(sim, dir)});
        QElapsedTimer t;
        t.start();
        while (rows(file).size() < 4 && t.elapsed() < 60000) QTest::qWait(20);
        ::kill(pid_t(first.proc.processId()), SIGKILL);
        QVERIFY(first.proc.waitForFinished(30000));
        const QString record = dir.filePath("Settings/Aged Lifetime Run.json");
        const auto endLevel = [&record] {
            QFile f(record);
            return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll())["end_level"]
                                               : QJsonValue();
        };
        QCOMPARE(endLevel().toInt(-1), 0);

        Cli resumed;
        QVERIFY(resumed.run({"lifetime", "--resume", record, "--end-at", "LT80"}));
        QCOMPARE(resumed.exitCode, 0);
        QVERIFY2(resumed.err.contains("Every pixel reached LT80"), qPrintable(resumed.err));
        QCOMPARE(endLevel().toInt(-1), 80);
    }

    // Read while the run replaces it, then after a kill: always a whole table.
    void summaryNeverHalfWritten() {
        Sim sim;
        QVERIFY2(sim.ready, qPrintable(sim.diagnostics));
        QTemporaryDir dir;
        const QString profile = profileFile(sim, dir);
        const QString summary = dir.filePath("Settings/Aged Lifetime Summary.csv");
        Cli cli;
        cli.start({"lifetime", "--profile", profile});
        int reads = 0;
        QElapsedTimer t;
        t.start();
        QString why;
        while (t.elapsed() < 8000 && cli.proc.state() == QProcess::Running) {
            if (QFile::exists(summary)) {
                QVERIFY2(completeSummary(summary, 1, &why), qPrintable(why));
                ++reads;
            }
            QTest::qWait(2);
        }
        QVERIFY(cli.proc.state() == QProcess::Running);
        ::kill(pid_t(cli.proc.processId()), SIGKILL);
        QVERIFY(cli.proc.waitForFinished(30000));
        QVERIFY(reads > 100);
        QVERIFY2(completeSummary(summary, 1, &why), qPrintable(why));
        QVERIFY(rows(summary)[1].split(',').value(1).toInt() > 1);  // passes were counted
    }
};

QTEST_GUILESS_MAIN(TestCliLifetimeFigures)
#include "tst_cli_lifetime_figures.moc"
