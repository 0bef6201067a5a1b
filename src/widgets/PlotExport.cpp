/*
 * Turns a QCustomPlot into PNG, PDF or SVG files, clipboard images and tab-separated data. Every
 * figure goes through one chain of sizes: the options pick a logical layout size (millimetres at
 * the plot's font resolution, or its size on screen), and render scales the painter from that size
 * to the device's own units. save checks that the figure's text fits before it opens the file,
 * then writes through QSaveFile, so a refusal or a failed draw leaves any earlier file untouched.
 * Each layout is followed by plot->replot(), which brings the plot back to its state on screen.
 */
#include "widgets/PlotExport.h"

#include "widgets/FigureLayout.h"

#include <qcustomplot.h>

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>

#include <charconv>
#include <cmath>

namespace PlotExport {

namespace {

constexpr double mm_per_inch = 25.4;
constexpr double png_print_dpi = 300.0;

// The resolution the plot's fonts are sized for: its screen's logical dots per inch.
double fontDpi(const QCustomPlot* plot) {
    const int dpi = plot->logicalDpiX();
    // A plot with no resolution yet (0 or less) falls back to 96 dpi.
    return dpi > 0 ? dpi : 96.0;
}

// Rounds millimetres at `dpi` to whole pixels, at least 1 each way: 100 mm at 96 dpi gives 100 /
// 25.4 × 96 ≈ 377.95, so 378 px.
QSize sizeAt(const QSizeF& mm, double dpi) {
    return QSize(std::max(1, qRound(mm.width() / mm_per_inch * dpi)),
                 std::max(1, qRound(mm.height() / mm_per_inch * dpi)));
}

QSize screenLogical(const QCustomPlot* plot, const Options& options) {
    // A set logical size (headless) wins over the widget's; a zero widget size is raised to 1×1 so
    // that divisions by it stay defined.
    if (!options.logical.isEmpty()) return options.logical;
    return plot->size().expandedTo(QSize(1, 1));
}

// The size the plot is laid out at for `options`.
QSize logicalSize(const QCustomPlot* plot, const Options& options) {
    // A chosen size in millimetres counts for PDF, SVG and a 300 dpi PNG only; a Screen1x or
    // Screen2x PNG lays out at the screen size whatever size_mm holds.
    const bool chosenMm = !options.size_mm.isEmpty() &&
                          (options.format != Format::Png || options.scale == Scale::Dpi300);
    return chosenMm ? sizeAt(options.size_mm, fontDpi(plot)) : screenLogical(plot, options);
}

// Draws the plot laid out at `logical` over the whole of `device` (`device_size` in the
// device's own units). Vector devices keep lines and text as they are.
bool render(QCustomPlot* plot, QPaintDevice* device, const QSize& logical,
            const QSizeF& device_size, bool vector) {
    QCPPainter painter;
    // A device the painter cannot open gives false, which save turns into a cancelled write.
    if (!painter.begin(device)) return false;
    painter.setMode(QCPPainter::pmVectorized, vector);
    painter.setMode(QCPPainter::pmNoCaching);
    // Device units per logical pixel: a 300 dpi PNG of a 378 px layout is 1181 px wide, so sx ≈
    // 3.12; for PDF and SVG the device size is set so that both factors come near 1.
    const double sx = device_size.width() / logical.width();
    const double sy = device_size.height() / logical.height();
    if (!qFuzzyCompare(sx, 1.0) || !qFuzzyCompare(sy, 1.0)) {
        // Enlarged, a cosmetic 1 px pen would stay one device pixel thin.
        if (sx > 1.0) painter.setMode(QCPPainter::pmNonCosmetic);
        painter.scale(sx, sy);
    }
    plot->toPainter(&painter, logical.width(), logical.height());
    painter.end();
    return true;
}

QImage rendered(QCustomPlot* plot, const QSize& logical, const QSize& pixels) {
    QImage img(pixels, QImage::Format_ARGB32_Premultiplied);
    // The fonts take their pixel size from the image's resolution: the plot's, scaled.
    const double dpm = fontDpi(plot) / 0.0254;
    // 96 dpi gives 96 / 0.0254 ≈ 3779.5, stored as 3780 dots per metre.
    img.setDotsPerMeterX(qRound(dpm));
    img.setDotsPerMeterY(qRound(dpm));
    // Where the plot draws nothing the image stays white.
    img.fill(Qt::white);
    render(plot, &img, logical, QSizeF(pixels), false);
    return img;
}

QString cannotWrite(const QString& path, const QString& why) {
    return QStringLiteral("Image not saved: cannot write \"%1\" (%2).")
        .arg(QDir::toNativeSeparators(path), why);
}

QString number(double v) {
    char buf[64];
    // std::to_chars without a format gives the shortest text that reads back to the same double,
    // so 0.1 stays "0.1"; 64 chars hold any such form.
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, int(res.ptr - buf));
}

}  // namespace

bool formatOfSuffix(const QString& path, Format* format) {
    // The suffix is the part after the last dot, lowered so that "plot.PNG" matches "png"; on
    // false *format is left unchanged.
    const QString ext = QFileInfo(path).suffix().toLower();
    for (Format f : {Format::Png, Format::Pdf, Format::Svg})
        if (ext == suffix(f)) {
            *format = f;
            return true;
        }
    return false;
}

QString suffix(Format format) {
    switch (format) {
        case Format::Png:
            return QStringLiteral("png");
        case Format::Pdf:
            return QStringLiteral("pdf");
        case Format::Svg:
            return QStringLiteral("svg");
    }
    // Reached only for a value outside the three enumerators.
    return QString();
}

QSizeF screenSizeMm(const QCustomPlot* plot) {
    // 800 px at 96 dpi gives 800 / 96 × 25.4 ≈ 211.7 mm.
    const QSize px = plot->size().expandedTo(QSize(1, 1));
    const double dpi = fontDpi(plot);
    return QSizeF(px.width() / dpi * mm_per_inch, px.height() / dpi * mm_per_inch);
}

QSize pngPixels(const QCustomPlot* plot, const Options& options) {
    switch (options.scale) {
        case Scale::Screen1x:
            return screenLogical(plot, options);
        case Scale::Screen2x:
            // 800×600 on screen gives 1600×1200 px.
            return screenLogical(plot, options) * 2;
        case Scale::Dpi300: {
            // Without a chosen size, the screen's millimetres at 300 dpi: 800 px at 96 dpi is
            // about 211.7 mm, so 2500 px.
            const QSizeF mm = options.size_mm.isEmpty() ? screenSizeMm(plot) : options.size_mm;
            return sizeAt(mm, png_print_dpi);
        }
    }
    return screenLogical(plot, options);
}

QSizeF pageMm(const QCustomPlot* plot, const Options& options) {
    // Without a chosen size the page is the logical size at the font resolution, so page and
    // laid-out figure match one to one.
    if (!options.size_mm.isEmpty()) return options.size_mm;
    const QSize px = screenLogical(plot, options);
    const double dpi = fontDpi(plot);
    return QSizeF(px.width() / dpi * mm_per_inch, px.height() / dpi * mm_per_inch);
}

QSize layoutSize(const QCustomPlot* plot, const Options& options) {
    Options laid = options;
    // A 300 dpi PNG without a size takes the screen's millimetres, which at the font resolution
    // come back to the screen's pixels (800 px → 211.7 mm → 800 px), so it is laid out as on
    // screen.
    if (laid.format == Format::Png && laid.scale == Scale::Dpi300 && laid.size_mm.isEmpty())
        laid.size_mm = screenSizeMm(plot);
    return logicalSize(plot, laid);
}

// Why the figure's text does not fit at its size (empty when it does), laid out and put back.
QString fitProblem(QCustomPlot* plot, const Options& laid) {
    const FigureLayout layout(plot, laid, logicalSize(plot, laid));
    return layout.textProblem();
}

// A figure whose text does not fit is refused with the size that does: the largest font that
// fits at this size, else none.
QString tooSmall(QCustomPlot* plot, const Options& laid, const QString& why) {
    const QSize logical = logicalSize(plot, laid);
    const double asked = laid.font_pt > 0.0 ? laid.font_pt : FigureLayout::default_label_pt;
    QString hint = QStringLiteral("choose a larger size");
    // Tries whole sizes strictly below the one asked, down to min_font_pt: 9 pt tries 8, 7, 6 and
    // 5; asked below 5.5 pt, nothing is tried and only a larger size is suggested.
    for (double pt = std::floor(asked - 0.5); pt >= min_font_pt; pt -= 1.0) {
        Options smaller = laid;
        smaller.font_pt = pt;
        // From the plot as it stands on its own, as a save at that size would start.
        plot->replot();
        if (fitProblem(plot, smaller).isEmpty()) {
            hint += QStringLiteral(" or a font size of %1 pt or less").arg(pt);
            break;
        }
    }
    // Undoes the last trial's layout before the message is built.
    plot->replot();
    return QStringLiteral("Image not saved: at %1 \u00d7 %2 px its text does not fit (%3); %4.")
        .arg(logical.width())
        .arg(logical.height())
        .arg(why, hint);
}

QString save(QCustomPlot* plot, const QString& path, const Options& options) {
    if (path.isEmpty()) return QStringLiteral("Image not saved: no file name given.");
    if (QFileInfo(path).isDir()) return cannotWrite(path, QStringLiteral("it is a folder"));
    {
        Options laid = options;
        if (laid.format == Format::Png && laid.scale == Scale::Dpi300 && laid.size_mm.isEmpty())
            laid.size_mm = screenSizeMm(plot);
        // The fit check runs before QSaveFile opens anything, so a refused figure leaves an
        // existing file as it was.
        const QString why = fitProblem(plot, laid);
        if (!why.isEmpty()) return tooSmall(plot, laid, why);
        plot->replot();  // the figure below starts from where the check started
    }
    // QSaveFile writes to a temporary file, and only commit() replaces `path`.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return cannotWrite(path, file.errorString());

    bool drawn = false;
    {
        Options laid = options;
        if (laid.format == Format::Png && laid.scale == Scale::Dpi300 && laid.size_mm.isEmpty())
            laid.size_mm = screenSizeMm(plot);
        // The layout lasts the whole switch, so every format draws the figure as laid out here.
        const FigureLayout layout(plot, laid, logicalSize(plot, laid));
        switch (options.format) {
            case Format::Png: {
                const Options& png = laid;
                const QSize pixels = pngPixels(plot, png);
                QImage img = rendered(plot, logicalSize(plot, png), pixels);
                // The stored resolution is set after drawing to the output's own: 300 dpi gives
                // 11811 dots per metre, so the file's physical size matches the chosen
                // millimetres.
                const double dpi = png.scale == Scale::Dpi300     ? png_print_dpi
                                   : png.scale == Scale::Screen2x ? 2 * fontDpi(plot)
                                                                  : fontDpi(plot);
                img.setDotsPerMeterX(qRound(dpi / 0.0254));
                img.setDotsPerMeterY(qRound(dpi / 0.0254));
                drawn = img.save(&file, "PNG");
                break;
            }
            case Format::Pdf: {
                const QSize logical = logicalSize(plot, options);
                const QSizeF mm = pageMm(plot, options);
                QPdfWriter pdf(&file);
                pdf.setCreator(QStringLiteral("Lumivar"));
                pdf.setTitle(QFileInfo(path).completeBaseName());
                // With the resolution at the font dpi and no margins, pdf.width() and height()
                // come out near the logical size, so render scales by about 1 and text keeps its
                // screen point sizes.
                pdf.setResolution(qRound(fontDpi(plot)));
                pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
                // ExactMatch keeps the custom page size instead of snapping it to a nearby
                // standard one.
                pdf.setPageSize(
                    QPageSize(mm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
                drawn = render(plot, &pdf, logical, QSizeF(pdf.width(), pdf.height()), true);
                break;
            }
            case Format::Svg: {
                const QSize logical = logicalSize(plot, options);
                QSvgGenerator svg;
                svg.setOutputDevice(&file);
                svg.setTitle(QFileInfo(path).completeBaseName());
                svg.setResolution(qRound(fontDpi(plot)));
                // Size and view box both equal the logical size, so the SVG's units are logical
                // pixels and render draws unscaled.
                svg.setSize(logical);
                svg.setViewBox(QRect(QPoint(0, 0), logical));
                drawn = render(plot, &svg, logical, QSizeF(logical), true);
                break;
            }
        }
    }
    // The layout (and whatever follows it, such as the controls over the plot) back to the
    // plot's own size.
    plot->replot();
    if (!drawn) {
        file.cancelWriting();
        // A draw that failed without a file error still gets a reason.
        return cannotWrite(path, file.error() != QFileDevice::NoError
                                     ? file.errorString()
                                     : QStringLiteral("the figure could not be drawn"));
    }
    // Even a fully drawn figure is reported as not saved when the temporary file cannot replace
    // `path`.
    if (!file.commit()) return cannotWrite(path, file.errorString());
    return QString();
}

QImage image(QCustomPlot* plot, double scale) {
    const QSize logical = plot->size().expandedTo(QSize(1, 1));
    // Scale 2 of 800×600 gives 1600×1200 px, at least 1 each way.
    const QSize pixels(std::max(1, qRound(logical.width() * scale)),
                       std::max(1, qRound(logical.height() * scale)));
    QImage img;
    {
        Options screen;
        // The copied image shows pinned markers, which a figure's default Options leave out.
        screen.include_markers = true;
        const FigureLayout layout(plot, screen, logical);
        img = rendered(plot, logical, pixels);
    }
    plot->replot();
    return img;
}

void copyImage(QCustomPlot* plot) {
    // A ratio below 1 is raised to 1 so the copy is never smaller than the screen; the ratio set
    // on the image lets it paste at its logical size.
    const double ratio = std::max(1.0, plot->devicePixelRatioF());
    QImage img = image(plot, ratio);
    img.setDevicePixelRatio(ratio);
    QGuiApplication::clipboard()->setImage(img);
}

QString dataText(const QVector<Curve>& curves) {
    QStringList header;
    // As many rows as the longest curve, counting only points with both x and y: curves of 3 and 5
    // points give 5 rows, the first curve's last two empty.
    int rows = 0;
    for (const Curve& c : curves) {
        header << QStringLiteral("%1 %2").arg(c.name, c.x_label)
               << QStringLiteral("%1 %2").arg(c.name, c.y_label);
        rows = std::max(rows, int(std::min(c.x.size(), c.y.size())));
    }
    // With no curves the text is a single empty header line.
    QString text = header.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (int r = 0; r < rows; ++r) {
        QStringList cells;
        for (const Curve& c : curves) {
            const bool has = r < c.x.size() && r < c.y.size();
            cells << (has ? number(c.x[r]) : QString()) << (has ? number(c.y[r]) : QString());
        }
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

int copyData(const QVector<Curve>& curves) {
    int points = 0;
    // Counts the same paired points dataText writes, so a curve of 4 x and 3 y adds 3.
    for (const Curve& c : curves) points += int(std::min(c.x.size(), c.y.size()));
    QGuiApplication::clipboard()->setText(dataText(curves));
    return points;
}

}  // namespace PlotExport
