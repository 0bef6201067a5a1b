// A lifetime run record holds the settings a run had: read back, and written and read again,
// it gives the same settings, so that a resume drives the run exactly as it started. The
// panels' interval rule (at least 1 min while more than one pixel box is checked) belongs to
// loading a profile into the panels; a run that went on with a shorter interval (several pixels
// wired by hand, or the command line) keeps it.

#include "util/LifetimeRunRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

QByteArray recordJson(const QString& switching, const QString& pixels, const QString& interval,
                      int files) {
    QJsonArray data;
    for (int k = 1; k <= files; ++k)
        data.append(QStringLiteral("/tmp/x/Sample Pixel %1.csv").arg(k));
    const QJsonObject settings{
        {"SYSTEM",
         QJsonObject{{"led_smu_no", "0"}, {"led_i_range", "1"}, {"pd_i_range", "0"}, {"osr", "0"}}},
        {"LIFETIME", QJsonObject{{"duration", "0.01"}, {"interval", interval}, {"hold_v", "4.4"}}},
        {"DEVICE", QJsonObject{{"switching", switching},
                               {"pixel_list", pixels},
                               {"pixel_area", "1.0"},
                               {"inverted", "0"}}},
        {"SAVE", QJsonObject{{"auto_save", "1"}, {"directory", "/tmp/x"}, {"device", "Sample"}}},
    };
    return QJsonDocument(QJsonObject{{"format", "lumivar-lifetime-run"},
                                     {"version", 1},
                                     {"start", "2026-12-16T17:12:07.123Z"},
                                     {"host", "h"},
                                     {"settings", settings},
                                     {"data_files", data},
                                     {"unit", QJsonObject{{"address", "127.0.0.2"},
                                                          {"serial", "4d8a0a0001"}}},
                                     {"state", "running"},
                                     {"message", ""},
                                     {"resumes", QJsonArray{}}})
        .toJson();
}

}  // namespace

class TestRunRecord : public QObject {
    Q_OBJECT
  private slots:
    // A record path that names no regular file (a named pipe nobody writes to, a device that
    // never ends) is refused at once, never waited on or read without end.
    void recordThatIsNoFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("endless device") << "/dev/zero";
    }
    void recordThatIsNoFile() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = kind;
        if (kind == "fifo") {
            path = dir.filePath("Sample Lifetime Run.json");
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        QString error;
        QVERIFY(!LifetimeRunRecord::load(path, &error));
        QCOMPARE(error, QStringLiteral("not a regular file"));
    }

    void settingsReadBackAsWritten_data() {
        QTest::addColumn<QString>("switching");
        QTest::addColumn<QString>("pixels");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<int>("files");
        QTest::addColumn<double>("runInterval");
        QTest::addColumn<QString>("runPixels");
        QTest::newRow("one pixel") << "0"
                                   << "[2]"
                                   << "0.02" << 1 << 0.02 << "[2]";
        QTest::newRow("two boxes, at the panels' minimum") << "0"
                                                           << "[1, 2]"
                                                           << "1.5" << 2 << 1.5 << "[1, 2]";
        QTest::newRow("two boxes, shorter") << "0"
                                            << "[1, 2]"
                                            << "0.02" << 2 << 0.02 << "[1, 2]";
        QTest::newRow("manual, two pixels") << "1"
                                            << "[1, 2]"
                                            << "0.02" << 2 << 0.02 << "[1, 2]";
        // A list the window would not write: manual switching counts the pixels it names.
        QTest::newRow("manual, a pixel 0") << "1"
                                           << "[0, 2]"
                                           << "0.02" << 2 << 0.02 << "[1, 2]";
    }
    void settingsReadBackAsWritten() {
        QFETCH(QString, switching);
        QFETCH(QString, pixels);
        QFETCH(QString, interval);
        QFETCH(int, files);
        QFETCH(double, runInterval);
        QFETCH(QString, runPixels);
        QString error;
        const std::optional<LifetimeRunRecord> first =
            LifetimeRunRecord::fromJson(recordJson(switching, pixels, interval, files), &error);
        QVERIFY2(first, qPrintable(error));
        const SettingDict& s = first->settings;
        QCOMPARE(s.value("LIFETIME").value("interval").toReal(), runInterval);
        QCOMPARE(s.value("DEVICE").value("pixel_list").toProfileText(), runPixels);
        const std::optional<LifetimeRunRecord> again =
            LifetimeRunRecord::fromJson(first->toJson(), &error);
        QVERIFY2(again, qPrintable(error));
        QVERIFY(again->settings == first->settings);
        QCOMPARE(again->toJson(), first->toJson());
    }
};

QTEST_GUILESS_MAIN(TestRunRecord)
#include "tst_runrecord.moc"
