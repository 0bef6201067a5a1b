/*
 * Turns a Word into text by visiting its variant: text passes through, and integers, reals and
 * truth values go through the NumberText formatters.
 */
#include "varnalis/Word.h"

#include "varnalis/NumberText.h"

namespace varnalis {

QString Word::toText() const {
    struct Visitor {
        QString operator()(const QString& s) const { return s; }
        QString operator()(qint64 v) const { return formatInteger(v); }
        QString operator()(double v) const { return formatReal(v); }
        QString operator()(bool v) const { return formatBool(v); }
    };
    return std::visit(Visitor{}, value_);
}

}  // namespace varnalis
