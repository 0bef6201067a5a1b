// The profile store: INI text, the reading dialect, listing, name checks and removal.
#include "util/AppErrors.h"
#include "util/FileFunctions.h"
#include "util/SettingsSchema.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace FileFunctions;

namespace {
const QString kSoftware = QStringLiteral("Brenvoll/Lifetime");

#ifdef Q_OS_WIN
// Profiles are written with the platform's line ending, so the expected text in writesExactIniText
// swaps each "\n" for this.
const QByteArray kEol = "\r\n";
#else
const QByteArray kEol = "\n";
#endif

// The sections and keys come out in the order they are inserted here, and writesExactIniText
// checks that order along with the value formats: 24.0 keeps its ".0" and the list is written as
// "[1, 2, 5, 6]".
SettingDict lifetimeRecord() {
    SettingDict r;
    SettingSection s;
    s.insert("address", SettingValue("COM3"));
    s.insert("led_smu_no", SettingValue(0));
    s.insert("led_i_range", SettingValue(0));
    s.insert("pd_i_range", SettingValue(3));
    s.insert("osr", SettingValue(5));
    r.insert("SYSTEM", s);
    SettingSection l;
    l.insert("duration", SettingValue(24.0));
    l.insert("interval", SettingValue(1.0));
    l.insert("hold_v", SettingValue(3.5));
    r.insert("LIFETIME", l);
    SettingSection d;
    d.insert("switching", SettingValue(0));
    d.insert("pixel_list", SettingValue(QList<int>{1, 2, 5, 6}));
    d.insert("pixel_area", SettingValue(0.045));
    d.insert("inverted", SettingValue(0));
    r.insert("DEVICE", d);
    SettingSection v;
    v.insert("auto_save", SettingValue(1));
    v.insert("directory", SettingValue("C:\\Measurements"));
    v.insert("device", SettingValue("Device 1"));
    r.insert("SAVE", v);
    return r;
}

// Writes `bytes` exactly as given, with no line ending conversion, and creates any missing folders
// first; this is how the tests put hand-made text in front of the reader.
void writeRaw(const QString& path, const QByteArray& bytes) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
}  // namespace

class TestProfiles : public QObject {
    Q_OBJECT

  private slots:
    // Every profile path in these tests lies under `base` through LOCALAPPDATA, or under `home`
    // through HOME when LOCALAPPDATA is unset.
    void initTestCase() {
        QVERIFY(base.isValid());
        QVERIFY(home.isValid());
        qputenv("LOCALAPPDATA", QFile::encodeName(base.path()));
        qputenv("HOME", QFile::encodeName(home.path()));
        // The per-user data folder must follow HOME, not a data home set outside the test.
        qunsetenv("XDG_DATA_HOME");
    }

    // The profile folder is the base path, then one fixed folder, then the software path, all with
    // native separators.
    void baseFolder() {
        QCOMPARE(profileFolder(kSoftware),
                 QDir::toNativeSeparators(base.path() + "/Kestrine/Brenvoll/Lifetime"));
        qunsetenv("LOCALAPPDATA");
        const QString fallback = profileBaseFolder();
        // LOCALAPPDATA is put back before the checks below, so that a failing check cannot leave
        // it unset for the tests that follow.
        qputenv("LOCALAPPDATA", QFile::encodeName(base.path()));
        QVERIFY2(fallback.startsWith(QDir::toNativeSeparators(home.path())), qPrintable(fallback));
        QVERIFY(fallback.endsWith("Kestrine"));
    }

    void writesExactIniText() {
        writeConfigFile(kSoftware, "Last Used", lifetimeRecord());
        QFile f(profilePath(kSoftware, "Last Used"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray expected =
            QByteArray(
                "[SYSTEM]\naddress = COM3\nled_smu_no = 0\nled_i_range = 0\n"
                "pd_i_range = 3\nosr = 5\n\n"
                "[LIFETIME]\nduration = 24.0\ninterval = 1.0\nhold_v = 3.5\n\n"
                "[DEVICE]\nswitching = 0\npixel_list = [1, 2, 5, 6]\n"
                "pixel_area = 0.045\ninverted = 0\n\n"
                "[SAVE]\nauto_save = 1\ndirectory = C:\\Measurements\n"
                "device = Device 1\n\n")
                .replace("\n", kEol);
        // The file is compared byte for byte, so spacing, blank lines between sections and line
        // endings all count.
        QCOMPARE(f.readAll(), expected);
    }

    // An empty value still keeps the " = " separator, which leaves a trailing space after the
    // equals sign.
    void emptyValueLeavesEqualsAndSpace() {
        SettingDict r;
        SettingSection s;
        s.insert("address", SettingValue(""));
        r.insert("SYSTEM", s);
        QCOMPARE(profileText(r), QString("[SYSTEM]\naddress = \n\n"));
    }

    // When read back, values lose their outer spaces, so "  Device 50% " comes back as "Device
    // 50%". Percent signs and %HOME% stay literal, and the sections keep the order they were
    // written in.
    void roundTrip() {
        SettingDict r = lifetimeRecord();
        r["SAVE"].insert("device", SettingValue("  Device 50% "));
        r["SAVE"].insert("directory", SettingValue("/data/%HOME%/x"));
        writeConfigFile(kSoftware, "Round", r);
        const ProfileText p = readConfigFile(kSoftware, "Round");
        QCOMPARE(p.keys(), (QStringList{"SYSTEM", "LIFETIME", "DEVICE", "SAVE"}));
        QCOMPARE(p.value("SAVE").value("device"), QString("Device 50%"));  // trimmed
        QCOMPARE(p.value("SAVE").value("directory"), QString("/data/%HOME%/x"));
        QCOMPARE(p.value("DEVICE").value("pixel_list"), QString("[1, 2, 5, 6]"));
        QCOMPARE(p.value("SYSTEM").value("address"), QString("COM3"));
        // ... and converts back to the same record (address aside, which is not loaded).
        const SettingDict loaded =
            SettingsSchema::loadRecord(SettingsSchema::Tab::Lifetime, p, "COM3");
        // The expected record takes the trimmed device name, because trimming on read cannot give
        // the spaces back.
        r["SAVE"].insert("device", SettingValue("Device 50%"));
        QCOMPARE(loaded, r);
    }

    // A hand-edited value continued on further lines loads with line breaks; "Last Used" is
    // then written from it and must read back, or every later start fails to load.
    void continuedValueRoundTrip() {
        // Indented lines continue the key above them: each one is trimmed and joined with "\n", so
        // "/data", "  more" and "\tend" read as "/data\nmore\nend".
        const ProfileText in =
            parseProfileText("[SAVE]\nauto_save = 1\ndirectory = /data\n  more\n\tend\n");
        QCOMPARE(in.value("SAVE").value("directory"), QString("/data\nmore\nend"));
        SettingDict r = lifetimeRecord();
        r["SAVE"].insert("directory", SettingValue(in.value("SAVE").value("directory")));
        // The writer has to put a multi-line value into a form the reader takes as continuation
        // lines. If it did not, the lines after the first would turn into a malformed line or a
        // stray key, and the keys after them would be lost.
        writeConfigFile(kSoftware, "Continued", r);
        const ProfileText p = readConfigFile(kSoftware, "Continued");
        QCOMPARE(p.value("SAVE").value("directory"), QString("/data\nmore\nend"));
        QCOMPARE(p.value("SAVE").value("device"), QString("Device 1"));
    }

    void rewriteReplaces() {
        SettingDict r = lifetimeRecord();
        writeConfigFile(kSoftware, "Again", r);
        r["SYSTEM"].insert("osr", SettingValue(8));
        writeConfigFile(kSoftware, "Again", r);
        // Writing again under the same name replaces the whole file, so only the new osr is read
        // back.
        QCOMPARE(readConfigFile(kSoftware, "Again").value("SYSTEM").value("osr"), QString("8"));
    }

    void writeFailureIsQuiet() {
        // The profile folder's place is taken by a file: nothing is written, nothing thrown.
        const QString software = "Blocked/Tab";
        // A plain file sits where the software's parent folder should be, so that folder cannot be
        // created.
        writeRaw(base.path() + "/Kestrine/Blocked", "not a folder");
        writeConfigFile(software, "Last Used", lifetimeRecord());
        QVERIFY(!QFile::exists(profilePath(software, "Last Used")));

#ifdef Q_OS_UNIX
        // Only for non-root users, because root ignores the owner's write bit and the write would
        // then succeed.
        if (::geteuid() != 0) {
            // A profile the file system will not let us write stays as it was.
            writeConfigFile(kSoftware, "Protected", lifetimeRecord());
            const QString path = profilePath(kSoftware, "Protected");
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray before = f.readAll();
            f.close();
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
            SettingDict changed = lifetimeRecord();
            changed["SYSTEM"].insert("osr", SettingValue(8));
            writeConfigFile(kSoftware, "Protected", changed);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray after = f.readAll();
            f.close();
            // The write bit is put back before the comparison, so the file does not stay read-only
            // if the check fails.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            QCOMPARE(after, before);
        }
#endif
    }

    // "../Escaped" must not end up in the parent of the software folder. Reading "../Lifetime/Last
    // Used", which leads to the "Last Used" file written by writesExactIniText earlier in slot
    // order, throws NotFoundError instead of being read.
    void namesCannotLeaveTheFolder() {
        writeConfigFile(kSoftware, "../Escaped", lifetimeRecord());
        QVERIFY(!QFile::exists(profileFolder("Brenvoll") + "/Escaped.ini"));
        QVERIFY_EXCEPTION_THROWN(readConfigFile(kSoftware, "../Lifetime/Last Used"), NotFoundError);
    }

    // Each row checks one rule of the reader: either ":" or "=" splits a line at whichever comes
    // first; keys are lower-cased and keys and values are trimmed; lines starting with # or ; are
    // skipped even when indented; continuation lines are joined; CR LF is accepted; section names
    // keep their case; and % is left as it is.
    void readingDialect_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("colon and trimming") << QByteArray("[A]\n  Key :  value  \n") << "A"
                                            << "key"
                                            << "value";
        QTest::newRow("first of = and :") << QByteArray("[A]\nk = a:b=c\n") << "A"
                                          << "k"
                                          << "a:b=c";
        QTest::newRow("comments and blank lines")
            << QByteArray("# top\n\n[A]\n; note\n   # indented note\nk=v\n") << "A"
            << "k"
            << "v";
        QTest::newRow("continuation") << QByteArray("[A]\nk = one\n  two\n\tthree\n") << "A"
                                      << "k"
                                      << "one\ntwo\nthree";
        QTest::newRow("CR LF and empty value") << QByteArray("[A]\r\nk = \r\n") << "A"
                                               << "k"
                                               << "";
        QTest::newRow("section names keep case") << QByteArray("[a]\nx=1\n[A]\nk=2\n") << "A"
                                                 << "k"
                                                 << "2";
        QTest::newRow("percent kept") << QByteArray("[A]\nk = 100%(x)s\n") << "A"
                                      << "k"
                                      << "100%(x)s";
    }
    void readingDialect() {
        QFETCH(QByteArray, text);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        // Every row writes over the same "Dialect" profile before reading it.
        writeRaw(profilePath(kSoftware, "Dialect"), text);
        const ProfileText p = readConfigFile(kSoftware, "Dialect");
        QVERIFY(p.contains(section));
        QVERIFY(p.value(section).contains(key));
        QCOMPARE(p.value(section).value(key), value);
    }

    // Each of these texts makes readConfigFile throw ReadError.
    void malformed_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("key before first section") << QByteArray("k = 1\n[A]\n");
        QTest::newRow("duplicate section") << QByteArray("[A]\nk=1\n[A]\nj=2\n");
        // Keys are compared after lower-casing, so "Key" and "key" count as the same key twice.
        QTest::newRow("duplicate key after lower-casing") << QByteArray("[A]\nKey=1\nkey=2\n");
        QTest::newRow("line without separator") << QByteArray("[A]\njust words\n");
        QTest::newRow("empty key") << QByteArray("[A]\n = 3\n");
        QTest::newRow("indented line without a key before it") << QByteArray("[A]\n  loose\n");
    }
    void malformed() {
        QFETCH(QByteArray, text);
        writeRaw(profilePath(kSoftware, "Bad"), text);
        QVERIFY_EXCEPTION_THROWN(readConfigFile(kSoftware, "Bad"), ReadError);
    }

    // A missing profile throws NotFoundError. A folder that has a profile's name exists but cannot
    // be read as a file, so it throws ReadError instead; the folder is removed afterwards.
    void notFoundAndUnreadable() {
        QVERIFY_EXCEPTION_THROWN(readConfigFile(kSoftware, "Nobody"), NotFoundError);
        QVERIFY(QDir().mkpath(profilePath(kSoftware, "Folder")));  // Folder.ini is a folder
        QVERIFY_EXCEPTION_THROWN(readConfigFile(kSoftware, "Folder"), ReadError);
        QVERIFY(QDir().rmdir(profilePath(kSoftware, "Folder")));
    }

    // With no folder the list is empty in the optional sense, and with an empty folder it is an
    // empty list. Only names ending in lower-case ".ini" count, so "y.INI" and "z.txt" are left
    // out, and names are listed without the extension. The names are sorted because the test does
    // not depend on the order of the listing.
    void listing() {
        const QString software = "Corvessa/I-V Characterisation";
        QVERIFY(!getConfigList(software).has_value());  // the folder does not exist
        QVERIFY(QDir().mkpath(profileFolder(software)));
        QVERIFY(getConfigList(software).has_value());
        QVERIFY(getConfigList(software)->isEmpty());
        writeRaw(profilePath(software, "x"), "[A]\n");
        writeRaw(profileFolder(software) + "/y.INI", "[A]\n");
        writeRaw(profileFolder(software) + "/z.txt", "[A]\n");
        writeRaw(profilePath(software, "Last Used"), "[A]\n");
        QStringList names = *getConfigList(software);
        names.sort();
        QCOMPARE(names, (QStringList{"Last Used", "x"}));
    }

    // Only the empty and refused names carry a message; a taken name and a free name both report
    // an empty one.
    void profileNameCheck_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message");
        using O = ProfileNameCheck::Outcome;
        QTest::newRow("empty") << "" << int(O::Empty) << "No profile name given.";
        QTest::newRow("slash") << "a/b" << int(O::Refused)
                               << "File name not valid, cannot contain \\ / : * ? \" < > |";
        QTest::newRow("existing") << "Taken" << int(O::Exists) << "";
        QTest::newRow("free") << "Fresh" << int(O::Free) << "";
    }
    void profileNameCheck() {
        QFETCH(QString, name);
        QFETCH(int, outcome);
        QFETCH(QString, message);
        // "Taken" is written again for every row, so the "existing" row always finds it.
        writeConfigFile(kSoftware, "Taken", lifetimeRecord());
        const ProfileNameCheck check = checkProfileName(kSoftware, name);
        QCOMPARE(int(check.outcome), outcome);
        QCOMPARE(check.message, message);
    }

    // A software path with no profile folder yet is reported through the message.
    void profileNameCheckMissingFolder() {
        const ProfileNameCheck check = checkProfileName("Nowhere/Tab", "Name");
        QCOMPARE(check.message, QString("Save directory does not exist"));
    }

    // A second removal of the same profile throws NotFoundError.
    void removal() {
        writeConfigFile(kSoftware, "Gone", lifetimeRecord());
        removeConfigFile(kSoftware, "Gone");
        QVERIFY(!QFile::exists(profilePath(kSoftware, "Gone")));
        QVERIFY_EXCEPTION_THROWN(removeConfigFile(kSoftware, "Gone"), NotFoundError);
#ifdef Q_OS_UNIX
        if (::geteuid() != 0) {
            const QString software = "Locked/Tab";
            writeConfigFile(software, "Kept", lifetimeRecord());
            const QString folder = profileFolder(software);
            // The folder keeps read and search rights but loses write, so the file inside it
            // cannot be deleted and removeConfigFile is expected to throw PermissionError.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
            bool permission = false;
            try {
                removeConfigFile(software, "Kept");
            } catch (const PermissionError&) {
                permission = true;
            }
            // Write is restored before the check so that the temporary folder can still be deleted
            // if the check fails.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QVERIFY(permission);
        }
#endif
    }

  private:
    // Both folders last as long as the test object and hold every file the tests write.
    QTemporaryDir base;
    QTemporaryDir home;
};

// No widgets are needed, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TestProfiles)
#include "tst_profiles.moc"
