#include "link/HintLog.h"

#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace hintlog {

namespace {

void insertLine(QTextEdit* log, QTextCursor& cursor, const QString& line)
{
    cursor.movePosition(QTextCursor::End);
    // A fresh block with a plain format: nothing of an earlier line carries over.
    if (!log->document()->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.insertText(line, QTextCharFormat());
}

// A reader at the end follows the new lines; one who scrolled up to read or
// copy keeps the view (as QTextEdit::append does).
bool viewAtEnd(const QTextEdit* log)
{
    const QScrollBar* bar = log->verticalScrollBar();
    return !bar || bar->value() >= bar->maximum();
}

void scrollToEnd(QTextEdit* log)
{
    if (QScrollBar* bar = log->verticalScrollBar())
        bar->setValue(bar->maximum());
}

} // namespace

void append(QTextEdit* log, const QString& line)
{
    if (!log)
        return;
    const bool follow = viewAtEnd(log);
    QTextCursor cursor(log->document());
    insertLine(log, cursor, line);
    if (follow)
        scrollToEnd(log);
}

void appendLines(QTextEdit* log, const QStringList& lines)
{
    if (!log || lines.isEmpty())
        return;
    const bool follow = viewAtEnd(log);
    QTextCursor cursor(log->document());
    cursor.beginEditBlock();
    for (const QString& line : lines)
        insertLine(log, cursor, line);
    cursor.endEditBlock();
    if (follow)
        scrollToEnd(log);
}

} // namespace hintlog
