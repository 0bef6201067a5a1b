#pragma once

#include "models/UnitSerialLock.h"
#include "util/DeviceDict.h"
#include "util/SettingsRecord.h"
#include "util/UnitLock.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class LabMonitoringPresenter;
class QThreadPool;

// What the main window needs of a measurement tab's presenter. The tab presenters derive from
// this; on its own it drives a tab that has no measurement yet (it enables the view and keeps
// the address map).
class TabPresenter : public QObject {
    Q_OBJECT
  public:
    TabPresenter(QWidget* view, QThreadPool* pool, QObject* parent = nullptr);

    // Enables or disables the tab's controls.
    virtual void setEnabled(bool enabled);
    // Asks a running measurement to stop and returns at once.
    virtual void stopMeasurement();
    // Fills the tab's "System Address" list.
    virtual void setDeviceAddresses(const DeviceDict& devices);

    QWidget* view() const { return view_; }
    QThreadPool* pool() const { return pool_; }
    DeviceDict deviceAddresses() const { return devices_; }
    // Where runs are published when lab monitoring is on; none by default.
    void setLabMonitoring(LabMonitoringPresenter* lab_monitoring);

  signals:
    void start_signal();
    void finish_signal();
    void unsaved_signal();
    void saved_signal();
    void refresh_signal();

  protected:
    // Takes the unit named by the settings for this process's run (`task`: "an I-V-L sweep");
    // empty on success, else the message that names the process that has the unit.
    QString takeUnit(const SettingDict& settings, const QString& task);
    // The check that holds the unit by its serial number too once the run has reached it (for
    // the engine's setUnitCheck); released with the unit.
    UnitSerialLock::Check unitSerialCheck(const QString& task) const {
        return serial_lock_.check(task);
    }
    // At the run's end.
    void releaseUnit() {
        serial_lock_.release();
        unit_lock_.reset();
    }

    QPointer<QWidget> view_;
    QThreadPool* pool_;
    DeviceDict devices_;
    QPointer<LabMonitoringPresenter> lab_monitoring_;

  private:
    std::unique_ptr<UnitLock> unit_lock_;
    UnitSerialLock serial_lock_;
};
