#pragma once

#include "varnalis/Reply.h"

#include <QString>

namespace varnalis {

// A named conversion of a reply's text into a reply value. Conversions that cannot read the
// text throw ReplyFormatError.
struct Formatter {
    const char* name;
    Reply (*convert)(const QString& text);
};

// The reply formats, in table order: "strip", "array", "matrix", "number", "none", "auto".
const Formatter* formatters();
int formatterCount();
// nullptr when there is no format of that name.
const Formatter* findFormatter(const QString& name);

// One piece of a reply read as a real: optional sign, digits, optional point and fraction,
// optional exponent, white space around it ignored. Throws ReplyFormatError otherwise.
double parseReal(const QString& piece);

// The conversions themselves.
Reply formatStrip(const QString& text);
Reply formatArray(const QString& text);
Reply formatMatrix(const QString& text);
Reply formatNumber(const QString& text);
Reply formatNone(const QString& text);
Reply formatAuto(const QString& text);

}  // namespace varnalis
