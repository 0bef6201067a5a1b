#pragma once

#include <QDoubleSpinBox>
#include <QSpinBox>

// A count from 1 to 200.
class MinOneSpinBox : public QSpinBox {
    Q_OBJECT
  public:
    explicit MinOneSpinBox(int value = 1, QWidget* parent = nullptr);
};

// A voltage from -10.5 V to 10.5 V in steps of 10 mV.
class VoltSpinBox : public QDoubleSpinBox {
    Q_OBJECT
  public:
    explicit VoltSpinBox(double value = 0.0, QWidget* parent = nullptr);
};
