// Lifetime runs at constant current and from a starting luminance, on the simulated unit in
// process (its pixels age by the charge they pass, with a voltage rise), on a test clock.

#include "fixtures/SimOpener.h"
#include "tst_engines_fixture.h"

#include "analysis/LifetimeRunFigures.h"
#include "analysis/LifetimeVoltage.h"
#include "models/LifeMeasurement.h"
#include "unitsim/SimConfig.h"
#include "unitsim/SimUnit.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <cmath>

namespace {

constexpr double kArea = 0.1;  // cm², as the simulated substrate

struct Sim {
    std::shared_ptr<enginetest::TestClock> clock = std::make_shared<enginetest::TestClock>();
    unitsim::SimConfig config;
    std::shared_ptr<unitsim::SimUnit> unit;
    LifeMeasurement engine;
    QStringList messages;
    QVector<LifetimeBatch> batches;
    QVector<QPair<double, double>> held;  // (current, voltage) as the run reported them
    bool ok = false;
    int switching = 0;
    double origin_moved = 0.0;  // seconds, as the run reported them  // 0 automated, 1 manual: the
                                // board routes several pixels in both

    explicit Sim(double time_scale = 1000.0) {
        config.clock = [c = clock] { return c->now(); };
        config.time_scale = time_scale;
    }
    SettingDict record(const QList<int>& pixels, double hours, double minutes) const {
        SettingDict d;
        d["SYSTEM"].insert("address", QStringLiteral("127.0.0.81"));
        d["SYSTEM"].insert("led_smu_no", 0);
        d["SYSTEM"].insert("led_i_range", 0);
        d["SYSTEM"].insert("pd_i_range", 0);
        d["SYSTEM"].insert("osr", 5);
        d["LIFETIME"].insert("duration", hours);
        d["LIFETIME"].insert("interval", minutes);
        d["LIFETIME"].insert("hold_v", 4.0);
        d["DEVICE"].insert("switching", switching);
        d["DEVICE"].insert("pixel_list", pixels);
        d["DEVICE"].insert("pixel_area", kArea);
        d["DEVICE"].insert("inverted", 0);
        return d;
    }
    void run(const QList<int>& pixels, LifeDrive drive, double hours = 0.1, double minutes = 0.1) {
        if (!unit) unit = std::make_shared<unitsim::SimUnit>(config);
        engine.setClock(clock);
        engine.setDeviceOpener(fixtures::simOpener(unit));
        drive.held = [this](double i, double v) { held << qMakePair(i, v); };
        LifeRunOptions options;
        options.drive = drive;
        options.origin_moved = [this](double seconds) { origin_moved += seconds; };
        engine.setRunOptions(options);
        ok = engine.measurement(
            record(pixels, hours, minutes), [this](const QString& t) { messages << t; },
            [this](const QVariant& v) { batches << v.value<LifetimeBatch>(); });
    }
    double luminance(double pd) const {
        return unitsim::luminanceFactor(config) * (pd - config.dark_current);
    }
    bool outputsOff() const { return !unit->enabled(1) && !unit->enabled(2); }
};

LifeDrive currentDrive(double ma_cm2, int pixels = 1) {
    LifeDrive d;
    d.mode = LifeDrive::Mode::Current;
    d.current = ma_cm2 * 1e-3 * kArea * pixels;
    return d;
}

}  // namespace

class TestLifetimeDrive : public QObject {
    Q_OBJECT
  private slots:
    // One pixel at 20 mA/cm² for 60 passes: its current stays within 1 % of 2 mA at every
    // pass while the voltage rises by the model's shift, voltage_rise × (1 − f).
    void constantCurrentHoldsWhileVoltageRises() {
        Sim sim;
        sim.run({1}, currentDrive(20.0));
        QVERIFY2(sim.ok, qPrintable(sim.messages.join("; ")));
        QVERIFY(sim.batches.size() >= 60);
        const double target = 20.0 * 1e-3 * kArea;
        for (const LifetimeBatch& b : sim.batches) {
            const double i = b.value(1).led_current.value();
            QVERIFY2(std::fabs(i / target - 1) < 0.01, qPrintable(QString::number(i)));
        }
        const double v0 = sim.batches.first().value(1).voltage.value();
        const double v1 = sim.batches.last().value(1).voltage.value();
        const unitsim::PixelModel aged = sim.unit->pixel(1);
        QVERIFY2(aged.efficiency() < 0.8, qPrintable(QString::number(aged.efficiency())));
        const double shift = sim.config.voltage_rise * (1 - aged.efficiency());
        QVERIFY2(std::fabs((v1 - v0) - shift) < 0.1 * shift + 0.005,
                 qPrintable(QStringLiteral("dV %1, model %2").arg(v1 - v0).arg(shift)));
        // Light falls with the efficiency alone: the current is the same.
        const double l_ratio = sim.batches.last().value(1).pd_current.value() /
                               sim.batches.first().value(1).pd_current.value();
        QVERIFY(std::fabs(l_ratio / aged.efficiency() - 1) < 0.05);
        QVERIFY(sim.outputsOff());
        QCOMPARE(sim.held.size(), sim.batches.size() + 1);  // the start, then every pass
        // The ramp is behind the run's origin: its first pass, once settled, is t = 0 (within
        // the correction just before it), and the record's origin moved by the ramp's time.
        const double first = sim.batches.first().value(1).time.value();
        QVERIFY2(first >= 0 && first < 1.0, qPrintable(QString::number(first)));
        QVERIFY2(sim.origin_moved > 5.0, qPrintable(QString::number(sim.origin_moved)));

        // The table's voltage figures, live as the tab and lumivar-cli keep them.
        LifetimeRunFigures figures;
        figures.reset({1});
        for (const LifetimeBatch& b : sim.batches) figures.addPass(b);
        const LifetimeReport::Row row = figures.rows().first();
        QCOMPARE(*row.voltage.v0, v0);
        QCOMPARE(*row.voltage.delta(), v1 - v0);
        QVERIFY(row.figures.measured[0] && row.voltage.at_level[0]);  // LT95 and ΔV there
        QVERIFY(*row.voltage.at_level[0] > 0 && *row.voltage.at_level[0] < v1 - v0);
        QVERIFY(LifetimeReport::text(figures.rows(), "Pixel").contains("\u0394V at LT95 (V)"));
    }

    // ΔV at a level is the voltage interpolated at the crossing's time, less V0; the same
    // from a file's passes and pass by pass.
    void voltageAtMeasuredLevels() {
        const QVector<double> hours{0, 1, 2, 3};
        const QVector<double> volts{3.0, 3.1, 3.3, 3.4};
        std::array<std::optional<double>, LifetimeFigures::kLevelCount> measured{};
        measured[4] = 1.5;  // LT50 between the second and third pass
        const LifetimeVoltage::Rise rise = LifetimeVoltage::riseOf(hours, volts, measured);
        QCOMPARE(*rise.v0, 3.0);
        QCOMPARE(*rise.now, 3.4);
        QVERIFY(std::fabs(*rise.at_level[4] - 0.2) < 1e-12);
        QVERIFY(!rise.at_level[0]);
        LifetimeVoltage::Tracker tracker;
        LifetimeFigures::Figures f;
        for (int j = 0; j < hours.size(); ++j) {
            if (j == 2) f.measured[4] = 1.5;
            tracker.add(hours[j], volts[j], f);
        }
        QVERIFY(std::fabs(*tracker.rise().at_level[4] - 0.2) < 1e-12);
    }

    void severalPixelsHoldTheirMean_data() {
        QTest::addColumn<int>("switching");
        QTest::newRow("automated") << 0;
        // The board connects several pixels in manual switching too: the start must drive
        // them through its route, not the pixel wired to the front connector.
        QTest::newRow("manual") << 1;
    }
    // Several pixels between passes share one voltage: their total current, n × J × area, is
    // held, so their mean current density is J, from the first pass on.
    void severalPixelsHoldTheirMean() {
        QFETCH(int, switching);
        Sim sim;
        sim.switching = switching;
        const QList<int> pixels{1, 2, 3, 4};
        sim.run(pixels, currentDrive(20.0, pixels.size()));
        QVERIFY2(sim.ok, qPrintable(sim.messages.join("; ")));
        QVERIFY(sim.batches.size() >= 60);
        for (const LifetimeBatch& b : sim.batches) {
            double sum = 0;
            for (int p : pixels) sum += b.value(p).led_current.value();
            QVERIFY2(std::fabs(sum / pixels.size() / 2e-3 - 1) < 0.01,
                     qPrintable(QString::number(sum)));
        }
        QVERIFY(sim.outputsOff());
    }

    void initialLuminance_data() {
        QTest::addColumn<QList<int>>("pixels");
        QTest::newRow("one pixel") << QList<int>{1};
        QTest::newRow("mean of three") << QList<int>{1, 2, 3};
    }
    // The start finds the voltage at which the photodiode reads L0 (first pixel, or the mean),
    // then holds the current that gave it.
    void initialLuminance() {
        QFETCH(QList<int>, pixels);
        Sim sim;
        LifeDrive d;
        d.mode = LifeDrive::Mode::Luminance;
        d.luminance = 1000.0;
        d.k = unitsim::luminanceFactor(sim.config);
        d.dark = sim.config.dark_current;
        sim.run(pixels, d, 0.02, 0.1);
        QVERIFY2(sim.ok, qPrintable(sim.messages.join("; ")));
        double mean = 0;
        for (int p : pixels) mean += sim.luminance(sim.batches.first().value(p).pd_current.value());
        mean /= pixels.size();
        QVERIFY2(std::fabs(mean / 1000.0 - 1) < 0.02, qPrintable(QString::number(mean)));
        // The held current is what the start found.
        const double held = sim.held.first().first;
        double sum = 0;
        for (int p : pixels) sum += sim.batches.last().value(p).led_current.value();
        QVERIFY(std::fabs(sum / held - 1) < 0.01);
    }

    void unreachableTargetEndsBeforeTheFirstPass_data() {
        QTest::addColumn<double>("ma_cm2");
        QTest::addColumn<QString>("said");
        // 0.3 A: beyond the largest range.
        QTest::newRow("compliance") << 3000.0 << "compliance";
        // 0.1 A: within the range, but 100 Ω in series take more than 10.5 V.
        QTest::newRow("voltage limit") << 1000.0 << "voltage limit of 10.5 V";
        // 1e-13 A: below the pixel's current at the ramp's first step, so the ramp cannot settle
        // on it; the end says at what.
        QTest::newRow("too small to hold") << 1e-9 << "did not settle at its target of 1e-13 A";
    }
    void unreachableTargetEndsBeforeTheFirstPass() {
        QFETCH(double, ma_cm2);
        QFETCH(QString, said);
        Sim sim;
        sim.run({1}, currentDrive(ma_cm2));
        QVERIFY(!sim.ok);
        QCOMPARE(sim.engine.lastRunEnd(), MeasurementEngine::RunEnd::Failed);
        QVERIFY(sim.batches.isEmpty());
        QVERIFY2(sim.messages.join("\n").contains(said), qPrintable(sim.messages.join("\n")));
        QCOMPARE(sim.unit->traceCommands().filter("oneshot").size(), 0);
        QVERIFY(sim.outputsOff());
        QVERIFY(sim.unit->traceCommands().last().startsWith("smu2 set enabled"));
    }

    // A target reached at the start but lost as the pixel ages: the run goes on at 10.5 V,
    // says so once, and its table (text, summary file, JSON) marks the pixel from then on.
    void voltageLimitReachedDuringTheRun() {
        Sim sim(1000.0);
        const double target = unitsim::SimUnit(sim.config).pixel(1).current(10.2);
        LifeDrive d;
        d.mode = LifeDrive::Mode::Current;
        d.current = target;
        LifetimeRunFigures figures;
        figures.reset({1});
        int limits = 0;
        d.at_limit = [&] {
            ++limits;
            figures.markVoltageLimit();
        };
        QVector<LifetimeReport::Row> before;
        sim.clock->onSleep = [&](double) {
            if (before.isEmpty() && !sim.batches.isEmpty()) {
                figures.addPass(sim.batches.first());
                before = figures.rows();
            }
        };
        sim.run({1}, d, 0.2, 0.1);
        QVERIFY2(sim.ok, qPrintable(sim.messages.join("; ")));
        QCOMPARE(sim.messages.filter("holding at the voltage limit; current now").size(), 1);
        QCOMPARE(limits, 1);
        QCOMPARE(sim.batches.last().value(1).voltage.value(), 10.5);
        QVERIFY(sim.batches.last().value(1).led_current.value() < 0.99 * target);
        QVERIFY(sim.outputsOff());

        QVERIFY(!before.isEmpty() && !before.first().voltage.at_limit);
        QVERIFY(!LifetimeReport::rowTexts(before.first()).join(' ').contains("limit"));
        for (const LifetimeBatch& b : sim.batches.mid(1)) figures.addPass(b);
        const QVector<LifetimeReport::Row> rows = figures.rows();
        QVERIFY(rows.first().voltage.at_limit);
        const QStringList titles = LifetimeReport::columnTitles("Pixel");
        const QStringList cells = LifetimeReport::rowTexts(rows.first());
        QCOMPARE(cells[titles.indexOf("V now (V)")], QStringLiteral("10.5 (limit)"));
        QVERIFY(LifetimeReport::text(rows, "Pixel").contains("(limit): held at the voltage limit"));
        const FileFunctions::ColumnTable summary = LifetimeReport::summaryColumns(rows);
        QCOMPARE(summary.last().first().text(), QStringLiteral("At Voltage Limit"));
        QCOMPARE(summary.last()[1].text(), QStringLiteral("True"));
        QCOMPARE(LifetimeReport::summaryColumns(before).last()[1].text(), QStringLiteral("False"));
        QVERIFY(
            LifetimeReport::json(rows)[0].toObject()["voltage"].toObject()["at_limit"].toBool());
        figures.reset({1});
        QVERIFY(!figures.rows().first().voltage.at_limit);
    }

    // A run resumed at the voltage limit (the pixel got there before the break) goes on there,
    // marked, instead of ending as a target it cannot reach.
    void resumeAtTheVoltageLimitGoesOn() {
        Sim sim;
        LifeDrive d;
        d.mode = LifeDrive::Mode::Current;
        d.current = unitsim::SimUnit(sim.config).pixel(1).current(10.9);
        d.start_voltage = 10.5;
        int limits = 0;
        d.at_limit = [&] { ++limits; };
        sim.run({1}, d, 0.01, 0.1);
        QVERIFY2(sim.ok, qPrintable(sim.messages.join("; ")));
        QCOMPARE(limits, 1);
        QCOMPARE(sim.messages.filter("holding at the voltage limit; current now").size(), 1);
        QVERIFY(!sim.batches.isEmpty());
        QVERIFY(std::fabs(sim.batches.first().value(1).voltage.value() - 10.5) < 1e-3);
        QVERIFY(sim.outputsOff());
    }

    // A resumed run ramps from the last voltage towards the same target, never from 0.
    void resumeStartsFromTheLastVoltage() {
        Sim sim;
        LifeDrive d = currentDrive(20.0);
        d.start_voltage = 4.2;
        sim.run({1}, d, 0.01, 0.1);
        QVERIFY2(sim.ok, qPrintable(sim.messages.join("; ")));
        const QStringList voltages = sim.unit->traceCommands().filter("smu1 set voltage");
        QCOMPARE(voltages.first(), QStringLiteral("smu1 set voltage 4.2"));
        QVERIFY(!voltages.mid(0, voltages.size() - 1).contains("smu1 set voltage 0"));
        QVERIFY(std::fabs(sim.batches.first().value(1).led_current.value() / 2e-3 - 1) < 0.01);
    }

    // A stop during the start ramp switches the outputs off.
    void stopDuringTheRamp() {
        Sim sim;
        sim.clock->onSleep = [&](double) {
            if (sim.unit && sim.unit->traceCommands().filter("measurei").size() > 10)
                sim.engine.setStop();
        };
        sim.unit = std::make_shared<unitsim::SimUnit>(sim.config);
        sim.run({1}, currentDrive(20.0));
        QVERIFY(!sim.ok);
        QCOMPARE(sim.engine.lastRunEnd(), MeasurementEngine::RunEnd::Stopped);
        QVERIFY(sim.batches.isEmpty());
        QVERIFY(sim.outputsOff());
    }

    // The voltage run sends exactly what it always sent.
    void voltageRunTraceUnchanged() {
        Sim sim;
        sim.unit = std::make_shared<unitsim::SimUnit>(sim.config);
        sim.engine.setClock(sim.clock);
        sim.engine.setDeviceOpener(fixtures::simOpener(sim.unit));
        QVERIFY(sim.engine.measurement(sim.record({1, 2}, 0.01, 0.2), {}, {}));
        const QByteArray trace = sim.unit->traceCommands().join("\n").toUtf8() + "\n";
        QFile golden(
            QStringLiteral(LUMIVAR_SOURCE_DIR "/tests/fixtures/lifetime-voltage-trace.txt"));
        if (qEnvironmentVariableIsSet("LUMIVAR_WRITE_TRACE")) {
            QVERIFY(golden.open(QIODevice::WriteOnly));
            golden.write(trace);
            return;
        }
        QVERIFY(golden.open(QIODevice::ReadOnly));
        QCOMPARE(trace, golden.readAll());
    }
};

QTEST_GUILESS_MAIN(TestLifetimeDrive)
#include "tst_lifetime_drive.moc"
