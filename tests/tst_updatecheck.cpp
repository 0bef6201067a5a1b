// The update check's fetch against a local HTTP server, and lumivar-cli check-update's messages
// and exit statuses.

#include "fixtures/ChildProcess.h"
#include "fixtures/HttpServer.h"
#include "util/Defaults.h"
#include "util/UpdateCheck.h"

#include <QNetworkProxy>
#include <QProcess>
#include <QtTest>

using fixtures::HttpAnswer;
using fixtures::HttpServer;

namespace {

// Parses "2.2.2" and dereferences the result without checking it, so the parse has to succeed for
// this literal. Every check below compares the served version against this value.
Version current() {
    return *Version::parse(QStringLiteral("2.2.2"));
}

// A short transfer time-out keeps the silent-server case quick.
constexpr int kTimeoutMs = 400;

}  // namespace

// One local HTTP server serves every case for the whole run. Its routes are set once in
// initTestCase, and each test reads `requested` to see which paths the server was asked for.
class TestUpdateCheck : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void check_data();
    void check();
    void silentServerEndsWithinTimeout();
    void refusedConnection();
    void onlyWebAddresses();
    void cli_data();
    void cli();

  private:
    void serveAll();
    HttpServer server_;
};

// Runs once before any test. The CLI child and the in-process fetch both reach `server_`, so the
// server must already be listening when the routes are added.
void TestUpdateCheck::initTestCase() {
    // Whatever the environment says, these requests stay on loopback.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // QSignalSpy in cli() records the two-argument finished signal, and that signal carries a
    // QProcess::ExitStatus, so the type must be registered before the spy is built.
    qRegisterMetaType<QProcess::ExitStatus>();
    QVERIFY(server_.listening());
    serveAll();
}

// Each path stands for one server behaviour. Some bodies are sent as UTF-16 (utf16) and some as
// raw bytes (ok), so the check is exercised on both encodings.
void TestUpdateCheck::serveAll() {
    // The leading "v" and the trailing CR LF are expected to be stripped: check_data wants "2.3.0"
    // offered for this body.
    server_.route("/new", HttpAnswer::utf16("v2.3.0\r\n"));
    server_.route("/same", HttpAnswer::utf16("2.2.2"));
    // A pre-release of a newer number is expected to count as up to date, not as an update.
    server_.route("/beta", HttpAnswer::utf16("2.3.0-beta1"));
    // The two UTF-8 bodies differ only in byte count: "2.2.10\n" is 7 bytes and "2.3.0\n" is 6.
    // check_data expects the first to parse and the second to fail with "not a version".
    server_.route("/utf8-odd", HttpAnswer::ok("2.2.10\n"));
    server_.route("/utf8-even", HttpAnswer::ok("2.3.0\n"));
    server_.route("/moved", HttpAnswer::redirect("/new"));
    server_.route("/moved-twice", HttpAnswer::redirect("/moved"));
    // Redirects to itself with no end, so the fetch has to give up instead of following it
    // forever.
    server_.route("/loop", HttpAnswer::redirect("/loop"));
    // The target is not an HTTP address. check() asserts that only "/to-file" was requested, which
    // shows the redirect was refused rather than followed.
    server_.route("/to-file", HttpAnswer::redirect("file:///etc/hostname"));
    server_.route("/error", HttpAnswer::failing(500));
    server_.route("/empty", HttpAnswer::ok(QByteArray()));
    // An 8 MiB body is expected to be rejected by size, with a reason that contains "larger than".
    server_.route("/huge", HttpAnswer::ok(QByteArray(8 * 1024 * 1024, '2')));
    // Never answers, so only the transfer time-out can end the request (see
    // silentServerEndsWithinTimeout).
    server_.route("/silent", HttpAnswer::never());
}

void TestUpdateCheck::check_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("offered");
    // An empty `reason` column always passes the contains() check in check(). It only constrains
    // the rows that name a fragment.
    QTest::addColumn<QString>("reason");  // a part of the failure's reason

    // The outcome is stored as int because the enum has no registered test-data type. check()
    // casts result.outcome the same way before comparing.
    const int available = int(UpdateCheck::Outcome::UpdateAvailable);
    const int upToDate = int(UpdateCheck::Outcome::UpToDate);
    const int failed = int(UpdateCheck::Outcome::Failed);
    QTest::newRow("200, newer") << "/new" << available << "2.3.0"
                                << "";
    QTest::newRow("200, same") << "/same" << upToDate << ""
                               << "";
    QTest::newRow("200, beta") << "/beta" << upToDate << ""
                               << "";
    QTest::newRow("UTF-8, odd length") << "/utf8-odd" << available << "2.2.10"
                                       << "";
    QTest::newRow("UTF-8, even length") << "/utf8-even" << failed << ""
                                        << "not a version";
    QTest::newRow("redirect") << "/moved" << available << "2.3.0"
                              << "";
    QTest::newRow("two redirects") << "/moved-twice" << available << "2.3.0"
                                   << "";
    QTest::newRow("redirect loop") << "/loop" << failed << ""
                                   << "";
    QTest::newRow("redirect to a file") << "/to-file" << failed << ""
                                        << "";
    QTest::newRow("404") << "/nowhere" << failed << ""
                         << "";
    QTest::newRow("500") << "/error" << failed << ""
                         << "";
    QTest::newRow("empty body") << "/empty" << failed << ""
                                << "not a version";
    QTest::newRow("huge body") << "/huge" << failed << ""
                               << "larger than";
}

// `requested` is cleared first, so last() and the whole-list comparison below only see requests
// made for this row.
void TestUpdateCheck::check() {
    QFETCH(QString, path);
    QFETCH(int, outcome);
    QFETCH(QString, offered);
    QFETCH(QString, reason);
    server_.requested.clear();
    // 5000 ms is long enough that no row here fails by time-out. Time-outs are tested separately
    // with kTimeoutMs.
    const UpdateCheck::Result result = UpdateCheck::run(server_.url(path), current(), 5000);
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(result.version, offered);
    QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
    // Both "/moved" and "/moved-twice" must end their chain at "/new". The last path the server
    // saw proves each hop was followed.
    if (path.startsWith("/moved")) QCOMPARE(server_.requested.last(), QByteArray("/new"));
    if (path == "/to-file") QCOMPARE(server_.requested, QList<QByteArray>{"/to-file"});
}

// With a 400 ms limit the failure reason must name that limit. The server must also have received
// the request, so the wait really was for an answer and not for a connection.
void TestUpdateCheck::silentServerEndsWithinTimeout() {
    const UpdateCheck::Result result =
        UpdateCheck::run(server_.url("/silent"), current(), kTimeoutMs);
    QCOMPARE(result.outcome, UpdateCheck::Outcome::Failed);
    QVERIFY2(result.reason.contains("no answer within 400 ms"), qPrintable(result.reason));
    QCOMPARE(server_.requested.last(), QByteArray("/silent"));
}

// Listening on port 0 gets a free port from the system. The probe is destroyed when its block
// ends, so nothing listens there and the connection is refused.
void TestUpdateCheck::refusedConnection() {
    // A port that was just free on our address and has nobody listening.
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress("127.0.0.103"), 0));
        port = probe.serverPort();
    }
    const QUrl url(QStringLiteral("http://127.0.0.103:%1/version.txt").arg(port));
    const UpdateCheck::Result result = UpdateCheck::run(url, current(), 5000);
    QCOMPARE(result.outcome, UpdateCheck::Outcome::Failed);
    // Only a non-empty reason is required, since the wording of a refusal is not fixed here.
    QVERIFY(!result.reason.isEmpty());
}

// fetch() is called directly. Each of these addresses is expected to be rejected by scheme with
// the same message, including the empty string and "::", which have no http or https scheme.
void TestUpdateCheck::onlyWebAddresses() {
    for (const char* address : {"file:///etc/hostname", "ftp://127.0.0.100/v.txt", "", "::"}) {
        const UpdateCheck::Fetch fetched =
            UpdateCheck::fetch(QUrl(QString::fromLatin1(address)), 1000);
        QVERIFY2(!fetched.ok, address);
        QVERIFY(fetched.error.contains("not an http or https address"));
    }
}

void TestUpdateCheck::cli_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("errFirstLine");

    // The download page comes from Defaults, so the expected line follows whatever that constant
    // holds.
    const QString downloads = Defaults::DOWNLOAD_PAGE;
    QTest::newRow("newer") << QStringList{"--url", server_.url("/new").toString()} << 0
                           << "Version 2.3.0 available: " + downloads + "\n"
                           << "";
    // An up-to-date result still exits with 0. Only a failed check (exit 1) and a usage error
    // (exit 2) change the status.
    QTest::newRow("up to date") << QStringList{"--url", server_.url("/same").toString()} << 0
                                << "Software is up to date.\n"
                                << "";
    QTest::newRow("redirect") << QStringList{"--url", server_.url("/moved").toString()} << 0
                              << "Version 2.3.0 available: " + downloads + "\n"
                              << "";
    QTest::newRow("404") << QStringList{"--url", server_.url("/nowhere").toString()} << 1 << ""
                         << "Error: Unable to check if software update is available";
    QTest::newRow("not a version")
        << QStringList{"--url", server_.url("/empty").toString()} << 1 << ""
        << "Error: Unable to check if software update is available";
    // Argument errors exit with 2 and print a one-line usage hint that names the bad argument.
    QTest::newRow("unknown argument")
        << QStringList{"--uri", "x"} << 2 << ""
        << "lumivar-cli check-update: unknown argument '--uri' (see 'lumivar-cli "
           "check-update --help')";
    QTest::newRow("--url without address")
        << QStringList{"--url"} << 2 << ""
        << "lumivar-cli check-update: --url needs an address (see 'lumivar-cli "
           "check-update --help')";
}

// Runs the real CLI binary against the in-process server and compares the exit code, the whole of
// stdout and the first line of stderr.
void TestUpdateCheck::cli() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, errFirstLine);

    QProcess proc;
    // qOverload picks the two-argument finished signal. Waiting on the spy turns the event loop,
    // which waitForFinished would not do.
    QSignalSpy finished(&proc, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    proc.start(binDir() + "/lumivar-cli", QStringList{"check-update"} + args);
    QVERIFY2(proc.waitForStarted(60000), qPrintable(proc.errorString()));
    // The server lives on this thread: keep the event loop turning while the child asks it.
    QVERIFY(finished.wait(60000));
    QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
    QCOMPARE(proc.exitCode(), exitCode);
    QCOMPARE(QString::fromUtf8(proc.readAllStandardOutput()), out);
    const QString err = QString::fromUtf8(proc.readAllStandardError());
    // Only the first stderr line is fixed. The lines that follow carry the failure's detail, which
    // can vary.
    QCOMPARE(err.section('\n', 0, 0), errFirstLine);
    if (exitCode == 1) QVERIFY2(err.count('\n') == 2, qPrintable(err));  // the message, then why
}

QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
