#include "analysis/AnalysisFile.h"

#include "util/FilePathCheck.h"
#include "varnalis/Errors.h"

#include <QFileInfo>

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
    return {{"Pixel Area (cm^2)", "Calibration K (cd/m^2/A)", "Dark Current (A)", "Test System"},
            {header.area_cm2, cal.isSet() ? Cell(cal.k) : Cell(),
             cal.isSet() ? Cell(cal.dark) : Cell(), header.system}};
}

ColumnTable pointColumns(const QVector<PixelSweep>& pixels, const Header& header) {
    ColumnTable table;
    for (const PixelSweep& pixel : pixels) {
        Column v{QStringLiteral("Pixel %1").arg(pixel.first), "V (V)"};
        Column j{"", "J (mA/cm^2)"};
        Column l{"", "L (cd/m^2)"};
        Column ce{"", "CE (cd/A)"};
        Column pe{"", "PE (lm/W)"};
        for (const Photometry::Point& p :
             Photometry::points(pixel.second, header.area_cm2, header.calibration)) {
            v << p.v;
            j << cellOf(p.j);
            l << cellOf(p.l);
            ce << cellOf(p.ce);
            pe << cellOf(p.pe);
        }
        table << v << j << l << ce << pe;
    }
    return table;
}

ColumnTable figureColumns(const QVector<PixelSweep>& pixels, const Header& header) {
    ColumnTable table;
    Column names{"Pixel"};
    for (const PixelSweep& pixel : pixels) names << pixel.first;
    table << names;
    const QStringList titles = Photometry::figureTitles();
    for (const QString& title : titles) table << Column{title};
    for (const PixelSweep& pixel : pixels) {
        const auto values = Photometry::figureValues(
            Photometry::figures(pixel.second, header.area_cm2, header.calibration));
        for (int c = 0; c < values.size(); ++c) table[c + 1] << cellOf(values[c]);
    }
    return table;
}

QString nameFor(const QString& dataPath, const QString& device) {
    const QString dataName = QFileInfo(dataPath).fileName();
    const QString stem = MeasurementFiles::ivlDataFileName(device).chopped(4);  // "X IV Data"
    const QString tail =
        dataName.startsWith(stem) ? dataName.mid(stem.size()) : QStringLiteral(".csv");
    return device + QStringLiteral(" IVL Analysis") + tail;
}

MeasurementFiles::SaveOutcome write(const QString& dataPath, const QString& device,
                                    const QVector<PixelSweep>& pixels, const Header& header) {
    const QString folder = QFileInfo(dataPath).absolutePath();
    const QString name = nameFor(dataPath, device);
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

}  // namespace AnalysisFile
