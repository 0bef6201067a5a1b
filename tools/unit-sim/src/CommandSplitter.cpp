#include "unitsim/CommandSplitter.h"

#include <algorithm>
#include <vector>

namespace unitsim {

namespace {
// Words that begin a command and never occur inside one.
const char* const kHeads[] = {"smu1 ", "smu2 ", "smartio ", "eeprom ", "product id", "serial"};
}  // namespace

QList<QByteArray> splitCommands(const QByteArray& bytes) {
    QList<QByteArray> out;
    // Line ends and NULs only ever come from a person typing or from noise on the line.
    QByteArray text = bytes;
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\0') c = '\n';
    for (const QByteArray& line : text.split('\n')) {
        std::vector<int> cuts{0};
        for (const char* head : kHeads) {
            int at = line.indexOf(head, 1);
            while (at > 0) {
                cuts.push_back(at);
                at = line.indexOf(head, at + 1);
            }
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        cuts.push_back(line.size());
        for (size_t k = 0; k + 1 < cuts.size(); ++k) {
            const QByteArray piece = line.mid(cuts[k], cuts[k + 1] - cuts[k]).trimmed();
            if (!piece.isEmpty()) out.append(piece);
        }
    }
    return out;
}

}  // namespace unitsim
