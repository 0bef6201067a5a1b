/*
 * Drives plot export through the View callbacks it holds. saveImage offers a path and the last
 * options, asks the user, confirms any overwrite, exports and reports the result. The copy steps
 * put the image or the curve data on the clipboard and report it. last_ and size_chosen_ carry the
 * user's choices from one save to the next.
 */
#include "presenters/PlotExportSteps.h"

#include <QDir>
#include <QFileInfo>

PlotExportSteps::PlotExportSteps(View view) : view_(std::move(view)) {}

QString PlotExportSteps::defaultPath(PlotExport::Format format) const {
    const SettingDict settings = view_.getSettings();
    const QString section = QStringLiteral("SAVE");
    QString folder = settings.value(section).value(QStringLiteral("directory")).toText();
    const QString device = settings.value(section).value(QStringLiteral("device")).toText();
    // An empty or missing save folder falls back to the home folder. For example, device "D7" and
    // mode "M" give "<home>/D7 M.<suffix>", and an empty device gives "M.<suffix>".
    if (folder.trimmed().isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    const QString mode = view_.plotModeName();
    const QString name =
        device.trimmed().isEmpty() ? mode : device.trimmed() + QLatin1Char(' ') + mode;
    return QDir(QDir::fromNativeSeparators(folder))
        .filePath(name + QLatin1Char('.') + PlotExport::suffix(format));
}

void PlotExportSteps::saveImage() {
    ImageRequest offer;
    offer.options = last_;
    // Until one save has been confirmed, an empty size is offered instead of the remembered one,
    // with plotSizeMm passed alongside.
    if (!size_chosen_) offer.options.size_mm = QSizeF();
    offer.path = defaultPath(last_.format);
    const std::optional<ImageRequest> request = view_.askImageExport(offer, view_.plotSizeMm());
    if (!request) return;
    // The choice is kept even if the overwrite is then refused or the export fails.
    last_ = request->options;
    size_chosen_ = true;
    const QString path = request->path;
    if (QFileInfo::exists(path) && !view_.confirmOverwrite(path)) {
        view_.printMessage(QStringLiteral("Image not saved: \"%1\" already exists.")
                               .arg(QDir::toNativeSeparators(path)));
        return;
    }
    const QString problem = view_.exportPlot(path, request->options);
    if (!problem.isEmpty()) {
        view_.printError(problem);
        return;
    }
    view_.printMessage(QStringLiteral("Image saved to %1").arg(QDir::toNativeSeparators(path)));
}

void PlotExportSteps::copyImage() {
    view_.copyPlotImage();
    view_.printMessage(QStringLiteral("Plot image copied to the clipboard."));
}

void PlotExportSteps::copyData() {
    const QPair<int, int> copied = view_.copyPlotData();
    if (copied.first == 0) {
        view_.printMessage(QStringLiteral("No curve shown: nothing copied."));
        return;
    }
    view_.printMessage(
        QStringLiteral("Plot data copied to the clipboard: %1 %2, %3 %4.")
            .arg(copied.first)
            .arg(copied.first == 1 ? QStringLiteral("curve") : QStringLiteral("curves"))
            .arg(copied.second)
            .arg(copied.second == 1 ? QStringLiteral("point") : QStringLiteral("points")));
}
