#include "views/panels/Controls.h"

#include "widgets/Buttons.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

namespace {
const QString kLastUsed = QStringLiteral("Last Used");
}

Controls::Controls(QWidget* parent) : QGroupBox(parent) {
    start_btn = new GreenButton(QStringLiteral("Measure"));
    stop_btn = new RedButton(QStringLiteral("Abort"));
    save_set_btn = new BlueButton(QStringLiteral("Save Settings"));
    delete_btn = new DeleteButton;
    settings_box = new QComboBox;

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel, 0, 2);
    grid->addWidget(start_btn, 0, 1);
    grid->addWidget(stop_btn, 1, 1);
    grid->addWidget(save_set_btn, 2, 1);
    grid->addWidget(delete_btn, 3, 0, Qt::AlignRight);
    grid->addWidget(settings_box, 3, 1);
    grid->setColumnStretch(1, 1);

    // activated() comes from the user only, also when the shown entry is picked again.
    connect(settings_box, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { emit profile_signal(settings_box->itemText(index)); });
    connect(delete_btn, &QPushButton::clicked, this,
            [this] { emit delete_signal(settings_box->currentText()); });
}

void Controls::enableUI(bool enabled) {
    for (QWidget* w : {static_cast<QWidget*>(save_set_btn), static_cast<QWidget*>(settings_box),
                       static_cast<QWidget*>(delete_btn)})
        w->setEnabled(enabled);
    ui_enabled_ = enabled;
    updateStart();
}

void Controls::enableStart(bool enabled) {
    has_address_ = enabled;
    updateStart();
}

// A search that ends during a run must not offer a second start on the busy engine, and a run
// that ends after the last search found nothing must not offer a start without an address.
void Controls::updateStart() {
    start_btn->setEnabled(ui_enabled_ && has_address_);
}

void Controls::setProfiles(const QStringList& profile_list, const QString& profile_name) {
    settings_box->clear();
    if (profile_list.contains(kLastUsed)) settings_box->addItem(kLastUsed);
    for (const QString& name : profile_list)
        if (name != kLastUsed) settings_box->addItem(name);
    const int shown = settings_box->findText(profile_name, Qt::MatchExactly);
    if (shown >= 0) settings_box->setCurrentIndex(shown);
}
