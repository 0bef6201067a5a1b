/*
 * Turns a run's per-pixel sweeps and a header into the three blocks of an IVL analysis CSV, writes
 * them beside the run's data file, and reads that header back later. sweepsOf turns a result into
 * pixel/sweep pairs. write names the file after the data file, passes the name through the path
 * checks, then appends the header, point and figure tables to one path in that order. A spectral
 * source adds its own columns to each block. pathBeside, parseHeader and headerBeside undo the
 * naming and read the header block, and parseHeader expects exactly the row names headerColumns
 * writes, so the two must change together.
 */
#include "analysis/AnalysisFile.h"

#include "analysis/Calibration.h"
#include "analysis/PaperFigures.h"
#include "util/FilePathCheck.h"
#include "varnalis/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

using FileFunctions::Cell;
using FileFunctions::Column;
using FileFunctions::ColumnTable;

namespace AnalysisFile {

namespace {

Cell cellOf(const std::optional<double>& v) {
    return v ? Cell(*v) : Cell();
}

}  // namespace

ColumnTable headerColumns(const Header& header) {
    const Photometry::Calibration& cal = header.calibration;
    // Two columns, names then values, so each written row reads "name,value", the form parseHeader
    // looks for; without a usable calibration, K and the dark current are left empty.
    ColumnTable table{
        {"Pixel Area (cm^2)", "Calibration K (cd/m^2/A)", "Dark Current (A)", "Test System"},
        {header.area_cm2, cal.isSet() ? Cell(cal.k) : Cell(), cal.isSet() ? Cell(cal.dark) : Cell(),
         header.system}};
    if (header.spectral) SpectralFigures::appendHeader(&table, *header.spectral);
    return table;
}

ColumnTable pointColumns(const QVector<PixelSweep>& pixels, const Header& header) {
    ColumnTable table;
    for (const PixelSweep& pixel : pixels) {
        // Only the V column carries the pixel's title; the other four have an empty top cell, so
        // the title stands over the pixel's group.
        Column v{QStringLiteral("Pixel %1").arg(pixel.first), "V (V)"};
        Column j{"", "J (mA/cm^2)"};
        Column l{"", "L (cd/m^2)"};
        Column ce{"", "CE (cd/A)"};
        Column pe{"", "PE (lm/W)"};
        const Photometry::Sweep& sweep = pixel.second;
        // points[k], sweep.voltage[k] and sweep.led_current[k] describe the same reading, so one
        // index serves all three.
        const QVector<Photometry::Point> points =
            Photometry::points(sweep, header.area_cm2, header.calibration);
        for (int k = 0; k < points.size(); ++k) {
            const Photometry::Point& p = points[k];
            // V and J as measured, signed, so a reverse-bias row reads as one.
            v << sweep.voltage[k];
            // The sign comes from the measured LED current: a present J is negated where that
            // current is below zero, otherwise it is written as computed or left empty.
            j << (p.j && sweep.led_current[k] < 0.0 ? Cell(-*p.j) : cellOf(p.j));
            // A dark pixel's luminance is the photodiode's noise, and its efficiencies ratios
            // of noise: empty, as the figures and the plot treat them.
            const bool lit = p.l && *p.l >= Photometry::kLitLevel;
            l << (lit ? cellOf(p.l) : Cell());
            ce << (lit ? cellOf(p.ce) : Cell());
            pe << (lit ? cellOf(p.pe) : Cell());
        }
        table << v << j << l << ce << pe;
        // With a spectral source each pixel gets a sixth column, its EQE, after its five.
        if (header.spectral)
            table << SpectralFigures::eqeColumn(sweep, header.area_cm2, header.calibration,
                                                header.spectral->calibration);
    }
    return table;
}

ColumnTable figureColumns(const QVector<PixelSweep>& pixels, const Header& header) {
    ColumnTable table;
    Column names{"Pixel"};
    Column counts{"Points"};
    Column cut{"Cut Short"};
    table << names << counts << cut;
    const QStringList titles = Photometry::figureTitles();
    for (const QString& title : titles) table << Column{title};
    for (const PixelSweep& pixel : pixels) {
        const Photometry::Figures f =
            Photometry::figures(pixel.second, header.area_cm2, header.calibration);
        table[0] << pixel.first;
        table[1] << f.points;
        table[2] << f.cut_short;
        const auto values = Photometry::figureValues(f);
        // values[c] lands under titles[c], three columns in, so figureValues must give one value
        // per title, in the same order.
        for (int c = 0; c < values.size(); ++c) table[c + 3] << cellOf(values[c]);
    }
    PaperFigures::appendColumns(&table, pixels, header.area_cm2, header.calibration,
                                header.spectral ? &header.spectral->calibration : nullptr);
    if (header.spectral)
        SpectralFigures::appendFigures(&table, pixels, header.area_cm2, header.calibration,
                                       header.spectral->calibration);
    return table;
}

QString nameFor(const QString& dataPath, const QString& device) {
    const QString dataName = QFileInfo(dataPath).fileName();
    // Example: for "X IV Data (2).csv" the stem is "X IV Data", the tail " (2).csv" and the name
    // "X IVL Analysis (2).csv"; a data file not named after the device gets a plain ".csv" tail.
    const QString stem = MeasurementFiles::ivlDataFileName(device).chopped(4);  // "X IV Data"
    const QString tail =
        dataName.startsWith(stem) ? dataName.mid(stem.size()) : QStringLiteral(".csv");
    return device + QStringLiteral(" IVL Analysis") + tail;
}

MeasurementFiles::SaveOutcome write(const QString& dataPath, const QString& device,
                                    const QVector<PixelSweep>& pixels, const Header& header) {
    const QString folder = QFileInfo(dataPath).absolutePath();
    const QString name = nameFor(dataPath, device);
    // The bare name is checked in its folder before the numbered full path; either failure returns
    // that check's message with no path.
    const FilePathCheck::CheckResult nameCheck = FilePathCheck::validSaveCheck(folder, name);
    if (!nameCheck.valid) return {false, QString(), nameCheck.message};
    const QString path = FilePathCheck::checkExisting(FilePathCheck::joinPath(folder, name));
    const FilePathCheck::CheckResult check = FilePathCheck::validFullPathCheck(path);
    if (!check.valid) return {false, QString(), check.message};
    try {
        // The path is free, so the first append creates the file.
        FileFunctions::appendToCsv(headerColumns(header), path);
        FileFunctions::appendToCsv(pointColumns(pixels, header), path);
        FileFunctions::appendToCsv(figureColumns(pixels, header), path);
    } catch (const varnalis::Error&) {
        // A failed append returns the path it was writing to, with the fixed save-error message
        // rather than the exception's.
        return {false, path, QString::fromUtf8(MeasurementFiles::kErrorSavingData)};
    }
    return {true, path, QString()};
}

QVector<PixelSweep> sweepsOf(const IVLResult& result) {
    QVector<PixelSweep> out;
    for (const auto& entry : result.entries())
        out << PixelSweep{entry.first, Photometry::Sweep::fromRecord(entry.second)};
    return out;
}

QString pathBeside(const QString& dataPath) {
    const QFileInfo data(dataPath);
    const QString name = data.fileName();
    const int at = name.lastIndexOf(QLatin1String(" IV Data"));
    // " IV Data" is eight characters, so mid(at + 8) keeps the numbering: "X IV Data (2).csv"
    // gives at 1 and "X IVL Analysis (2).csv". An at of 0 (no device part), no match, or a name
    // not ending in ".csv" in any case gives an empty path.
    if (at <= 0 || !name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) return QString();
    return data.dir().filePath(name.left(at) + QStringLiteral(" IVL Analysis") + name.mid(at + 8));
}

std::optional<Header> parseHeader(const QByteArray& head) {
    QList<QByteArray> lines = head.split('\n');
    if (lines.size() < 4) return std::nullopt;
    // The value of header row `k`, when its name is the one written there.
    const auto value = [&lines](int k, const char* name, QString* out) {
        QByteArray line = lines[k];
        // Three leading marker bytes are stripped from the first row only, and a trailing carriage
        // return from every row, so files with CRLF endings still match.
        if (k == 0 && line.startsWith("\xEF\xBB\xBF")) line = line.mid(3);
        if (line.endsWith('\r')) line.chop(1);
        const QByteArray key = QByteArray(name) + ',';
        if (!line.startsWith(key)) return false;
        *out = QString::fromUtf8(line.mid(key.size())).trimmed();
        return true;
    };
    QString area, k, dark, system;
    if (!value(0, "Pixel Area (cm^2)", &area) || !value(1, "Calibration K (cd/m^2/A)", &k) ||
        !value(2, "Dark Current (A)", &dark) || !value(3, "Test System", &system))
        return std::nullopt;
    Header h;
    bool ok = false;
    h.area_cm2 = area.toDouble(&ok);
    if (!ok || !(h.area_cm2 > 0) || !std::isfinite(h.area_cm2)) return std::nullopt;
    if (!k.isEmpty()) {
        // An empty dark current counts as read, so a K alone is accepted and calibration.dark
        // keeps its default; a dark current without a K is refused below.
        bool okK = false, okDark = dark.isEmpty();
        h.calibration.k = k.toDouble(&okK);
        if (!dark.isEmpty()) h.calibration.dark = dark.toDouble(&okDark);
        if (!okK || !okDark ||
            !CalibrationStore::problem(h.calibration.k, h.calibration.dark).isEmpty())
            return std::nullopt;
    } else if (!dark.isEmpty()) {
        return std::nullopt;
    }
    h.system = system;
    return h;
}

std::optional<Header> headerBeside(const QString& dataPath) {
    const QString path = pathBeside(dataPath);
    if (path.isEmpty()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // The four header rows must fall within the first 4096 bytes; parseHeader ignores whatever
    // follows them.
    return parseHeader(file.read(4096));  // the four header rows, whatever follows them
}

}  // namespace AnalysisFile
