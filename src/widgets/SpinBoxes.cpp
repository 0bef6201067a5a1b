#include "widgets/SpinBoxes.h"

MinOneSpinBox::MinOneSpinBox(int value, QWidget* parent) : QSpinBox(parent) {
    setRange(1, 200);
    setValue(value);
}

VoltSpinBox::VoltSpinBox(double value, QWidget* parent) : QDoubleSpinBox(parent) {
    setRange(-10.5, 10.5);
    setDecimals(2);  // before the value, so that the value is rounded to what is shown
    setSingleStep(0.01);
    setValue(value);
}
