// A saved "IV Data" file read back: the reader (and the kind its first line tells), then the
// photometry and the analysis file's tables on whatever it accepted. Every accepted pixel has
// points, in lists of equal length, and numbers that are finite; the figures never point past the
// forward sweep.

#include "FuzzCheck.h"

#include "analysis/AnalysisFile.h"
#include "analysis/DataFileKind.h"
#include "analysis/IVDataReader.h"

#include <QByteArray>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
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
            FUZZ_CHECK(f.points >= 1 && f.points <= s.size(), "forward points within the sweep");
            if (f.turn_on_v && f.at_1000)
                FUZZ_CHECK(!(f.at_1000->v < 0.0), "voltages count by their size");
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
