// A lifetime run's rows on a disk that fills up: under a real file-size limit (RLIMIT_FSIZE of
// this process) every row on disk is whole, none is doubled, the rows refused are kept and
// written in order once the disk takes them again, and the ones that never could be are said
// and set aside.

#include "util/LifetimeResume.h"
#include "util/LifetimeRowWriter.h"
#include "util/LifetimeRunRecord.h"
#include "util/LifetimeSummaryFile.h"
#include "util/MeasurementFiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <csignal>

namespace {

// This process's file-size limit for a while. Beyond it a write is cut short, then fails with
// EFBIG (SIGXFSZ is ignored meanwhile, as lumivar-cli does).
class SizeLimit {
  public:
    SizeLimit() {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~SizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    bool set(rlim_t bytes) {
        rlimit r = saved_;
        r.rlim_cur = bytes;
        return setrlimit(RLIMIT_FSIZE, &r) == 0;
    }
    void lift() { setrlimit(RLIMIT_FSIZE, &saved_); }

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

LifetimeBatch pass(double time) {
    LifetimeBatch b;
    b.insert(1, LifetimeSample{time, 4.0, 0.00123456789, 1.5e-06});
    return b;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestLifetimeRows : public QObject {
    Q_OBJECT
  private slots:
    void fullDisk() {
        QTemporaryDir dir;
        const MeasurementFiles::SaveOutcome made =
            MeasurementFiles::createLifetimeDataFile(dir.path(), "Sample F", 1);
        QVERIFY(made.ok);
        double clock = 0;
        LifetimeRowWriter writer({made.path}, 600, [&clock] { return clock; });
        SizeLimit limit;

        for (int k = 0; k < 3; ++k) QVERIFY(writer.addPass(pass(k * 6.0)).messages.isEmpty());
        const qint64 three = QFileInfo(made.path).size();
        // Room for one row and a half: the fifth row would be cut in its middle.
        QVERIFY(limit.set(rlim_t(three + (three - 35) / 3 * 3 / 2)));
        QStringList said;
        for (int k = 3; k < 8; ++k) {
            clock = k * 6.0;
            said += writer.addPass(pass(k * 6.0)).messages;
        }
        QCOMPARE(said.size(), 1);  // said once, not at every pass
        QVERIFY2(said.first().startsWith("Error saving data. ") && said.first().contains(made.path),
                 qPrintable(said.first()));
        LifetimeResume::DataFile onDisk =
            LifetimeResume::parseDataFile(fileBytes(made.path), false);
        QVERIFY2(onDisk.ok && onDisk.cut.isEmpty(), qPrintable(onDisk.problem));
        QCOMPARE(onDisk.rows, 4);
        QCOMPARE(writer.keptRows(), 4);

        // Freed: the kept rows go first, in order, then the new one.
        limit.lift();
        clock = 48;
        const LifetimeRowWriter::Outcome back = writer.addPass(pass(48));
        QVERIFY(!back.give_up);
        QCOMPARE(back.messages.size(), 1);
        QVERIFY2(back.messages.first().startsWith("Data saved again: 5 row(s) written to"),
                 qPrintable(back.messages.first()));
        onDisk = LifetimeResume::parseDataFile(fileBytes(made.path), true);
        QVERIFY(onDisk.ok && onDisk.cut.isEmpty());
        QCOMPARE(onDisk.rows, 9);
        for (int k = 0; k < 9; ++k) QCOMPARE(onDisk.samples[k].time.value(), k * 6.0);

        // Full for good: the caller is told to end the run once nothing was written for the
        // give-up time, and the rows never written are set aside and said.
        QVERIFY(limit.set(rlim_t(QFileInfo(made.path).size() + 10)));
        bool gaveUp = false;
        for (int k = 9; k <= 200 && !gaveUp; ++k) {
            clock = k * 6.0;
            const LifetimeRowWriter::Outcome o = writer.addPass(pass(k * 6.0));
            gaveUp = o.give_up;
            if (gaveUp)
                QCOMPARE(o.messages.last(), QString("No row could be written for 10 min: "
                                                    "switching the unit off and ending the run"));
        }
        QVERIFY(gaveUp);
        QCOMPARE(clock, 9 * 6.0 + 600);
        // The last try at the end finds the file gone (its folder unmounted, say).
        limit.lift();
        const QString moved = made.path + ".elsewhere";
        QVERIFY(QFile::rename(made.path, moved));
        QTemporaryDir rescue;
        const QStringList end = writer.finish(rescue.path());
        QCOMPARE(end.size(), 1);
        const QString fileName = QFileInfo(made.path).fileName();
        QVERIFY2(end.first().startsWith("101 row(s) (times 54.0 to 654.0 s) not written to "),
                 qPrintable(end.first()));
        const LifetimeResume::DataFile setAside =
            LifetimeResume::parseDataFile("Time (s),V (V),I LED (A),I PD (A)\r\n" +
                                              fileBytes(rescue.filePath(fileName + ".unwritten")),
                                          false);
        QCOMPARE(setAside.rows, 101);
        onDisk = LifetimeResume::parseDataFile(fileBytes(moved), false);
        QCOMPARE(onDisk.rows, 9);
        QVERIFY(onDisk.cut.isEmpty());
        QVERIFY(!QFile::exists(made.path));  // not made again with rows and no header
    }
    // A full disk while a file that is replaced whole (the summary, the run record) is rewritten:
    // the last good file stays as it was and the failure is said, never a cut or empty file.
    void replacedFilesSurviveFullDisk() {
        QTemporaryDir dir;
        const QString summary = dir.filePath("Sample Lifetime Summary.csv");
        FileFunctions::ColumnTable table;
        table.append({"Pixel", 1, 2});
        table.append({"L/L0 (%)", 99.5, 98.25});
        QVERIFY(LifetimeSummaryFile::replace(summary, table).ok);
        const QByteArray summaryBefore = fileBytes(summary);

        const QString recordPath = dir.filePath("Sample Lifetime Run.json");
        LifetimeRunRecord record;
        record.host = QStringLiteral("bench");
        record.state = LifetimeRunRecord::State::Running;
        QVERIFY(record.save(recordPath, nullptr));
        const QByteArray recordBefore = fileBytes(recordPath);

        SizeLimit limit;
        QVERIFY(limit.set(8));
        table[1][2] = 97.125;
        // Said with the file and the reason, as a data file's failure is.
        const MeasurementFiles::SaveOutcome refused = LifetimeSummaryFile::replace(summary, table);
        QVERIFY(!refused.ok);
        QVERIFY2(refused.message.startsWith("Error saving data. ") &&
                     refused.message.contains(QDir::toNativeSeparators(summary)) &&
                     refused.message.contains("File too large"),
                 qPrintable(refused.message));
        record.state = LifetimeRunRecord::State::Interrupted;
        QString error;
        QVERIFY(!record.save(recordPath, &error));
        limit.lift();

        QCOMPARE(fileBytes(summary), summaryBefore);
        QCOMPARE(fileBytes(recordPath), recordBefore);
        QVERIFY(!error.isEmpty());
    }
    // The summary is replaced at every pass: its failure is said once, not at every pass, and
    // its end is said too.
    void summaryFailureSaidOnce() {
        QTemporaryDir dir;
        LifetimeSummaryFile::Writer writer;
        writer.setPath(dir.filePath("Sample Lifetime Summary.csv"));
        FileFunctions::ColumnTable table;
        table.append({"Pixel", 1});
        table.append({"L/L0 (%)", 99.5});
        QVERIFY(writer.replace(table).message.isEmpty());
        SizeLimit limit;
        QVERIFY(limit.set(8));
        QStringList said;
        for (int k = 0; k < 3; ++k) {
            const LifetimeSummaryFile::Writer::Outcome o = writer.replace(table);
            QVERIFY(!o.ok);
            if (!o.message.isEmpty()) said << o.message;
        }
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().contains("File too large"), qPrintable(said.first()));
        limit.lift();
        const LifetimeSummaryFile::Writer::Outcome back = writer.replace(table);
        QVERIFY(back.ok);
        QCOMPARE(back.message, "Lifetime summary saved again to " + writer.path());
        QVERIFY(writer.replace(table).message.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLifetimeRows)
#include "tst_lifetime_rows.moc"
