// Fuzz inputs are mostly invalid on purpose; the warnings they draw would drown the fuzzer's
// own output and slow it down. Critical and fatal messages still come through.

#include <QLoggingCategory>

namespace {
struct QuietLogs {
    QuietLogs() {
        QLoggingCategory::setFilterRules(
            QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    }
} quietLogs;
}  // namespace
