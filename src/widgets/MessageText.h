#pragma once

#include <QTextEdit>

// A tab's message box: read-only, one timestamped line per message. Links in a message open in
// the default web browser. It keeps the last kKeptLines lines: a run of weeks writes millions,
// which would slow the window down; the log file keeps them all.
class MessageText : public QTextEdit {
    Q_OBJECT
  public:
    static constexpr int kKeptLines = 5000;
    // Marks (in its block format) a detail paragraph: the line under a message that names what
    // it is about, such as the folder that was not found. It belongs to the message above it.
    static constexpr int kDetailProperty = 0x100000 + 1;  // QTextFormat::UserProperty + 1

    explicit MessageText(QWidget* parent = nullptr);

    // Appends "HH:MM: text" as a new paragraph; `colour` "r", "g" or "b" colours the text (not
    // the time) red, green or blue. Stays at the end when it was scrolled to the end; otherwise
    // the view does not move.
    // The text is shown as it stands: characters such as "<" are never taken as markup.
    // A non-empty `detail` is shown under it, indented and without a time, so that the
    // message's own text stays as it is while naming, for example, the folder it is about.
    void addText(const QString& text, const QString& colour = QString(),
                 const QString& detail = QString());
    // Appends "HH:MM: " and `html`, which is markup the program built itself (a link), never
    // text from elsewhere.
    void addHtml(const QString& html);

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
