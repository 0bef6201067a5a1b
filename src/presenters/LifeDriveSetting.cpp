// The Lifetime tab's drive: kept in the native settings store (never in the profiles, so a
// profile loads as the voltage run it always was), offered as the unit's calibration allows.

#include "presenters/LifePresenter.h"

#include "analysis/Calibration.h"
#include "analysis/FigureText.h"
#include "analysis/LifetimeScaling.h"
#include "views/LifetimeView.h"
#include "views/panels/DriveSetting.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QSettings>

namespace {
// Each key starts with this group and its trailing slash, so the drive keys sit in the same
// "presenters.LifePresenter" group that the end-level keys use.
const QString kGroup = QStringLiteral("presenters.LifePresenter/");
const QString kModeKey = QStringLiteral("drive_mode");
const QString kTargetKey = QStringLiteral("drive_target");
const QString kScaleToKey = QStringLiteral("scale_to");
const QString kAccelerationKey = QStringLiteral("acceleration");

// The calibration of the unit at the panel's address, if it has one.
std::optional<Photometry::Calibration> calibrationOf(const DeviceDict& devices,
                                                     const SettingDict& settings) {
    // An empty address skips the device lookup, and an address with no serial gives std::nullopt
    // without touching the calibration store.
    const QString address =
        settings.value(QStringLiteral("SYSTEM")).value(QStringLiteral("address")).toText();
    const QString serial = address.isEmpty() ? QString() : devices.value(address);
    return serial.isEmpty() ? std::nullopt : CalibrationStore::load(serial);
}
}  // namespace

// Every stored value is put into the panel before any signal is connected, so restoring does not
// fire driveChanged or scalingChanged and write the values straight back.
void LifePresenter::connectDriveSetting() {
    DriveSetting* drive = life_view->life_drive;
    QSettings store;
    const double target = store.value(kGroup + kTargetKey, 20.0).toDouble();
    // A stored target of zero or below is ignored, and the spin box keeps the value it already
    // has.
    if (target > 0) drive->target_spin->setValue(target);
    const int mode = store.value(kGroup + kModeKey, 0).toInt();
    // A stored mode outside 0 to 2 falls back to 0, the first choice of the box.
    drive->drive_box->setCurrentIndex(mode >= 0 && mode <= 2 ? mode : 0);
    // Negative stored values are clamped to 0 for both the scale-to and acceleration boxes.
    drive->scale_to_spin->setValue(
        std::max(0.0, store.value(kGroup + kScaleToKey, 0.0).toDouble()));
    drive->acceleration_spin->setValue(
        std::max(0.0, store.value(kGroup + kAccelerationKey, 0.0).toDouble()));
    // Offers or withholds "Initial luminance" for the unit that the loaded panels point at.
    updateDriveChoices();
    for (QDoubleSpinBox* spin : {drive->scale_to_spin, drive->acceleration_spin})
        connect(spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                &LifePresenter::scalingChanged);
    connect(drive->drive_box, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &LifePresenter::driveChanged);
    connect(drive->target_spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &LifePresenter::driveChanged);
}

// Either signal stores both the mode and the target, so the two keys always hold the panel's
// current pair.
void LifePresenter::driveChanged() {
    QSettings store;
    store.setValue(kGroup + kModeKey, life_view->life_drive->drive_box->currentIndex());
    store.setValue(kGroup + kTargetKey, life_view->life_drive->target_spin->value());
}

void LifePresenter::updateDriveChoices() {
    life_view->life_drive->setLuminanceAvailable(
        calibrationOf(deviceAddresses(), life_view->getSettings()).has_value());
}

void LifePresenter::calibrationsChanged() {
    updateDriveChoices();
}

// The drive is reset first, so the Voltage case returns a default Drive with no leftovers from an
// earlier run.
bool LifePresenter::chosenDrive(const SettingDict& settings, LifetimeRunRecord::Drive* drive) {
    *drive = LifetimeRunRecord::Drive{};
    const int mode = life_view->life_drive->drive_box->currentIndex();
    if (mode == DriveSetting::Voltage) return true;
    drive->target = life_view->life_drive->target_spin->value();
    if (mode == DriveSetting::CurrentDensity) {
        drive->mode = QStringLiteral("current");
        // A pixel area of zero or below refuses the start, because a current density cannot be
        // turned into a current without it.
        if (settings.value(QStringLiteral("DEVICE")).value(QStringLiteral("pixel_area")).toReal() >
            0)
            return true;
        life_view->printError(
            QStringLiteral("A current density needs the pixel area: set Pixel Area"));
        return false;
    }
    const std::optional<Photometry::Calibration> calibration =
        calibrationOf(deviceAddresses(), settings);
    if (!calibration) {
        life_view->printError(
            QStringLiteral("Initial luminance needs a photodiode calibration of this test system"));
        return false;
    }
    drive->mode = QStringLiteral("luminance");
    // The luminance drive carries the unit's calibration factor and dark value.
    drive->k = calibration->k;
    drive->dark = calibration->dark;
    return true;
}

void LifePresenter::watchVoltageLimit(LifeDrive* drive) {
    // Only regulated drives get a limit callback.
    if (!drive->regulated()) return;
    // The QPointer lets the queued call notice a presenter that was destroyed before it ran.
    const QPointer<LifePresenter> self(this);
    // Called on the run's thread: the table is this thread's.
    drive->at_limit = [self] {
        // Queued to the presenter's thread, so the figures and table are changed only there and
        // never from the run's thread.
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (!self) return;
                self->run_figures.markVoltageLimit();
                self->showFigureTable(self->run_figures.rows());
            },
            Qt::QueuedConnection);
    };
}

void LifePresenter::scalingChanged() {
    QSettings store;
    store.setValue(kGroup + kScaleToKey, life_view->life_drive->scale_to_spin->value());
    store.setValue(kGroup + kAccelerationKey, life_view->life_drive->acceleration_spin->value());
    // Redraws the table so the scaled columns follow the new values at once.
    showFigureTable(run_figures.rows());
}

void LifePresenter::appendScaledColumns(const QVector<LifetimeReport::Row>& rows,
                                        QStringList* titles, QVector<QStringList>* texts) const {
    const std::optional<Photometry::Calibration> calibration =
        calibrationOf(deviceAddresses(), life_view->getSettings());
    LifetimeScaling scaling;
    scaling.to = life_view->life_drive->scale_to_spin->value();
    scaling.n = life_view->life_drive->acceleration_spin->value();
    // Without a calibration, k and dark keep LifetimeScaling's defaults, and wanted() decides
    // whether the columns appear.
    if (calibration) {
        scaling.k = calibration->k;
        scaling.dark = calibration->dark;
    }
    if (!scaling.wanted()) return;
    const QString unit = QStringLiteral("cd/m\u00b2");
    *titles << QStringLiteral("L0 (%1)").arg(unit);
    for (int level : LifetimeFigures::kLevels)
        *titles << QStringLiteral("Scaled LT%1 %2 (h)").arg(level).arg(scaling.target(unit));
    // Stops at the shorter of rows and texts. Each row gets an L0 cell, then one scaled cell for
    // each level index, matching the titles added above.
    for (int r = 0; r < rows.size() && r < texts->size(); ++r) {
        QStringList& cells = (*texts)[r];
        cells << FigureText::shown(scaling.l0(rows[r].figures));
        for (int k = 0; k < LifetimeFigures::kLevelCount; ++k)
            cells << FigureText::shown(scaling.scaled(rows[r].figures, k));
    }
}
