#include "SpectralRoute.h"

#include "CliCommon.h"
#include "FiguresOutput.h"

#include "analysis/SpectrumFile.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <optional>

namespace {

QJsonValue jsonOf(const std::optional<double>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QString text(const std::optional<double>& v, int digits = 4) {
    return v ? QString::number(*v, 'g', digits) : QStringLiteral("-");
}

// The largest EQE over a pixel's forward sweep where it shines (L >= 1 cd/m², as for the
// largest CE), with the current density there.
struct EqeMax {
    std::optional<double> percent, j_ma_cm2;
};

EqeMax eqeMax(const Photometry::Sweep& sweep, double area_cm2,
              const Photometry::Calibration& calibration, const Spectral::Calibration& spectral) {
    EqeMax best;
    const int forward = Photometry::forwardCount(sweep.voltage);
    for (int k = 0; k < std::min(forward, sweep.size()); ++k) {
        const std::optional<double> l = spectral.luminance(sweep.pd_current[k], calibration.dark);
        const std::optional<double> eqe =
            spectral.eqePercent(sweep.pd_current[k], calibration.dark, sweep.led_current[k]);
        if (!l || *l < 1.0 || !eqe || (best.percent && *eqe <= *best.percent)) continue;
        best.percent = eqe;
        best.j_ma_cm2.reset();
        if (area_cm2 > 0) best.j_ma_cm2 = 1000.0 * std::fabs(sweep.led_current[k]) / area_cm2;
    }
    return best;
}

}  // namespace

SpectralRoute::SpectralRoute(QCommandLineParser* parser)
    : spectrum_(QStringLiteral("spectrum"), QString(), QStringLiteral("FILE")),
      responsivity_(QStringLiteral("responsivity"), QString(), QStringLiteral("FILE")),
      pdArea_(QStringLiteral("pd-area"), QString(), QStringLiteral("MM2")),
      distance_(QStringLiteral("distance"), QString(), QStringLiteral("MM")) {
    parser->addOptions({spectrum_, responsivity_, pdArea_, distance_});
}

bool SpectralRoute::requested(const QCommandLineParser& parser) const {
    return parser.isSet(spectrum_) || parser.isSet(responsivity_) || parser.isSet(pdArea_) ||
           parser.isSet(distance_);
}

SpectralRoute::Outcome SpectralRoute::load(const QCommandLineParser& parser,
                                           const QCommandLineOption& calibrationOption,
                                           const QCommandLineOption& darkOption, double area_cm2,
                                           Photometry::Calibration* calibration) {
    auto usage = [](const QString& message) { return Outcome{ExitUsage, message}; };
    if (parser.isSet(calibrationOption))
        return usage(QStringLiteral("--calibration and --spectrum are two routes to K: give one"));
    for (const QCommandLineOption* o : {&spectrum_, &responsivity_, &pdArea_, &distance_})
        if (!parser.isSet(*o))
            return usage(QStringLiteral("--spectrum, --responsivity, --pd-area and --distance go "
                                        "together: --%1 is missing")
                             .arg(o->names().first()));
    Spectral::Setup setup;
    QString problem = FiguresOutput::numberOption(QStringLiteral("pd-area"), parser.value(pdArea_),
                                                  true, false, &setup.pd_area_mm2);
    if (problem.isEmpty())
        problem = FiguresOutput::numberOption(QStringLiteral("distance"), parser.value(distance_),
                                              true, false, &setup.distance_mm);
    double dark = 0.0;
    if (problem.isEmpty() && parser.isSet(darkOption))
        problem = FiguresOutput::numberOption(QStringLiteral("dark"), parser.value(darkOption),
                                              false, true, &dark);
    if (problem.isEmpty() && !(area_cm2 > 0))
        problem = QStringLiteral("--spectrum needs the pixel area: --area more than 0");
    if (!problem.isEmpty()) return usage(problem);
    setup.pixel_area_cm2 = area_cm2;

    const QString spectrumPath = parser.value(spectrum_);
    const QString responsivityPath = parser.value(responsivity_);
    const SpectrumFile::Result spectrum = SpectrumFile::read(spectrumPath);
    if (!spectrum.ok) return {ExitFailure, SpectrumFile::message(spectrumPath, spectrum)};
    const SpectrumFile::Result responsivity = SpectrumFile::read(responsivityPath);
    if (!responsivity.ok)
        return {ExitFailure, SpectrumFile::message(responsivityPath, responsivity)};
    setup.spectrum = spectrum.curve;
    setup.responsivity = responsivity.curve;
    spectral_ = Spectral::calibrate(setup);
    if (!spectral_.ok) return {ExitFailure, spectral_.problem};
    calibration->k = spectral_.k;
    calibration->dark = dark;
    return {};
}

QString SpectralRoute::json(const QString& figures, const QVector<AnalysisFile::PixelSweep>& pixels,
                            double area_cm2, const Photometry::Calibration& calibration) const {
    QJsonArray array = QJsonDocument::fromJson(figures.toUtf8()).array();
    const double perCe = spectral_.eqePercentPerCdPerA();
    for (int i = 0; i < array.size() && i < pixels.size(); ++i) {
        QJsonObject o = array[i].toObject();
        o.insert(QStringLiteral("peak_nm"), spectral_.spectrum.peak_nm);
        o.insert(QStringLiteral("fwhm_nm"), jsonOf(spectral_.spectrum.fwhm_nm));
        o.insert(QStringLiteral("cie_x"), jsonOf(spectral_.spectrum.cie_x));
        o.insert(QStringLiteral("cie_y"), jsonOf(spectral_.spectrum.cie_y));
        const EqeMax m = eqeMax(pixels[i].second, area_cm2, calibration, spectral_);
        if (m.percent) {
            o.insert(QStringLiteral("eqe_max"),
                     QJsonObject{{QStringLiteral("percent"), *m.percent},
                                 {QStringLiteral("j_ma_cm2"), jsonOf(m.j_ma_cm2)}});
        } else {
            o.insert(QStringLiteral("eqe_max"), QJsonValue(QJsonValue::Null));
        }
        // Every operating point at a luminance level gains its EQE, from its current efficiency.
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!it.key().startsWith(QLatin1String("at_")) || !it.value().isObject()) continue;
            QJsonObject at = it.value().toObject();
            const QJsonValue ce = at.value(QStringLiteral("ce_cd_a"));
            at.insert(QStringLiteral("eqe_percent"),
                      ce.isDouble() ? QJsonValue(perCe * ce.toDouble()) : QJsonValue());
            it.value() = at;
        }
        array[i] = o;
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

QString SpectralRoute::table(const QVector<AnalysisFile::PixelSweep>& pixels, double area_cm2,
                             const Photometry::Calibration& calibration) const {
    const Spectral::SpectrumFigures& s = spectral_.spectrum;
    QString out = QStringLiteral(
                      "\nSpectrum: peak %1 nm, FWHM %2 nm, CIE 1931 (x, y) = (%3, %4); the "
                      "photodiode sees F = %5 of a Lambertian pixel's light; K = %6 cd/m^2 per A\n")
                      .arg(text(s.peak_nm), text(s.fwhm_nm), text(s.cie_x), text(s.cie_y),
                           text(spectral_.fraction), text(spectral_.k, 6));
    out += QStringLiteral("Pixel  EQE max (%)  at J (mA/cm^2)\n");
    for (const AnalysisFile::PixelSweep& pixel : pixels) {
        const EqeMax m = eqeMax(pixel.second, area_cm2, calibration, spectral_);
        out += QStringLiteral("%1  %2  %3\n")
                   .arg(QString::number(pixel.first).leftJustified(5))
                   .arg(text(m.percent).rightJustified(11))
                   .arg(text(m.j_ma_cm2).rightJustified(14));
    }
    return out;
}
