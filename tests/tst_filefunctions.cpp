// CSV dialect, number text, column and row writers.
#include "fixtures/TempHome.h"
#include "util/FileFunctions.h"
#include "varnalis/Errors.h"
#include "varnalis/NumberText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace FileFunctions;

namespace {
// Returns the file's exact bytes, or the marker "<missing>" when it cannot be opened. A file that
// was never written then fails a comparison instead of matching the empty table's empty output.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
    return f.readAll();
}
#ifdef Q_OS_WIN
// The row writers end lines with the platform's line ending, CRLF on Windows and LF elsewhere. The
// CSV writers end every row with CRLF on any platform, as csvDialect expects.
const QByteArray kEol = "\r\n";
#else
const QByteArray kEol = "\n";
#endif
}  // namespace

class TestFileFunctions : public QObject {
    Q_OBJECT

  private slots:
    // Runs once before every other slot. Each path the tests write is built inside tmp, so tmp
    // must be valid here.
    void initTestCase() {
        QVERIFY(tmp.isValid());
        fixtures::useTemporaryHome(tmp);
    }

    // The rows straddle both switches to exponent form: 1e-05 is written with an exponent but
    // 0.0001 is not, and 1e15 is positional but 1e16 is not. A real always keeps a fractional part
    // ("2.0"), -0.0 keeps its sign, and 0.1 + 0.2 needs all 17 digits to read back as the same
    // double.
    void numberText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("1e-05") << 1e-05 << "1e-05";
        QTest::newRow("0.0001") << 0.0001 << "0.0001";
        QTest::newRow("2.0") << 2.0 << "2.0";
        QTest::newRow("1e+16") << 1e16 << "1e+16";
        QTest::newRow("1e+15 positional") << 1e15 << "1000000000000000.0";
        QTest::newRow("0.1+0.2") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("-0.0") << -0.0 << "-0.0";
        QTest::newRow("0.0") << 0.0 << "0.0";
        QTest::newRow("1.5e-07") << 1.5e-07 << "1.5e-07";
        QTest::newRow("2.345e-10") << 2.345e-10 << "2.345e-10";
        QTest::newRow("3600.25") << 3600.25 << "3600.25";
        QTest::newRow("-0.02") << -0.02 << "-0.02";
        QTest::newRow("1e+100") << 1e100 << "1e+100";
        QTest::newRow("3600.0123456789") << 3600.0123456789 << "3600.0123456789";
    }
    // A real Cell must print exactly as formatReal does, so a number reads the same in a CSV as
    // anywhere else it is formatted.
    void numberText() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(varnalis::formatReal(value), text);
        QCOMPARE(Cell(value).text(), text);
    }

    // Integer zero gives "0" while real zero gives "0.0". Truth values are capitalised words. A
    // MeasuredValue made with whole prints as an integer; one made from a double prints as a real.
    void cellKinds() {
        QCOMPARE(Cell(0).text(), QString("0"));
        QCOMPARE(Cell(qint64(4096)).text(), QString("4096"));
        QCOMPARE(Cell(0.0).text(), QString("0.0"));
        QCOMPARE(Cell(true).text(), QString("True"));
        QCOMPARE(Cell(false).text(), QString("False"));
        QCOMPARE(Cell(MeasuredValue::whole(0)).text(), QString("0"));
        QCOMPARE(Cell(MeasuredValue(0.0)).text(), QString("0.0"));
        QCOMPARE(Cell("x").text(), QString("x"));
    }

    // Each inner list of a ColumnTable is a column, and its first cell goes to the first row. In
    // the first row, "Pixel 1" is followed by two empty fields from the other columns' empty
    // headers.
    void csvDialect_data() {
        QTest::addColumn<ColumnTable>("table");
        QTest::addColumn<QByteArray>("csv");
        QTest::newRow("mixed table: cells on their own, 0 stays 0")
            << ColumnTable{{"Pixel 1", "V (V)", 0.0, 0.5},
                           {"", "I LED (A)", 1e-09, 2.5e-06},
                           {"", "I PD (A)", 0, 3e-10}}
            << QByteArray(
                   "Pixel 1,,\r\nV (V),I LED (A),I PD (A)\r\n0.0,1e-09,0\r\n"
                   "0.5,2.5e-06,3e-10\r\n");
        // When every cell is a number and at least one is real, the integers are written as reals
        // too, so 3 becomes 3.0 and qint64 7 becomes 7.0.
        QTest::newRow("all numbers with one real: every cell real")
            << ColumnTable{{3}, {0.5}, {0}, {qint64(7)}} << QByteArray("3.0,0.5,0.0,7.0\r\n");
        QTest::newRow("whole numbers only: plain decimal")
            << ColumnTable{{3, -4}, {0, 12}} << QByteArray("3,0\r\n-4,12\r\n");
        QTest::newRow("comma quoted") << ColumnTable{{"Pixels to Measure"}, {"[1, 2]"}}
                                      << QByteArray("Pixels to Measure,\"[1, 2]\"\r\n");
        QTest::newRow("quote doubled, CR and LF quoted")
            << ColumnTable{{"a\"b"}, {"c\nd"}, {"e\rf"}, {"plain text"}}
            << QByteArray("\"a\"\"b\",\"c\nd\",\"e\rf\",plain text\r\n");
        // A row whose only field is empty is written as "" so that it does not come out as a blank
        // line.
        QTest::newRow("lone empty cell") << ColumnTable{{"", "x"}} << QByteArray("\"\"\r\nx\r\n");
        // A truth value among the numbers stops the conversion to reals, so 2 stays 2.
        QTest::newRow("truth values with numbers")
            << ColumnTable{{true}, {2}, {0.5}} << QByteArray("True,2,0.5\r\n");
        // Short columns are padded with empty fields at the bottom, so each value stays in its own
        // row.
        QTest::newRow("shorter columns padded, no value moves")
            << ColumnTable{{"a", 1.0, 2.0}, {"b", 3.0}, {"c"}}
            << QByteArray("a,b,c\r\n1.0,3.0,\r\n2.0,,\r\n");
        QTest::newRow("empty table") << ColumnTable{} << QByteArray();
    }
    void csvDialect() {
        QFETCH(ColumnTable, table);
        QFETCH(QByteArray, csv);
        // The data tag names the file, so every row writes to a file of its own in the shared
        // folder.
        const QString path = tmp.filePath(QString("dialect %1.csv").arg(QTest::currentDataTag()));
        saveToCsv(table, path);
        QCOMPARE(readAll(path), csv);
    }

    // The first append creates the file and the second adds after it. A save then replaces the
    // whole contents.
    void saveTruncatesAppendKeeps() {
        const QString path = tmp.filePath("append.csv");
        QVERIFY(!QFile::exists(path));
        appendToCsv({{"Time (s)"}, {"V (V)"}}, path);  // creates the missing file
        appendToCsv({{1.5}, {2.0}}, path);
        QCOMPARE(readAll(path), QByteArray("Time (s),V (V)\r\n1.5,2.0\r\n"));
        saveToCsv({{"new"}}, path);
        QCOMPARE(readAll(path), QByteArray("new\r\n"));
    }

    // A writer that cannot open its file throws varnalis::Error instead of returning quietly, and
    // it leaves no file behind.
    void writerErrorsReachCaller() {
        const QString missingFolder = tmp.filePath("no such folder/file.csv");
        QVERIFY_EXCEPTION_THROWN(saveToCsv({{1}}, missingFolder), varnalis::Error);
        QVERIFY_EXCEPTION_THROWN(appendToCsv({{1}}, missingFolder), varnalis::Error);
        QVERIFY(!QFile::exists(missingFolder));
    }

    // A RowTable's inner lists are rows. The suffix picks the separator: a comma for .csv and a
    // tab for .txt. The cell "a,b" is written as it stands, and lines end in kEol.
    void rowWriters() {
        const RowTable rows{{"a,b", 1, 0.5, true}, {"x"}};
        const QString csv = tmp.filePath("rows.csv");
        saveToFile(rows, csv);
        QCOMPARE(readAll(csv), QByteArray("a,b,1,0.5,True") + kEol + "x" + kEol);
        appendToFile({{2.0}}, csv);
        QCOMPARE(readAll(csv), QByteArray("a,b,1,0.5,True") + kEol + "x" + kEol + "2.0" + kEol);

        const QString txt = tmp.filePath("rows.txt");
        saveToFile(rows, txt);
        QCOMPARE(readAll(txt), QByteArray("a,b\t1\t0.5\tTrue") + kEol + "x" + kEol);
    }

    // Only the lowercase suffixes are accepted. "rows.CSV" shows that the match is case-sensitive.
    void rowWriterRefusesOtherSuffix_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow(".dat") << "rows.dat";
        QTest::newRow("upper case") << "rows.CSV";
        QTest::newRow("none") << "rows";
    }
    void rowWriterRefusesOtherSuffix() {
        QFETCH(QString, name);
        const QString path = tmp.filePath(name);
        QVERIFY_EXCEPTION_THROWN(saveToFile({{1}}, path), varnalis::Error);
        QVERIFY_EXCEPTION_THROWN(appendToFile({{1}}, path), varnalis::Error);
        QVERIFY(!QFile::exists(path));
    }

  private:
    // One folder serves every slot, so files from earlier slots remain. saveTruncatesAppendKeeps
    // first checks that its file is absent for this reason.
    QTemporaryDir tmp;
};

QTEST_GUILESS_MAIN(TestFileFunctions)
#include "tst_filefunctions.moc"
