#pragma once

#include <QComboBox>

// Choice boxes prefilled with the unit's options. The settings record stores the index of the
// chosen entry, so the order of the entries is fixed.

class SMUComboBox : public QComboBox {
    Q_OBJECT
  public:
    explicit SMUComboBox(QWidget* parent = nullptr);
};

// Index 0 is autorange; 1 to 5 are the current ranges from 200 mA down to 20 μA.
class RangeComboBox : public QComboBox {
    Q_OBJECT
  public:
    explicit RangeComboBox(QWidget* parent = nullptr);
};

// Oversampling rates, starting on 4096.
class OSRComboBox : public QComboBox {
    Q_OBJECT
  public:
    explicit OSRComboBox(QWidget* parent = nullptr);
};
