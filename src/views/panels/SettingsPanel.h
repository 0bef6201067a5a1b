#pragma once

#include "util/SettingsRecord.h"
#include "util/SettingsSchema.h"

#include <QGroupBox>
#include <QVector>

#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QRadioButton;

// A panel that shows one section of the settings record: a title-less group box with a grid of
// labels (column 0) and inputs (column 1). A panel only says which control shows which key;
// each key's kind, limits, decimals, step, list entries, initial value, fallback and profile
// conversion come from SettingsSchema, so the panels and the headless profile load cannot
// drift apart.
class SettingsPanel : public QGroupBox {
    Q_OBJECT
  public:
    // "SYSTEM", "IVL", "LIFETIME", "DEVICE" or "SAVE".
    QString section() const { return section_; }

    // The panel's section of the settings record, keys in record order; a new copy every call.
    SettingSection getSettings() const;

    // Loads the panel's keys from a profile section in record order; a missing key takes its
    // fallback. Throws ReadError at the first key whose text does not convert: the
    // keys before it keep their new values, the rest keep theirs.
    virtual void setSettings(const ProfileSection& section);

    // A whole profile load begins and has ended, successfully or not (SettingsPanels calls
    // them on every panel of the tab). Loads that span panels start and end here.
    virtual void profileLoadStarted() {}
    virtual void profileLoadFinished() {}

  protected:
    SettingsPanel(const char* section, QWidget* parent);

    // Each bind configures the control from the key's definition and registers how the key is
    // read and applied. Bind every key of the section, then call applyInitialValues().
    void bind(const char* key, QComboBox* box);  // list index, or the text of a key not loaded
    void bind(const char* key, QDoubleSpinBox* spin);
    void bind(const char* key, QRadioButton* first, QRadioButton* second);  // 1: first checked
    void bind(const char* key, QLineEdit* line);
    // A key that no single control shows (the pixel list).
    void bind(const char* key, std::function<SettingValue()> read,
              std::function<void(const SettingValue&)> apply);

    // Shows the initial value of every key, as a first start records it.
    void applyInitialValues();

    const SettingsSchema::KeyDefinition& definition(const char* key) const;

    // A label in column 0 and its input in column 1 of `row`; returns the label.
    QLabel* addRow(int row, const QString& label, QWidget* input);
    QLabel* addRow(int row, const QString& label, QLayout* input);

    QGridLayout* grid = nullptr;

  private:
    struct Binding {
        QString key;
        std::function<SettingValue()> read;
        std::function<void(const SettingValue&)> apply;  // empty for keys that are not loaded
    };
    const Binding& binding(const QString& key) const;

    QString section_;
    QVector<Binding> bindings_;
};
