#pragma once

#include "views/panels/SettingsPanel.h"

class BlueButton;
class DirectoryLineEdit;
class QRadioButton;
class SaveLineEdit;

// Where and under which label the data are saved (section SAVE). The Characterisation tab saves
// after a measurement and has a "Save Data" button; the Lifetime tab saves during the run and
// has none.
class SaveDataSettings : public SettingsPanel {
    Q_OBJECT
  public:
    explicit SaveDataSettings(SettingsSchema::Tab tab, QWidget* parent = nullptr);

    QRadioButton* auto_yes = nullptr;  // "On"
    QRadioButton* auto_no = nullptr;   // "Off"
    DirectoryLineEdit* direct_line = nullptr;
    SaveLineEdit* device_line = nullptr;
    BlueButton* save_btn = nullptr;  // "Save Data"; null on the Lifetime tab

  public slots:
    void setDirectory(const QString& text);

  signals:
    // The folder button of the directory field was clicked; the field's current text.
    void directory_signal(const QString& directory);
    // "Save Data" was clicked.
    void save_data_signal();
};
