#include "widgets/MessageText.h"

#include <QColor>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTime>
#include <QUrl>

namespace {
// Every line the box shows, also those it no longer keeps.
Q_LOGGING_CATEGORY(lcMessages, "Lumivar.Messages")
static_assert(MessageText::kDetailProperty == QTextFormat::UserProperty + 1, "a user property");

QString colourOf(const QString& letter) {
    if (letter == QLatin1String("r")) return QStringLiteral("#AC1B2C");
    if (letter == QLatin1String("g")) return QStringLiteral("#009639");
    if (letter == QLatin1String("b")) return QStringLiteral("#39499C");
    return QString();
}
}  // namespace

MessageText::MessageText(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    document()->setMaximumBlockCount(kKeptLines);
}

void MessageText::addText(const QString& text, const QString& colour, const QString& detail) {
    qCInfo(lcMessages).noquote() << text;
    // Messages name files and folders, whose names may hold "<", ">" or "&".
    QString body = text.toHtmlEscaped();
    const QString css = colourOf(colour);
    // Always in a tag: escaped text without one ("&quot;", "&amp;") would be taken as plain text
    // and shown with its entities.
    body = css.isEmpty() ? QStringLiteral("<span>%1</span>").arg(body)
                         : QStringLiteral("<span style=\"color:%1\">%2</span>").arg(css, body);
    addHtml(body);
    if (detail.isEmpty()) return;
    qCInfo(lcMessages).noquote() << "  " << detail;
    // A paragraph of its own, so the message's line keeps its exact text; marked so that it is
    // read as part of the message above it.
    QScrollBar* bar = verticalScrollBar();
    const bool at_end = bar->value() == bar->maximum();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    QTextBlockFormat block;
    block.setIndent(1);
    block.setProperty(kDetailProperty, true);
    QTextCharFormat chars;
    chars.setForeground(QColor(QStringLiteral("#555555")));
    cursor.insertBlock(block, chars);
    cursor.insertText(detail, chars);
    if (at_end) bar->setValue(bar->maximum());
}

void MessageText::addHtml(const QString& html) {
    // append() starts a new paragraph, takes markup as rich text and keeps a view that was at
    // the end at the end.
    append(QTime::currentTime().toString(QStringLiteral("HH:mm")) + QStringLiteral(": ") + html);
    // A new paragraph takes the format of the one before: after a detail line it would be
    // indented and read as a detail itself.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (cursor.blockFormat().hasProperty(kDetailProperty))
        cursor.setBlockFormat(QTextBlockFormat());
}

void MessageText::mouseReleaseEvent(QMouseEvent* event) {
    const QString href = anchorAt(event->pos());
    if (event->button() == Qt::LeftButton && !href.isEmpty()) {
        QDesktopServices::openUrl(QUrl(href));
        event->accept();
        return;
    }
    QTextEdit::mouseReleaseEvent(event);
}
