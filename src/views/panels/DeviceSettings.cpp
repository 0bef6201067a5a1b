#include "views/panels/DeviceSettings.h"

#include "widgets/SpinBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>

namespace {

enum Switching { kAutomated = 0, kManual = 1 };

// Riser board type -> the switching it implies and how many of the boxes 1 to 8 it connects
// (0: the boxes are left as they are).
struct RiserLayout {
    int riser_id;
    int switching;
    int selectable;
};
constexpr RiserLayout kRiserLayouts[] = {
    {0, kManual, 0},  // no riser board: the user connects the pixels
    {65, kAutomated, 6}, {66, kAutomated, 8}, {67, kAutomated, 6}, {69, kAutomated, 4},
};

}  // namespace

DeviceSettings::DeviceSettings(QWidget* parent) : SettingsPanel(SettingsSchema::kDevice, parent) {
    switch_box = new QComboBox;
    switch_box->addItems(definition("switching").entries);
    pixel_spin = new MinOneSpinBox;
    pixel_spin->setRange(SettingsSchema::kMinPixelCount, SettingsSchema::kMaxPixelCount);
    area_spin = new QDoubleSpinBox;
    invert_yes = new QRadioButton;
    invert_no = new QRadioButton;

    // The boxes sit in a widget of their own so that one call hides all eight.
    boxes_ = new QWidget;
    auto* boxGrid = new QGridLayout(boxes_);
    boxGrid->setContentsMargins(0, 0, 0, 0);
    QCheckBox** members[] = {&pixel_1_check, &pixel_2_check, &pixel_3_check, &pixel_4_check,
                             &pixel_5_check, &pixel_6_check, &pixel_7_check, &pixel_8_check};
    for (int n = 1; n <= SettingsSchema::kPixelBoxes; ++n) {
        auto* box = new QCheckBox(QString::number(n));
        *members[n - 1] = box;
        boxGrid->addWidget(box, (n - 1) / 4, (n - 1) % 4);
        connect(box, &QCheckBox::toggled, this, [this] { emit pixel_signal(getPixelSelection()); });
    }

    addRow(0, QStringLiteral("Pixel Switching"), switch_box);
    pixels_label_ = addRow(1, QStringLiteral("Pixels to Measure"), boxes_);
    count_label_ = addRow(1, QStringLiteral("Number of Pixels"), pixel_spin);
    addRow(2, QStringLiteral("Pixel Area (cm<sup>2</sup>)"), area_spin)
        ->setTextFormat(Qt::RichText);
    auto* invert = new QGridLayout;
    invert->setSpacing(5);
    invert->addWidget(invert_yes, 0, 0, Qt::AlignCenter);
    invert->addWidget(invert_no, 0, 1, Qt::AlignCenter);
    addRow(3, QStringLiteral("Inverted Device"), invert);
    count_label_->hide();
    pixel_spin->hide();

    connect(switch_box, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &DeviceSettings::changeSwitchingType);

    bind(
        "switching", [this] { return SettingValue(switch_box->currentIndex()); },
        [this](const SettingValue& v) {
            const int index = int(v.toInteger());
            switch_box->setCurrentIndex(index);
            // Announced again even when the index did not change, so that everything that
            // follows the switching mode (the voltage source, the tab's presenter) is brought
            // up to date by every load.
            emit switch_box->currentIndexChanged(index);
        });
    bind(
        "pixel_list",
        [this] {
            return SettingValue(SettingsSchema::pixelListOf(
                switch_box->currentIndex(), getPixelSelection(), pixel_spin->value()));
        },
        [this](const SettingValue& v) {
            const QList<int> stored = v.toIntList();
            const QList<int> ticked = SettingsSchema::pixelBoxesFromList(stored);
            // One box at a time, 1 to 8: each change reports its selection.
            for (QCheckBox* box : pixelChecks())
                box->setChecked(ticked.contains(box->text().toInt()));
            pixel_spin->setValue(SettingsSchema::pixelCountFromList(stored));
        });
    bind("pixel_area", area_spin);
    bind("inverted", invert_yes, invert_no);
    applyInitialValues();
}

std::array<QCheckBox*, 8> DeviceSettings::pixelChecks() const {
    return {pixel_1_check, pixel_2_check, pixel_3_check, pixel_4_check,
            pixel_5_check, pixel_6_check, pixel_7_check, pixel_8_check};
}

QList<int> DeviceSettings::getPixelSelection() const {
    QList<int> pixels;
    for (QCheckBox* box : pixelChecks())
        if (box->isChecked()) pixels << box->text().toInt();
    return pixels;
}

void DeviceSettings::changeSwitchingType(int index) {
    const bool manual = index == kManual;
    pixels_label_->setVisible(!manual);
    boxes_->setVisible(!manual);
    count_label_->setVisible(manual);
    pixel_spin->setVisible(manual);
}

void DeviceSettings::setRiserPixels(int riser_id) {
    const RiserLayout* layout = nullptr;
    for (const RiserLayout& l : kRiserLayouts)
        if (l.riser_id == riser_id) layout = &l;
    // A riser type we have no layout for: we cannot tell which pixels it connects, so the
    // switching and the boxes stay as the user set them.
    if (!layout) return;
    switch_box->setCurrentIndex(layout->switching);
    if (layout->selectable == 0) return;
    for (QCheckBox* box : pixelChecks()) {
        const bool selectable = box->text().toInt() <= layout->selectable;
        if (!selectable) box->setChecked(false);
        box->setEnabled(selectable);
    }
}
