#include "widgets/LineEdits.h"

#include <QAction>
#include <QIcon>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

SaveLineEdit::SaveLineEdit(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
    setToolTip(QStringLiteral("Cannot contain any of the following:\n\\ / : * ? \" < > |"));
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[^\\\\/:*?\"<>|]*")), this));
}

DirectoryLineEdit::DirectoryLineEdit(const QString& text, QWidget* parent)
    : QLineEdit(text, parent) {
    open = addAction(QIcon(QStringLiteral(":/directory-icon")), QLineEdit::TrailingPosition);
}
