#pragma once

// Answers the next modal message box (QMessageBox::question, ErrorDialog, ...) by clicking one of
// its buttons, and remembers what the box showed.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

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

// Answers each showing of a modal dialog of type T (a dialog of the application's own, not a
// message box) by calling `answer` with it once; `answer` fills its fields and clicks as a user
// would, and the dialog stays open until one of its buttons closes it.
template <class T>
class DialogAnswerer : public QObject {
  public:
    explicit DialogAnswerer(std::function<void(T*)> answer) : answer_(std::move(answer)) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start();
    }

    int answered = 0;  // showings answered

  private:
    void poll() {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            busy_ = false;
            return;
        }
        if (busy_) return;  // this showing has had its answer
        busy_ = true;
        // A dialog shown again right after it closed is never seen hidden by the poll.
        if (!watched_.contains(dialog)) {
            watched_ << dialog;
            QObject::connect(dialog, &QDialog::finished, this, [this] { busy_ = false; });
        }
        ++answered;
        answer_(dialog);
    }

    std::function<void(T*)> answer_;
    QTimer timer_;
    bool busy_ = false;
    QList<QObject*> watched_;
};
