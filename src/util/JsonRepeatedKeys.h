#pragma once

#include <QByteArray>

// Whether JSON text repeats a key inside one object. Qt 5.15's JSON reader keeps the last value
// of a repeated key and loses the memory of an earlier array or object value (about 100 bytes
// per repeat, for every text read): a reader of outside input that runs for weeks (the monitor,
// a resume) asks this first and refuses such a text, which no writer of ours produces. Only the
// structure is looked at: strings (keys compared after their escapes are decoded), nesting and
// the separators between them; anything malformed is left to Qt's reader to refuse.
namespace JsonRepeatedKeys {

bool anyRepeated(const QByteArray& json);

}  // namespace JsonRepeatedKeys
