// The version rules (reading, normal form, order), the version file's decoding and the decision
// the update check takes on a published version.

#include "util/UpdateCheck.h"
#include "util/Version.h"
#include "util/VersionFile.h"

#include <QtTest>

namespace {

// Builds the raw bytes of `text` as UTF-16, two bytes per QChar, with the high byte first when
// `bigEndian` and the low byte first otherwise. When `mark` is set, FE FF (big-endian) or FF FE
// (little-endian) goes in front. A character outside the basic plane is already two QChars, so it
// comes out as a surrogate pair: U+1F600 with mark, little-endian, gives FF FE 3D D8 00 DE.
QByteArray utf16(const QString& text, bool bigEndian, bool mark) {
    QByteArray bytes;
    if (mark) bytes += bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        bytes += bigEndian ? QByteArray{&hi, 1} + QByteArray{&lo, 1}
                           : QByteArray{&lo, 1} + QByteArray{&hi, 1};
    }
    return bytes;
}

// Parses a table entry that must be a version; a bad entry stops the whole test run through qFatal
// instead of failing one row.
Version v(const char* text) {
    const std::optional<Version> version = Version::parse(QString::fromUtf8(text));
    if (!version) qFatal("not a version in the test table: %s", text);
    return *version;
}

}  // namespace

// Qt Test runs each slot once per row of the table that its `_data` slot builds, and QFETCH reads
// that row's columns.
class TestVersion : public QObject {
    Q_OBJECT

  private slots:
    void normalForm_data();
    void normalForm();
    void order_data();
    void order();
    void decode_data();
    void decode();
    void evaluate_data();
    void evaluate();
};

// A row with an empty `normal` is text that Version::parse must reject; any other row gives the
// exact normal form expected.
void TestVersion::normalForm_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normal");  // empty: not a version

    const struct {
        const char* text;
        const char* normal;
    } rows[] = {
        // The published forms the update check meets.
        {"2.2.2", "2.2.2"},
        {"2.2.2.0", "2.2.2.0"},
        {"v2.2", "2.2"},
        {"v2.3.0", "2.3.0"},
        {"2.3.0-beta1", "2.3.0b1"},
        {"2.3.0b1", "2.3.0b1"},
        {"2.3.0rc1", "2.3.0rc1"},
        {"2.3.0a1", "2.3.0a1"},
        {"2.3.0.dev1", "2.3.0.dev1"},
        {"2.2.10", "2.2.10"},
        {"2.3.0-1", "2.3.0.post1"},  // read directly, "-N" is a post-release
        {"latest", ""},
        {"", ""},
        // Epochs: shown only when not 0.
        {"1!2.0", "1!2.0"},
        {"0!2.0", "2.0"},
        {"007!2.0", "7!2.0"},
        {"!2.0", ""},
        {"1!", ""},
        // Implicit numbers are 0.
        {"1.0a", "1.0a0"},
        {"1.0c", "1.0rc0"},
        {"1.0.post", "1.0.post0"},
        {"1.0rev", "1.0.post0"},
        {"1.0-r", "1.0.post0"},
        {"1.0.dev", "1.0.dev0"},
        // Every tag spelling and separator.
        {"1.0-alpha.2", "1.0a2"},
        {"1.0_beta_3", "1.0b3"},
        {"1.0.RC.4", "1.0rc4"},
        {"1.0pre1", "1.0rc1"},
        {"1.0-preview-2", "1.0rc2"},
        {"1.0-post-2", "1.0.post2"},
        {"1.0_r3", "1.0.post3"},
        {"1.0_dev_5", "1.0.dev5"},
        {"1.0a1.post2.dev3", "1.0a1.post2.dev3"},
        {"1.0-post1-dev", "1.0.post1.dev0"},
        // Leading zeros, letter case, white space, huge numbers.
        {"01.002.0003", "1.2.3"},
        {"1.0rc01", "1.0rc1"},
        {"V1.0ALPHA1", "1.0a1"},
        {" \t1.0\r\n", "1.0"},
        {"2.2.99999999999999999999", "2.2.99999999999999999999"},
        // Local labels: lower case, segments joined by ".".
        {"1.0+Ubuntu-1", "1.0+ubuntu.1"},
        {"1.0+abc.5_x", "1.0+abc.5.x"},
        {"1.0+007", "1.0+007"},
        {"1.0+", ""},
        {"1.0+a..b", ""},
        {"1.0+a b", ""},
        // Anything else.
        {"1..0", ""},
        {"1.0.", ""},
        {".1", ""},
        {"1.0-", ""},
        {"v", ""},
        {"vv1.0", ""},
        {"1.0 beta", ""},
        {"1.0a1a2", ""},
        {"1.0dev1post1", ""},
        {"1.0.x", ""},
        {"-1.0", ""},
    };
    // The input text is also the row name, so a failure names the string that was parsed.
    for (const auto& row : rows)
        QTest::newRow(row.text) << QString::fromUtf8(row.text) << QString::fromUtf8(row.normal);
}

// Besides the expected normal form, this checks that the normal form is a fixed point: parsing
// "2.3.0-beta1" gives "2.3.0b1", and parsing "2.3.0b1" must give "2.3.0b1" again.
void TestVersion::normalForm() {
    QFETCH(QString, text);
    QFETCH(QString, normal);
    const std::optional<Version> version = Version::parse(text);
    QCOMPARE(version.has_value(), !normal.isEmpty());
    if (!version) return;
    QCOMPARE(version->normalForm(), normal);
    // The normal form reads back as the same version.
    QCOMPARE(Version::parse(normal)->normalForm(), normal);
}

// Each row is an ordered pair: `a` sorts strictly before `b`, or the two compare equal when
// `equal` is set.
void TestVersion::order_data() {
    QTest::addColumn<QString>("older");
    QTest::addColumn<QString>("newer");  // equal to `older` when `equal`
    QTest::addColumn<bool>("equal");

    const struct {
        const char* a;
        const char* b;
        bool equal;
    } rows[] = {
        {"2.3", "2.3.0", true},
        {"2.2.2", "2.2.2.0", true},
        {"1.0c1", "1.0rc1", true},
        {"1.0+01", "1.0+1", true},
        {"0!1.0", "1.0", true},
        {"2.2.9", "2.2.10", false},
        {"2.2.2", "2.3.0a1", false},
        {"2.2.99999999999999999998", "2.2.99999999999999999999", false},
        {"2.9999", "3.0", false},
        // Epoch first.
        {"9.0", "1!1.0", false},
        // A bare development release before every pre-release; pre-releases a, b, rc.
        {"1.0.dev5", "1.0a0", false},
        {"1.0.dev1", "1.0.dev2", false},
        {"1.0a1", "1.0a2", false},
        {"1.0a9", "1.0b1", false},
        {"1.0b2", "1.0rc1", false},
        {"1.0rc1", "1.0", false},
        {"1.0a1.dev1", "1.0a1", false},
        {"1.0a1", "1.0a1.post1", false},
        // Post-releases after the release, in number order.
        {"1.0", "1.0.post0", false},
        {"1.0.post1", "1.0.post2", false},
        {"1.0.post1.dev1", "1.0.post1", false},
        {"1.0", "1.0.post0.dev0", false},
        {"1.0.post1", "1.1.dev0", false},
        // Local labels last: letters before numbers, numbers by value, prefixes first.
        {"1.0", "1.0+local", false},
        {"1.0+abc", "1.0+1", false},
        {"1.0+2", "1.0+10", false},
        {"1.0+a", "1.0+a.1", false},
        {"1.0+a.b", "1.0+a.c", false},
        {"1.0+zzz", "1.0.post0", false},
    };
    // Row names read like "2.2.9 < 2.2.10", so a failing pair names itself.
    for (const auto& row : rows)
        QTest::newRow(QByteArray(row.a) + (row.equal ? " = " : " < ") + row.b)
            << QString::fromUtf8(row.a) << QString::fromUtf8(row.b) << row.equal;
}

// Strict rows check <, >, != and <= in both directions. Equal rows require == and that neither
// side is less, so the comparison operators and equality agree.
void TestVersion::order() {
    QFETCH(QString, older);
    QFETCH(QString, newer);
    QFETCH(bool, equal);
    const Version a = v(older.toUtf8()), b = v(newer.toUtf8());
    if (equal) {
        QVERIFY(a == b);
        QVERIFY(!(a < b) && !(b < a));
    } else {
        QVERIFY(a < b);
        QVERIFY(b > a);
        QVERIFY(a != b);
        QVERIFY(!(b <= a));
    }
}

// `text` is the expected decoded string and is ignored when `valid` is false.
void TestVersion::decode_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    // The expected text lacks the trailing "\r\n", so decoding also trims surrounding white space.
    QTest::newRow("UTF-16 little-endian with mark")
        << utf16("v2.3.0\r\n", false, true) << "v2.3.0" << true;
    QTest::newRow("UTF-16 big-endian with mark") << utf16("v2.3.0", true, true) << "v2.3.0" << true;
    // With no mark, the bytes " 2.3.0 " in little-endian form are 14 bytes, and the surrounding
    // spaces are trimmed as well.
    QTest::newRow("UTF-16 without mark is little-endian")
        << utf16(" 2.3.0 ", false, false) << "2.3.0" << true;
    // U+1F600 encodes as a surrogate pair, so this row checks that a valid pair decodes back to
    // one character.
    QTest::newRow("surrogate pair") << utf16(QString::fromUtf8("\xF0\x9F\x98\x80"), false, true)
                                    << QString::fromUtf8("\xF0\x9F\x98\x80") << true;
    // An empty file and a file holding only a UTF-16 mark both decode to an empty string and count
    // as valid.
    QTest::newRow("empty") << QByteArray() << "" << true;
    QTest::newRow("mark only") << QByteArray("\xFF\xFE", 2) << "" << true;
    // An odd count is never UTF-16, so the bytes are read as UTF-8.
    QTest::newRow("UTF-8, odd length") << QByteArray("2.3.0") << "2.3.0" << true;
    // The UTF-8 mark plus "2.3.10" is 9 bytes, an odd count, so the bytes go to the UTF-8 path and
    // the mark is dropped.
    QTest::newRow("UTF-8 with its mark, odd length") << QByteArray(
                                                            "\xEF\xBB\xBF"
                                                            "2.3.10")
                                                     << "2.3.10" << true;
    // An even count of UTF-8 bytes decodes as UTF-16 into other characters.
    QTest::newRow("UTF-8, even length")
        << QByteArray("2.3.0\n") << QString::fromUtf16(u"\u2E32\u2E33\u0A30") << true;
    // An unpaired low surrogate (0xDC31) is not UTF-16; the same bytes are valid UTF-8.
    QTest::newRow("unpaired surrogate, valid UTF-8") << QByteArray(
                                                            "1\xDC\x80"
                                                            "1")
                                                     << QString::fromUtf8(
                                                            "1\xDC\x80"
                                                            "1")
                                                     << true;
    // Six bytes: the mark, '2' as 32 00, then 00 D8, which is the high surrogate U+D800 with
    // nothing after it. That is invalid UTF-16, and byte 0xFF never appears in UTF-8, so neither
    // reading succeeds.
    QTest::newRow("high surrogate at the end")
        << QByteArray("\xFF\xFE\x32\x00\x00\xD8", 6) << "" << false;
    // Three bytes is an odd count, so only UTF-8 is tried, and it fails on 0xFF.
    QTest::newRow("odd length, invalid UTF-8") << QByteArray("\xFF\xFE\x41", 3) << "" << false;
    // 0xC3 starts a two-byte UTF-8 sequence that the end of the data cuts off.
    QTest::newRow("odd length, cut UTF-8 sequence") << QByteArray("2.3.\xC3") << "" << false;
}

void TestVersion::decode() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const std::optional<QString> decoded = VersionFile::decode(bytes);
    QCOMPARE(decoded.has_value(), valid);
    if (valid) QCOMPARE(*decoded, text);
}

void TestVersion::evaluate_data() {
    QTest::addColumn<QString>("published");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("offered");

    const int available = int(UpdateCheck::Outcome::UpdateAvailable);
    const int upToDate = int(UpdateCheck::Outcome::UpToDate);
    const int failed = int(UpdateCheck::Outcome::Failed);
    QTest::newRow("v2.3.0") << "v2.3.0" << available << "2.3.0";
    QTest::newRow("2.2.2") << "2.2.2" << upToDate << "";
    QTest::newRow("2.2.2.0") << "2.2.2.0" << upToDate << "";
    QTest::newRow("v2.2") << "v2.2" << upToDate << "";
    QTest::newRow("older") << "2.1.9" << upToDate << "";
    QTest::newRow("beta with dash") << "2.3.0-beta1" << upToDate << "";
    QTest::newRow("beta") << "2.3.0b1" << upToDate << "";
    QTest::newRow("rc") << "2.3.0rc1" << available << "2.3.0rc1";
    QTest::newRow("alpha") << "2.3.0a1" << available << "2.3.0a1";
    QTest::newRow("dev") << "2.3.0.dev1" << available << "2.3.0.dev1";
    // Numbers compare by value, so 10 > 2 and "2.2.10" is newer than 2.2.2.
    QTest::newRow("2.2.10") << "2.2.10" << available << "2.2.10";
    QTest::newRow("dash is a dot") << "2.3.0-1" << available << "2.3.0.1";
    QTest::newRow("dashed post-release") << "2.2.2-post1" << available << "2.2.2.post1";
    QTest::newRow("epoch") << "1!1.0" << available << "1!1.0";
    // Version::parse alone rejects "vv1.0", so the repeated "v" is removed before parsing.
    QTest::newRow("lower-case v at both ends") << "vv2.3.0v" << available << "2.3.0";
    QTest::newRow("upper-case V prefix") << "V2.3.0" << available << "2.3.0";
    // The beta test looks at the whole normal form, local label included.
    QTest::newRow("local label with a b") << "2.3.0+build1" << upToDate << "";
    QTest::newRow("local label") << "2.3.0+rel1" << available << "2.3.0+rel1";
    QTest::newRow("empty") << "" << failed << "";
    QTest::newRow("latest") << "latest" << failed << "";
    // Only a lower-case "v" is stripped at the end; "V" stays, the text no longer parses, and the
    // check fails.
    QTest::newRow("upper-case V at the end") << "2.3.0V" << failed << "";
}

// Every row is judged against an installed version of 2.2.2.
void TestVersion::evaluate() {
    QFETCH(QString, published);
    QFETCH(int, outcome);
    QFETCH(QString, offered);
    const UpdateCheck::Result result = UpdateCheck::evaluate(published, v("2.2.2"));
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(result.version, offered);
    // A reason is present exactly when the outcome is Failed, and it is empty for both
    // UpdateAvailable and UpToDate.
    QCOMPARE(result.reason.isEmpty(), outcome != int(UpdateCheck::Outcome::Failed));
}

// QTEST_GUILESS_MAIN provides main() with a QCoreApplication. The class declares Q_OBJECT inside
// this .cpp, so its moc output is included here.
QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
