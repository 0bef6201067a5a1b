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

    // The loaded interval becomes the one the user chose: the device section is loaded after
    // this one and reports each intermediate pixel selection, which shows it raised at most,
    // never changes it. Within a whole profile load (between profileLoadStarted() and
    // profileLoadFinished()) a raise is not announced.
    void setSettings(const ProfileSection& section) override;
    void profileLoadStarted() override;
    void profileLoadFinished() override;

  public slots:
    // The interval rule, run with every pixel selection of the tab's device panel. More than
    // one pixel: the minimum becomes 1 and the box shows the chosen interval raised to 1 at
    // least. One pixel or none: the minimum becomes 0 and the box shows the chosen interval
    // again. The chosen interval is what the user typed or a profile loaded; the rule only
    // ever shows it raised, so no sequence of ticks loses it.
    void changeIntervalMin(const QList<int>& pixels);

    // What the user chose, before any raise for several pixels.
    double chosenInterval() const { return chosen_; }

  signals:
    // The rule raised the interval the user had chosen (not one a profile is loading).
    void interval_raised_signal();
    // The rule gave back the chosen interval it had raised (`minutes`).
    void interval_restored_signal(double minutes);

  private:
    bool loading_ = false;    // a whole profile load is under way
    bool adjusting_ = false;  // the rule itself is changing the box
    double chosen_ = 0.0;
};
