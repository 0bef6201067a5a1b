#pragma once

#include "util/SettingsRecord.h"
#include "views/dialogs/SaveImageDialog.h"

#include <QPair>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

// "Save Image…", "Copy Image" and "Copy Data" of a measurement tab's plot. The steps and the
// messages are the same on both tabs; only the view differs, so each tab presenter holds one.
class PlotExportSteps {
  public:
    // What the steps need of a tab's view.
    struct View {
        std::function<SettingDict()> getSettings;  // the save folder and the device label
        std::function<QString()> plotModeName;
        std::function<QSizeF()> plotSizeMm;  // on screen
        std::function<std::optional<ImageRequest>(const ImageRequest&, const QSizeF&)>
            askImageExport;
        std::function<bool(const QString&)> confirmOverwrite;
        std::function<QString(const QString&, const PlotExport::Options&)> exportPlot;
        std::function<void()> copyPlotImage;
        std::function<QPair<int, int>()> copyPlotData;  // curves and points copied
        std::function<void(const QString&)> printMessage;
        std::function<void(const QString&)> printError;
    };

    // The View of any tab view that offers these operations under their names.
    template <typename TabView>
    static View of(TabView* view) {
        View v;
        v.getSettings = [view] { return view->getSettings(); };
        v.plotModeName = [view] { return view->plotModeName(); };
        v.plotSizeMm = [view] { return view->plotSizeMm(); };
        v.askImageExport = [view](const ImageRequest& r, const QSizeF& mm) {
            return view->askImageExport(r, mm);
        };
        v.confirmOverwrite = [view](const QString& p) { return view->confirmOverwrite(p); };
        v.exportPlot = [view](const QString& p, const PlotExport::Options& o) {
            return view->exportPlot(p, o);
        };
        v.copyPlotImage = [view] { view->copyPlotImage(); };
        v.copyPlotData = [view] { return view->copyPlotData(); };
        v.printMessage = [view](const QString& t) { view->printMessage(t); };
        v.printError = [view](const QString& t) { view->printError(t); };
        return v;
    }

    explicit PlotExportSteps(View view);

    // "{device} {mode}.{format}" in the tab's save folder (the home folder when it has none).
    QString defaultPath(PlotExport::Format format) const;

    // Asks what to write, asks before replacing a file, writes, and says how it went.
    void saveImage();
    void copyImage();
    void copyData();

  private:
    View view_;
    // The format, scale and size chosen last, offered again.
    PlotExport::Options last_;
    bool size_chosen_ = false;
};
