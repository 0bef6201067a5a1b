/*
 * Builds the lab-monitoring settings form. It holds an on/off box, broker address, CA certificate
 * with a Browse button, user, password and station name. Below come a note, a link status line, a
 * hidden problem line and OK/Cancel. Only Cancel and Browse are wired here. OK's accepted signal
 * has no handler in this file, so the dialog stays open until code outside accepts it. Browse only
 * emits ca_file_signal; askCaFile then shows the file chooser when called.
 */
#include "views/dialogs/LabMonitoringDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LabMonitoringDialog::LabMonitoringDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Lab Monitoring"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        tr("Publish every run of this station to the lab's MQTT broker, for dashboards and "
           "\"lumivar-cli monitor\". The data files stay the record; a broker that is away "
           "never holds up or fails a run."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    enabled_check = new QCheckBox(tr("Publish runs to a lab broker"), this);
    layout->addWidget(enabled_check);

    auto* form = new QFormLayout();
    broker_line = new QLineEdit(this);
    broker_line->setPlaceholderText(QStringLiteral("mqtt://lab-broker:1883"));
    form->addRow(tr("Broker:"), broker_line);
    auto* ca_row = new QHBoxLayout();
    ca_file_line = new QLineEdit(this);
    ca_file_line->setPlaceholderText(tr("system certificates (mqtts:// only)"));
    ca_file_btn = new QPushButton(tr("Browse…"), this);
    ca_row->addWidget(ca_file_line);
    ca_row->addWidget(ca_file_btn);
    form->addRow(tr("CA certificate:"), ca_row);
    user_line = new QLineEdit(this);
    user_line->setPlaceholderText(tr("none"));
    form->addRow(tr("User name:"), user_line);
    password_line = new QLineEdit(this);
    password_line->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Password:"), password_line);
    station_line = new QLineEdit(this);
    form->addRow(tr("Station name:"), station_line);
    layout->addLayout(form);

    auto* note = new QLabel(tr("The password is kept in memory only, until Lumivar closes; it is "
                               "never written to the settings, a profile, a data file or the "
                               "log."),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    link_label = new QLabel(this);
    link_label->setWordWrap(true);
    layout->addWidget(link_label);
    problem_label = new QLabel(this);
    problem_label->setWordWrap(true);
    problem_label->setStyleSheet(QStringLiteral("color: #AC1B2C;"));
    // Hidden from the start so it takes no room; showProblem shows it only for a non-empty text.
    problem_label->hide();
    layout->addWidget(problem_label);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ca_file_btn, &QPushButton::clicked, this, &LabMonitoringDialog::ca_file_signal);
    setMinimumWidth(520);
}

void LabMonitoringDialog::setPasswordHeld(bool held) {
    // Cleared on every call, held or not, so a password typed earlier never stays in the field.
    // Only the placeholder tells the two cases apart.
    password_line->clear();
    password_line->setPlaceholderText(held ? tr("held for this session; type to replace")
                                           : tr("none"));
}

void LabMonitoringDialog::showProblem(const QString& text) {
    problem_label->setText(text);
    // An empty text hides the label again, so showProblem with "" clears a problem shown earlier.
    problem_label->setVisible(!text.isEmpty());
}

QString LabMonitoringDialog::askCaFile() {
    // Opens at whatever the CA line holds, so a path already set starts the chooser there. The
    // choice is returned, not written into the line.
    return QFileDialog::getOpenFileName(this, tr("CA certificate"), ca_file_line->text(),
                                        tr("Certificates (*.crt *.pem);;All files (*)"));
}
