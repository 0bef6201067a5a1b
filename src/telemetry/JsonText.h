#pragma once

#include "util/MeasurementRecords.h"

#include <QByteArray>
#include <QString>

// One JSON object written field by field, numbers in the shortest exact text of the data files
// (a measured 2.0 is "2.0", a whole 0 is "0", 1e-05 stays "1e-05"), so a subscriber reads
// exactly the numbers the CSV files hold. A number JSON cannot carry (NaN, infinity) is null.
class JsonText {
  public:
    JsonText& text(const char* key, const QString& value);
    JsonText& real(const char* key, double value);
    JsonText& integer(const char* key, qint64 value);
    JsonText& measured(const char* key, const MeasuredValue& value);
    JsonText& null(const char* key);
    // `json` must already be valid JSON text (an array or object made by the caller).
    JsonText& raw(const char* key, const QByteArray& json);

    QByteArray finish() const { return out_ + '}'; }

    static QByteArray realText(double value);
    static QByteArray quoted(const QString& value);

  private:
    void key(const char* name);
    QByteArray out_ = QByteArrayLiteral("{");
};
