/*
 * Adds a spectrum-based calibration panel to the photodiode calibration dialog and keeps the
 * panel, the dialog's K field and the spectral store in step. show loads the stored optics and K
 * for a serial and fills the panel while loading_ holds off recompute, then recomputes once. Every
 * panel change, file choice or toggle of the route runs recompute, which shows the result and,
 * when the route is chosen, writes K into the dialog. When the dialog is accepted, saved records
 * the pixel area the K holds for and stores the panel's values, comparing against the stored_k_
 * taken in show.
 */
#include "presenters/SpectralCalibrationPresenter.h"

#include "analysis/Calibration.h"
#include "views/dialogs/CalibrationDialog.h"
#include "views/panels/SpectralCalibrationPanel.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QString shown(const std::optional<double>& v, int digits = 4) {
    // Missing figures show as an en dash; present ones keep 4 significant digits by default.
    return v ? QString::number(*v, 'g', digits) : QStringLiteral("\u2013");
}

}  // namespace

SpectralCalibrationPresenter::SpectralCalibrationPresenter(CalibrationDialog* dialog,
                                                           QObject* parent)
    : QObject(parent), dialog_(dialog), panel_(new SpectralCalibrationPanel) {
    // Between the meter's route and the problem line; the dialog's layout is a column.
    area_note = new QLabel;
    area_note->setWordWrap(true);
    if (auto* column = qobject_cast<QBoxLayout*>(dialog->layout())) {
        // Both widgets go in at the problem label's index. Inserting area_note first moves the
        // label down one place, so the panel then lands between the note and the label. Without a
        // box layout, neither widget is placed.
        column->insertWidget(column->indexOf(dialog->problem_label), area_note);
        column->insertWidget(column->indexOf(dialog->problem_label), panel_);
    }
    connect(panel_, &SpectralCalibrationPanel::changed, this,
            &SpectralCalibrationPresenter::recompute);
    connect(panel_->use_check, &QCheckBox::toggled, this, &SpectralCalibrationPresenter::recompute);
    connect(panel_->spectrum_btn, &QPushButton::clicked, this, [this] { choose(true); });
    connect(panel_->responsivity_btn, &QPushButton::clicked, this, [this] { choose(false); });
    connect(dialog_, &QDialog::accepted, this, &SpectralCalibrationPresenter::saved);
}

void SpectralCalibrationPresenter::show(const QString& serial, double area_cm2) {
    serial_ = serial;
    area_cm2_ = area_cm2;
    const SpectralStore::SystemOptics optics = SpectralStore::loadSystem(serial);
    const auto stored = CalibrationStore::load(serial);
    // Kept so that saved can tell whether the K changed while the dialog was open.
    stored_k_ = stored ? std::optional<double>(stored->k) : std::nullopt;
    showAreaNote();
    // Setting the widgets below fires their change signals; loading_ makes each of those recompute
    // calls return at once. A single recompute follows once every value is in place.
    loading_ = true;
    panel_->spectrum_line->setText(SpectralStore::spectrumPath());
    panel_->responsivity_line->setText(optics.responsivity_path);
    panel_->pd_area_spin->setValue(optics.pd_area_mm2);
    panel_->distance_spin->setValue(optics.distance_mm);
    panel_->use_check->setChecked(optics.in_use);
    // With no serial there is no system to calibrate, so the panel stays disabled.
    panel_->setEnabled(!serial.isEmpty());
    loading_ = false;
    recompute();
}

SpectralStore::SystemOptics SpectralCalibrationPresenter::shownOptics() const {
    SpectralStore::SystemOptics o;
    o.in_use = panel_->use_check->isChecked();
    o.responsivity_path = panel_->responsivity_line->text().trimmed();
    o.pd_area_mm2 = panel_->pd_area_spin->value();
    o.distance_mm = panel_->distance_spin->value();
    return o;
}

void SpectralCalibrationPresenter::recompute() {
    if (loading_) return;
    const SpectralStore::Loaded loaded =
        SpectralStore::calibrate(panel_->spectrum_line->text().trimmed(), shownOptics(), area_cm2_);
    // No source means the files gave no calibration. The problem text, flagged as a problem,
    // replaces the result, and the dialog's K field is left as it is.
    if (!loaded.source) {
        panel_->showResult(loaded.problem, true);
        return;
    }
    const Spectral::Calibration& c = loaded.source->calibration;
    // K is shown here with 5 significant digits; the dialog's field gets 12, so the value saved
    // stays close to the computed one.
    panel_->showResult(
        QStringLiteral("K = %1 cd/m\u00b2/A for the tab's pixel area of %2 cm\u00b2 (K changes "
                       "with the area); the photodiode receives F = %3 of the light.\nSpectrum: "
                       "peak %4 nm, FWHM %5 nm, CIE 1931 (x, y) = (%6, %7).")
            .arg(QString::number(c.k, 'g', 5), QString::number(area_cm2_), shown(c.fraction),
                 shown(c.spectrum.peak_nm), shown(c.spectrum.fwhm_nm), shown(c.spectrum.cie_x),
                 shown(c.spectrum.cie_y)),
        false);
    // The route chosen: its K is the one saved, the dark current stays the user's.
    if (panel_->use_check->isChecked()) dialog_->k_line->setText(QString::number(c.k, 'g', 12));
}

void SpectralCalibrationPresenter::choose(bool spectrum) {
    QLineEdit* line = spectrum ? panel_->spectrum_line : panel_->responsivity_line;
    // The file dialog starts at the path already in the field.
    const QString path = QFileDialog::getOpenFileName(
        dialog_,
        spectrum ? QStringLiteral("Emission Spectrum") : QStringLiteral("Photodiode Responsivity"),
        line->text(), QStringLiteral("Spectra (*.csv *.txt *.dat);;All files (*)"));
    // A cancelled dialog returns an empty path and leaves the field and the result unchanged.
    if (path.isEmpty()) return;
    line->setText(path);
    recompute();
}

void SpectralCalibrationPresenter::showAreaNote() {
    const std::optional<double> taken = SpectralStore::meterArea(serial_);
    // Shown only when both the stored K and the area it was taken with are known.
    area_note->setVisible(stored_k_ && taken);
    if (!stored_k_ || !taken) return;
    const SpectralStore::Effective shown = SpectralStore::effective(serial_, area_cm2_);
    QString text = QStringLiteral(
                       "The stored K holds for pixels of %1 cm\u00b2, the area it "
                       "was taken with.")
                       .arg(QString::number(*taken));
    // The second sentence is added only when the store reports the shown K as scaled from another
    // area.
    if (shown.scaled_from_cm2)
        text += QStringLiteral(
                    " The tab's pixels of %1 cm\u00b2 are shown with K = %2 "
                    "cd/m\u00b2/A, scaled by the areas (exact for Lambertian "
                    "emitters).")
                    .arg(QString::number(area_cm2_), QString::number(shown.calibration.k, 'g', 5));
    area_note->setText(text);
}

void SpectralCalibrationPresenter::saved() {
    if (serial_.isEmpty()) return;
    // A K measured, typed or taken from the spectrum now holds for the tab's pixel area; one
    // saved unchanged keeps the area it was taken with.
    const auto now = CalibrationStore::load(serial_);
    // The store is read again here and compared with what show saw. If no calibration is left, the
    // area is forgotten. A new K, or one that differs from stored_k_, takes the tab's area, or
    // none when that area is 0 or less. An unchanged K, for example 12.5 before and after, keeps
    // its area.
    if (!now)
        SpectralStore::setMeterArea(serial_, std::nullopt);
    else if (!stored_k_ || now->k != *stored_k_)
        SpectralStore::setMeterArea(serial_,
                                    area_cm2_ > 0.0 ? std::optional(area_cm2_) : std::nullopt);
    // The panel's values are stored whether or not the K came from them.
    SpectralStore::SystemOptics optics = shownOptics();
    // "Remove Calibration" ends the route too.
    if (!CalibrationStore::load(serial_)) optics.in_use = false;
    SpectralStore::saveSystem(serial_, optics);
    // The spectrum path is stored without the serial, apart from the system's optics.
    SpectralStore::setSpectrumPath(panel_->spectrum_line->text().trimmed());
}
