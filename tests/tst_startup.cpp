/*
 * Tests the desktop program's start-up path: where the log file goes, how records look, which
 * files it refuses to write into, the crash report built from a caught exception, and the error
 * dialog shown when an exception escapes an event handler or start-up. It also checks the bundled
 * images, the splash with its thirteen progress stages, and the style sheet's effects on rendered
 * widgets. Logging is process-wide state: each test that calls setupLogging leaves it configured,
 * and cleanup calls shutdownLogging after every test. main has a second role: when
 * TST_STARTUP_TERMINATE_LOG is set, it throws on worker threads instead of running the tests, and
 * terminateWritesTheReport launches it that way.
 */
#include "fixtures/TempHome.h"
#include "gui/CrashReport.h"
#include "gui/LogSetup.h"
#include "gui/LumivarApplication.h"
#include "gui/Startup.h"
#include "tst_gui_modal.h"
#include "util/AppErrors.h"
#include "varnalis/Connection.h"
#include "varnalis/Errors.h"
#include "varnalis/Logging.h"
#include "widgets/Buttons.h"
#include "widgets/SplashProgress.h"

#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QResource>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Matches only the first line of a record (date, time with milliseconds after a comma, then " -
// "), so the continuation lines of a multi-line message are not counted as records.
const QRegularExpression kRecordStart(
    QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} - "));

// Gives empty bytes when the file cannot be opened, so a log that was never created reads as
// holding no records.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Keeps the lines that start a record: a record "... - ERROR - first line" followed by "second
// line" gives one entry.
QStringList recordLines(const QString& path) {
    QStringList out;
    for (const QString& line : QString::fromUtf8(readAll(path)).split(QLatin1Char('\n')))
        if (kRecordStart.match(line).hasMatch()) out << line;
    return out;
}

// If the open fails, QVERIFY records the failure and returns from this helper only; the calling
// test goes on. Truncate replaces whatever a previous row left.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The " - ERROR - " separator picks out the level field, so the result counts the error reports
// one by one.
QStringList errorRecords(const QString& path) {
    return recordLines(path).filter(" - ERROR - ");
}

}  // namespace

// Kept out of line and outside the anonymous namespace so that it shows up by name as a frame of
// its own in the call chain.
[[gnu::noinline]] void failDeepInside(int depth) {
    // Each level adds one more failDeepInside frame: failDeepInside(2) throws from three nested
    // frames. The empty asm volatile after the call leaves work to do after it, so the call is not
    // turned into a jump that would drop the frame.
    if (depth > 0) {
        failDeepInside(depth - 1);
        asm volatile("");
        return;
    }
    // Thrown only at depth 0, the innermost frame, so the report's chain has to reach down through
    // every level above it.
    throw varnalis::SerialError(QStringLiteral("port /dev/ttyACM0 vanished"));
}

class TestStartup : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanup();

    void logRecordFormat_data();
    void logRecordFormat();
    void logFileInTemporaryFolder_data();
    void logFileInTemporaryFolder();
    void logFileThresholdAndTruncation();
    void logFileRefusesUnsafeTargets_data();
    void logFileRefusesUnsafeTargets();
    void crashReportNamesTheOpenedLog_data();
    void crashReportNamesTheOpenedLog();

    void crashReportLines();
    void crashReportOfForeignException();
    void errorInEventHandlerIsReportedAndAppRunsOn();
    void startupFailureReportsAndEndsWithStatusOne();
    void terminateWritesTheReport_data();
    void terminateWritesTheReport();

    void resources_data();
    void resources();
    void splashAndThirteenStages();
    void splashClosedDuringStart();
    void splashProgressStyle();
    void styleSheetLooks_data();
    void styleSheetLooks();
    void programRunsAsChild();

  private:
    // Holds the home folder, the settings and the logs for the whole run. It is removed when the
    // test object is destroyed at the end of main.
    QTemporaryDir dir_;
};

// Points the home folder and QSettings' user scope into dir_, so no test reads or writes the real
// user's settings. The organisation and application names are what QSettings uses to key its
// default store, and registerResources makes the ":/" paths that resources() and the style sheet
// use available.
void TestStartup::initTestCase() {
    QVERIFY(dir_.isValid());
    fixtures::useTemporaryHome(dir_);  // the tabs' settings profiles
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.filePath("settings"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrine"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumivar"));
    registerResources();
}

void TestStartup::cleanup() {
    // Runs after every test function and after each data row, so a log set up in one row never
    // receives the records of the next.
    shutdownLogging();
}

void TestStartup::logRecordFormat_data() {
    QTest::addColumn<QByteArray>("category");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("expected");
    // A fixed time, so each expected record is exact: 89 ms is written as ",089", padded to three
    // digits after a comma.
    const QByteArray time = "2026-03-04 05:06:07,089";
    // Across the rows: the "default" category is written as root, QtCriticalMsg as ERROR and
    // QtFatalMsg as CRITICAL, while other categories keep their own name.
    QTest::newRow("top-level info")
        << QByteArray("default") << int(QtInfoMsg) << "ready" << time + " - root - INFO - ready\n";
    QTest::newRow("library warning")
        << QByteArray("Varnalis") << int(QtWarningMsg) << "Formatter not found"
        << time + " - Varnalis - WARNING - Formatter not found\n";
    QTest::newRow("critical is ERROR") << QByteArray("default") << int(QtCriticalMsg) << "boom"
                                       << time + " - root - ERROR - boom\n";
    QTest::newRow("fatal is CRITICAL")
        << QByteArray("default") << int(QtFatalMsg) << "end" << time + " - root - CRITICAL - end\n";
    QTest::newRow("debug") << QByteArray("Varnalis") << int(QtDebugMsg) << "x"
                           << time + " - Varnalis - DEBUG - x\n";
    // A multi-line message keeps its line breaks and indentation. Only the first line carries the
    // prefix, and one newline ends the record.
    QTest::newRow("lines kept") << QByteArray("default") << int(QtCriticalMsg)
                                << "first\n  second\nthird"
                                << time + " - root - ERROR - first\n  second\nthird\n";
}

void TestStartup::logRecordFormat() {
    QFETCH(QByteArray, category);
    QFETCH(int, type);
    QFETCH(QString, message);
    QFETCH(QByteArray, expected);
    // The same moment as the rows' time string, including the 89 milliseconds.
    const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
    QCOMPARE(formatLogRecord(time, category.constData(), QtMsgType(type), message), expected);
}

void TestStartup::logFileInTemporaryFolder_data() {
    QTest::addColumn<QString>("tmpdir");  // empty: the test's own folder
    QTest::addColumn<QString>("expected");
    QTest::newRow("existing folder") << QString() << QString();
    // Never a bare name, which would land in the working folder and leave the crash dialog
    // without a full path.
    QTest::newRow("folder that does not exist") << QStringLiteral("/nonexistent-lumivar-tmp")
                                                << QStringLiteral("/tmp/Kestrine Lumivar.log");
}

void TestStartup::logFileInTemporaryFolder() {
    QFETCH(QString, tmpdir);
    QFETCH(QString, expected);
    if (tmpdir.isEmpty()) {
        // The expected path is built on the canonical form of the folder, for example with
        // symbolic links in the temporary path resolved, because that is what the log path is
        // compared against.
        tmpdir = QDir(dir_.path()).canonicalPath();
        expected = tmpdir + QStringLiteral("/Kestrine Lumivar.log");
    }
    // Records both the value and whether TMPDIR was set at all. This way a variable that was unset
    // before is unset again afterwards, rather than left set to an empty value.
    const QByteArray saved = qgetenv("TMPDIR");
    const bool hadTmpdir = qEnvironmentVariableIsSet("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmpdir));
    const QString path = logFilePath();
    // The environment is restored before the comparison, because a failing QCOMPARE returns from
    // the test at once and would leave TMPDIR changed for the tests after it.
    if (hadTmpdir)
        qputenv("TMPDIR", saved);
    else
        qunsetenv("TMPDIR");
    QCOMPARE(path, expected);
    // Checked in both rows: even when TMPDIR names a missing folder, the result is the absolute
    // fallback under /tmp.
    QVERIFY(QDir::isAbsolutePath(path));
}

void TestStartup::logFileThresholdAndTruncation() {
    const QString path = dir_.filePath("run.log");
    // A record from an earlier run. It must be gone once setupLogging has opened the file, which
    // shows the file is truncated.
    writeFile(path, "2020-01-01 00:00:00,000 - root - ERROR - from the previous run\n");

    // True when the file was opened. From then on, currentLogPath names that file.
    QVERIFY(setupLogging(path));
    QCOMPARE(currentLogPath(), path);
    // The instrument library sets up its own destination when a Device is made: it must leave
    // ours in place.
    varnalis::initLogging();
    // Below the file's threshold: the lowest level that reaches the file is INFO.
    qDebug("dropped debug record");
    qInfo("started");
    qCWarning(varnalis::lcVarnalis, "Formatter not found");
    // One ERROR record whose second line follows as a continuation line, without a prefix of its
    // own.
    qCritical("first line\nsecond line");

    const QByteArray content = readAll(path);
    QVERIFY2(!content.contains("previous run"), content.constData());
    QVERIFY(!content.contains("dropped debug record"));
    const QStringList records = recordLines(path);
    // Info, warning and error, in the order they were logged; the debug record never reaches the
    // file.
    QCOMPARE(records.size(), 3);
    QVERIFY(records[0].endsWith(" - root - INFO - started"));
    QVERIFY(records[1].endsWith(" - Varnalis - WARNING - Formatter not found"));
    QVERIFY(records[2].endsWith(" - root - ERROR - first line"));
    // The message is kept verbatim after the prefix, line break included, with one trailing
    // newline.
    QVERIFY(content.endsWith("first line\nsecond line\n"));

    // A second start empties the file again.
    QVERIFY(setupLogging(path));
    // After the second setupLogging, only this record remains: the three from the first start were
    // truncated away.
    qInfo("second run");
    QCOMPARE(recordLines(path).size(), 1);

    // The file is created readable and writable by its owner only (mode 0600), so other users of a
    // shared temporary folder cannot read the records.
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
}

void TestStartup::logFileRefusesUnsafeTargets_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("symbolic link to another file") << "symlink";
    QTest::newRow("dangling symbolic link") << "dangling";
    QTest::newRow("second name of another file") << "hardlink";
    QTest::newRow("named pipe") << "fifo";
    QTest::newRow("missing folder") << "nofolder";
}

void TestStartup::logFileRefusesUnsafeTargets() {
    QFETCH(QString, kind);
    QTemporaryDir here;
    // A file that the log must never write into. It is read back after every row and must be
    // unchanged.
    const QString victim = here.filePath("victim.txt");
    writeFile(victim, "weeks of work\n");
    QString path = here.filePath("Kestrine Lumivar.log");
    const QByteArray p = QFile::encodeName(path);
    // Each kind puts something at the log's name first: a link to the victim, a link to a file
    // that does not exist yet (opening it would create that file), a second name of the victim, a
    // named pipe (opening one for writing blocks until a reader appears), or a name inside a
    // missing folder.
    if (kind == "symlink") QCOMPARE(::symlink(QFile::encodeName(victim).constData(), p), 0);
    if (kind == "dangling")
        QCOMPARE(::symlink(QFile::encodeName(here.filePath("made-by-us")).constData(), p), 0);
    if (kind == "hardlink") QCOMPARE(::link(QFile::encodeName(victim).constData(), p), 0);
    if (kind == "fifo") QCOMPARE(::mkfifo(p.constData(), 0600), 0);
    if (kind == "nofolder") path = here.filePath("gone/Kestrine Lumivar.log");

    // Refused without hanging; records then go to this user's own file beside it, or, with no
    // folder, to standard error, and nothing fails.
    QCOMPARE(setupLogging(path), kind != "nofolder");
    // After a refusal, logging goes to userLogFilePath(path), the per-user name beside the common
    // one. With no folder there is no file at all, and the path is empty.
    QCOMPARE(currentLogPath(), kind == "nofolder" ? QString() : userLogFilePath(path));
    qInfo("still running");
    QCOMPARE(readAll(victim), QByteArray("weeks of work\n"));
    // The dangling link's target was never created, so the link was not followed.
    QVERIFY(!QFile::exists(here.filePath("made-by-us")));

    // A later start in a sound place logs to the file again.
    const QString good = here.filePath("good.log");
    // A refusal does not stick: the next setupLogging opens a plain file as usual.
    QVERIFY(setupLogging(good));
    qInfo("to the file");
    QCOMPARE(recordLines(good).size(), 1);
}

// The crash dialog names only a log that was opened and holds the report: the common name when
// it can be opened, this user's own name beside it when the common one is refused (on a shared
// folder, another user's file), and no file when both are refused.
void TestStartup::crashReportNamesTheOpenedLog_data() {
    QTest::addColumn<QString>("common");    // what stands at the common name
    QTest::addColumn<QString>("personal");  // ... and at this user's name
    QTest::addColumn<QString>("named");     // "common", "personal" or "" (none)
    QTest::newRow("openable") << ""
                              << ""
                              << "common";
    QTest::newRow("common refused") << "link"
                                    << ""
                                    << "personal";
    QTest::newRow("both refused") << "link"
                                  << "link"
                                  << "";
}

void TestStartup::crashReportNamesTheOpenedLog() {
    QFETCH(QString, common);
    QFETCH(QString, personal);
    QFETCH(QString, named);
    QTemporaryDir here;
    const QString commonPath = here.filePath("Kestrine Lumivar.log");
    // The per-user name adds "-" and the effective user's login name before ".log", for example
    // "Kestrine Lumivar-<user>.log".
    const QString personalPath = userLogFilePath(commonPath);
    const QString user = QFile::decodeName(getpwuid(geteuid())->pw_name);
    QCOMPARE(personalPath, here.filePath("Kestrine Lumivar-" + user + ".log"));
    const QString victim = here.filePath("victim.txt");
    writeFile(victim, "weeks of work\n");
    // "link" puts a symbolic link to the victim at that name; an empty value leaves the name free.
    for (const auto& [what, path] : {std::pair{common, commonPath}, {personal, personalPath}})
        if (what == "link")
            QCOMPARE(::symlink(QFile::encodeName(victim).constData(),
                               QFile::encodeName(path).constData()),
                     0);

    // True whenever either name could be opened, and false only in the row where both are links.
    QCOMPARE(setupLogging(commonPath), !named.isEmpty());
    const QString expected = named == "common"     ? commonPath
                             : named == "personal" ? personalPath
                                                   : QString();
    QCOMPARE(currentLogPath(), expected);
    // Presses OK on the dialog the error brings up and records what the dialog showed.
    ModalAnswerer answerer(QMessageBox::Ok);
    // The exception escapes the timer's slot into the running event loop. The dialog appears only
    // once the loop has run the timer, hence the QTRY wait of up to 30 s.
    QTimer::singleShot(0, this, [] { throw ReadError(QStringLiteral("profile unreadable")); });
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 30000);
    const QString first = QStringLiteral("Kestrine Lumivar has encountered an unexpected error.");
    // The sentence "It has been logged in <path>" is added only when a log file was actually
    // opened.
    QCOMPARE(answerer.seen.first().text,
             expected.isEmpty() ? first : first + "\nIt has been logged in " + expected);
    if (!expected.isEmpty()) {
        const QStringList records = errorRecords(expected);
        QCOMPARE(records.size(), 1);
        QVERIFY(QString::fromUtf8(readAll(expected)).contains("ReadError: profile unreadable"));
    }
    // Unchanged in every row, including the ones where links to it stood at both names.
    QCOMPARE(readAll(victim), QByteArray("weeks of work\n"));
}

void TestStartup::crashReportLines() {
    QStringList lines;
    try {
        // Depth 2 puts three failDeepInside frames between this test and the throw.
        failDeepInside(2);
    } catch (...) {
        lines = formatReport(std::current_exception());
    }
    // At least the header, one frame and the exception's line. Every entry ends with a newline, so
    // the lines can be joined as they are.
    QVERIFY(lines.size() >= 3);
    for (const QString& line : lines) QVERIFY2(line.endsWith(QLatin1Char('\n')), qPrintable(line));
    QCOMPARE(lines.first(), QStringLiteral("Call chain (most recent call last):\n"));
    QCOMPARE(lines.last(), QStringLiteral("SerialError: port /dev/ttyACM0 vanished\n"));
    // The chain is the one of the throw: it reaches into the failing function, and the frames
    // that merely captured it are left out.
    const auto firstWith = [&](const char* name) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(QLatin1String(name))) return i;
        return -1;
    };
    const int thrower = firstWith("failDeepInside");
    QVERIFY2(thrower > 0, qPrintable(lines.join(QString())));
    // More than one line names failDeepInside, which shows that the nested frames are listed and
    // not only the one that threw.
    QVERIFY(lines.filter("failDeepInside").size() >= 2);
    // The frames that captured the chain, namely the stack-trace library and the exception's
    // constructor, are left out.
    QVERIFY(lines.filter("boost::stacktrace").isEmpty());
    QVERIFY(lines.filter("SerialError::SerialError").isEmpty());
    // Outermost call first: the test function comes before the failing one.
    const int caller = firstWith("crashReportLines");
    QVERIFY(caller > 0 && caller < thrower);
}

void TestStartup::crashReportOfForeignException() {
    QStringList lines;
    try {
        // A standard library exception rather than one of the program's own types, such as
        // SerialError or ReadError.
        throw std::out_of_range("index 7 of 3");
    } catch (...) {
        lines = formatReport(std::current_exception());
    }
    // Its last line still gives the type name and the message that what() returns.
    QCOMPARE(lines.last(), QStringLiteral("std::out_of_range: index 7 of 3\n"));
    // For this exception, the chain is headed as the one where the error was caught, and that
    // chain includes this test function.
    QVERIFY(lines.first().startsWith("Call chain where the error was caught"));
    QVERIFY(!lines.filter("crashReportOfForeignException").isEmpty());
}

void TestStartup::errorInEventHandlerIsReportedAndAppRunsOn() {
    const QString path = dir_.filePath("crash.log");
    QVERIFY(setupLogging(path));
    ModalAnswerer answerer(QMessageBox::Ok);
    bool ranAfter = false;
    // The exception escapes a slot run by the event loop, which is the case the application must
    // report and then survive.
    QTimer::singleShot(0, this, [] {
        throw InvalidValueError(QStringLiteral("Lifetime must be at least 1 minute"));
    });
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 30000);
    // The application goes on handling events after OK.
    QTimer::singleShot(0, this, [&] { ranAfter = true; });
    QTRY_VERIFY_WITH_TIMEOUT(ranAfter, 30000);

    const SeenMessageBox box = answerer.seen.first();
    // The dialog's class, title, critical icon, single OK button and window icon are all checked
    // from what the answerer recorded.
    QCOMPARE(box.className, QStringLiteral("ErrorDialog"));
    QCOMPARE(box.title, QStringLiteral("Kestrine Lumivar Error"));
    QCOMPARE(box.text, QStringLiteral("Kestrine Lumivar has encountered an unexpected error.\n"
                                      "It has been logged in ") +
                           path);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(box.hasWindowIcon);
    // The full report is in the dialog's detailed text: the chain header first, then the type and
    // message last.
    QVERIFY(box.detailedText.startsWith("Call chain (most recent call last):\n"));
    QVERIFY(box.detailedText.endsWith("InvalidValueError: Lifetime must be at least 1 minute\n"));

    // One ERROR record holds the whole report.
    const QStringList records = errorRecords(path);
    QCOMPARE(records.size(), 1);
    // The whole multi-line report forms one record. Its first line ends with the chain header and
    // the rest follows as continuation lines, which is why the file contains the detailed text
    // verbatim.
    QVERIFY(records[0].endsWith(" - root - ERROR - Call chain (most recent call last):"));
    const QString content = QString::fromUtf8(readAll(path));
    QVERIFY(content.contains(box.detailedText));
}

void TestStartup::startupFailureReportsAndEndsWithStatusOne() {
    const QString path = dir_.filePath("startup.log");
    QVERIFY(setupLogging(path));
    ModalAnswerer answerer(QMessageBox::Ok);
    MainWindowOptions options;
    // A failure during start-up: find_devices is called while startUp builds the window.
    options.find_devices = []() -> DeviceDict {
        throw NotFoundError(QStringLiteral("no such port"));
    };
    // Once the report has been shown and OK pressed, runApplication returns status 1.
    QCOMPARE(runApplication(*qApp, options), 1);
    QCOMPARE(answerer.seen.size(), 1);
    QVERIFY(answerer.seen.first().detailedText.endsWith("NotFoundError: no such port\n"));
    // Exactly one record, so the failure is not reported twice on its way out.
    QCOMPARE(errorRecords(path).size(), 1);
    // Neither the splash nor a half-built window is left behind.
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().cbegin(),
                             QApplication::topLevelWidgets().cend(),
                             [](QWidget* w) { return w->isVisible(); }));
}

void TestStartup::terminateWritesTheReport_data() {
    QTest::addColumn<int>("threads");
    QTest::newRow("one thread") << 1;
    // Both end the process at once: one whole report, not two interleaved or a cut-off one.
    QTest::newRow("two threads at once") << 2;
}

void TestStartup::terminateWritesTheReport() {
    QFETCH(int, threads);
    // A child copy of this program throws on threads of its own; nothing catches it there.
    const QString path = dir_.filePath(QStringLiteral("terminate-%1.log").arg(threads));
    // Runs this same test program again. The two variables send its main into the branch that
    // throws on worker threads.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TST_STARTUP_TERMINATE_LOG", path);
    env.insert("TST_STARTUP_TERMINATE_THREADS", QString::number(threads));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(60000));
    // Nothing catches the exception in the child, so it ends by a signal, which QProcess reports
    // as CrashExit, not through an exit code.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QStringList records = errorRecords(path);
    // One ERROR record, even when two threads throw at once.
    QCOMPARE(records.size(), 1);
    const QByteArray content = readAll(path);
    // The report's last line, the type and the message, stands on a line of its own.
    QVERIFY2(content.contains("\nReadError: profile unreadable\n"), content.constData());
    // The chain names the worker function that threw, which is why throwOnWorkerThread is kept out
    // of line.
    QVERIFY(content.contains("throwOnWorkerThread"));
    // The report also goes to standard error exactly once.
    QCOMPARE(child.readAllStandardError().count("ReadError: profile unreadable"), 1);
}

void TestStartup::resources_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::newRow("splash image") << ":/kestrine-logo-tagline" << QSize(630, 387);
    QTest::newRow("refresh") << ":/refresh-icon" << QSize(20, 20);
    QTest::newRow("delete") << ":/delete-icon" << QSize(20, 20);
    QTest::newRow("directory") << ":/directory-icon" << QSize(16, 16);
}

void TestStartup::resources() {
    QFETCH(QString, path);
    QFETCH(QSize, size);
    // format() is decided from the image's own bytes, so this checks the stored data whatever name
    // the resource has.
    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QCOMPARE(image.size(), size);
    QVERIFY(image.hasAlphaChannel());
    // Pixel (0, 0) is fully transparent, not merely present in an image that has an alpha channel.
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);  // transparent corner

    // Sorted by width, so the comparison does not depend on the order in which the icon lists its
    // sizes.
    QList<QSize> sizes = QIcon(":/kestrine-icon").availableSizes();
    std::sort(sizes.begin(), sizes.end(),
              [](const QSize& a, const QSize& b) { return a.width() < b.width(); });
    QCOMPARE(sizes, (QList<QSize>{
                        {16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));
    QSvgRenderer logo(QStringLiteral(":/kestrine-logo-blue-svg"));
    QVERIFY(logo.isValid());
    QCOMPARE(logo.viewBox(), QRect(0, 0, 300, 165));
    QResource sheet(QStringLiteral(":/kestrine-stylesheet"));
    QVERIFY(sheet.isValid());
    // The style sheet is stored compressed in the resource data.
    QVERIFY(sheet.compressionAlgorithm() != QResource::NoCompression);
}

void TestStartup::splashAndThirteenStages() {
    // Empties the default store, so start-up runs without state saved by earlier tests.
    QSettings().clear();
    // Shows the splash and applies the style sheet to the application (the next line checks the
    // sheet). It returns the splash and its progress bar.
    auto [splash, progress] = splashScreen(*qApp);
    QVERIFY(!qApp->styleSheet().isEmpty());  // its effects: styleSheetLooks
    QVERIFY(splash->isVisible());
    QCOMPARE(progress->parentWidget(), splash);
    QCOMPARE(progress->minimum(), 0);
    // Thirteen stages: the bar runs from 0 to 13 and starts at 0.
    QCOMPARE(progress->maximum(), 13);
    QCOMPARE(progress->value(), 0);
    QCOMPARE(progress->alignment(), Qt::AlignCenter);
    QCOMPARE(progress->width(), 600);
    // At the splash's bottom edge, centred.
    QCOMPARE(progress->geometry().center().x(), splash->rect().center().x());
    // bottom() is the last row inside the bar, so the bar ends less than 20 px above the splash's
    // lower edge.
    QVERIFY(splash->height() - progress->geometry().bottom() < 20);

    // Records every change of value, so the stages can be checked one by one afterwards.
    QSignalSpy spy(progress, &QProgressBar::valueChanged);
    int valueDuringBuild = -1;
    bool shownDuringSearch = false;
    MainWindow* built = nullptr;
    MainWindowOptions options;
    // A structured binding cannot be captured before C++20 (clang refuses it).
    SplashProgress* const bar = progress;
    // Called from inside startUp. It records the bar's value at that moment and whether a
    // MainWindow already exists and is visible.
    options.find_devices = [&] {
        valueDuringBuild = bar->value();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* candidate = qobject_cast<MainWindow*>(w)) {
                built = candidate;
                shownDuringSearch = w->isVisible();
            }
        return DeviceDict();
    };
    std::unique_ptr<MainWindow> window = startUp(*qApp, progress, options);
    // The device search runs at stage 12, after the window has been shown. The 13th step comes
    // after the search.
    QCOMPARE(valueDuringBuild, 12);
    QVERIFY(shownDuringSearch);
    QCOMPARE(built, window.get());
    QCOMPARE(progress->value(), 13);
    QList<int> values;
    for (const QList<QVariant>& call : spy) values << call.at(0).toInt();
    // Each value from 1 to 13 is set once, in order, with none skipped or repeated.
    QCOMPARE(values, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    QCOMPARE(window->windowTitle(), QStringLiteral("Kestrine Lumivar 2.2.2"));

    // finish hides the splash only once the window has been shown, hence the wait.
    splash->finish(window.get());
    QTRY_VERIFY_WITH_TIMEOUT(!splash->isVisible(), 30000);
    QVERIFY(window->close());
}

// A close of the splash during start-up, delivered by a local event loop (the start-up update
// check runs one), deletes it; start-up goes on without touching it and the program runs.
void TestStartup::splashClosedDuringStart() {
    QSettings().clear();
    QPointer<QSplashScreen> closed;
    bool built = false;
    MainWindowOptions options;
    // Finds the visible splash, closes it from a local event loop and waits for it to be
    // destroyed, giving up after 30 s.
    options.find_devices = [&closed, &built] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* splash = qobject_cast<QSplashScreen*>(w); splash && splash->isVisible())
                closed = splash;
        if (closed) {
            QEventLoop loop;
            // Queued, so the close is delivered inside loop.exec(), as a close delivered by
            // start-up's own local loop would be.
            QTimer::singleShot(0, closed, [&closed] { closed->close(); });
            QObject::connect(closed, &QObject::destroyed, &loop, &QEventLoop::quit);
            // A fallback quit after 30 s, so the loop ends even if the splash is never destroyed.
            QTimer::singleShot(30000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        built = true;
        return DeviceDict();
    };
    // Ends the program's event loop once it runs.
    std::function<void()> quitOnceRunning = [&quitOnceRunning, &built] {
        // loopLevel() above 0 means an event loop is running. Until one is, and until find_devices
        // has run, the check is repeated every 10 ms. The function holds a reference to itself so
        // that it can queue itself again.
        if (built && QThread::currentThread()->loopLevel() > 0)
            QCoreApplication::quit();
        else
            QTimer::singleShot(10, qApp, quitOnceRunning);
    };
    QTimer::singleShot(0, qApp, quitOnceRunning);
    // 0: after the quit, the program ended normally, despite the closed splash.
    QCOMPARE(runApplication(*qApp, options), 0);
    // The QPointer was cleared, so the splash was deleted by its close.
    QVERIFY(closed.isNull());
}

// The style sheet's effects, measured on rendered widgets.
void TestStartup::styleSheetLooks_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("expected");
    QTest::newRow("main window background") << "window"
                                            << "#ebedf5";
    QTest::newRow("group box background") << "group"
                                          << "#ffffff";
    QTest::newRow("group box title bold") << "group title"
                                          << "bold";
    QTest::newRow("spin box least width") << "spin"
                                          << "40";
    QTest::newRow("double spin box least width") << "double spin"
                                                 << "50";
    QTest::newRow("radio button font") << "radio"
                                       << "10 bold";
    QTest::newRow("label in a dialog") << "dialog label"
                                       << "#000000";
    QTest::newRow("blue button") << "blue"
                                 << "#39499c";
    QTest::newRow("green button") << "green"
                                  << "#009639";
    QTest::newRow("red button") << "red"
                                << "#ac1b2c";
    QTest::newRow("disabled button") << "disabled"
                                     << "#cccccc";
    QTest::newRow("button text") << "button text"
                                 << "#ffffff 10 bold";
}

void TestStartup::styleSheetLooks() {
    QFETCH(QString, what);
    QFETCH(QString, expected);
    // Applied in every row, since each row builds fresh widgets that must take the sheet's rules.
    applyStyleSheet(*qApp);
    // Shows the widget, waits until it is on screen and reads the colour of one rendered pixel.
    // "not shown" makes the comparison fail with a readable value.
    const auto colourAt = [](QWidget& w, QPoint at) {
        w.show();
        if (!QTest::qWaitForWindowExposed(&w)) return QString("not shown");
        return w.grab().toImage().pixelColor(at).name();
    };
    // For example "10 bold": the point size, plus " bold" when the font is bold.
    const auto fontOf = [](const QWidget& w) {
        return QStringLiteral("%1%2").arg(w.font().pointSize()).arg(w.font().bold() ? " bold" : "");
    };
    // The least width a layout leaves a spin box: its contents' least width plus frame and
    // arrows.
    const auto leastWidth = [](QAbstractSpinBox* box) {
        // The box becomes a child of holder and is deleted with it when the lambda returns; only
        // the width is kept. With a width of 1, the layout gives the box its least width.
        QWidget holder;
        auto* layout = new QHBoxLayout(&holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(box);
        holder.resize(1, 30);
        holder.show();
        QCoreApplication::processEvents();
        return box->width();
    };
    QString measured;
    if (what == "window") {
        QMainWindow window;
        window.resize(200, 150);
        // The middle of the window, away from its frame.
        measured = colourAt(window, {100, 75});
    } else if (what == "group" || what == "group title") {
        QGroupBox group("Title");
        group.resize(200, 150);
        // (100, 100) lies below the title, inside the group's body.
        measured = colourAt(group, {100, 100});
        if (what == "group title") measured = group.font().bold() ? "bold" : "normal";
    } else if (what == "spin" || what == "double spin") {
        QAbstractSpinBox* box =
            what == "spin" ? static_cast<QAbstractSpinBox*>(new QSpinBox) : new QDoubleSpinBox;
        const int width = leastWidth(box);
        // The frame and arrows around the contents, from the same kind of box given a least
        // width of its own.
        QAbstractSpinBox* wide =
            what == "spin" ? static_cast<QAbstractSpinBox*>(new QSpinBox) : new QDoubleSpinBox;
        // The least width given to the contents. For example, if the wide box measures 136, then
        // around is 36, and a plain box of 76 gives 40.
        wide->setStyleSheet("min-width: 100px;");
        const int around = leastWidth(wide) - 100;
        measured = QString::number(width - around);
    } else if (what == "radio") {
        QRadioButton radio("Yes");
        // Shown so that the style sheet's font has been applied before the font is read.
        radio.show();
        measured = fontOf(radio);
    } else if (what == "dialog label") {
        QDialog dialog;
        auto* label = new QLabel("Connect to pixel 7", &dialog);
        label->move(0, 0);
        dialog.resize(200, 100);
        dialog.show();
        // The label's text colour is read from its palette once the dialog has been shown inside
        // it.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        measured = label->palette().color(QPalette::WindowText).name();
    } else if (what == "button text") {
        GreenButton button("Measure");
        button.show();
        measured = button.palette().color(QPalette::ButtonText).name() + " " + fontOf(button);
    } else {
        std::unique_ptr<QPushButton> button;
        if (what == "blue" || what == "disabled") button = std::make_unique<BlueButton>("Measure");
        if (what == "green") button = std::make_unique<GreenButton>("Measure");
        if (what == "red") button = std::make_unique<RedButton>("Measure");
        // The "disabled" row is a BlueButton turned off, so its colour is that of a disabled
        // button.
        button->setEnabled(what != "disabled");
        button->resize(120, 30);
        // (3, 15) lies near the left edge at mid-height, on the button's fill and away from its
        // text.
        measured = colourAt(*button, {3, 15});
    }
    QCOMPARE(measured, expected);
}

// The program itself, as a child: offscreen, in start-up benchmark mode (it closes its window
// once painted) with its stage trace, with a temporary folder of its own that holds a log of an
// earlier run.
void TestStartup::programRunsAsChild() {
    const QString bin = qEnvironmentVariable("LUMIVAR_BIN_DIR");
    // The program's folder comes from the environment; without it, the test is skipped rather than
    // failed.
    if (bin.isEmpty()) QSKIP("LUMIVAR_BIN_DIR is not set");
    QTemporaryDir tmp, home;
    QVERIFY(tmp.isValid() && home.isValid());
    const QString log = tmp.filePath("Kestrine Lumivar.log");
    // The stale record must be gone once the program has started, which shows that it truncates
    // its log.
    writeFile(log, "2020-01-01 00:00:00,000 - root - ERROR - stale line of an earlier run\n");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program show and paint its window without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LUMIVAR_BROADCAST_ADDRESS", "127.255.255.255");
    env.insert("LUMIVAR_STARTUP_BENCH", "1");
    env.insert("LUMIVAR_STARTUP_TRACE", "1");
    // The temporary folder decides where the log goes (the folder holding the stale log), and HOME
    // with the XDG folders keep the settings inside home. LOCALAPPDATA is removed so that it
    // cannot send them anywhere else.
    env.insert("TMPDIR", tmp.path());
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.remove("LOCALAPPDATA");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(bin + "/lumivar", QStringList());
    QVERIFY2(program.waitForFinished(120000), "lumivar did not end");
    const QByteArray out = program.readAllStandardOutput();
    const QByteArray err = program.readAllStandardError();
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
             err.constData());
    // In benchmark mode, the first thing on standard output is "main window shown: ".
    QVERIFY2(out.startsWith("main window shown: "), out.constData());
    // The stages in the order they ran, each with its processor time and wall clock.
    int at = 0;
    // Each stage is searched for from the end of the previous match, so the stages must appear in
    // this order.
    for (const char* stage :
         {"main()", "splash shown", "tabs' views", "menu bar", "window shown", "first paint"}) {
        // For example "startup menu bar processor 41.2 ms (+ 3.0) wall". The stage name is escaped
        // because "main()" contains parentheses.
        const QRegularExpression line(
            QStringLiteral("startup %1 +processor +[0-9.]+ ms \\(\\+ *[0-9.]+\\) +wall")
                .arg(QRegularExpression::escape(QString::fromLatin1(stage))));
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(err), at);
        QVERIFY2(m.hasMatch(), qPrintable(QStringLiteral("%1 in\n%2").arg(stage, err)));
        at = m.capturedEnd();
    }
    QVERIFY(QFile::exists(log));
    QVERIFY(!readAll(log).contains("stale line"));
    // The settings store under the organisation's and the application's names.
    const QSettings store(home.filePath("config/Kestrine/Lumivar.conf"), QSettings::IniFormat);
    // The settings file is an INI file under the XDG config folder. The active tab key shows that
    // the settings were written before the program closed.
    QVERIFY(QFile::exists(store.fileName()));
    QVERIFY(store.contains("MainWindow/active_tab"));
}

void TestStartup::splashProgressStyle() {
    applyStyleSheet(*qApp);
    // The splash bar has its own chunk colour and width; any other bar keeps the common one.
    auto chunkColour = [](QProgressBar& bar) {
        // A full bar with its text hidden, so the pixel sampled at a quarter of the width is the
        // chunk's fill. The colour is passed out through a property, because QVERIFY needs a
        // lambda that returns nothing.
        bar.setRange(0, 10);
        bar.setValue(10);
        bar.setTextVisible(false);
        bar.resize(300, 30);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        const QImage image = bar.grab().toImage();
        bar.setProperty("chunk", image.pixelColor(image.width() / 4, image.height() / 2));
    };
    SplashProgress splash;
    QProgressBar plain;
    chunkColour(splash);
    chunkColour(plain);
    QCOMPARE(splash.property("chunk").value<QColor>(), QColor("#39499c"));
    QCOMPARE(plain.property("chunk").value<QColor>(), QColor("#418FDE"));
    // The splash bar stays 600 wide despite the resize to 300, while the plain bar takes the 300
    // it was given.
    QCOMPARE(splash.width(), 600);
    QCOMPARE(plain.width(), 300);
}

// Kept out of line so that it appears by name in the report's chain, which
// terminateWritesTheReport looks for.
[[gnu::noinline]] void throwOnWorkerThread() {
    throw ReadError(QStringLiteral("profile unreadable"));
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("TST_STARTUP_TERMINATE_LOG")) {
        // Setting the limit to zero means the crash caused by the uncaught exception leaves no
        // core file behind.
        const rlimit noCore{0, 0};  // the abort is expected: leave no core file behind
        setrlimit(RLIMIT_CORE, &noCore);
        // The report hook installed next writes to this log. At least one thread is started, even
        // when the thread count is missing or 0.
        setupLogging(qEnvironmentVariable("TST_STARTUP_TERMINATE_LOG"));
        installExceptHook();
        const int count = qEnvironmentVariableIntValue("TST_STARTUP_TERMINATE_THREADS");
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < qMax(count, 1); ++i)
            threads.emplace_back([&ready, count] {
                // Each thread counts itself in, then waits until all have started, so that with
                // two threads both throw at the same moment.
                ++ready;
                while (ready.load() < count) std::this_thread::yield();
                throwOnWorkerThread();
            });
        // An exception that escapes a std::thread's function calls std::terminate, so these joins
        // last until the process ends; the return is not reached.
        for (std::thread& t : threads) t.join();
        return 0;
    }
    // The application object is made before the tests run, because they use qApp, widgets and its
    // handling of errors in event handlers.
    LumivarApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
