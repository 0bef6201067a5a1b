#pragma once

// Answers the next modal message box (QMessageBox::question, ErrorDialog, ...) by clicking one of
// its buttons, and remembers what the box showed.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

struct SeenMessageBox {
    QString title;
    QString text;
    QString detailedText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    bool hasWindowIcon = false;
    QString className;
};

class ModalAnswerer : public QObject {
  public:
    explicit ModalAnswerer(QMessageBox::StandardButton answer) : answer_(answer) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start();
    }

    QList<SeenMessageBox> seen;

  private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        SeenMessageBox s;
        s.title = box->windowTitle();
        s.text = box->text();
        s.detailedText = box->detailedText();
        s.icon = box->icon();
        s.buttons = box->standardButtons();
        s.defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton())
                                               : QMessageBox::NoButton;
        s.hasWindowIcon = !box->windowIcon().isNull();
        s.className = QString::fromLatin1(box->metaObject()->className());
        seen << s;
        if (QAbstractButton* button = box->button(answer_)) button->click();
    }

    QMessageBox::StandardButton answer_;
    QTimer timer_;
};
