// The four measurement file layouts, byte for byte, and where they land.
#include "fixtures/TempHome.h"
#include "util/FileFunctions.h"
#include "util/MeasurementFiles.h"
#include "util/SettingsSchema.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace MeasurementFiles;

namespace {
// Returns the marker "<missing>" when the file cannot be opened, so a file that was never written
// cannot pass a comparison that expects an empty or header-only file.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
    return f.readAll();
}

// Appends each reading in the order given, so the row order of the CSV follows the list; each
// reading is a triple of voltage, LED current and photodiode current, matching the three columns
// per pixel in the expected files.
PixelRecord record(std::initializer_list<Reading> readings) {
    PixelRecord r;
    for (const Reading& x : readings) r.append(x);
    return r;
}

// Starts from the schema's initial record for the tab and overrides only the values whose printed
// form the tests check; voltage source, sampling rate, start voltage and settle time keep the
// initial values, which the expected files show as "SMU 1", "4096", "0.0" and "0.0".
SettingDict runRecord(SettingsSchema::Tab tab) {
    SettingDict r = SettingsSchema::initialRecord(tab);
    r["SYSTEM"].insert("led_i_range", SettingValue(3));
    r["SYSTEM"].insert("pd_i_range", SettingValue(0));
    r["DEVICE"].insert("pixel_list", SettingValue(QList<int>{1, 3}));
    r["DEVICE"].insert("pixel_area", SettingValue(0.045));
    // Only the section for the chosen tab is filled, so a Lifetime record lacks the I-V-L values
    // and an I-V-L record lacks the lifetime values, which failures() relies on.
    if (tab == SettingsSchema::Tab::IVL) {
        r["IVL"].insert("end_v", SettingValue(2.0));
        r["IVL"].insert("inc_v", SettingValue(0.02));
        r["IVL"].insert("hysteresis", SettingValue(1));
    } else {
        r["LIFETIME"].insert("duration", SettingValue(24.0));
        r["LIFETIME"].insert("interval", SettingValue(1.5));
        r["LIFETIME"].insert("hold_v", SettingValue(-3.5));
    }
    return r;
}
}  // namespace

class TestMeasurementFiles : public QObject {
    Q_OBJECT

  private slots:
    // The temporary home must exist before useTemporaryHome points the program at it, and it is a
    // member so that it lives until every test has run.
    void initTestCase() {
        QVERIFY(home.isValid());
        fixtures::useTemporaryHome(home);
    }

    // The layout is one row of "Pixel n" headers, each followed by two empty cells, then the
    // column names, then one row per reading, with every line ending in CRLF.
    void ivlDataFile() {
        QTemporaryDir dir;
        IVLResult result;
        // A whole value prints without a decimal point ("0") while the double 0.0 keeps it
        // ("0.0"), and 1e-09 stays in exponent form, so both kinds of value can sit in the same
        // column.
        result.insert(1, record({{0.0, 1e-09, MeasuredValue::whole(0)}, {0.5, 2.5e-06, 3e-10}}));
        result.insert(2, record({{0.0, 2e-09, 1e-12}, {0.5, MeasuredValue::whole(0), 0.0}}));
        const SaveOutcome out = writeIVLData(dir.path(), "Device 1", result);
        QVERIFY2(out.ok, qPrintable(out.message));
        // The data file goes straight into the given directory and is named from the label plus "
        // IV Data.csv".
        QCOMPARE(out.path, dir.filePath("Device 1 IV Data.csv"));
        QCOMPARE(readAll(out.path),
                 QByteArray("Pixel 1,,,Pixel 2,,\r\n"
                            "V (V),I LED (A),I PD (A),V (V),I LED (A),I PD (A)\r\n"
                            "0.0,1e-09,0,0.0,2e-09,1e-12\r\n"
                            "0.5,2.5e-06,3e-10,0.5,0,0.0\r\n"));

        // Never overwritten: the second save is numbered.
        const SaveOutcome again = writeIVLData(dir.path(), "Device 1", result);
        // The second save adds " (2)" before the extension and writes the same bytes, so the first
        // file is left as it was.
        QCOMPARE(again.path, dir.filePath("Device 1 IV Data (2).csv"));
        QCOMPARE(readAll(again.path), readAll(out.path));
    }

    // Rows run to the longest list among all pixels, three here, and a missing value leaves an
    // empty cell: pixel 1 has two voltages, one LED current and no photodiode current, giving
    // "1.0,0.0005," then "2.0,," then ",,,".
    void ivlDataCutShort() {
        // The last pixel was cut short, and its lists even differ from each other.
        IVLResult result;
        // Pixel 3 is inserted before pixel 1 and comes first in the header, so columns follow the
        // order of insertion and not the pixel numbers.
        result.insert(3, record({{1.0, 1e-3, 2e-9}, {2.0, 2e-3, 4e-9}, {3.0, 3e-3, 6e-9}}));
        PixelRecord shortRecord;
        shortRecord.voltage = {1.0, 2.0};
        shortRecord.led_current = {5e-4};
        shortRecord.pd_current = {};
        result.insert(1, shortRecord);
        QTemporaryDir dir;
        const SaveOutcome out = writeIVLData(dir.path(), "D", result);
        QVERIFY(out.ok);
        QCOMPARE(readAll(out.path),
                 QByteArray("Pixel 3,,,Pixel 1,,\r\n"
                            "V (V),I LED (A),I PD (A),V (V),I LED (A),I PD (A)\r\n"
                            "1.0,0.001,2e-09,1.0,0.0005,\r\n"
                            "2.0,0.002,4e-09,2.0,,\r\n"
                            "3.0,0.003,6e-09,,,\r\n"));
    }

    void ivlSettingsFile() {
        QTemporaryDir dir;
        const SaveOutcome out =
            writeIVLSettings(dir.path(), "Device 1", runRecord(SettingsSchema::Tab::IVL));
        QVERIFY2(out.ok, qPrintable(out.message));
        // Settings go into a "Settings" subfolder of the save directory as label,value rows; "[1,
        // 3]" is quoted because it holds a comma, and hysteresis 1 is printed as "True".
        QCOMPARE(out.path, dir.filePath("Settings/Device 1 IVL Settings.csv"));
        QCOMPARE(readAll(out.path), QByteArray("Voltage Source,SMU 1\r\n"
                                               "LED Current Range,3\r\n"
                                               "Photodiode Current Range,0\r\n"
                                               "Sampling Rate,4096\r\n"
                                               "Pixel Switching,Automated\r\n"
                                               "Pixels to Measure,\"[1, 3]\"\r\n"
                                               "Pixel Area (cm^2),0.045\r\n"
                                               "Inverted Device,False\r\n"
                                               "Start Voltage (V),0.0\r\n"
                                               "End Voltage (V),2.0\r\n"
                                               "Voltage Increment (V),0.02\r\n"
                                               "Settle Time (s),0.0\r\n"
                                               "Hysteresis I-V,True\r\n"));
        const SaveOutcome again =
            writeIVLSettings(dir.path(), "Device 1", runRecord(SettingsSchema::Tab::IVL));
        // The numbering that avoids overwriting applies inside the Settings folder too.
        QCOMPARE(again.path, dir.filePath("Settings/Device 1 IVL Settings (2).csv"));
    }

    void lifetimeFiles() {
        QTemporaryDir dir;
        // An empty file already holds the plain pixel-1 name, so pixel 1 must be numbered while
        // pixel 2 gets the plain name.
        QFile taken(dir.filePath("Device 1 Pixel 1.csv"));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();

        const SaveOutcome p1 = createLifetimeDataFile(dir.path(), "Device 1", 1);
        const SaveOutcome p2 = createLifetimeDataFile(dir.path(), "Device 1", 2);
        QVERIFY(p1.ok && p2.ok);
        QCOMPARE(p1.path, dir.filePath("Device 1 Pixel 1 (2).csv"));
        QCOMPARE(p2.path, dir.filePath("Device 1 Pixel 2.csv"));
        // A new lifetime file holds only the header row; samples are added later, one row at a
        // time.
        QCOMPARE(readAll(p2.path), QByteArray("Time (s),V (V),I LED (A),I PD (A)\r\n"));

        // The time keeps every digit it is given, -0.00012 stays decimal while 1e-05 is written
        // with an exponent, and 7200.0 keeps its ".0".
        QVERIFY(appendLifetimeSample(p2.path, {3600.0123456789, -3.5, -0.00012, 1e-05}).ok);
        QVERIFY(appendLifetimeSample(p2.path, {7200.0, -3.5, 0.0, 2e-05}).ok);
        QCOMPARE(readAll(p2.path), QByteArray("Time (s),V (V),I LED (A),I PD (A)\r\n"
                                              "3600.0123456789,-3.5,-0.00012,1e-05\r\n"
                                              "7200.0,-3.5,0.0,2e-05\r\n"));
        // Appending to the pixel-2 file leaves the pixel-1 file with only its header.
        QCOMPARE(readAll(p1.path), QByteArray("Time (s),V (V),I LED (A),I PD (A)\r\n"));

        const SaveOutcome s =
            writeLifetimeSettings(dir.path(), "Device 1", runRecord(SettingsSchema::Tab::Lifetime));
        QVERIFY2(s.ok, qPrintable(s.message));
        QCOMPARE(s.path, dir.filePath("Settings/Device 1 Lifetime Settings.csv"));
        QCOMPARE(readAll(s.path), QByteArray("Voltage Source,SMU 1\r\n"
                                             "LED Current Range,3\r\n"
                                             "Photodiode Current Range,0\r\n"
                                             "Sampling Rate,4096\r\n"
                                             "Pixel Switching,Automated\r\n"
                                             "Pixels to Measure,\"[1, 3]\"\r\n"
                                             "Pixel Area (cm^2),0.045\r\n"
                                             "Inverted Device,False\r\n"
                                             "Duration (Hours),24.0\r\n"
                                             "Interval (mins),1.5\r\n"
                                             "Hold Voltage (V),-3.5\r\n"));
    }

    void settingsValuesShown() {
        SettingDict r = runRecord(SettingsSchema::Tab::IVL);
        r["SYSTEM"].insert("led_smu_no", SettingValue(1));
        r["SYSTEM"].insert("osr", SettingValue(0));
        r["DEVICE"].insert("switching", SettingValue(1));
        r["DEVICE"].insert("inverted", SettingValue(1));
        r["DEVICE"].insert("pixel_list", SettingValue(QList<int>{4}));
        // The columns are rendered with csvText and nothing is written to disk; each stored code
        // becomes display text, for example led_smu_no 1 shows "SMU 2", osr 0 shows "128" and
        // switching 1 shows "Manual".
        const QString csv = FileFunctions::csvText(ivlSettingsColumns(r));
        QVERIFY(csv.contains("Voltage Source,SMU 2\r\n"));
        QVERIFY(csv.contains("Sampling Rate,128\r\n"));
        QVERIFY(csv.contains("Pixel Switching,Manual\r\n"));
        // A one-element list has no comma, so "[4]" is not quoted, unlike "[1, 3]".
        QVERIFY(csv.contains("Pixels to Measure,[4]\r\n"));
        QVERIFY(csv.contains("Inverted Device,True\r\n"));
    }

    void failures() {
        QTemporaryDir dir;
        IVLResult result;
        result.insert(1, record({{0.0, 0.0, 0.0}}));

        // A device label from a hand-edited profile cannot put a file outside the directory.
        QVERIFY(QDir(dir.path()).mkdir("save"));
        const QString save = dir.filePath("save");
        const QString forbidden = "File name not valid, cannot contain \\ / : * ? \" < > |";
        // The three labels cover a parent step, a separator inside the name and an absolute path,
        // and each writer must refuse all of them with the forbidden-character message.
        for (const QString& label : {QString("../x"), QString("a/b"), QString("/tmp/x")}) {
            QCOMPARE(writeIVLData(save, label, result).message, forbidden);
            QCOMPARE(createLifetimeDataFile(save, label, 1).message, forbidden);
            QCOMPARE(writeIVLSettings(save, label, runRecord(SettingsSchema::Tab::IVL)).message,
                     forbidden);
        }
        // The writers saved into the "save" subfolder, so a "../x" that escaped would land in this
        // directory; an empty file list shows that nothing got out.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());

        // A missing directory gives the data writer its own message, while the settings writer
        // reports only the general "Error saving settings".
        QCOMPARE(writeIVLData(dir.filePath("missing"), "D", result).message,
                 QString("Save directory does not exist"));
        QCOMPARE(writeIVLSettings(dir.filePath("missing"), "D", runRecord(SettingsSchema::Tab::IVL))
                     .message,
                 QString("Error saving settings"));

        SettingDict incomplete = runRecord(SettingsSchema::Tab::IVL);
        // Emptying the I-V-L section leaves the settings columns without their values, and the
        // writer reports the general error.
        incomplete["IVL"] = SettingSection();
        QCOMPARE(writeIVLSettings(dir.path(), "D", incomplete).message,
                 QString("Error saving settings"));
        // Lifetime settings from an I-V-L record: the lifetime values are missing.
        QCOMPARE(
            writeLifetimeSettings(dir.path(), "D", runRecord(SettingsSchema::Tab::IVL)).message,
            QString("Error saving settings"));

        // The sample is default-constructed, and its parent folder does not exist; the message
        // ends with a full stop, unlike the other messages.
        const SaveOutcome gone = appendLifetimeSample(dir.filePath("missing/p.csv"), {});
        QVERIFY(!gone.ok);
        QCOMPARE(gone.message, QString("Error saving data."));
    }

  private:
    QTemporaryDir home;
};

// Runs without a GUI application object, since writing files needs no widgets.
QTEST_GUILESS_MAIN(TestMeasurementFiles)
#include "tst_measurementfiles.moc"
