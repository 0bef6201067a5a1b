/*
 * Builds a JSON object as text one field at a time: each field method writes its key, then its
 * value, and returns the builder for chaining. The two static helpers format a lone number or
 * string for callers that assemble JSON by hand.
 */
#include "telemetry/JsonText.h"

#include "varnalis/NumberText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

void JsonText::key(const char* name) {
    // out_ starts as "{", so a size above one means a field is already written. Keys are copied as
    // given, so they must need no escaping.
    if (out_.size() > 1) out_ += ',';
    out_ += '"';
    out_ += name;
    out_ += "\":";
}

QByteArray JsonText::realText(double value) {
    if (!std::isfinite(value)) return QByteArrayLiteral("null");
    return varnalis::formatReal(value).toLatin1();
}

QByteArray JsonText::quoted(const QString& value) {
    // Qt's writer does the escaping; the array around the string is taken off again.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // ["a\"b"] becomes "a\"b", keeping its quotes and escapes.
    return array.mid(1, array.size() - 2);
}

JsonText& JsonText::text(const char* name, const QString& value) {
    key(name);
    out_ += quoted(value);
    return *this;
}

JsonText& JsonText::real(const char* name, double value) {
    key(name);
    out_ += realText(value);
    return *this;
}

JsonText& JsonText::integer(const char* name, qint64 value) {
    key(name);
    out_ += varnalis::formatInteger(value).toLatin1();
    return *this;
}

JsonText& JsonText::measured(const char* name, const MeasuredValue& value) {
    // Values flagged whole are written as integers, all others as reals.
    if (value.isWhole()) return integer(name, qint64(value.value()));
    return real(name, value.value());
}

JsonText& JsonText::null(const char* name) {
    key(name);
    out_ += "null";
    return *this;
}

JsonText& JsonText::raw(const char* name, const QByteArray& json) {
    key(name);
    out_ += json;
    return *this;
}
