#pragma once

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Lab Monitoring": whether and where runs are published to the lab broker. Passive: the
// presenter fills it, reads it back and checks it. The password field never shows a stored
// password; it is empty, and says so in its placeholder when one is held.
class LabMonitoringDialog : public QDialog {
    Q_OBJECT
  public:
    explicit LabMonitoringDialog(QWidget* parent = nullptr);

    QCheckBox* enabled_check;
    QLineEdit* broker_line;
    QLineEdit* ca_file_line;
    QPushButton* ca_file_btn;
    QLineEdit* user_line;
    QLineEdit* password_line;
    QLineEdit* station_line;
    QLabel* link_label;  // how the link stands now
    QLabel* problem_label;
    QDialogButtonBox* buttons;

    void setPasswordHeld(bool held);
    void showProblem(const QString& text);
    // Qt's open dialog for the CA certificate; empty when cancelled.
    QString askCaFile();

  signals:
    void ca_file_signal();
};
