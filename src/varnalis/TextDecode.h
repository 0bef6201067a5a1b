#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace varnalis {

// The bytes as UTF-8 text, or nothing when they are not complete, valid UTF-8 (a sequence cut
// at the end counts as invalid). Units and servers answer in UTF-8; a reply that is not is
// treated as no answer rather than read with replacement characters.
std::optional<QString> decodeStrictUtf8(const QByteArray& bytes);

}  // namespace varnalis
