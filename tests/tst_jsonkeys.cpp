// JSON text that repeats a key in one object is refused by the readers of outside input (a
// broker's statuses, a run record) before Qt's reader, which loses memory on some of them.

#include "telemetry/StationStatus.h"
#include "util/JsonRepeatedKeys.h"
#include "util/LifetimeRunRecord.h"

#include <QtTest>

class TestJsonKeys : public QObject {
    Q_OBJECT
  private slots:
    void repeated_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("repeated");
        QTest::newRow("distinct") << QByteArray(R"({"a":1,"b":[1,2],"c":{"a":1}})") << false;
        QTest::newRow("same key in two objects") << QByteArray(R"([{"a":1},{"a":2}])") << false;
        QTest::newRow("a key's text as a value") << QByteArray(R"({"a":"a","b":"a"})") << false;
        QTest::newRow("repeated") << QByteArray(R"({"a":[1],"a":2})") << true;
        QTest::newRow("repeated, nested") << QByteArray(R"({"x":{"a":{},"b":1,"a":2}})") << true;
        QTest::newRow("repeated through an escape")
            << QByteArray(R"({"a":[1],"\u0061":2})") << true;
        QTest::newRow("quote escaped in a key")
            << QByteArray(R"({"a\"b":1,"a":2,"c,\"a":3})") << false;
        QTest::newRow("malformed, left to the reader") << QByteArray(R"({"a":1,"a)") << false;
    }
    void repeated() {
        QFETCH(QByteArray, json);
        QFETCH(bool, repeated);
        QCOMPARE(JsonRepeatedKeys::anyRepeated(json), repeated);
    }

    void readersRefuseRepeatedKeys() {
        QVERIFY(StationStatus::parse(R"({"state":"idle"})").has_value());
        QVERIFY(!StationStatus::parse(R"({"pixels":[1],"state":"idle","pixels":[2]})"));
        QString error;
        QVERIFY(!LifetimeRunRecord::fromJson(R"({"format":"lumivar-lifetime-run","settings":{},)"
                                             R"("settings":{}})",
                                             &error));
        QCOMPARE(error, QString("a key occurs twice"));
    }
};

QTEST_GUILESS_MAIN(TestJsonKeys)
#include "tst_jsonkeys.moc"
