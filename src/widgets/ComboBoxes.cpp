/*
 * Fills each box with its entries in the order that the stored indices count on.
 */
#include "widgets/ComboBoxes.h"

SMUComboBox::SMUComboBox(QWidget* parent) : QComboBox(parent) {
    addItems({QStringLiteral("SMU 1"), QStringLiteral("SMU 2")});
}

RangeComboBox::RangeComboBox(QWidget* parent) : QComboBox(parent) {
    addItems({QStringLiteral("Autorange"), QStringLiteral("200 mA"), QStringLiteral("20 mA"),
              QString::fromUtf8("2000 \u03bcA"), QString::fromUtf8("200 \u03bcA"),
              QString::fromUtf8("20 \u03bcA")});
}

OSRComboBox::OSRComboBox(QWidget* parent) : QComboBox(parent) {
    // Doubles from 128 to 32768, which gives nine rates with 128 at index 0.
    for (int rate = 128; rate <= 32768; rate *= 2) addItem(QString::number(rate));
    // Index 5 is 128 × 2⁵ = 4096.
    setCurrentIndex(5);
}
