#pragma once

#include "views/panels/SettingsPanel.h"

#include <QList>

class QDoubleSpinBox;
class VoltSpinBox;

// The hold of the Lifetime tab (section LIFETIME): duration in hours, sampling interval in
// minutes, held voltage.
class LifetimeSettings : public SettingsPanel {
    Q_OBJECT
  public:
    explicit LifetimeSettings(QWidget* parent = nullptr);

    QDoubleSpinBox* duration_spin = nullptr;
    QDoubleSpinBox* interval_spin = nullptr;  // 0 to 99.99; at least 1 with several pixels
    VoltSpinBox* hold_spin = nullptr;

    // Within a whole profile load (between profileLoadStarted() and profileLoadFinished()) the
    // panel holds the loaded interval from here on: the device section is loaded after this
    // one and reports each intermediate pixel selection, which must not overwrite what the
    // profile stored. A call outside a whole load holds nothing.
    void setSettings(const ProfileSection& section) override;
    void profileLoadStarted() override;
    void profileLoadFinished() override;

  public slots:
    // The interval rule, run with every pixel selection of the tab's device panel. More than
    // one pixel: the minimum becomes 1 and a smaller interval is raised to 1. One pixel or
    // none: the minimum becomes 0 and the interval is set to 0. While a profile loads, the
    // loaded interval is kept instead, raised to the minimum of the selection.
    void changeIntervalMin(const QList<int>& pixels);

  signals:
    // The rule raised the interval the user had set (not one a profile is loading).
    void interval_raised_signal();

  private:
    bool loading_ = false;  // a whole profile load is under way
    bool holding_ = false;
    double loaded_interval_ = 0.0;
};
