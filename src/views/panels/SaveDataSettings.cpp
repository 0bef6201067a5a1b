/*
 * Builds the SAVE section panel: an auto-save radio pair, the directory field and the device
 * label, plus a "Save Data" button only when built for the IVL tab. Each control is bound to its
 * key, so reading and loading go through SettingsPanel; the panel's own signals only forward the
 * folder and save clicks for the presenter to act on.
 */
#include "views/panels/SaveDataSettings.h"

#include "widgets/Buttons.h"
#include "widgets/LineEdits.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>

SaveDataSettings::SaveDataSettings(SettingsSchema::Tab tab, QWidget* parent)
    : SettingsPanel(SettingsSchema::kSave, parent) {
    const bool ivl = tab == SettingsSchema::Tab::IVL;
    auto_yes = new QRadioButton;
    auto_no = new QRadioButton;
    direct_line = new DirectoryLineEdit;
    device_line = new SaveLineEdit;

    auto* autoRow = new QGridLayout;
    autoRow->setSpacing(25);
    // The same key reads as saving after a measurement on the I-V-L tab and during the run on any
    // other.
    autoRow->addWidget(new QLabel(ivl ? QStringLiteral("Save After Measurement")
                                      : QStringLiteral("Save During Measurement")),
                       0, 0, Qt::AlignLeft);
    autoRow->addWidget(auto_yes, 0, 1, Qt::AlignCenter);
    autoRow->addWidget(auto_no, 0, 2, Qt::AlignCenter);
    // The radio row spans both grid columns, so rows 1 and 2 keep the label and input columns of
    // addRow.
    grid->addLayout(autoRow, 0, 0, 1, 2);
    addRow(1, QStringLiteral("Save Directory"), direct_line);
    addRow(2, QStringLiteral("Device Label"), device_line);
    if (ivl) {
        save_btn = new BlueButton(QStringLiteral("Save Data"));
        grid->addWidget(save_btn, 3, 0, 1, 2);
        connect(save_btn, &QPushButton::clicked, this, &SaveDataSettings::save_data_signal);
    }

    // Sends the field's text as it stands, so the presenter can start its folder choice there;
    // setDirectory writes the answer back.
    connect(direct_line->open, &QAction::triggered, this,
            [this] { emit directory_signal(direct_line->text()); });

    bind("auto_save", auto_yes, auto_no);
    bind("directory", direct_line);
    bind("device", device_line);
    // After every bind: applyInitialValues needs a binding for each initial key and stops the
    // program on one that is not bound.
    applyInitialValues();
}

void SaveDataSettings::setDirectory(const QString& text) {
    direct_line->setText(text);
}
