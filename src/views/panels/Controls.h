#pragma once

#include <QGroupBox>
#include <QStringList>

class QComboBox;
class DeleteButton;
class GreenButton;
class RedButton;
class BlueButton;

// The top panel of a measurement tab: "Measure", "Abort", "Save Settings", and the profile list
// with its delete button. It holds no settings of its own.
class Controls : public QGroupBox {
    Q_OBJECT
  public:
    explicit Controls(QWidget* parent = nullptr);

    GreenButton* start_btn = nullptr;
    RedButton* stop_btn = nullptr;
    BlueButton* save_set_btn = nullptr;
    DeleteButton* delete_btn = nullptr;
    QComboBox* settings_box = nullptr;

  public slots:
    // "Save Settings", the profile list and the delete button together, and "Measure" when
    // the address list is not empty; "Abort" is never disabled. Disabled while a run goes on.
    void enableUI(bool enabled);
    // Whether the address list holds an address: "Measure" is enabled exactly when it does and
    // the panel is enabled, whichever of the two changed last.
    void enableStart(bool enabled);
    // Refills the profile list: "Last Used" first when the list holds it, then the other names
    // in their order; shows `profile_name`, or the first entry when no entry has that text.
    // Never emits profile_signal.
    void setProfiles(const QStringList& profile_list, const QString& profile_name);

  signals:
    // The user picked a profile (also the one already shown); never for changes by the program.
    void profile_signal(const QString& profile);
    // The delete button was clicked; the profile shown in the list.
    void delete_signal(const QString& profile);

  private:
    void updateStart();

    bool ui_enabled_ = true;
    bool has_address_ = true;
};
