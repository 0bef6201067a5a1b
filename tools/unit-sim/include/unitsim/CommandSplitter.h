#pragma once

#include <QByteArray>
#include <QList>

namespace unitsim {

// Commands reach the unit without a terminator. A transport collects bytes until a short
// silence (or a line feed typed by a person) and hands the collected bytes here; commands
// that the sender wrote back to back arrive glued together ("...port 0 0smartio set ..."), so
// the bytes are also cut before every word that starts a command. Empty pieces are dropped and
// white space around each command is trimmed.
QList<QByteArray> splitCommands(const QByteArray& bytes);

}  // namespace unitsim
