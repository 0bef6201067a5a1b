// A saved "IV Data" file read back: the reader (and the kind its first line tells), then the
// photometry and the analysis file's tables on whatever it accepted. Every accepted pixel has
// points, in lists of equal length, and numbers that are finite; the figures never point past the
// forward sweep, levels are crossed within its voltages and in order, and maxima are maxima.

#include "FuzzCheck.h"

#include "analysis/AnalysisFile.h"
#include "analysis/DataFileKind.h"
#include "analysis/IVDataReader.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    // The same bytes as the head of an analysis file, which a reference takes its area and
    // calibration from.
    if (const std::optional<AnalysisFile::Header> h = AnalysisFile::parseHeader(bytes)) {
        FUZZ_CHECK(h->area_cm2 > 0.0 && std::isfinite(h->area_cm2), "a usable area");
        FUZZ_CHECK(
            !h->calibration.isSet() || (h->calibration.k > 0.0 && std::isfinite(h->calibration.k) &&
                                        std::isfinite(h->calibration.dark)),
            "no calibration or a usable one");
    }
    const IVDataReader::Result r = IVDataReader::parse(bytes);
    if (!r.ok) {
        FUZZ_CHECK(r.line >= 1, "a refusal names a line");
        FUZZ_CHECK(!r.problem.isEmpty(), "a refusal says why");
        return 0;
    }
    FUZZ_CHECK(!r.pixels.isEmpty(), "an accepted file holds a pixel");
    // "Open Data" sends a file by its first line: whatever this reader takes must come to it.
    FUZZ_CHECK(DataFileKind::ofHead(bytes) == DataFileKind::Kind::IVData,
               "an accepted file is told an IV Data file by its first line");
    for (const IVDataReader::PixelSweep& pixel : r.pixels) {
        const Photometry::Sweep& s = pixel.second;
        FUZZ_CHECK(s.voltage.size() > 0, "an accepted pixel has points");
        FUZZ_CHECK(
            s.voltage.size() == s.led_current.size() && s.voltage.size() == s.pd_current.size(),
            "the three lists are of one length");
        for (int k = 0; k < s.size(); ++k)
            FUZZ_CHECK(std::isfinite(s.voltage[k]) && std::isfinite(s.led_current[k]) &&
                           std::isfinite(s.pd_current[k]),
                       "values are finite");
        for (const double area : {0.0, 0.1}) {
            const Photometry::Figures f = Photometry::figures(s, area, {1000.0, 1e-9});
            FUZZ_CHECK(f.points + f.cut_short >= 1 && f.points + f.cut_short <= s.size(),
                       "forward points within the sweep");
            double top = 0.0;
            for (double v : s.voltage) top = std::max(top, std::fabs(v));
            if (f.turn_on_v)
                FUZZ_CHECK(*f.turn_on_v >= 0.0 && *f.turn_on_v <= top, "turn-on within the sweep");
            if (f.at_1000)
                FUZZ_CHECK(f.at_1000->v >= 0.0 && f.at_1000->v <= top,
                           "voltages count by their size, within the sweep");
            if (f.turn_on_v && f.at_1000)
                FUZZ_CHECK(*f.turn_on_v <= f.at_1000->v, "1 cd/m^2 before 1000 cd/m^2");
            if (f.l_last) FUZZ_CHECK(f.l_max && *f.l_max >= *f.l_last, "the largest L is largest");
            if (f.j_last) FUZZ_CHECK(f.j_max && *f.j_max >= *f.j_last, "the largest J is largest");
        }
    }
    AnalysisFile::Header header;
    header.area_cm2 = 0.1;
    header.calibration = {1000.0, 0.0};
    const FileFunctions::ColumnTable points = AnalysisFile::pointColumns(r.pixels, header);
    FUZZ_CHECK(points.size() == 5 * r.pixels.size(), "five columns per pixel");
    const FileFunctions::ColumnTable figures = AnalysisFile::figureColumns(r.pixels, header);
    for (const FileFunctions::Column& column : figures)
        FUZZ_CHECK(column.size() == r.pixels.size() + 1, "one figures row per pixel");
    FileFunctions::csvText(points);
    return 0;
}
