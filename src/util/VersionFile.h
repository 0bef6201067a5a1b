#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The published version file: its text encoding.
namespace VersionFile {

// The file is UTF-16, its byte order taken from a leading byte-order mark (little-endian
// without one; the mark is not part of the text). Bytes that are not valid UTF-16 (an odd count,
// an unpaired surrogate) are read as UTF-8 instead. Nothing when they are valid in neither;
// otherwise the text with white space removed at both ends.
std::optional<QString> decode(const QByteArray& bytes);

}  // namespace VersionFile
