#pragma once

#include <QPushButton>

// The flat coloured buttons. They fix only their construction settings; colours, fonts and sizes
// come from the style sheet, which selects them by these class names.

class RegularButton : public QPushButton {
    Q_OBJECT
  public:
    explicit RegularButton(const QString& text = QString(), QWidget* parent = nullptr);
};

class BlueButton : public RegularButton {
    Q_OBJECT
  public:
    using RegularButton::RegularButton;
};

class GreenButton : public RegularButton {
    Q_OBJECT
  public:
    using RegularButton::RegularButton;
};

class RedButton : public RegularButton {
    Q_OBJECT
  public:
    using RegularButton::RegularButton;
};

// Icon-only buttons, kept square at 25 px by the style sheet.
class RefreshButton : public BlueButton {
    Q_OBJECT
  public:
    explicit RefreshButton(QWidget* parent = nullptr);
};

class DeleteButton : public RedButton {
    Q_OBJECT
  public:
    explicit DeleteButton(QWidget* parent = nullptr);
};

// Icon-only, square like the refresh button, opening a menu on a click.
class MenuButton : public BlueButton {
    Q_OBJECT
  public:
    explicit MenuButton(const QIcon& icon, QWidget* parent = nullptr);
};
