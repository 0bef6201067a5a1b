// The reader of saved lifetime pixel files, and the figures of whatever it accepts: a file
// either fails with a message naming it and a line, or yields passes in time order whose
// figures are sound (levels crossed within the run, a fit with beta in [0.1, 2] or none, no
// figure that is not a number; a reading that is not finite is skipped, never refused). The
// same bytes streamed in small pieces, as files are read from disk, give the same outcome.

#include "FuzzCheck.h"

#include "analysis/LifetimeFigures.h"
#include "analysis/LifetimePixelFile.h"
#include "util/AppErrors.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>

namespace {

// The file read as a stream, in pieces of `piece` bytes: what a file on disk goes through.
QString readInPieces(const QByteArray& bytes, int piece, LifetimePixelFile::Contents* out) {
    try {
        LifetimePixelFile::Reader reader(QStringLiteral("f.csv"),
                                         [out](const LifetimePixelFile::Row& row) {
                                             out->seconds << row.seconds;
                                             out->volts << row.volts;
                                             out->led << row.led;
                                             out->pd << row.pd;
                                         });
        for (int at = 0; at < bytes.size(); at += piece)
            reader.feed(bytes.constData() + at, std::min(piece, int(bytes.size()) - at));
        reader.finish();
        out->warnings = reader.warnings();
    } catch (const ReadError& e) {
        return e.message();
    }
    return QString();
}

// Equal lists, a NaN the same as a NaN (a file may hold "nan" readings).
bool same(const QVector<double>& a, const QVector<double>& b) {
    if (a.size() != b.size()) return false;
    for (int j = 0; j < a.size(); ++j)
        if (!(a[j] == b[j] || (std::isnan(a[j]) && std::isnan(b[j])))) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    // Pieces of 1 to 16 bytes cut lines, the byte-order mark and line ends anywhere.
    const int piece = size > 0 ? 1 + data[size - 1] % 16 : 1;
    LifetimePixelFile::Contents streamed;
    const QString streamed_error = readInPieces(bytes, piece, &streamed);
    LifetimePixelFile::Contents contents;
    try {
        contents = LifetimePixelFile::parse(bytes, QStringLiteral("f.csv"));
    } catch (const ReadError& e) {
        FUZZ_CHECK(e.message().startsWith(QStringLiteral("f.csv, line ")),
                   "a failure names the line");
        FUZZ_CHECK(streamed_error == e.message(), "read in pieces, the same failure");
        return 0;
    }
    FUZZ_CHECK(streamed_error.isEmpty(), "read in pieces, no failure either");
    FUZZ_CHECK(same(streamed.seconds, contents.seconds) && same(streamed.volts, contents.volts) &&
                   same(streamed.led, contents.led) && same(streamed.pd, contents.pd) &&
                   streamed.warnings == contents.warnings,
               "read in pieces, the same rows");
    FUZZ_CHECK(contents.seconds.size() == contents.pd.size() &&
                   contents.volts.size() == contents.pd.size() &&
                   contents.led.size() == contents.pd.size(),
               "one value of each per time");
    FUZZ_CHECK(contents.warnings.size() <= 1, "only the last row can be cut short");
    QVector<double> hours;
    for (int j = 0; j < contents.seconds.size(); ++j) {
        FUZZ_CHECK(std::isfinite(contents.seconds[j]), "times are finite");
        FUZZ_CHECK(j == 0 || contents.seconds[j] >= contents.seconds[j - 1], "times in order");
        hours << contents.seconds[j] / 3600.0;
    }
    const LifetimeFigures::Figures f = LifetimeFigures::figures(hours, contents.pd);
    FUZZ_CHECK(f.passes == hours.size(), "every pass counted");
    FUZZ_CHECK(f.skipped >= 0 && f.skipped <= f.passes, "skipped passes among them");
    FUZZ_CHECK(!f.ratio || std::isfinite(*f.ratio), "L/L0 a number");
    for (const auto& lt : f.measured)
        if (lt) {
            FUZZ_CHECK(std::isfinite(*lt), "a measured level is a number");
            // Interpolated between two passes of the run (within rounding).
            const double slack = 1e-9 * (std::abs(hours.last()) + std::abs(hours.first()) + 1);
            FUZZ_CHECK(*lt >= hours.first() - slack && *lt <= hours.last() + slack,
                       "a level is crossed within the run");
        }
    if (f.fit) {
        FUZZ_CHECK(f.fit->tau_h > 0 && std::isfinite(f.fit->tau_h), "tau positive");
        FUZZ_CHECK(
            f.fit->beta >= LifetimeFigures::kMinBeta && f.fit->beta <= LifetimeFigures::kMaxBeta,
            "beta in range");
        FUZZ_CHECK(f.fit->tau_h <= LifetimeFigures::kMaxTauOverRun * std::max(hours.last(), 1e-9),
                   "tau within reach of the run");
        FUZZ_CHECK(std::isfinite(f.fit->rms), "rms finite");
        for (const auto& p : f.fit->projected)
            FUZZ_CHECK(!p || (std::isfinite(*p) && *p >= 0), "projection sound");
    }
    return 0;
}
