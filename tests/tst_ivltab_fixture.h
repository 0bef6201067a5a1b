#pragma once

// Shared by the Characterisation tab's tests: the tab's panels set as a user sets them, and the
// tab's message box read back line by line with its colour.

#include "views/IVLView.h"
#include "views/panels/SettingsView.h"
#include "widgets/ComboBoxes.h"
#include "widgets/LineEdits.h"
#include "widgets/MessageText.h"
#include "widgets/SpinBoxes.h"

#include <QAction>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTextBlock>

namespace ivltest {

struct Message {
    QString text;  // without the time
    bool error = false;
    QString detail;  // the indented line under it, if any
};

// The message box's lines, each without its "HH:MM: " and with whether the text is in the
// error colour; a detail line goes with the message above it.
inline QList<Message> messages(const MessageText* box) {
    QList<Message> out;
    for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next()) {
        const QString line = block.text();
        if (line.isEmpty()) continue;
        if (block.blockFormat().property(MessageText::kDetailProperty).toBool() && !out.isEmpty()) {
            out.last().detail = line;
            continue;
        }
        const int start = line.indexOf(QStringLiteral(": ")) + 2;
        bool red = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() - block.position() >= start &&
                fragment.charFormat().foreground().color() == QColor(0xAC, 0x1B, 0x2C))
                red = true;
        }
        out << Message{line.mid(start), red, QString()};
    }
    return out;
}

inline QStringList texts(const QList<Message>& list) {
    QStringList out;
    for (const Message& m : list) out << m.text;
    return out;
}

// What a user enters on the tab before "Measure".
struct Entry {
    QString directory;
    QString device = QStringLiteral("Device 1");
    bool auto_save = true;
    double start = 0.0, end = 2.0, inc = 0.5;
    bool hysteresis = true;
    double area = 0.045;
    bool manual = false;
    QList<int> pixels{1, 2};                   // Manual: pixels 1 to the list's length
    int led_range = 1, pd_range = 3, osr = 0;  // fixed ranges: no range searches, quicker runs
};

inline void enter(IVLView* view, const Entry& e) {
    view->ivl_system->led_range_box->setCurrentIndex(e.led_range);
    view->ivl_system->pd_range_box->setCurrentIndex(e.pd_range);
    view->ivl_system->osr_box->setCurrentIndex(e.osr);
    view->ivl_settings->start_v_spin->setValue(e.start);
    view->ivl_settings->end_v_spin->setValue(e.end);
    view->ivl_settings->inc_v_spin->setValue(e.inc);
    view->ivl_settings->settle_spin->setValue(0.0);
    (e.hysteresis ? view->ivl_settings->hyst_yes : view->ivl_settings->hyst_no)->setChecked(true);
    DeviceSettings* device = view->ivl_device;
    device->switch_box->setCurrentIndex(e.manual ? 1 : 0);
    const QList<QCheckBox*> boxes{
        device->pixel_1_check, device->pixel_2_check, device->pixel_3_check, device->pixel_4_check,
        device->pixel_5_check, device->pixel_6_check, device->pixel_7_check, device->pixel_8_check};
    for (int i = 0; i < boxes.size(); ++i) boxes[i]->setChecked(e.pixels.contains(i + 1));
    device->pixel_spin->setValue(e.pixels.size());
    device->area_spin->setValue(e.area);
    (e.auto_save ? view->ivl_save->auto_yes : view->ivl_save->auto_no)->setChecked(true);
    view->ivl_save->direct_line->setText(e.directory);
    view->ivl_save->device_line->setText(e.device);
}

}  // namespace ivltest
