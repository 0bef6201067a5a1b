/*
 * Adds the spectral-calibration options to a command's parser and turns them into the K that
 * photometry uses. The usual order is: requested() decides whether the route is in use, then
 * load() checks the options, calibrates from the files and stores the result in source_. After
 * that, json() and table() read source_ and recompute each pixel's spectral figures from its
 * sweep, area and calibration. Without a parser the route is never offered, so requested() is
 * false.
 */
#include "SpectralRoute.h"

#include "CliCommon.h"
#include "FiguresOutput.h"

#include "analysis/SpectralStore.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <optional>

namespace {

QJsonValue jsonOf(const std::optional<double>& v) {
    // Absent figures become JSON null rather than 0.
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QString text(const std::optional<double>& v, int digits = 4) {
    // Absent figures print as "-", with four significant digits by default.
    return v ? QString::number(*v, 'g', digits) : QStringLiteral("-");
}

}  // namespace

SpectralRoute::SpectralRoute(QCommandLineParser* parser)
    : spectrum_(QStringLiteral("spectrum"), QString(), QStringLiteral("FILE")),
      responsivity_(QStringLiteral("responsivity"), QString(), QStringLiteral("FILE")),
      pdArea_(QStringLiteral("pd-area"), QString(), QStringLiteral("MM2")),
      distance_(QStringLiteral("distance"), QString(), QStringLiteral("MM")),
      offered_(parser != nullptr) {
    // The options join the parser only when one is given; offered_ records this for requested().
    if (parser) parser->addOptions({spectrum_, responsivity_, pdArea_, distance_});
}

bool SpectralRoute::requested(const QCommandLineParser& parser) const {
    return offered_ && (parser.isSet(spectrum_) || parser.isSet(responsivity_) ||
                        parser.isSet(pdArea_) || parser.isSet(distance_));
}

SpectralRoute::Outcome SpectralRoute::load(const QCommandLineParser& parser,
                                           const QCommandLineOption& calibrationOption,
                                           const QCommandLineOption& darkOption, double area_cm2,
                                           Photometry::Calibration* calibration,
                                           const QString& areaHint) {
    // Problems with the options exit with ExitUsage. A file or calibration that cannot be formed
    // exits with ExitFailure further down.
    auto usage = [](const QString& message) { return Outcome{ExitUsage, message}; };
    // Both routes set K, so giving both is refused before any missing option is reported.
    if (parser.isSet(calibrationOption))
        return usage(QStringLiteral("--calibration and --spectrum are two routes to K: give one"));
    // Reports the first missing option in the order spectrum, responsivity, pd-area, distance, by
    // its long name.
    for (const QCommandLineOption* o : {&spectrum_, &responsivity_, &pdArea_, &distance_})
        if (!parser.isSet(*o))
            return usage(QStringLiteral("--spectrum, --responsivity, --pd-area and --distance go "
                                        "together: --%1 is missing")
                             .arg(o->names().first()));
    Spectral::Setup setup;
    QString problem = FiguresOutput::numberOption(QStringLiteral("pd-area"), parser.value(pdArea_),
                                                  true, false, &setup.pd_area_mm2);
    // The checks stop at the first problem: each later one runs only while problem is still empty.
    if (problem.isEmpty())
        problem = FiguresOutput::numberOption(QStringLiteral("distance"), parser.value(distance_),
                                              true, false, &setup.distance_mm);
    // The dark current stays 0 when --dark is not given.
    double dark = 0.0;
    if (problem.isEmpty() && parser.isSet(darkOption))
        problem = FiguresOutput::numberOption(QStringLiteral("dark"), parser.value(darkOption),
                                              false, true, &dark);
    // !(area_cm2 > 0) also catches NaN.
    if (problem.isEmpty() && !(area_cm2 > 0))
        problem = QStringLiteral("--spectrum needs the pixel area: %1").arg(areaHint);
    if (!problem.isEmpty()) return usage(problem);

    const SpectralStore::SystemOptics optics{true, parser.value(responsivity_), setup.pd_area_mm2,
                                             setup.distance_mm};
    const SpectralStore::Loaded loaded =
        SpectralStore::calibrate(parser.value(spectrum_), optics, area_cm2);
    // On a failed calibration, `calibration` and source_ keep their previous values.
    if (!loaded.source) return {ExitFailure, loaded.problem};
    source_ = *loaded.source;
    // Only K comes from the spectrum; the dark current comes from --dark.
    calibration->k = source_.calibration.k;
    calibration->dark = dark;
    return {};
}

QString SpectralRoute::json(const QString& figures, const QVector<AnalysisFile::PixelSweep>& pixels,
                            double area_cm2, const Photometry::Calibration& calibration) const {
    const Spectral::Calibration& spectral = source_.calibration;
    // Text that is not a JSON array gives an empty array, and nothing is added.
    QJsonArray array = QJsonDocument::fromJson(figures.toUtf8()).array();
    // Figures entries and pixels are paired by position. Entries beyond the shorter of the two are
    // left unchanged.
    for (int i = 0; i < array.size() && i < pixels.size(); ++i) {
        QJsonObject o = array[i].toObject();
        // The peak is always present. The other spectrum figures are optional and become null when
        // absent.
        o.insert(QStringLiteral("peak_nm"), spectral.spectrum.peak_nm);
        o.insert(QStringLiteral("fwhm_nm"), jsonOf(spectral.spectrum.fwhm_nm));
        o.insert(QStringLiteral("cie_x"), jsonOf(spectral.spectrum.cie_x));
        o.insert(QStringLiteral("cie_y"), jsonOf(spectral.spectrum.cie_y));
        const Photometry::Sweep& sweep = pixels[i].second;
        const SpectralFigures::Figures f =
            SpectralFigures::figures(sweep, area_cm2, calibration, spectral);
        // eqe_max is an object only when a maximum exists; its current density may still be null.
        if (f.max_percent) {
            o.insert(QStringLiteral("eqe_max"),
                     QJsonObject{{QStringLiteral("percent"), *f.max_percent},
                                 {QStringLiteral("j_ma_cm2"), jsonOf(f.max_j)}});
        } else {
            o.insert(QStringLiteral("eqe_max"), QJsonValue(QJsonValue::Null));
        }
        // Every operating point at a luminance level gains its EQE, from its current efficiency.
        const double perCe = spectral.eqePercentPerCdPerA();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!it.key().startsWith(QLatin1String("at_")) || !it.value().isObject()) continue;
            QJsonObject at = it.value().toObject();
            const QJsonValue ce = at.value(QStringLiteral("ce_cd_a"));
            at.insert(QStringLiteral("eqe_percent"),
                      ce.isDouble() ? QJsonValue(perCe * ce.toDouble()) : QJsonValue());
            // toObject() returns a copy, so the edited object must be written back through the
            // iterator.
            it.value() = at;
        }
        // Same reason: the edited copy replaces the array's entry.
        array[i] = o;
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

QString SpectralRoute::table(const QVector<AnalysisFile::PixelSweep>& pixels, double area_cm2,
                             const Photometry::Calibration& calibration) const {
    const Spectral::Calibration& spectral = source_.calibration;
    const Spectral::SpectrumFigures& s = spectral.spectrum;
    QString out = QStringLiteral(
                      "\nSpectrum: peak %1 nm, FWHM %2 nm, CIE 1931 (x, y) = (%3, %4); the "
                      "photodiode sees F = %5 of a Lambertian pixel's light; K = %6 cd/m^2 per A\n")
                      .arg(text(s.peak_nm), text(s.fwhm_nm), text(s.cie_x), text(s.cie_y),
                           text(spectral.fraction), text(spectral.k, 6));
    // The first row holds the titles; each following row holds a pixel's number and its figures as
    // text.
    const QStringList titles = QStringList{QStringLiteral("Pixel")} + SpectralFigures::titles();
    QVector<QStringList> rows{titles};
    for (const AnalysisFile::PixelSweep& pixel : pixels)
        rows << QStringList{QString::number(pixel.first)} +
                    SpectralFigures::texts(
                        SpectralFigures::figures(pixel.second, area_cm2, calibration, spectral));
    // FiguresOutput lines the rows up in columns below the header line.
    out += FiguresOutput::aligned(rows);
    return out;
}
