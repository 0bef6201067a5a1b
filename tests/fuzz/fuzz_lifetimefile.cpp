// The reader of saved lifetime pixel files, and the figures of whatever it accepts: a file
// either fails with a message naming it and a line, or yields passes in time order whose
// figures are sound (levels crossed within the run, a fit with beta in (0, 2] or none).

#include "FuzzCheck.h"

#include "analysis/LifetimeFigures.h"
#include "analysis/LifetimePixelFile.h"
#include "util/AppErrors.h"

#include <QByteArray>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    LifetimePixelFile::Contents contents;
    try {
        contents = LifetimePixelFile::parse(bytes, QStringLiteral("f.csv"));
    } catch (const ReadError& e) {
        FUZZ_CHECK(e.message().startsWith(QStringLiteral("f.csv, line ")),
                   "a failure names the line");
        return 0;
    }
    FUZZ_CHECK(contents.seconds.size() == contents.pd.size(), "one current per time");
    FUZZ_CHECK(contents.warnings.size() <= 1, "only the last row can be cut short");
    QVector<double> hours;
    for (int j = 0; j < contents.seconds.size(); ++j) {
        FUZZ_CHECK(std::isfinite(contents.seconds[j]) && std::isfinite(contents.pd[j]),
                   "numbers are finite");
        FUZZ_CHECK(j == 0 || contents.seconds[j] >= contents.seconds[j - 1], "times in order");
        hours << contents.seconds[j] / 3600.0;
    }
    const LifetimeFigures::Figures f = LifetimeFigures::figures(hours, contents.pd);
    FUZZ_CHECK(f.passes == hours.size(), "every pass counted");
    for (const auto& lt : f.measured)
        if (lt) {
            // Interpolated between two passes of the run (within rounding).
            const double slack = 1e-9 * (std::abs(hours.last()) + std::abs(hours.first()) + 1);
            FUZZ_CHECK(*lt >= hours.first() - slack && *lt <= hours.last() + slack,
                       "a level is crossed within the run");
        }
    if (f.fit) {
        FUZZ_CHECK(f.fit->tau_h > 0 && std::isfinite(f.fit->tau_h), "tau positive");
        FUZZ_CHECK(f.fit->beta > 0 && f.fit->beta <= LifetimeFigures::kMaxBeta, "beta in range");
        FUZZ_CHECK(std::isfinite(f.fit->rms), "rms finite");
        for (const auto& p : f.fit->projected)
            FUZZ_CHECK(!p || (std::isfinite(*p) && *p >= 0), "projection sound");
    }
    return 0;
}
