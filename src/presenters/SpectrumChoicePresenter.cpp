/*
 * Lets the user pick an emission spectrum file, stores its path in SpectralStore, and shows either
 * the file's figures or why it cannot be used. choose and setPath both write to the store, and
 * refresh then reads the stored path back, so the chooser always shows what is stored. setPath
 * emits changed afterwards.
 */
#include "presenters/SpectrumChoicePresenter.h"

#include "analysis/SpectralCalibration.h"
#include "analysis/SpectralStore.h"
#include "analysis/SpectrumFile.h"
#include "views/panels/SpectrumChooser.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QToolButton>

SpectrumChoicePresenter::SpectrumChoicePresenter(SpectrumChooser* chooser, QObject* parent)
    : QObject(parent), chooser_(chooser) {
    connect(chooser_->choose_btn, &QToolButton::clicked, this, &SpectrumChoicePresenter::choose);
    // Shows the stored file as soon as the chooser is connected.
    refresh();
}

void SpectrumChoicePresenter::choose() {
    const QString path = QFileDialog::getOpenFileName(
        chooser_->window(), QStringLiteral("Emission Spectrum"), SpectralStore::spectrumPath(),
        QStringLiteral("Spectra (*.csv *.txt *.dat);;All files (*)"));
    // A cancel gives an empty path and changes nothing.
    if (!path.isEmpty()) setPath(path);
}

void SpectrumChoicePresenter::setPath(const QString& path) {
    SpectralStore::setSpectrumPath(path);
    refresh();
    emit changed();
}

void SpectrumChoicePresenter::refresh() {
    const QString path = SpectralStore::spectrumPath();
    if (path.isEmpty()) {
        chooser_->showInfo(QStringLiteral("No emission spectrum"), false);
        return;
    }
    const SpectrumFile::Result file = SpectrumFile::read(path);
    // Read problems are shown flagged, in SpectrumFile's own wording.
    if (!file.ok) {
        chooser_->showInfo(SpectrumFile::message(path, file), true);
        return;
    }
    const Spectral::SpectrumFigures s = Spectral::describe(file.curve);
    const auto shown = [](const std::optional<double>& v, int digits) {
        return v ? QString::number(*v, 'f', digits) : QStringLiteral("\u2013");
    };
    // The peak keeps 4 significant digits, the FWHM whole nanometres and the CIE coordinates 3
    // decimals; missing figures show as an en dash.
    chooser_->showInfo(QStringLiteral("%1: peak %2 nm, FWHM %3 nm, CIE 1931 (x, y) = (%4, %5)")
                           .arg(QFileInfo(path).fileName(), QString::number(s.peak_nm, 'g', 4),
                                shown(s.fwhm_nm, 0), shown(s.cie_x, 3), shown(s.cie_y, 3)),
                       false);
}
