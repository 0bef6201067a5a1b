#pragma once

#include <QLineEdit>

class QAction;

// A file-name field: refuses, while the user types, the nine characters that no file name may
// hold on the platforms we run on. Text set by the program is not filtered.
class SaveLineEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit SaveLineEdit(const QString& text = QString(), QWidget* parent = nullptr);
};

// A folder field with a folder button at its trailing end.
class DirectoryLineEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit DirectoryLineEdit(const QString& text = QString(), QWidget* parent = nullptr);

    // The folder button; its triggered() is the button's click.
    QAction* open = nullptr;
};
