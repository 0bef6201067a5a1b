/*
 * Implements the machinery every settings panel shares: a subclass binds controls to keys of its
 * section, and each binding holds a read function and an optional apply function. bind() checks
 * the key against SettingsSchema and configures the control from its definition;
 * applyInitialValues, getSettings and setSettings then walk the schema or its initial section and
 * call those functions, so a panel names its keys only when binding. A key missing from the schema
 * or not bound stops the program through qFatal.
 */
#include "views/panels/SettingsPanel.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

using SettingsSchema::Conversion;
using SettingsSchema::KeyDefinition;

SettingsPanel::SettingsPanel(const char* section, QWidget* parent)
    : QGroupBox(parent), section_(QString::fromLatin1(section)) {
    grid = new QGridLayout(this);
}

const KeyDefinition& SettingsPanel::definition(const char* key) const {
    const KeyDefinition* def = SettingsSchema::findKey(section_, QString::fromLatin1(key));
    // qFatal does not return, so the dereference below only runs for a key the schema knows.
    if (!def) qFatal("SettingsPanel: section %s has no key %s", qPrintable(section_), key);
    return *def;
}

QLabel* SettingsPanel::addRow(int row, const QString& label, QWidget* input) {
    auto* text = new QLabel(label);
    grid->addWidget(text, row, 0);
    grid->addWidget(input, row, 1);
    return text;
}

QLabel* SettingsPanel::addRow(int row, const QString& label, QLayout* input) {
    auto* text = new QLabel(label);
    grid->addWidget(text, row, 0);
    grid->addLayout(input, row, 1);
    return text;
}

const SettingsPanel::Binding& SettingsPanel::binding(const QString& key) const {
    // Linear search in bind order; the first binding with the key is the one returned.
    for (const Binding& b : bindings_)
        if (b.key == key) return b;
    qFatal("SettingsPanel: key %s of section %s is not bound", qPrintable(key),
           qPrintable(section_));
}

void SettingsPanel::bind(const char* key, std::function<SettingValue()> read,
                         std::function<void(const SettingValue&)> apply) {
    // Called for its check alone: an unknown key stops the program at construction rather than at
    // the first read.
    definition(key);
    bindings_.append({QString::fromLatin1(key), std::move(read), std::move(apply)});
}

void SettingsPanel::bind(const char* key, QComboBox* box) {
    const KeyDefinition& def = definition(key);
    // A key that profiles do not load is read as the box's text and gets no apply function, so
    // loads and initial values leave the box as its owner filled it.
    if (def.conversion == Conversion::NotLoaded) {
        bind(
            key, [box] { return SettingValue(box->currentText()); }, nullptr);
        return;
    }
    Q_ASSERT(def.conversion == Conversion::Index);
    // An empty box is filled from the schema's entries, so a stored index of 2 selects the
    // schema's third entry.
    if (box->count() == 0) box->addItems(def.entries);
    // The record stores the index, so a prefilled box must hold the schema's entries in order.
    Q_ASSERT(box->count() == def.entries.size());
    bind(
        key, [box] { return SettingValue(box->currentIndex()); },
        [box](const SettingValue& v) { box->setCurrentIndex(int(v.toInteger())); });
}

void SettingsPanel::bind(const char* key, QDoubleSpinBox* spin) {
    const KeyDefinition& def = definition(key);
    Q_ASSERT(def.conversion == Conversion::Real);
    // Decimals first: the spin box rounds its limits to them.
    spin->setDecimals(def.decimals);
    spin->setRange(def.minimum, def.maximum);
    spin->setSingleStep(def.singleStep);
    bind(
        key, [spin] { return SettingValue(spin->value()); },
        [spin](const SettingValue& v) { spin->setValue(v.toReal()); });
}

void SettingsPanel::bind(const char* key, QRadioButton* first, QRadioButton* second) {
    const KeyDefinition& def = definition(key);
    Q_ASSERT(def.conversion == Conversion::Toggle);
    first->setText(def.entries.value(0));
    second->setText(def.entries.value(1));
    // Exactly one of the pair is checked at any time, whatever else the panel holds.
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(first);
    group->addButton(second);
    // Reads 1 when first is checked and 0 otherwise; apply checks first for any nonzero value and
    // second for 0, and the exclusive group unchecks the other.
    bind(
        key, [first] { return SettingValue(first->isChecked() ? 1 : 0); },
        [first, second](const SettingValue& v) {
            (v.toInteger() != 0 ? first : second)->setChecked(true);
        });
}

void SettingsPanel::bind(const char* key, QLineEdit* line) {
    Q_ASSERT(definition(key).conversion == Conversion::Text);
    bind(
        key, [line] { return SettingValue(line->text()); },
        [line](const SettingValue& v) { line->setText(v.toText()); });
}

void SettingsPanel::applyInitialValues() {
    // Applies the schema's initial values in their listed order; keys without an apply function
    // keep whatever their control shows.
    const SettingSection initial = SettingsSchema::initialSection(section_);
    for (const auto& entry : initial.entries()) {
        // Every initial key must be bound; one that is not stops the program here.
        const Binding& b = binding(entry.first);
        if (b.apply) b.apply(entry.second);
    }
}

SettingSection SettingsPanel::getSettings() const {
    SettingSection out;
    // Walks the schema, not the bindings: the output keeps record order whatever order the
    // subclass bound its keys in.
    for (const KeyDefinition& def : SettingsSchema::sectionKeys(section_)) {
        const QString key = QString::fromLatin1(def.key);
        out.insert(key, binding(key).read());
    }
    return out;
}

void SettingsPanel::setSettings(const ProfileSection& section) {
    for (const KeyDefinition& def : SettingsSchema::sectionKeys(section_)) {
        const Binding& b = binding(QString::fromLatin1(def.key));
        // convertProfileValue gives the fallback for a missing key; a ReadError it throws leaves
        // this loop uncaught, with the keys before it already applied.
        if (b.apply) b.apply(SettingsSchema::convertProfileValue(def, section));
    }
}
