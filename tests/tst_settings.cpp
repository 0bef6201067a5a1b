// The settings record's text forms, the schema's initial records and the headless profile load.
#include "fixtures/TempHome.h"
#include "tst_profiles_fixture.h"
#include "util/AppErrors.h"
#include "util/SettingsSchema.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace SettingsSchema;

namespace {
using Section = OrderedMap<QString>;
using profiletest::ivlProfile;
using profiletest::section;

// Builds a minimal Lifetime profile with automated switching ("0"), so the pixel list is read as
// checked boxes. This is the case where the interval rule applies. Only the interval and the pixel
// list vary between callers.
ProfileText lifetimeProfile(const QString& pixels, const QString& interval) {
    ProfileText p;
    p.insert("SYSTEM", section({{"led_smu_no", "0"}}));
    p.insert("LIFETIME",
             section({{"duration", "24.0"}, {"interval", interval}, {"hold_v", "3.5"}}));
    p.insert("DEVICE", section({{"switching", "0"}, {"pixel_list", pixels}}));
    // SAVE is present but empty because a missing section stops the load (see
    // loadStopsAtMissingSection). An empty section is enough, and its keys then take their
    // fallbacks.
    p.insert("SAVE", section({}));
    return p;
}
}  // namespace

// Every test reads the settings schema and its conversions directly, without any panels. Loads
// report failure in two ways: recordFromProfile returns a ProfileLoad result, and loadRecord
// throws ReadError.
class TestSettings : public QObject {
    Q_OBJECT

  private slots:
    // Must run before any test that reads SAVE.directory. Both the initial record and the fallback
    // for a missing directory are expected to equal home.path().
    void initTestCase() {
        QVERIFY(home.isValid());
        fixtures::useTemporaryHome(home);
    }

    // Reals keep a decimal point even when whole (0.0 gives "0.0"). Very small reals use exponent
    // form ("1e-05"). Lists are written bracketed with ", " between entries, and text is written
    // back unchanged, percent signs included.
    void profileTextForms_data() {
        QTest::addColumn<SettingValue>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << SettingValue(5) << "5";
        QTest::newRow("negative integer") << SettingValue(-3) << "-3";
        QTest::newRow("whole real") << SettingValue(0.0) << "0.0";
        QTest::newRow("real") << SettingValue(0.02) << "0.02";
        QTest::newRow("small real") << SettingValue(1e-05) << "1e-05";
        QTest::newRow("list") << SettingValue(QList<int>{1, 2, 3, 4}) << "[1, 2, 3, 4]";
        QTest::newRow("empty list") << SettingValue(QList<int>{}) << "[]";
        QTest::newRow("text with percent") << SettingValue("50% run") << "50% run";
        QTest::newRow("empty text") << SettingValue("") << "";
    }
    void profileTextForms() {
        QFETCH(SettingValue, value);
        QFETCH(QString, text);
        QCOMPARE(value.toProfileText(), text);
    }

    // Other tests depend on the limits pinned here. For example, interval's 2 decimals and 99.99
    // maximum drive spinBoxRounding, and osr's 9 entries make index 12 out of range in
    // conversions.
    void schemaFacts() {
        QCOMPARE(sections(Tab::IVL), (QStringList{"SYSTEM", "IVL", "DEVICE", "SAVE"}));
        QCOMPARE(sections(Tab::Lifetime), (QStringList{"SYSTEM", "LIFETIME", "DEVICE", "SAVE"}));
        const KeyDefinition* interval = findKey("LIFETIME", "interval");
        QVERIFY(interval);
        QCOMPARE(interval->maximum, 99.99);
        QCOMPARE(interval->decimals, 2);
        QCOMPARE(findKey("IVL", "inc_v")->decimals, 3);
        // With 9 entries, valid osr indexes run from 0 to 8, so "8" converts and "12" falls back.
        QCOMPARE(findKey("SYSTEM", "osr")->entries.size(), 9);
        QCOMPARE(findKey("SYSTEM", "led_i_range")->entries.at(3),
                 QString::fromUtf8("2000 \u03bcA"));
        // hold_v exists only under LIFETIME, so findKey returns null for it under IVL.
        QVERIFY(!findKey("IVL", "hold_v"));
        // Every key that can be loaded converts its own fallback.
        for (const KeyDefinition& k : keys())
            if (k.conversion != Conversion::NotLoaded) convertProfileValue(k, Section());
    }

    // The first-start record is not the same as the fallbacks. end_v starts at 0.0 here but falls
    // back to 2.0, and pixel_list starts as [] but falls back to [1, 2, 3, 4].
    void initialRecordIsFirstStart() {
        const SettingDict r = initialRecord(Tab::IVL);
        QCOMPARE(r.keys(), sections(Tab::IVL));
        QStringList lines;
        for (const auto& s : r.entries())
            for (const auto& k : s.second.entries())
                lines << s.first + "." + k.first + "=" + k.second.toProfileText();
        // Lines are built in entry order, so this comparison also pins the order of sections and
        // keys.
        QCOMPARE(lines,
                 (QStringList{"SYSTEM.address=", "SYSTEM.led_smu_no=0", "SYSTEM.led_i_range=0",
                              "SYSTEM.pd_i_range=0", "SYSTEM.osr=5", "IVL.start_v=0.0",
                              "IVL.end_v=0.0", "IVL.inc_v=0.0", "IVL.settle_time=0.0",
                              "IVL.hysteresis=0", "DEVICE.switching=0", "DEVICE.pixel_list=[]",
                              "DEVICE.pixel_area=0.0", "DEVICE.inverted=0", "SAVE.auto_save=1",
                              "SAVE.directory=" + home.path(), "SAVE.device=Device 1"}));
        // osr is stored as an Integer index even though the panel shows it as a list entry.
        // start_v is Real even at 0.0, which is why it prints as "0.0".
        QCOMPARE(r.value("SYSTEM").value("osr").kind(), SettingValue::Kind::Integer);
        QCOMPARE(r.value("IVL").value("start_v").kind(), SettingValue::Kind::Real);
        // The LIFETIME keys are pinned in the order duration, interval, hold_v.
        QCOMPARE(initialRecord(Tab::Lifetime).value("LIFETIME").keys(),
                 (QStringList{"duration", "interval", "hold_v"}));
    }

    // Each real is rounded to its key's decimals first and then clamped to its range. For example,
    // "0.126" gives 0.13 with two decimals, and "0.0125" gives 0.013 with inc_v's three. end_v is
    // clamped to ±10.5.
    void spinBoxRounding_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("loaded");
        QTest::newRow("end_v clamped") << "IVL"
                                       << "end_v"
                                       << "12.0" << 10.5;
        QTest::newRow("end_v clamped low") << "IVL"
                                           << "end_v"
                                           << "-11" << -10.5;
        QTest::newRow("start_v rounded") << "IVL"
                                         << "start_v"
                                         << "0.126" << 0.13;
        QTest::newRow("inc_v three decimals") << "IVL"
                                              << "inc_v"
                                              << "0.0125" << 0.013;
        QTest::newRow("interval not 100") << "LIFETIME"
                                          << "interval"
                                          << "150.0" << 99.99;
        // 99.996 rounds to 100.00 at two decimals and only then clamps to 99.99. The order is
        // round, then clamp.
        QTest::newRow("rounded then clamped") << "LIFETIME"
                                              << "interval"
                                              << "99.996" << 99.99;
        QTest::newRow("scientific") << "DEVICE"
                                    << "pixel_area"
                                    << "4.5e-2" << 0.045;
        // 1e-05 becomes 0.0 at settle_time's precision. The same value prints as "1e-05" in
        // profileTextForms, so the rounding happens only on load.
        QTest::newRow("tiny rounds to zero") << "IVL"
                                             << "settle_time"
                                             << "1e-05" << 0.0;
        QTest::newRow("integer text") << "LIFETIME"
                                      << "duration"
                                      << "24" << 24.0;
        // 1e400 is beyond any double. It is treated as an overflow and clamped to duration's
        // maximum of 10000, not refused.
        QTest::newRow("huge clamps") << "LIFETIME"
                                     << "duration"
                                     << "1e400" << 10000.0;
        QTest::newRow("negative settle clamps") << "IVL"
                                                << "settle_time"
                                                << "-5" << 0.0;
        // Too small to tell from zero is an underflow, not an overflow, however it is written.
        const QString zeros(400, QLatin1Char('0'));
        // "0." followed by 400 zeros and then 1 is smaller than any double can hold. It must give
        // 0.0 and must not be clamped to hold_v's limit of 10.5.
        QTest::newRow("hundreds of zeros underflow") << "LIFETIME"
                                                     << "hold_v"
                                                     << "0." + zeros + "1" << 0.0;
        QTest::newRow("negative hundreds of zeros underflow") << "LIFETIME"
                                                              << "hold_v"
                                                              << "-0." + zeros + "1" << 0.0;
        QTest::newRow("upper-case exponent underflows") << "LIFETIME"
                                                        << "hold_v"
                                                        << "1E-400" << 0.0;
        // 0.0001e400 equals 1e396, so the leading zeros do not make it small. It overflows and
        // clamps to hold_v's maximum of 10.5.
        QTest::newRow("leading zeros then a large exponent overflow") << "LIFETIME"
                                                                      << "hold_v"
                                                                      << "0.0001e400" << 10.5;
        // "1" followed by 400 zeros and then "e-10" equals 1e390. The negative exponent does not
        // make it an underflow, so it clamps to 10.5.
        QTest::newRow("large mantissa, negative exponent overflows")
            << "LIFETIME"
            << "hold_v"
            << "1" + zeros + "e-10" << 10.5;
        // A negative overflow clamps to the lower limit, -10.5, not to zero.
        QTest::newRow("negative overflow") << "LIFETIME"
                                           << "hold_v"
                                           << "-1e400" << -10.5;
        // The exponent has twenty digits, more than a 64-bit integer holds. The value must still
        // read as an underflow to 0.0.
        QTest::newRow("huge exponent underflows") << "IVL"
                                                  << "start_v"
                                                  << "5e-99999999999999999999" << 0.0;
    }
    // The key is placed alone in a one-key section. The result is expected to be Real even for
    // integer text such as "24".
    void spinBoxRounding() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(double, loaded);
        const KeyDefinition* def = findKey(section, key);
        QVERIFY(def);
        Section s;
        s.insert(key, text);
        const SettingValue v = convertProfileValue(*def, s);
        QCOMPARE(v.kind(), SettingValue::Kind::Real);
        QCOMPARE(v.toReal(), loaded);
    }

    // A false "converts" means convertProfileValue must throw ReadError. An out-of-range index is
    // not refused; it takes the key's fallback.
    void conversions_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("converts");
        QTest::addColumn<QString>("loaded");  // profile text of the value
        QTest::newRow("index") << "SYSTEM"
                               << "osr"
                               << "8" << true << "8";
        // osr has only 9 entries, so index 12 takes the fallback 5.
        QTest::newRow("index out of list takes fallback") << "SYSTEM"
                                                          << "osr"
                                                          << "12" << true << "5";
        QTest::newRow("negative index takes fallback") << "SYSTEM"
                                                       << "led_i_range"
                                                       << "-1" << true << "0";
        // "5.0" is refused for the integer osr key even though its value is whole.
        QTest::newRow("real for integer refused") << "SYSTEM"
                                                  << "osr"
                                                  << "5.0" << false << "";
        QTest::newRow("letters refused") << "IVL"
                                         << "start_v"
                                         << "abc" << false << "";
        QTest::newRow("nan refused") << "IVL"
                                     << "start_v"
                                     << "nan" << false << "";
        QTest::newRow("empty refused") << "IVL"
                                       << "start_v"
                                       << "" << false << "";
        // Any non-zero integer turns a toggle on and is stored as 1.
        QTest::newRow("toggle non-zero is on") << "IVL"
                                               << "hysteresis"
                                               << "7" << true << "1";
        QTest::newRow("toggle zero is off") << "SAVE"
                                            << "auto_save"
                                            << "0" << true << "0";
        QTest::newRow("toggle word refused") << "SAVE"
                                             << "auto_save"
                                             << "True" << false << "";
        // Spaces inside the brackets are accepted, and the list is written back in the canonical
        // form "[2, 5]".
        QTest::newRow("list spaces") << "DEVICE"
                                     << "pixel_list"
                                     << "[ 2 ,5 ]" << true << "[2, 5]";
        QTest::newRow("empty list") << "DEVICE"
                                    << "pixel_list"
                                    << "[]" << true << "[]";
        QTest::newRow("list without brackets refused") << "DEVICE"
                                                       << "pixel_list"
                                                       << "1, 2" << false << "";
        QTest::newRow("list of reals refused") << "DEVICE"
                                               << "pixel_list"
                                               << "[1.0]" << false << "";
        QTest::newRow("list trailing comma refused") << "DEVICE"
                                                     << "pixel_list"
                                                     << "[1,]" << false << "";
        // Text keys keep their leading spaces and percent signs exactly as written.
        QTest::newRow("text kept") << "SAVE"
                                   << "device"
                                   << "  % Dev" << true << "  % Dev";
        // "<home>" read from a profile stays literal text and is not replaced by the home path.
        QTest::newRow("stored text is never the home marker") << "SAVE"
                                                              << "directory"
                                                              << "<home>" << true << "<home>";
    }
    // When a refusal is expected, the test returns right after the throw check because there is no
    // value to compare.
    void conversions() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(bool, converts);
        QFETCH(QString, loaded);
        const KeyDefinition* def = findKey(section, key);
        QVERIFY(def);
        Section s;
        s.insert(key, text);
        if (!converts) {
            QVERIFY_EXCEPTION_THROWN(convertProfileValue(*def, s), ReadError);
            return;
        }
        QCOMPARE(convertProfileValue(*def, s).toProfileText(), loaded);
    }

    void fullProfileLoads() {
        const ProfileLoad load = recordFromProfile(Tab::IVL, ivlProfile(), "10.0.0.7");
        QVERIFY2(load.ok, qPrintable(load.message));
        const SettingDict& r = load.record;
        QCOMPARE(r.keys(), sections(Tab::IVL));
        QCOMPARE(r.value("SYSTEM").value("address").toText(), QString("10.0.0.7"));  // not loaded
        QCOMPARE(r.value("SYSTEM").value("led_smu_no").toInteger(), qint64(1));  // manual keeps it
        QCOMPARE(r.value("IVL").value("start_v").toReal(), -1.0);
        QCOMPARE(r.value("IVL").value("hysteresis").toInteger(), qint64(1));
        QCOMPARE(r.value("DEVICE").value("pixel_list").toIntList(), (QList<int>{1, 2, 3}));
        QCOMPARE(r.value("DEVICE").keys(),
                 (QStringList{"switching", "pixel_list", "pixel_area", "inverted"}));
        QCOMPARE(r.value("SAVE").value("auto_save").toInteger(), qint64(0));
        // Text values such as "/data/run 5%" and "Device %1" are kept literally; no percent
        // substitution is done on them.
        QCOMPARE(r.value("SAVE").value("directory").toText(), QString("/data/run 5%"));
        QCOMPARE(r.value("SAVE").value("device").toText(), QString("Device %1"));
    }

    // Every section is present but empty, so each key falls back to its own default rather than to
    // the first-start value.
    void fallbacksForMissingKeys() {
        ProfileText p;
        for (const QString& s : sections(Tab::IVL)) p.insert(s, Section());
        const ProfileLoad load = recordFromProfile(Tab::IVL, p);
        QVERIFY(load.ok);
        QCOMPARE(load.record.value("IVL").value("end_v").toReal(), 2.0);
        QCOMPARE(load.record.value("IVL").value("inc_v").toReal(), 0.02);
        QCOMPARE(load.record.value("DEVICE").value("pixel_list").toIntList(),
                 (QList<int>{1, 2, 3, 4}));
        QCOMPARE(load.record.value("DEVICE").value("pixel_area").toReal(), 1.0);
        // The directory fallback is the temporary home set up in initTestCase.
        QCOMPARE(load.record.value("SAVE").value("directory").toText(), home.path());
        QCOMPARE(load.record.value("SAVE").value("device").toText(), QString("Device 1"));

        ProfileText life;
        for (const QString& s : sections(Tab::Lifetime)) life.insert(s, Section());
        // loadRecord returns the record itself and throws on failure, unlike recordFromProfile.
        const SettingDict r = loadRecord(Tab::Lifetime, life);
        QCOMPARE(r.value("LIFETIME").value("duration").toReal(), 24.0);
        QCOMPARE(r.value("LIFETIME").value("hold_v").toReal(), 1.0);
        // Boxes 1 to 4 are checked by the fallback list: the interval's minimum is 1.
        QCOMPARE(r.value("LIFETIME").value("interval").toReal(), 1.0);
    }

    // With automated switching ("0") the list names checked boxes. They are sorted, duplicates are
    // dropped, and numbers off the board are removed, so [5, 2, 9, 0, 2] becomes [2, 5]. With
    // manual switching ("1") the list is a count, and it loads as 1 up to that count.
    void pixelListShapes_data() {
        QTest::addColumn<QString>("switching");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QList<int>>("loaded");
        QTest::newRow("automated picks boxes") << "0"
                                               << "[2, 5]" << QList<int>{2, 5};
        QTest::newRow("automated sorts, drops out-of-board")
            << "0"
            << "[5, 2, 9, 0, 2]" << QList<int>{2, 5};
        QTest::newRow("manual counts") << "1"
                                       << "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]"
                                       << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        // A manual list with no entries still counts one pixel, so [] loads as [1].
        QTest::newRow("manual empty list counts one") << "1"
                                                      << "[]" << QList<int>{1};
        QTest::newRow("automated empty") << "0"
                                         << "[]" << QList<int>{};
    }
    void pixelListShapes() {
        QFETCH(QString, switching);
        QFETCH(QString, stored);
        QFETCH(QList<int>, loaded);
        ProfileText p = ivlProfile();
        p["DEVICE"].insert("switching", switching);
        p["DEVICE"].insert("pixel_list", stored);
        const SettingDict r = loadRecord(Tab::IVL, p);
        QCOMPARE(r.value("DEVICE").value("pixel_list").toIntList(), loaded);
    }

    // A manual list of 250 entries is cut to 200 pixels. This assumes ivlProfile uses manual
    // switching, as the led_smu_no check in fullProfileLoads implies.
    void manualCountClamped() {
        QString many = "[";
        // Builds the list "[1, 2, ..., 250]" with a closing bracket after the last number.
        for (int i = 1; i <= 250; ++i) many += QString::number(i) + (i < 250 ? ", " : "]");
        ProfileText p = ivlProfile();
        p["DEVICE"].insert("pixel_list", many);
        QCOMPARE(loadRecord(Tab::IVL, p).value("DEVICE").value("pixel_list").toIntList().size(),
                 200);
    }

    // ivlProfile carries led_smu_no 1 (see fullProfileLoads). Switching to automated forces it to
    // 0.
    void automatedSwitchingLocksChannel() {
        ProfileText p = ivlProfile();
        p["DEVICE"].insert("switching", "0");
        QCOMPARE(loadRecord(Tab::IVL, p).value("SYSTEM").value("led_smu_no").toInteger(),
                 qint64(0));
    }

    // The interval is raised to at least 1 only when more than one box is checked. So 0.5 becomes
    // 1.0 for [1, 2], while a single box or an empty list keeps its own value.
    void lifetimeIntervalRule_data() {
        QTest::addColumn<QString>("pixels");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<double>("loaded");
        QTest::newRow("several pixels raise to 1") << "[1, 2]"
                                                   << "0.5" << 1.0;
        QTest::newRow("several pixels keep 30") << "[1, 2]"
                                                << "30" << 30.0;
        QTest::newRow("one pixel keeps its interval") << "[3]"
                                                      << "0.5" << 0.5;
        QTest::newRow("no pixel keeps its interval") << "[]"
                                                     << "12.25" << 12.25;
    }
    void lifetimeIntervalRule() {
        QFETCH(QString, pixels);
        QFETCH(QString, interval);
        QFETCH(double, loaded);
        const SettingDict r = loadRecord(Tab::Lifetime, lifetimeProfile(pixels, interval));
        QCOMPARE(r.value("LIFETIME").value("interval").toReal(), loaded);
    }

    // The failure names the section and the key, and the message quotes the rejected text "fast".
    void loadStopsAtBadKey() {
        ProfileText p = ivlProfile();
        p["IVL"].insert("inc_v", "fast");
        const ProfileLoad load = recordFromProfile(Tab::IVL, p);
        QVERIFY(!load.ok);
        QCOMPARE(load.section, QString("IVL"));
        QCOMPARE(load.key, QString("inc_v"));
        QVERIFY(load.message.contains("fast"));
        // Keys before it are applied, the rest keep their initial values.
        QCOMPARE(load.record.value("SYSTEM").value("osr").toInteger(), qint64(6));
        QCOMPARE(load.record.value("IVL").value("end_v").toReal(), 4.5);
        QCOMPARE(load.record.value("IVL").value("settle_time").toReal(), 0.0);
        QCOMPARE(load.record.value("DEVICE").value("pixel_area").toReal(), 0.0);
        // The same bad profile that recordFromProfile reports as a failed result makes loadRecord
        // throw.
        QVERIFY_EXCEPTION_THROWN(loadRecord(Tab::IVL, p), ReadError);
    }

    // A missing section is reported with an empty key. Sections read before it are loaded (end_v
    // 4.5), while SAVE, read after it, keeps its first-start auto_save value of 1 instead of the
    // profile's 0.
    void loadStopsAtMissingSection() {
        const ProfileLoad load =
            recordFromProfile(Tab::IVL, profiletest::without(ivlProfile(), "DEVICE"));
        QVERIFY(!load.ok);
        QCOMPARE(load.section, QString("DEVICE"));
        QVERIFY(load.key.isEmpty());
        QCOMPARE(load.record.value("IVL").value("end_v").toReal(), 4.5);
        QCOMPARE(load.record.value("SAVE").value("auto_save").toInteger(), qint64(1));
        // A Lifetime profile has no IVL section.
        QVERIFY(!recordFromProfile(Tab::IVL, lifetimeProfile("[1]", "0")).ok);
    }

    void roundTripThroughText() {
        // What the program writes loads back to the same record.
        const SettingDict first = loadRecord(Tab::IVL, ivlProfile(), "COM3");
        ProfileText text;
        for (const auto& s : first.entries()) {
            Section sec;
            // Every value is turned back into its profile text, which is exactly the form the
            // loader reads.
            for (const auto& k : s.second.entries()) sec.insert(k.first, k.second.toProfileText());
            text.insert(s.first, sec);
        }
        // "COM3" is passed to both loads because the address is never taken from the text.
        QCOMPARE(loadRecord(Tab::IVL, text, "COM3"), first);
    }

  private:
    // The temporary home lives as long as the test object, so its path stays valid from
    // initTestCase through the last test.
    QTemporaryDir home;
};

// The tests need no windows, so the test runner is started without a GUI application.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
