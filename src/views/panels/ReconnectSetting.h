#pragma once

#include <QWidget>

class QSpinBox;

// The Lifetime tab's reconnect window: "On a lost link, keep trying for [0 … 1440] minutes".
// Not part of the settings record or its profiles: it belongs to this computer's link to its
// unit, so the presenter keeps it in the native settings store.
class ReconnectSetting : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMaxMinutes = 1440;

    explicit ReconnectSetting(QWidget* parent = nullptr);

    QSpinBox* reconnect_spin = nullptr;  // minutes; 0: a lost link ends the run
};
