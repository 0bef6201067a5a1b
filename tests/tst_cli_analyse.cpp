// lumivar-cli analyse ivl on files the writers wrote, its refusals, and an I-V-L sweep on the
// unit-sim executable whose figures agree with the simulator's own luminance model.

#include "analysis/AnalysisFile.h"
#include "analysis/IVDataReader.h"
#include "unitsim/SimConfig.h"
#include "unitsim/SimUnit.h"
#include "util/MeasurementFiles.h"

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

namespace {

// Runs the command-line tool with the given arguments and a one-minute default time limit; the
// sweep tests pass longer limits because a real measurement run outlasts one minute.
ChildResult cli(const QStringList& args, int ms = 60000) {
    return runChild(QStringLiteral("lumivar-cli"), args, ms);
}

// One unit-sim on the first free address of 127.0.0.180-183, stopped with the test.
class Sim {
  public:
    // Tries each address in turn until one simulator starts and reports that it is ready. `ready`
    // is the loop's stop condition, so the first success leaves `address` set to the host that
    // worked. If the process cannot be started at all, the loop gives up rather than trying
    // further addresses.
    explicit Sim(const QStringList& extra) {
        for (int host = 180; host <= 183 && !ready; ++host) {
            address = QStringLiteral("127.0.0.%1").arg(host);
            proc.setProcessEnvironment(childEnvironment());
            proc.start(binDir() + "/unit-sim",
                       QStringList{"--address", address, "--no-udp"} + extra);
            if (!proc.waitForStarted(60000)) break;
            QByteArray output;
            QElapsedTimer t;
            t.start();
            // The first newline on standard output is taken as the readiness signal. The loop also
            // stops early if the process exits, so a crash on a busy address does not cost the
            // full 60 s.
            while (!output.contains('\n') && proc.state() == QProcess::Running &&
                   t.elapsed() < 60000) {
                proc.waitForReadyRead(200);
                output += proc.readAllStandardOutput();
            }
            ready = output.contains('\n');
            // A failed host keeps its output and error text for the test's failure message, and is
            // stopped before the next address is tried. Only the last failure's text survives.
            if (!ready) {
                diagnostics = QString::fromUtf8(output + proc.readAllStandardError());
                stop();
            }
        }
    }
    ~Sim() { stop(); }
    // This may be called both after a failed start and again from the destructor; the NotRunning
    // check makes the second call do nothing.
    void stop() {
        if (proc.state() == QProcess::NotRunning) return;
        proc.terminate();
        // The process gets 10 s to exit on terminate before it is killed, so a simulator that
        // ignores the signal cannot outlive the test.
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

// Pixel 1 rises from 0 to 3 V and then steps back to 2 V. The expected figures below show that the
// analysis counts only the rising part: 4 points, and a peak of 2000 cd/m² rather than the 5000
// that the last row would give at K=1000.
IVLResult handResult() {
    IVLResult result;
    PixelRecord a;  // the hand table of tst_photometry, with a return sweep
    a.append({0.0, MeasuredValue::whole(0), 0.0});
    a.append({1.0, 1e-4, 5e-4});
    a.append({2.0, 1e-3, 1e-2});
    a.append({3.0, 1e-2, 2.0});
    a.append({2.0, 1e-3, 5.0});
    result.insert(1, a);
    PixelRecord b;  // an inverted device that never shines
    // Negative voltage and tiny photodiode currents keep luminance near 1e-8 cd/m² at K=1000, so
    // no luminance threshold is ever reached. The null figures for pixel 6 depend on this.
    b.append({-0.0, -1e-9, 1e-11});
    b.append({-1.5, -2e-6, 1e-10});
    result.insert(6, b);
    return result;
}

// The tolerance scales with `b`, the expected value, so when `b` is 0 only exact equality passes.
bool close(double a, double b, double relative) {
    return std::fabs(a - b) <= relative * std::fabs(b);
}

// Turns an absent figure into JSON null. The comparisons here read the JSON directly, so it is
// only marked unused below.
QJsonValue orNull(const std::optional<double>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

}  // namespace

class TestCliAnalyse : public QObject {
    Q_OBJECT
  private slots:
    // The figures the CLI prints from a written data file are the library's, and the same as
    // the figures table of the analysis file written beside it.
    void roundTripThroughAnalyse() {
        QTemporaryDir dir;
        const IVLResult result = handResult();
        const auto data = MeasurementFiles::writeIVLData(dir.path(), "R", result);
        QVERIFY(data.ok);
        AnalysisFile::Header header;
        header.area_cm2 = 0.1;
        // K of 1000 and zero dark current, the same as the CLI run below, which passes only
        // --calibration. That is what makes the CLI output and the file's table comparable.
        header.calibration = {1000, 0};
        const auto analysis =
            AnalysisFile::write(data.path, "R", AnalysisFile::sweepsOf(result), header);
        QVERIFY(analysis.ok);

        const ChildResult run =
            cli({"analyse", "ivl", data.path, "--area", "0.1", "--calibration", "1000", "--json"});
        QCOMPARE(run.code, 0);
        const QJsonArray array = QJsonDocument::fromJson(run.out).array();
        // One JSON object per pixel, in pixel order: 1, then 6.
        QCOMPARE(array.size(), 2);
        const QJsonObject p1 = array[0].toObject();
        QCOMPARE(p1["pixel"].toInt(), 1);
        QCOMPARE(p1["points"].toInt(), 4);
        QCOMPARE(p1["cut_short"].toInt(), 0);
        // Luminance is K times the photodiode current: 0.5 cd/m² at 1 V and 10 at 2 V. A factor of
        // 20 spans that step, and log interpolation to 1 cd/m² needs a factor of 2, which gives 1
        // + log 2 / log 20.
        QVERIFY(close(p1["turn_on_v"].toDouble(), 1 + std::log(2.0) / std::log(20.0), 1e-12));
        QCOMPARE(p1["max_ce"].toObject()["cd_a"].toDouble(), 2.0);
        QCOMPARE(p1["max_ce"].toObject()["v"].toDouble(), 3.0);
        // At 3 V, 1e-2 A over 0.1 cm² is 0.1 A/cm², or 100 mA/cm², which is 1000 A/m². With 2000
        // cd/m² that yields the 2 cd/A of max_ce above.
        QCOMPARE(p1["j_max_ma_cm2"].toDouble(), 100.0);
        QCOMPARE(p1["l_max_cd_m2"].toDouble(), 2000.0);
        QCOMPARE(p1["l_last_cd_m2"].toDouble(), 2000.0);
        // 1000 cd/m² lies between 10 at 2 V and 2000 at 3 V. That is a factor of 100 out of 200,
        // interpolated on a log scale.
        QVERIFY(close(p1["at_1000"].toObject()["v"].toDouble(),
                      2 + std::log(100.0) / std::log(200.0), 1e-12));
        const QJsonObject p6 = array[1].toObject();
        QCOMPARE(p6["pixel"].toInt(), 6);
        QVERIFY(p6["turn_on_v"].isNull());
        QVERIFY(p6["at_1000"].isNull());
        QVERIFY(p6["max_ce"].isNull());

        // The analysis file's figures table: one row per pixel, the same numbers.
        QFile file(analysis.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The table sits at the end of the file, so pixel 6 is the last line and pixel 1 the one
        // before it.
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        QVERIFY2(lines.size() >= 2, lines.join('\n').constData());
        // Columns are read by position. Column 7 is not checked, and column 8 holds the maximum
        // current efficiency.
        const QStringList row1 = QString::fromLatin1(lines[lines.size() - 2].trimmed()).split(',');
        QVERIFY2(row1.size() >= 7, qPrintable(row1.join(',')));
        QCOMPARE(row1[0], QStringLiteral("1"));
        QCOMPARE(row1[1].toInt(), p1["points"].toInt());
        QCOMPARE(row1[2].toInt(), p1["cut_short"].toInt());
        QCOMPARE(row1[3].toDouble(), p1["turn_on_v"].toDouble());
        QCOMPARE(row1[4].toDouble(), p1["at_1000"].toObject()["v"].toDouble());
        QCOMPARE(row1[5].toDouble(), p1["at_1000"].toObject()["j_ma_cm2"].toDouble());
        QCOMPARE(row1[6].toDouble(), p1["at_1000"].toObject()["ce_cd_a"].toDouble());
        QCOMPARE(row1[8].toDouble(), p1["max_ce"].toObject()["cd_a"].toDouble());
        const QStringList row6 = QString::fromLatin1(lines.last().trimmed()).split(',');
        QCOMPARE(row6[0], QStringLiteral("6"));
        // An empty cell is how the file records a figure that has no value.
        QVERIFY(row6[3].isEmpty());

        // The text table for people: a header and one line per pixel, "–" for a missing figure.
        const ChildResult text = cli({"analyse", "ivl", data.path, "--area", "0.1"});
        QCOMPARE(text.code, 0);
        const QStringList shown = QString::fromUtf8(text.out).trimmed().split('\n');
        // A header and exactly one line per pixel. There is no --calibration here, so figures that
        // need luminance are missing, and even pixel 1 shows the dash.
        QCOMPARE(shown.size(), 3);
        QVERIFY2(shown[0].startsWith("Pixel  Points"), qPrintable(shown[0]));
        QVERIFY2(shown[1].startsWith("1 ") && shown[1].contains(" \u2013 "), qPrintable(shown[1]));
    }

    void refusals_data() {
        // An empty string here means no file is written, which is how the missing-file case is
        // built.
        QTest::addColumn<QString>("content");  // written to the file; "" = no file
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // A valid two-row header and one data row, so each corrupting case below only appends
        // after it. Rows end in CRLF.
        const QString good = "Pixel 1,,\r\nV (V),I LED (A),I PD (A)\r\n1.0,1e-3,1e-5\r\n";
        QTest::newRow("not an IV Data file")
            << "Time (s),V (V),I LED (A),I PD (A)\r\n"
            << QStringList{"--area", "1"} << 1 << "F.csv:1: not an IV Data file";
        // Exit code 1 marks a bad input file. Each message names the file and, where it can, the
        // row and column at fault.
        QTest::newRow("truncated last row") << good + "2.0,1e" << QStringList{"--area", "1"} << 1
                                            << "F.csv:4: 2 cells where 3 were expected";
        QTest::newRow("non-numeric")
            << good + "2.0,x,1\r\n"
            << QStringList{"--area", "1"} << 1 << "F.csv:4: \"x\" in column 2 is not a number";
        QTest::newRow("missing file") << "" << QStringList{"--area", "1"} << 1 << "F.csv: ";
        // Exit code 2 marks a usage error in the options, checked against the same good file.
        QTest::newRow("no area") << good << QStringList{} << 2 << "--area is needed";
        QTest::newRow("negative area")
            << good << QStringList{"--area", "-1"} << 2 << "--area must be 0 or more";
        QTest::newRow("negative K") << good << QStringList{"--area", "1", "--calibration", "-5"}
                                    << 2 << "--calibration must be more than 0";
        QTest::newRow("K not a number") << good << QStringList{"--area", "1", "--calibration", "x"}
                                        << 2 << "--calibration needs a number";
        QTest::newRow("dark without K") << good << QStringList{"--area", "1", "--dark", "1e-9"} << 2
                                        << "--dark needs --calibration";
    }
    void refusals() {
        QFETCH(QString, content);
        QFETCH(QStringList, options);
        QFETCH(int, code);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath("F.csv");
        if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content.toLatin1());
        }
        const ChildResult run = cli(QStringList{"analyse", "ivl", path} + options);
        QCOMPARE(run.code, code);
        // Only a substring is compared, so the missing-file case can match on the file name alone,
        // whatever system text follows it.
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // A refused run must print nothing on standard output; any stray output there fails the
        // case.
        QVERIFY(run.out.isEmpty());
    }

    void unknownKindIsAUsageError() {
        const ChildResult run = cli({"analyse", "spectra", "x.csv"});
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains("unknown kind 'spectra'"), qPrintable(run.err));
        // One dispatcher for every kind: its help lists each, and each answers its own --help.
        const ChildResult help = cli({"analyse", "--help"});
        QCOMPARE(help.code, 0);
        // Each kind must appear in the dispatcher's help as an indented entry and must answer its
        // own --help with a usage line naming it.
        for (const char* kind : {"ivl", "lifetime"}) {
            QVERIFY2(QString::fromUtf8(help.out).contains(
                         QStringLiteral("\n  %1 ").arg(QLatin1String(kind))),
                     help.out.constData());
            const ChildResult own = cli({"analyse", QLatin1String(kind), "--help"});
            QCOMPARE(own.code, 0);
            QVERIFY2(own.out.startsWith("Usage: lumivar-cli analyse " + QByteArray(kind) + " "),
                     own.out.constData());
        }
        // The measuring command also treats a negative calibration factor as a usage error with
        // code 2. The address points at the simulator range, but no simulator is started for this
        // call.
        QCOMPARE(cli({"ivl", "--calibration", "-1", "--address", "127.0.0.180"}).code, 2);
    }

    // Without --calibration a sweep takes the one stored for its unit (board label Q1 of the
    // simulator's serial number): figures after the run, K, dark current and test system in the
    // analysis file.
    void sweepTakesTheUnitsStoredCalibration() {
        // The same seed as in the next test, so the simulated unit is reproducible.
        Sim sim({"--seed", "5", "--time-scale", "0"});
        QVERIFY2(sim.ready, qPrintable(sim.diagnostics));
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("config/Kestrine")));
        QFile store(dir.filePath("config/Kestrine/Lumivar.conf"));
        QVERIFY(store.open(QIODevice::WriteOnly));
        // INI settings with the group and key path that the tool reads for a stored calibration.
        // The values are checked again, verbatim, in the analysis file.
        store.write("[analysis.Calibration]\nQ1\\k=60007000\nQ1\\dark=5e-11\n");
        store.close();
        QProcessEnvironment env = childEnvironment();
        // Pointing XDG_CONFIG_HOME at the temporary directory makes the child read this store
        // instead of the user's own.
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        const ChildResult run =
            runChild("lumivar-cli",
                     {"ivl", "--address", sim.address, "--directory", dir.path(), "--device", "S",
                      "--set=IVL.end_v=4", "--set=IVL.inc_v=0.5", "--set=DEVICE.pixel_list=[1]",
                      "--set=DEVICE.pixel_area=0.1"},
                     120000, env);
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QVERIFY2(run.err.contains("Photodiode calibration of test system Q1"), qPrintable(run.err));
        QVERIFY2(QString::fromUtf8(run.out).contains("Turn-on V (V)"), run.out.constData());
        QFile analysis(dir.filePath("S IVL Analysis.csv"));
        QVERIFY(analysis.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(analysis.readAll());
        // The header must record where K came from and echo the stored dark current and factor
        // exactly as written.
        QVERIFY2(text.contains("Test System,Q1") && text.contains("Dark Current (A),5e-11") &&
                     text.contains("Calibration K (cd/m^2/A),60007000"),
                 qPrintable(text));
    }

    // A calibrated sweep of four pixels on the simulator: the figures agree with the model
    // the simulator computes its currents from, and look like an OLED's.
    void sweepOnTheSimulatorAgreesWithItsModel() {
        unitsim::SimConfig model;
        model.seed = 5;
        // Computed from a model with the same seed as the simulator started below, so both sides
        // use one factor.
        const double k = unitsim::luminanceFactor(model);

        // The factor the simulator reports is the one it computes with.
        QProcess help;
        help.start(binDir() + "/unit-sim", {"--help"});
        QVERIFY(help.waitForFinished(30000));
        const QString helpText = QString::fromUtf8(help.readAllStandardOutput());
        // This guards against the simulator's K drifting from the library function, which would
        // make every comparison below meaningless.
        QVERIFY2(helpText.contains(QStringLiteral("K = %1 cd/m^2 per A").arg(k)),
                 qPrintable(helpText));

        Sim sim({"--seed", "5", "--time-scale", "0"});
        QVERIFY2(sim.ready, qPrintable(sim.diagnostics));
        QTemporaryDir dir;
        // K is passed with 17 significant digits so the CLI uses the exact double the test
        // compares against. 0 to 4.5 V in 0.15 V steps gives 31 points per pixel, hence the
        // ten-minute limit.
        const ChildResult run =
            cli({"ivl", "--address", sim.address, "--directory", dir.path(), "--device", "E2E",
                 "--set=IVL.start_v=0", "--set=IVL.end_v=4.5", "--set=IVL.inc_v=0.15",
                 "--set=DEVICE.pixel_list=[1, 2, 3, 4]", "--set=DEVICE.pixel_area=0.1",
                 "--calibration", QString::number(k, 'g', 17), "--dark", "5e-11"},
                600000);
        QVERIFY2(run.code == 0, qPrintable(run.err));
        // The figures table follows the run on standard output.
        QVERIFY2(QString::fromUtf8(run.out).contains("Turn-on V (V)"), run.out.constData());
        const QString dataPath = dir.filePath("E2E IV Data.csv");
        QVERIFY(QFile::exists(dir.filePath("E2E IVL Analysis.csv")));

        const ChildResult analysed =
            cli({"analyse", "ivl", dataPath, "--area", "0.1", "--calibration",
                 QString::number(k, 'g', 17), "--dark", "5e-11", "--json"});
        QCOMPARE(analysed.code, 0);
        const QJsonArray measured = QJsonDocument::fromJson(analysed.out).array();
        QCOMPARE(measured.size(), 4);

        const IVDataReader::Result data = IVDataReader::read(dataPath);
        QVERIFY(data.ok);
        const unitsim::SimUnit unit(model);
        for (int p = 0; p < 4; ++p) {
            const QJsonObject m = measured[p].toObject();
            // The model's own sweep at the voltages the unit reported, without noise.
            const unitsim::PixelModel pixel = unit.pixel(p + 1);
            Photometry::Sweep ideal;
            // The voltages are taken from the file the run wrote, so ideal and measured sweeps
            // share their points and differ only by the simulator's noise.
            for (double v : data.pixels[p].second.voltage) {
                ideal.voltage << v;
                ideal.led_current << pixel.current(v);
                // The photodiode current is built as the model's dark current plus the efficiency
                // times the diode current, with no noise term.
                ideal.pd_current << model.dark_current + pixel.params().eta * pixel.diodeCurrent(v);
            }
            // The same area, K and dark current as the CLI call, so any difference comes from the
            // data and not the settings.
            const Photometry::Figures want = Photometry::figures(ideal, 0.1, {k, 5e-11});
            const QString who =
                QStringLiteral("pixel %1: %2")
                    .arg(p + 1)
                    .arg(QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact)));
            QVERIFY2(want.turn_on_v && want.at_1000 && want.max_ce, qPrintable(who));
            // An absolute 0.02 V tolerance for turn-on and a relative 3% for the efficiencies
            // allow for noise in the measured sweep.
            QVERIFY2(std::fabs(m["turn_on_v"].toDouble() - *want.turn_on_v) < 0.02,
                     qPrintable(who));
            QVERIFY2(close(m["max_ce"].toObject()["cd_a"].toDouble(), *want.max_ce, 0.03),
                     qPrintable(who));
            QVERIFY2(close(m["at_1000"].toObject()["ce_cd_a"].toDouble(), *want.at_1000->ce, 0.03),
                     qPrintable(who));
            // Believable OLED figures: turn-on between 2 and 3.5 V, a few cd/A.
            QVERIFY2(*want.turn_on_v > 2.0 && *want.turn_on_v < 3.5, qPrintable(who));
            QVERIFY2(*want.max_ce > 3.0 && *want.max_ce < 9.0, qPrintable(who));
            // Marks the helper as used so the unused-function warning stays quiet.
            Q_UNUSED(orNull);
        }
    }
};

QTEST_GUILESS_MAIN(TestCliAnalyse)
#include "tst_cli_analyse.moc"
