// The command language of the instrument library: number texts, words, reply formats, reply
// values, composing and sending on a handle, the duplicate, the serial number and the log.

#include "fixtures/RecordingConnection.h"
#include "varnalis/AddressKind.h"
#include "varnalis/Device.h"
#include "varnalis/Errors.h"
#include "varnalis/Formatters.h"
#include "varnalis/Logging.h"
#include "varnalis/NumberText.h"

#include <QDate>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

using varnalis::Device;
using varnalis::Reply;
using varnalis::SendOptions;
using varnalis::Word;

// Reply is used as a QTest data column, and addColumn<Reply> needs it declared as a metatype.
Q_DECLARE_METATYPE(Reply)

namespace {

// Records what the handle asked of its link, including the `wait` of every read, and can make
// an exchange slow to show that exchanges never overlap.
class ProbeConnection : public varnalis::Connection {
  public:
    // Not used by any test below.
    struct Read {
        bool wait;
    };
    // `writes` and `waits` are appended under `mutex` because background exchanges call write and
    // read from another thread.
    QStringList writes;
    QList<bool> waits;
    // Each read takes the first entry. Once the list is used up, reads return an empty QString.
    QStringList replies;  // answered in order; empty text when none left
    int readDelayMs = 0;
    // `active` goes up in write and down in read, so it counts exchanges that have written but not
    // yet been answered. `maxActive` keeps the highest value it reached.
    std::atomic<int> active{0};
    std::atomic<int> maxActive{0};
    std::atomic<bool> closed{false};
    std::mutex mutex;
    // Runs at the start of every read, before the delay and outside the mutex. This lets a test
    // look at the device while an exchange is still open.
    std::function<void()> duringRead;

    void write(const QByteArray& cmd) override {
        enter();
        std::lock_guard<std::mutex> lock(mutex);
        writes << QString::fromUtf8(cmd);
    }
    // The sleep comes before the lock so that a slow read keeps the exchange open. Any overlapping
    // exchange would then raise `active` above 1.
    QString read(bool wait) override {
        if (duringRead) duringRead();
        if (readDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(readDelayMs));
        std::lock_guard<std::mutex> lock(mutex);
        waits << wait;
        --active;
        return replies.isEmpty() ? QString() : replies.takeFirst();
    }
    void close() override { closed = true; }
    QString toString() const override { return QStringLiteral("<Probe />"); }

  private:
    // Raises maxActive to `now` with a compare-exchange loop. When another thread has stored a
    // larger value, `seen` is reloaded and the loop ends without lowering it.
    void enter() {
        const int now = ++active;
        int seen = maxActive.load();
        while (now > seen && !maxActive.compare_exchange_weak(seen, now)) {
        }
    }
};

// Captures log records while alive.
struct LogCapture {
    struct Record {
        QtMsgType type;
        QString category;
        QString message;
    };
    static inline std::mutex mutex;
    static inline QList<Record> records;
    QtMessageHandler previous;
    // Records from earlier tests are cleared before the handler is installed, so take() returns
    // only what was logged during this capture.
    LogCapture() {
        std::lock_guard<std::mutex> lock(mutex);
        records.clear();
        previous = qInstallMessageHandler(handler);
    }
    // Restores whatever handler was in place before, so log output after the test goes where it
    // did before.
    ~LogCapture() { qInstallMessageHandler(previous); }
    static void handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
        std::lock_guard<std::mutex> lock(mutex);
        records.append({type, QString::fromLatin1(ctx.category), msg});
    }
    // Returns a copy of the records taken under the lock, so the handler can keep appending from
    // other threads while the test reads the copy.
    QList<Record> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return records;
    }
};

// Adds the probe as the handle's connection and gives the handle a virtual clock. Pauses before
// writes are then recorded instead of slept, and tests stay fast.
std::shared_ptr<ProbeConnection> probeOn(Device& device, QStringList replies = {}) {
    auto probe = std::make_shared<ProbeConnection>();
    probe->replies = replies;
    device.add_connection(probe);
    device.set_clock(std::make_shared<fixtures::VirtualClock>());
    return probe;
}

}  // namespace

class TestVarnalis : public QObject {
    Q_OBJECT

  private slots:
    void realText_data();
    void realText();
    void realTextRoundTrips();
    void wordText_data();
    void wordText();

    void autoFormat_data();
    void autoFormat();
    void namedFormats_data();
    void namedFormats();
    void formatFailures_data();
    void formatFailures();

    void replyAccess();
    void replyJson_data();
    void replyJson();

    void composeWritesExactBytes();
    void pendingWordsCarryOver();
    void sendOptionsChooseFormat();
    void unknownFormatWarns();
    void noConnectionLogsTwoErrors();
    void baseConnectionLogsNotImplemented();
    void duplicateKeepsBase();
    void serialRead_data();
    void serialRead();
    void serialReadSendsEachTime();
    void serialWriteBytes();
    void serialWriteDefaults();
    void callbackRunsInBackground();
    void exchangesNeverOverlap();
    void destroyWhileCallbackPolls();
    void inProgressDuringExchange();
    void scopeClosesConnections();
    void textForm();
    void logThreshold_data();
    void logThreshold();
    void addressKind_data();
    void addressKind();
};

// ---- number texts ----------------------------------------------------------------------------

void TestVarnalis::realText_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 2.0 << "2.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("negative zero") << -0.0 << "-0.0";
    QTest::newRow("fraction") << 0.05 << "0.05";
    QTest::newRow("negative") << -1.5 << "-1.5";
    QTest::newRow("1e-4 positional") << 1e-4 << "0.0001";
    QTest::newRow("1e-5 exponent") << 1e-5 << "1e-05";
    QTest::newRow("just below 1e-4") << 9.999e-5 << "9.999e-05";
    QTest::newRow("mantissa") << 1.5e-7 << "1.5e-07";
    QTest::newRow("1e15 positional") << 1e15 << "1000000000000000.0";
    QTest::newRow("1e16 exponent") << 1e16 << "1e+16";
    QTest::newRow("three digit exponent") << 1e100 << "1e+100";
    QTest::newRow("shortest digits") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("mixed") << 123456.789 << "123456.789";
    QTest::newRow("largest") << std::numeric_limits<double>::max() << "1.7976931348623157e+308";
    QTest::newRow("smallest subnormal") << 5e-324 << "5e-324";
    QTest::newRow("negative small") << -2.5e-10 << "-2.5e-10";
}

// formatReal always keeps a decimal point or an exponent. 2.0 gives "2.0", not "2". Positional
// form is used from 1e-4 up to 1e15, and exponent form outside that range, with at least two
// exponent digits ("1e-05").
void TestVarnalis::realText() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(varnalis::formatReal(value), text);
}

// Draws 20000 random 64-bit patterns from a fixed seed, so the run is reproducible, and
// reinterprets each as a double. This covers subnormals and extreme exponents. NaN and infinity
// are skipped. Each text must parse back to exactly the same value and still look like a real
// number.
void TestVarnalis::realTextRoundTrips() {
    std::mt19937_64 rng(12345);
    std::uniform_int_distribution<quint64> bits;
    for (int i = 0; i < 20000; ++i) {
        quint64 b = bits(rng);
        double v;
        std::memcpy(&v, &b, sizeof v);
        if (!std::isfinite(v)) continue;
        const QString text = varnalis::formatReal(v);
        bool ok = false;
        const double back = text.toDouble(&ok);
        QVERIFY2(ok && back == v, qPrintable(text));
        QVERIFY2(text.contains(QLatin1Char('.')) || text.contains(QLatin1Char('e')),
                 qPrintable(text));
    }
}

void TestVarnalis::wordText_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("text");
    QTest::newRow("text") << 0 << "smu1";
    QTest::newRow("integer") << 1 << "3";
    QTest::newRow("negative integer") << 2 << "-7";
    QTest::newRow("true") << 3 << "True";
    QTest::newRow("false") << 4 << "False";
    QTest::newRow("real whole") << 5 << "2.0";
    QTest::newRow("real small") << 6 << "1e-05";
    QTest::newRow("64-bit integer") << 7 << "-9000000000";
    QTest::newRow("unsigned long") << 8 << "16383";
}

// Each row's `which` picks one entry in `words`, so the row order in wordText_data must match this
// array. Booleans are expected as "True"/"False", and doubles go through the same text as
// formatReal.
void TestVarnalis::wordText() {
    QFETCH(int, which);
    QFETCH(QString, text);
    const Word words[] = {Word("smu1"), Word(3),   Word(-7),   Word(true),
                          Word(false),  Word(2.0), Word(1e-5), Word(-9000000000LL),
                          Word(16383UL)};
    QCOMPARE(words[which].toText(), text);
}

// ---- reply formats ---------------------------------------------------------------------------

void TestVarnalis::autoFormat_data() {
    // In these rows a trailing line feed is dropped before the reply is classified. Bracketed
    // values split by ";" become an array, rows split by ";" with "," inside become a matrix, and
    // a plain signed decimal becomes a number. Texts with "E", "e+", or a leading or trailing
    // point stay text. An empty string gives the empty Reply.
    QTest::addColumn<QString>("raw");
    QTest::addColumn<Reply>("expected");
    QTest::newRow("one-row matrix") << "[1.5,2e-3]\n" << Reply::fromMatrix({{1.5, 0.002}});
    QTest::newRow("two-row matrix") << "[1,2;3,4;]\n" << Reply::fromMatrix({{1, 2}, {3, 4}});
    QTest::newRow("array") << "[1;2;3]" << Reply::fromArray({1, 2, 3});
    QTest::newRow("array, line feed") << "[-1e-6;+2]\n" << Reply::fromArray({-1e-6, 2});
    QTest::newRow("number") << "1.5e-3" << Reply::fromReal(0.0015);
    QTest::newRow("number, line feed") << "-3\n" << Reply::fromReal(-3);
    QTest::newRow("signed number") << "+4.25" << Reply::fromReal(4.25);
    QTest::newRow("text line") << "OK\n" << Reply::fromText("OK");
    QTest::newRow("two lines") << "a\nb\n" << Reply::fromTextList({"a", "b"});
    QTest::newRow("empty piece kept") << "a\n\nb" << Reply::fromTextList({"a", "", "b"});
    QTest::newRow("empty brackets") << "[]\n" << Reply::fromText("");
    QTest::newRow("capital E") << "1.5E-3" << Reply::fromText("1.5E-3");
    QTest::newRow("plus exponent") << "1e+5" << Reply::fromText("1e+5");
    QTest::newRow("leading point") << ".5" << Reply::fromText(".5");
    QTest::newRow("trailing point") << "5." << Reply::fromText("5.");
    // Only one line feed is removed here. The text that is left holds no further split, so the
    // result is a single text "5", not a list.
    QTest::newRow("two line feeds") << "5\n\n" << Reply::fromText("5");
    // The carriage return stays in the text, and "1.5\r" is not read as a number.
    QTest::newRow("carriage return") << "1.5\r\n" << Reply::fromText("1.5\r");
    QTest::newRow("flag with NUL")
        << QString::fromUtf8("true\0", 5) << Reply::fromText(QString::fromUtf8("true\0", 5));
    QTest::newRow("plain text") << "Q-310 rev 2" << Reply::fromText("Q-310 rev 2");
    QTest::newRow("empty") << "" << Reply();
}

void TestVarnalis::autoFormat() {
    QFETCH(QString, raw);
    QFETCH(Reply, expected);
    const Reply got = varnalis::formatAuto(raw);
    QVERIFY2(got == expected, qPrintable(got.toJson() + " vs " + expected.toJson()));
}

void TestVarnalis::namedFormats_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<Reply>("expected");
    // "strip" is expected to remove line feeds, one leading "[" and the trailing "]" or "];".
    // Inner brackets are kept, as the next row shows.
    QTest::newRow("strip") << "strip"
                           << "[1;2];\n"
                           << Reply::fromText("1;2");
    QTest::newRow("strip keeps inner") << "strip"
                                       << "\n[a]b[\n"
                                       << Reply::fromText("a]b");
    QTest::newRow("array") << "array"
                           << "[1;2.5;-3e-2]\n"
                           << Reply::fromArray({1, 2.5, -0.03});
    QTest::newRow("array accepts E") << "array"
                                     << "[1E-3]" << Reply::fromArray({0.001});
    QTest::newRow("matrix") << "matrix"
                            << "[1,2;3,4]\n"
                            << Reply::fromMatrix({{1, 2}, {3, 4}});
    QTest::newRow("number") << "number"
                            << " 2.5 \n"
                            << Reply::fromReal(2.5);
    // "none" returns the raw text unchanged, including brackets and the line feed.
    QTest::newRow("none") << "none"
                          << "[1;2]\n"
                          << Reply::fromText("[1;2]\n");
    QTest::newRow("auto") << "auto"
                          << "[7]\n"
                          << Reply::fromArray({7});
    // Values past the range of a double are kept as their limits: an underflow gives -0.0 and an
    // overflow gives -HUGE_VAL. They do not raise an error.
    QTest::newRow("number underflow") << "number"
                                      << "-1e-400" << Reply::fromReal(-0.0);
    QTest::newRow("number overflow") << "number"
                                     << "-1e400" << Reply::fromReal(-HUGE_VAL);
}

void TestVarnalis::namedFormats() {
    QFETCH(QString, format);
    QFETCH(QString, raw);
    QFETCH(Reply, expected);
    const varnalis::Formatter* f = varnalis::findFormatter(format);
    QVERIFY(f);
    QCOMPARE(f->convert(raw), expected);
    // The handle's table lists the same six formats.
    QCOMPARE(Device::formatter_count(), 6);
}

void TestVarnalis::formatFailures_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("raw");
    QTest::newRow("array of words") << "array"
                                    << "[a;b]";
    QTest::newRow("empty array") << "array"
                                 << "[]\n";
    QTest::newRow("number of text") << "number"
                                    << "OK\n";
    QTest::newRow("matrix gap") << "matrix"
                                << "[1,,2]";
    // Only decimal notation is a reading.
    QTest::newRow("number nan") << "number"
                                << "nan\n";
    QTest::newRow("number infinity") << "number"
                                     << "-Infinity";
    QTest::newRow("array inf") << "array"
                               << "[1;inf]";
    // The auto-detected array and number shapes also reject a fractional exponent. Here the
    // failure raises an error instead of falling back to text.
    QTest::newRow("auto array, fractional exponent") << "auto"
                                                     << "[1e-3.5]";
    QTest::newRow("auto number, fractional exponent") << "auto"
                                                      << "1e2.5\n";
}

void TestVarnalis::formatFailures() {
    QFETCH(QString, format);
    QFETCH(QString, raw);
    // findFormatter is dereferenced directly, so every format named in formatFailures_data must
    // exist.
    QVERIFY_EXCEPTION_THROWN(varnalis::findFormatter(format)->convert(raw),
                             varnalis::ReplyFormatError);
}

// ---- reply values ----------------------------------------------------------------------------

void TestVarnalis::replyAccess() {
    // A one-row matrix has size 1. Its row is an array, and index -1 counts from the end.
    const Reply m = Reply::fromMatrix({{1.5, 0.002}});
    QCOMPARE(m.size(), 1);
    QCOMPARE(m[0], Reply::fromArray({1.5, 0.002}));
    QCOMPARE(m[0][1].real(), 0.002);
    QCOMPARE(m[-1][0].real(), 1.5);
    QCOMPARE(Reply::fromTextList({"a", "b"})[1].text(), QString("b"));
    // Indexing a text reply gives its characters: "true"[0] is "t".
    QCOMPARE(Reply::fromText("true")[0].text(), QString("t"));

    // Indexing anything with no element at that position throws IndexError. That includes an empty
    // text, an empty matrix, a single real and the empty Reply.
    QVERIFY_EXCEPTION_THROWN(Reply::fromText("")[0], varnalis::IndexError);
    QVERIFY_EXCEPTION_THROWN(Reply::fromMatrix({})[0], varnalis::IndexError);
    QVERIFY_EXCEPTION_THROWN(Reply::fromArray({1})[1], varnalis::IndexError);
    QVERIFY_EXCEPTION_THROWN(Reply::fromReal(1)[0], varnalis::IndexError);
    QVERIFY_EXCEPTION_THROWN(Reply()[0], varnalis::IndexError);
    // Asking for the wrong kind is an error too, never a silent zero.
    QVERIFY_EXCEPTION_THROWN(Reply::fromText("1").real(), varnalis::ReplyFormatError);
    QVERIFY_EXCEPTION_THROWN(Reply().matrix(), varnalis::ReplyFormatError);
    // Both are failures of this system, so callers can catch them as one kind.
    try {
        Reply()[0];
        QFAIL("no error");
    } catch (const varnalis::Error& e) {
        // kind() names the concrete class, so a handler that catches the base Error can still tell
        // the two failures apart.
        QCOMPARE(QString(e.kind()), QString("IndexError"));
    }
}

// Rows cover JSON escaping of quote, backslash, line feed and NUL. NaN becomes null, the same as
// the empty Reply, and reals in arrays keep the formatReal text ("1.0").
void TestVarnalis::replyJson_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("json");
    QTest::newRow("empty") << Reply() << "null";
    QTest::newRow("text") << Reply::fromText("a\"b\\\n") << "\"a\\\"b\\\\\\n\"";
    QTest::newRow("NUL") << Reply::fromText(QString::fromUtf8("t\0", 2)) << "\"t\\u0000\"";
    QTest::newRow("list") << Reply::fromTextList({"a", ""}) << "[\"a\",\"\"]";
    QTest::newRow("real") << Reply::fromReal(1e-5) << "1e-05";
    QTest::newRow("nan") << Reply::fromReal(std::nan("")) << "null";
    QTest::newRow("array") << Reply::fromArray({1, 2.5}) << "[1.0,2.5]";
    QTest::newRow("matrix") << Reply::fromMatrix({{1, 2}, {}}) << "[[1.0,2.0],[]]";
}

void TestVarnalis::replyJson() {
    QFETCH(Reply, reply);
    QFETCH(QString, json);
    QCOMPARE(reply.toJson(), json);
}

// ---- sending ---------------------------------------------------------------------------------

void TestVarnalis::composeWritesExactBytes() {
    // SendOptions::noReply still reads once, with wait=false, and returns what came back as raw
    // text without formatting it. The selection is cleared after every send.
    Device dev;
    auto probe = probeOn(dev, {"ignored"});
    const Reply r = dev["smu1"]["set"]["range"]({3}, SendOptions::noReply());
    QCOMPARE(probe->writes, QStringList{"smu1 set range 3"});
    QCOMPARE(probe->waits, QList<bool>{false});
    QCOMPARE(r, Reply::fromText("ignored"));  // not awaited: the raw text
    QVERIFY(dev.current_selection().isEmpty());

    // A plain call waits for its reply, so waits is true. The arguments are appended after the
    // selected words as their text forms.
    dev["smu2"]["set"]["voltage"]({2.0});
    dev["smu1"]["oneshot"]({1e-5, false, -4});
    QCOMPARE(probe->writes.mid(1),
             (QStringList{"smu2 set voltage 2.0", "smu1 oneshot 1e-05 False -4"}));
    QCOMPARE(probe->waits.mid(1), (QList<bool>{true, true}));
}

// Indexing alone only collects words. The next call sends all collected words as one command.
void TestVarnalis::pendingWordsCarryOver() {
    Device dev;
    auto probe = probeOn(dev, {"[1;2]\n"});
    dev["smu1"];
    QCOMPARE(dev.current_selection(), QVector<Word>{Word("smu1")});
    const Reply r = dev["measurei"]();
    QCOMPARE(probe->writes, QStringList{"smu1 measurei"});
    QCOMPARE(r, Reply::fromArray({1, 2}));
}

void TestVarnalis::sendOptionsChooseFormat() {
    Device dev;
    auto probe = probeOn(dev, {"[1;2]\n", "[1;2]\n", " 5 "});
    // An empty format name returns the raw reply, the same as "none".
    QCOMPARE(dev["a"](SendOptions::withFormat("strip")), Reply::fromText("1;2"));
    QCOMPARE(dev["b"](SendOptions::withFormat("")), Reply::fromText("[1;2]\n"));
    QCOMPARE(dev["c"](SendOptions::withFormat("number")), Reply::fromReal(5));

    // The pause before the write is taken on the handle's clock: default 1 ms, none when empty.
    auto clock = std::make_shared<fixtures::VirtualClock>();
    dev.set_clock(clock);
    dev["d"]();
    SendOptions o;
    o.sleep_time = 0.25;
    dev["e"](o);
    o.sleep_time.reset();
    dev["f"](o);
    QCOMPARE(clock->sleeps(), (QList<double>{0.001, 0.25}));
}

// An unknown format logs one warning and falls back to the raw text. An empty format name logs
// nothing.
void TestVarnalis::unknownFormatWarns() {
    Device dev;
    probeOn(dev, {"[1;2]\n", "[1;2]\n"});
    LogCapture log;
    QCOMPARE(dev["a"](SendOptions::withFormat("bogus")), Reply::fromText("[1;2]\n"));
    QCOMPARE(dev["b"](SendOptions::withFormat("")), Reply::fromText("[1;2]\n"));
    const auto records = log.take();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].type, QtWarningMsg);
    QCOMPARE(records[0].category, QString("Varnalis"));
    QCOMPARE(records[0].message, QString("Formatter not found"));
}

// With no connection, each send returns the empty Reply and logs two critical records instead of
// throwing. Three sends give 6 records. The expected texts below are compared exactly, spacing
// included. Only connection() throws.
void TestVarnalis::noConnectionLogsTwoErrors() {
    Device dev;
    dev.set_clock(std::make_shared<fixtures::VirtualClock>());
    LogCapture log;
    QCOMPARE(dev["smu1"]["measurei"](), Reply());
    QCOMPARE(dev["x"](SendOptions::withFormat("number")), Reply());
    QVERIFY(!dev.command("raw", true).has_value());
    const auto records = log.take();
    QCOMPARE(records.size(), 6);
    QCOMPARE(records[0].type, QtCriticalMsg);
    QCOMPARE(records[0].category, QString("Varnalis"));
    QCOMPARE(records[0].message,
             QString("Can't send command 'smu1 measurei'                because there are no open "
                     "connections'"));
    QCOMPARE(records[1].message,
             QString("Can't send command 'smu1 measurei'            because there are no open "
                     "connections"));
    QVERIFY_EXCEPTION_THROWN(dev.connection(), varnalis::Error);
}

// A bare Connection logs one critical record per method under the "default" category, not
// "Varnalis". read returns an empty QString.
void TestVarnalis::baseConnectionLogsNotImplemented() {
    varnalis::Connection base;
    LogCapture log;
    QCOMPARE(base.read(true), QString());
    base.write(QByteArray("x"));
    base.close();
    const auto records = log.take();
    QCOMPARE(records.size(), 3);
    QCOMPARE(records[0].type, QtCriticalMsg);
    QCOMPARE(records[0].category, QString("default"));
    QCOMPARE(records[0].message, QString("Method not implemented (read)"));
    QCOMPARE(records[1].message, QString("Method not implemented (write)"));
    QCOMPARE(records[2].message, QString("Method not implemented (close)"));
}

// dup() takes the words collected so far as the copy's fixed base and clears them from the
// original. The copy then prefixes every command with that base, while the original composes
// commands on its own.
void TestVarnalis::duplicateKeepsBase() {
    Device dev;
    auto probe = probeOn(dev);
    dev["smu1"];
    auto smu = dev.dup();
    QVERIFY(dev.current_selection().isEmpty());
    QCOMPARE(smu.command_base(), QVector<Word>{Word("smu1")});
    smu["measurei"]();
    smu["get"]["error"]();
    dev["smu2"]["measurei"]();  // the handle composes on its own
    dev["stray"];
    smu["set"]["voltage"]({1.5}, SendOptions::noReply());  // clears the handle's stray word
    QCOMPARE(probe->writes, (QStringList{"smu1 measurei", "smu1 get error", "smu2 measurei",
                                         "smu1 set voltage 1.5"}));
    QCOMPARE(probe->waits, (QList<bool>{true, true, true, false}));
    QVERIFY(smu.current_selection().isEmpty());
    QVERIFY(dev.current_selection().isEmpty());
}

// The expected fields fit a 48-bit value read as hexadecimal. From the low end: board 16 bits,
// week 6, year 8, model 8, product 10. For example, "6020001" gives board 0x0001=1, week (0x602 &
// 63)=2 and year (0x602>>6)=24. Text that is not plain hex throws.
void TestVarnalis::serialRead_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("board");
    QTest::addColumn<qint64>("week");
    QTest::addColumn<qint64>("year");
    QTest::addColumn<qint64>("model");
    QTest::addColumn<qint64>("product");
    QTest::newRow("plain") << "6020001" << true << 1LL << 2LL << 24LL << 0LL << 0LL;
    QTest::newRow("white space after") << "6020001\r\n" << true << 1LL << 2LL << 24LL << 0LL << 0LL;
    QTest::newRow("all ones") << "ffffffffffff" << true << 65535LL << 63LL << 255LL << 255LL
                              << 1023LL;
    QTest::newRow("bits above 47 ignored")
        << "1FFFFFFFFFFFF" << true << 65535LL << 63LL << 255LL << 255LL << 1023LL;
    QTest::newRow("product and model") << "40C0000000" << true << 0LL << 0LL << 0LL << 3LL << 1LL;
    QTest::newRow("empty") << "" << false << 0LL << 0LL << 0LL << 0LL << 0LL;
    QTest::newRow("prefix") << "0x12" << false << 0LL << 0LL << 0LL << 0LL << 0LL;
    QTest::newRow("leading space") << " 12" << false << 0LL << 0LL << 0LL << 0LL << 0LL;
    QTest::newRow("text") << "ERROR\n" << false << 0LL << 0LL << 0LL << 0LL << 0LL;
}

// Invalid replies must throw a varnalis::Error from serial() and not return a zeroed number.
void TestVarnalis::serialRead() {
    QFETCH(QString, reply);
    QFETCH(bool, valid);
    Device dev;
    probeOn(dev, {reply});
    if (!valid) {
        QVERIFY_EXCEPTION_THROWN(dev.serial(), varnalis::Error);
        return;
    }
    const varnalis::SerialNumber s = dev.serial();
    QTEST(s.board_number, "board");
    QTEST(s.week, "week");
    QTEST(s.year, "year");
    QTEST(s.model, "model");
    QTEST(s.product, "product");
    QCOMPARE(s.toMap().value("year"), s.year);
}

// Nothing is cached: each serial() call sends "serial" again and waits for the reply.
void TestVarnalis::serialReadSendsEachTime() {
    Device dev;
    auto probe = probeOn(dev, {"6020001", "6020001"});
    QCOMPARE(dev.serial().board_number, 1);
    QCOMPARE(dev.serial().year, 24);
    QCOMPARE(probe->writes, (QStringList{"serial", "serial"}));
    QCOMPARE(probe->waits, (QList<bool>{true, true}));
}

// Writing a serial number sends six "eeprom set" commands that do not wait, placing byte i of the
// value (low byte first) at address 16383-i, and then reads it back with "serial". For board 1,
// week 2, year 24: byte2 = 2 | (24&3)<<6 = 2 and byte3 = 24>>2 = 6.
void TestVarnalis::serialWriteBytes() {
    Device dev;
    auto probe = probeOn(dev);
    probe->replies = QStringList{"", "", "", "", "", "", "6020001\n"};
    auto clock = std::make_shared<fixtures::VirtualClock>();
    dev.set_clock(clock);
    varnalis::SerialFields f;
    f.board_number = 1;
    f.week = 2;
    f.year = 24;
    f.model = 0;
    f.product = 0;
    const varnalis::SerialNumber back = dev.serial(f);
    QCOMPARE(probe->writes, (QStringList{"eeprom set 16383 1", "eeprom set 16382 0",
                                         "eeprom set 16381 2", "eeprom set 16380 6",
                                         "eeprom set 16379 0", "eeprom set 16378 0", "serial"}));
    QCOMPARE(probe->waits, (QList<bool>{false, false, false, false, false, false, true}));
    // Each EEPROM write shows the 1 ms pre-write pause and then a 0.1 s pause. The final "serial"
    // read has only its 1 ms pause, giving 6×2+1 = 13 entries.
    QCOMPARE(clock->sleeps(), (QList<double>{0.001, 0.1, 0.001, 0.1, 0.001, 0.1, 0.001, 0.1, 0.001,
                                             0.1, 0.001, 0.1, 0.001}));
    QCOMPARE(back.week, 2);

    // Fields are masked to their widths before they are placed.
    probe->writes.clear();
    // f still holds year 24 from above. The low two bits of 24 are zero, so byte2 holds only the
    // masked week.
    probe->replies = QStringList{"", "", "", "", "", "", "0"};
    f.board_number = 0x1ffff;  // 17 bits: the top one is dropped
    f.week = 64;               // 7 bits: wraps to 0
    dev.serial(f);
    QCOMPARE(probe->writes.mid(0, 3),
             (QStringList{"eeprom set 16383 255", "eeprom set 16382 255", "eeprom set 16381 0"}));
}

// Only the board is set. Year and week are expected to default from today's date, and model and
// product to 0.
void TestVarnalis::serialWriteDefaults() {
    Device dev;
    auto probe = probeOn(dev, {"", "", "", "", "", "", "0"});
    const QDate today = QDate::currentDate();
    varnalis::SerialFields f;
    f.board_number = 7;
    dev.serial(f);
    // Rebuild the value from the six bytes written.
    quint64 value = 0;
    for (int i = 0; i < 6; ++i) {
        const QStringList parts = probe->writes.at(i).split(' ');
        QCOMPARE(parts.at(2).toInt(), 16383 - i);
        value |= quint64(parts.at(3).toUInt()) << (8 * i);
    }
    const auto s = varnalis::SerialNumber::fromValue(value);
    QCOMPARE(s.board_number, 7);
    QCOMPARE(s.year, today.year() - 2000);
    // Weeks start on Monday; the days before the first Monday are week 0.
    const QDate jan1(today.year(), 1, 1);
    // dayOfWeek counts Monday as 1 and Sunday as 7. If January 1 is a Monday, the offset is 7%7=0,
    // so that day is already week 1. If it is a Sunday, the offset is 1, so that single day is
    // week 0.
    const int firstMondayOffset = (8 - jan1.dayOfWeek()) % 7;
    const int expectedWeek = today.dayOfYear() - 1 < firstMondayOffset
                                 ? 0
                                 : (today.dayOfYear() - 1 - firstMondayOffset) / 7 + 1;
    QCOMPARE(s.week, qint64(expectedWeek));
    QCOMPARE(s.model, 0);
    QCOMPARE(s.product, 0);
}

// With a callback, the send returns at once with an empty Reply and clears the selection. The
// exchange, which still waits for its reply (waits true), and the formatting run on another
// thread, and the callback is called there.
void TestVarnalis::callbackRunsInBackground() {
    Device dev;
    auto probe = probeOn(dev, {"[2.0,1e-3]\n"});
    probe->readDelayMs = 50;
    std::mutex m;
    std::condition_variable cv;
    bool called = false;
    Reply got;
    std::thread::id where;
    SendOptions o;
    o.response = false;  // a callback still awaits the reply
    o.format = QStringLiteral("auto");
    o.callback = [&](const Reply& r) {
        std::lock_guard<std::mutex> lock(m);
        got = r;
        where = std::this_thread::get_id();
        called = true;
        cv.notify_all();
    };
    const Reply immediate = dev["smu1"]["oneshot"]({2.0}, o);
    QVERIFY(immediate.isEmpty());
    QVERIFY(dev.current_selection().isEmpty());
    {
        std::unique_lock<std::mutex> lock(m);
        // Waits on the condition variable with a predicate, so a notify that comes before the wait
        // is not lost.
        QVERIFY(cv.wait_for(lock, std::chrono::seconds(20), [&] { return called; }));
    }
    QCOMPARE(got, Reply::fromMatrix({{2.0, 0.001}}));
    QVERIFY(where != std::this_thread::get_id());
    QCOMPARE(probe->writes, QStringList{"smu1 oneshot 2.0"});
    QCOMPARE(probe->waits, QList<bool>{true});
}

// Five background exchanges and three foreground ones go through one probe with a 20 ms read
// delay. maxActive of 1 shows that each write-read pair finished before the next write started.
void TestVarnalis::exchangesNeverOverlap() {
    std::atomic<int> callbacks{0};
    std::shared_ptr<ProbeConnection> probe;
    {
        Device dev;
        probe = probeOn(dev);
        probe->readDelayMs = 20;
        SendOptions o;
        o.callback = [&](const Reply&) { ++callbacks; };
        for (int i = 0; i < 5; ++i) dev["bg"]({i}, o);
        for (int i = 0; i < 3; ++i) dev["fg"]({i});
        // Leaving the scope waits for the background exchanges, then closes.
    }
    QCOMPARE(callbacks.load(), 5);
    QCOMPARE(probe->writes.size(), 8);
    QCOMPARE(probe->maxActive.load(), 1);
    QVERIFY(probe->closed);
}

// A callback that sends again (polling) while its handle goes away: the exchange under way
// finishes, the new send is refused, and the handle closes without a crash or a hang.
void TestVarnalis::destroyWhileCallbackPolls() {
    std::atomic<int> replies{0};
    std::atomic<int> refused{0};
    // `o` is captured by reference and reused inside its own callback, so each reply sends another
    // "poll".
    auto dev = std::make_unique<Device>();
    auto probe = probeOn(*dev);
    probe->readDelayMs = 200;
    Device* handle = dev.get();
    SendOptions o;
    o.callback = [&](const Reply&) {
        ++replies;
        try {
            (*handle)["poll"](o);
        } catch (const varnalis::Error&) {
            ++refused;
        }
    };
    (*dev)["poll"](o);
    // Destroying the handle lets the exchange under way finish. The send its callback then makes
    // throws, which is counted once, and no write follows, so writes equal replies.
    dev.reset();
    QVERIFY(replies.load() >= 1);
    QCOMPARE(refused.load(), 1);
    QCOMPARE(probe->writes.size(), replies.load());
    QVERIFY(probe->closed);
}

void TestVarnalis::inProgressDuringExchange() {
    Device dev;
    auto probe = probeOn(dev);
    bool seen = false;
    // duringRead runs inside the exchange, so it sees in_progress() true. After the call returns,
    // in_progress() is false again.
    probe->duringRead = [&] { seen = dev.in_progress(); };
    QVERIFY(!dev.in_progress());
    dev["x"]();
    QVERIFY(seen);
    QVERIFY(!dev.in_progress());
}

// A write that fails with a NetworkError propagates out of the send. Leaving the handle's scope
// then closes every added connection, not only the one that failed.
void TestVarnalis::scopeClosesConnections() {
    auto a = std::make_shared<fixtures::RecordingConnection>();
    auto b = std::make_shared<fixtures::RecordingConnection>();
    a->failWrite("boom", fixtures::RecordingConnection::Failure::Network);
    try {
        Device dev;
        dev.add_connection(a);
        dev.add_connection(b);
        QCOMPARE(dev.connections().size(), size_t(2));
        dev["boom"]();
        QFAIL("the write should have failed");
    } catch (const varnalis::NetworkError&) {
    }
    QVERIFY(a->closed());
    QVERIFY(b->closed());

    // Only the first connection takes part in exchanges.
    auto c = std::make_shared<fixtures::RecordingConnection>();
    auto e = std::make_shared<fixtures::RecordingConnection>();
    Device dev;
    dev.add_connection(c);
    dev.add_connection(e);
    dev["x"]();
    QCOMPARE(c->commands(), QStringList{"x"});
    QVERIFY(e->commands().isEmpty());
    dev.close();
    QVERIFY(c->closed() && e->closed());
}

void TestVarnalis::textForm() {
    Device dev;
    // With no connection, the text shows "None". Otherwise it embeds the first connection's own
    // toString().
    QCOMPARE(dev.toString(), QString("<Device connection=None/>"));
    probeOn(dev);
    QCOMPARE(dev.toString(), QString("<Device connection=<Probe />/>"));
}

// Level names map to 0 (debug) to 3 (error) without regard to case. Null, "warning" and any other
// text give the default of 2.
void TestVarnalis::logThreshold_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("threshold");
    QTest::newRow("unset") << QByteArray() << 2;
    QTest::newRow("debug") << QByteArray("debug") << 0;
    QTest::newRow("INFO") << QByteArray("INFO") << 1;
    QTest::newRow("Warn") << QByteArray("Warn") << 2;
    QTest::newRow("error") << QByteArray("error") << 3;
    QTest::newRow("warning is not a level name") << QByteArray("warning") << 2;
    QTest::newRow("other") << QByteArray("verbose") << 2;
}

void TestVarnalis::logThreshold() {
    QFETCH(QByteArray, value);
    QFETCH(int, threshold);
    // A null QByteArray is passed as a null pointer, so the unset environment case is tested
    // separately from an empty string.
    QCOMPARE(varnalis::logThresholdFromText(value.isNull() ? nullptr : value.constData()),
             threshold);
}

void TestVarnalis::addressKind_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("serial");         // the rule everything that opens by address uses
    QTest::addColumn<bool>("serialAnyCase");  // the riser query's, which also takes "com"
    QTest::newRow("COM3") << "COM3" << true << true;
    QTest::newRow("COM in a name") << "\\\\.\\COM12" << true << true;
    QTest::newRow("device path") << "/dev/ttyACM0" << true << true;
    QTest::newRow("pty") << "/dev/pts/4" << true << true;
    QTest::newRow("IPv4") << "192.168.0.7" << false << false;
    QTest::newRow("loopback") << "127.0.0.2" << false << false;
    QTest::newRow("lower-case com") << "com3" << false << true;
    QTest::newRow("mixed-case com") << "Com3" << false << true;
}

// By default the "COM" prefix must be upper case, while "/dev/" paths count as serial either way.
// Dotted IPv4 addresses are never serial.
void TestVarnalis::addressKind() {
    QFETCH(QString, address);
    QFETCH(bool, serial);
    QFETCH(bool, serialAnyCase);
    QCOMPARE(varnalis::isSerialAddress(address), serial);
    QCOMPARE(varnalis::isSerialAddress(address, Qt::CaseInsensitive), serialAnyCase);
}

QTEST_GUILESS_MAIN(TestVarnalis)
#include "tst_varnalis.moc"
