/*
 * Constructors of the buttons: each one goes through RegularButton, which gives it the
 * pointing-hand cursor, and the icon-only ones show their icon at 15 × 15 px.
 */
#include "widgets/Buttons.h"

#include <QIcon>

RegularButton::RegularButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setCursor(Qt::PointingHandCursor);
}

// An empty text, so only the icon shows.
RefreshButton::RefreshButton(QWidget* parent) : BlueButton(QString(), parent) {
    setIcon(QIcon(QStringLiteral(":/refresh-icon")));
    setIconSize(QSize(15, 15));
}

DeleteButton::DeleteButton(QWidget* parent) : RedButton(QString(), parent) {
    setIcon(QIcon(QStringLiteral(":/delete-icon")));
    setIconSize(QSize(15, 15));
    setToolTip(QStringLiteral("Delete the currently selected option"));
}

MenuButton::MenuButton(const QIcon& icon, QWidget* parent) : BlueButton(QString(), parent) {
    setIcon(icon);
    setIconSize(QSize(15, 15));
}
