// Save checks, path syntax and the numbering that keeps files from being overwritten.
#include "fixtures/TempHome.h"
#include "util/FilePathCheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace FilePathCheck;

namespace {
// When this QVERIFY fails, it returns only from touch. The failure is recorded, but the calling
// test goes on.
void touch(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}
// Expected message for any of the listed characters; the rows below try each one in turn.
const QString kForbidden =
    QStringLiteral("File name not valid, cannot contain \\ / : * ? \" < > |");
}  // namespace

class TestFilePathCheck : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        fixtures::useTemporaryHome(tmp);
    }

    // A taken name gets " (n)" before its last suffix, with n starting at 2 and skipping numbers
    // already taken. With "Device 1 IV Data.csv" and its "(2)" copy present, the answer is "(3)".
    // A dot that comes first or last in the name starts no suffix, so ".hidden" becomes ".hidden
    // (2)". An entry ending in '/' is made as a folder, and a folder takes its name just as a file
    // does.
    void checkExistingNumbers_data() {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free name unchanged") << QStringList{} << "Device 1 IV Data.csv"
                                             << "Device 1 IV Data.csv";
        QTest::newRow("first number is 2")
            << QStringList{"Device 1 IV Data.csv"} << "Device 1 IV Data.csv"
            << "Device 1 IV Data (2).csv";
        QTest::newRow("skips taken numbers")
            << QStringList{"Device 1 IV Data.csv", "Device 1 IV Data (2).csv"}
            << "Device 1 IV Data.csv"
            << "Device 1 IV Data (3).csv";
        QTest::newRow("only the last dot") << QStringList{"run.2.csv"} << "run.2.csv"
                                           << "run.2 (2).csv";
        QTest::newRow("no suffix") << QStringList{"run"} << "run"
                                   << "run (2)";
        QTest::newRow("leading dot is no suffix") << QStringList{".hidden"} << ".hidden"
                                                  << ".hidden (2)";
        QTest::newRow("trailing dot is no suffix") << QStringList{"name."} << "name."
                                                   << "name. (2)";
        QTest::newRow("a folder counts") << QStringList{"dir.csv/"} << "dir.csv"
                                         << "dir (2).csv";
    }
    void checkExistingNumbers() {
        QFETCH(QStringList, present);
        QFETCH(QString, asked);
        QFETCH(QString, expected);
        // A fresh folder for each row, so names made by earlier rows are not counted.
        QTemporaryDir dir;
        for (const QString& name : present) {
            // The trailing '/' only marks the entry as a folder, so chopped(1) drops it before
            // mkdir.
            if (name.endsWith('/'))
                QVERIFY(QDir(dir.path()).mkdir(name.chopped(1)));
            else
                touch(dir.filePath(name));
        }
        QCOMPARE(checkExisting(dir.filePath(asked)), dir.filePath(expected));
    }

    // A symbolic link whose target does not exist still takes its name, so the link's name gets
    // "(2)".
    void checkExistingCountsDanglingLink() {
        QTemporaryDir dir;
        const QString link = dir.filePath("link.csv");
        QVERIFY(QFile::link(dir.filePath("elsewhere.csv"), link));
        QCOMPARE(checkExisting(link), dir.filePath("link (2).csv"));
    }

    // The rows follow the order in which the checks report: empty folder ("." counts as empty),
    // then a missing folder, then an empty name, then forbidden characters. "missing folder before
    // name" shows that the folder error wins when both are wrong. A name holding "../" is refused
    // for its slash.
    void saveCheckMessagesInOrder_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("message");
        const QString existing = tmp.path();
        const QString missing = tmp.filePath("missing");
        QTest::newRow("empty folder first") << ""
                                            << "" << false << "No save directory entered";
        QTest::newRow("dot folder") << "."
                                    << "x" << false << "No save directory entered";
        QTest::newRow("missing folder before name")
            << missing << "" << false << "Save directory does not exist";
        QTest::newRow("a file is no folder")
            << tmp.filePath("plain.txt") << "x" << false << "Save directory does not exist";
        QTest::newRow("empty name") << existing << "" << false << "No file name entered";
        QTest::newRow("colon") << existing << "a:b" << false << kForbidden;
        QTest::newRow("slash") << existing << "../x IV Data.csv" << false << kForbidden;
        // Each of the remaining forbidden characters, placed between two letters, gets a row named
        // after it.
        for (QChar c : QStringLiteral("\\*?\"<>|"))
            QTest::newRow(qPrintable(QString("char %1").arg(c)))
                << existing << QString("a%1b").arg(c) << false << kForbidden;
        QTest::newRow("valid") << existing << "Device 1 IV Data.csv" << true << "";
    }
    void saveCheckMessagesInOrder() {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QFETCH(QString, message);
        // Made again on every row, so "a file is no folder" always has a plain file to point at.
        touch(tmp.filePath("plain.txt"));
        const CheckResult r = validSaveCheck(folder, name);
        QCOMPARE(r.message, message);
        QCOMPARE(r.valid, valid);
    }

    void unwritableFolder() {
        QString ro = tmp.filePath("readonly");
        QVERIFY(QDir().mkpath(ro));
        // The owner may read and enter the folder but not write in it.
        QVERIFY(QFile::setPermissions(ro, QFile::ReadOwner | QFile::ExeOwner));
#ifdef Q_OS_UNIX
        // Permission bits do not stop root, so the test uses /proc/1 instead and skips if that
        // folder is missing or writable.
        if (::geteuid() == 0) {
            // Permission bits do not stop root; a folder the kernel keeps read-only does.
            ro = QStringLiteral("/proc/1");
            if (!QFileInfo(ro).isDir() || ::access("/proc/1", W_OK) == 0)
                QSKIP("no folder here that the current user may not write to");
        }
#endif
        // Both checks run while the folder is read-only, and their results are kept for the
        // comparisons below.
        const CheckResult r = validFullPathCheck(ro + "/Device 1 IV Data.csv");
        const bool creatable = pathCreatable(ro + "/x");
        // Write permission comes back before any comparison, since a failing comparison leaves the
        // slot at once and would leave the folder read-only.
        QFile::setPermissions(tmp.filePath("readonly"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(r.message, QString("Save directory or file name not valid"));
        QVERIFY(!r.valid);
        QVERIFY(!creatable);
    }

    // The last component is taken as the name and the rest as the folder. "a.csv" has no folder
    // part, so it gets the empty-folder message.
    void fullPathCheckSplitsLastComponent() {
        const CheckResult ok = validFullPathCheck(tmp.filePath("Device 1 IV Data.csv"));
        QVERIFY(ok.valid);
        QCOMPARE(validFullPathCheck(tmp.filePath("missing/a.csv")).message,
                 QString("Save directory does not exist"));
        QCOMPARE(validFullPathCheck("a.csv").message, QString("No save directory entered"));
    }

    // Only syntax is judged here, not existence. An empty path, a component of 300 characters and
    // an embedded NUL are each invalid.
    void pathSyntax_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("existing") << "/tmp" << true;
        QTest::newRow("missing is still valid syntax") << "/no/such/place.csv" << true;
        QTest::newRow("relative") << "a/b.csv" << true;
        QTest::newRow("name too long") << ("/tmp/" + QString(300, 'x')) << false;
        QTest::newRow("NUL") << QString("/tmp/a") + QChar(0) + "b" << false;
    }
    void pathSyntax() {
        QFETCH(QString, path);
        QFETCH(bool, valid);
        QCOMPARE(pathnameValid(path), valid);
    }

    // True for an existing path or a new file in an existing folder. False for an empty path, an
    // over-long name, or a file whose folder is missing.
    void existsOrCreatable() {
        QVERIFY(pathExistsOrCreatable(tmp.filePath("new.csv")));
        QVERIFY(pathExistsOrCreatable(tmp.path()));
        QVERIFY(!pathExistsOrCreatable(""));
        QVERIFY(!pathExistsOrCreatable(tmp.path() + "/" + QString(300, 'y')));
        QVERIFY(!pathCreatable(tmp.filePath("missing/x.csv")));
    }

  private:
    // Shared by all slots, so plain.txt and the readonly folder stay until the object is
    // destroyed.
    QTemporaryDir tmp;
};

QTEST_GUILESS_MAIN(TestFilePathCheck)
#include "tst_filepathcheck.moc"
