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
    cursor.insertText(line.size() > kLineLimit ? bounded(line) : line, QTextCharFormat());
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
    QTextCursor cursor(log->document());
    insertLine(log, cursor, line);
    scrollToEnd(log);
}

void appendLines(QTextEdit* log, const QStringList& lines)
{
    if (!log || lines.isEmpty())
        return;
    QTextCursor cursor(log->document());
    cursor.beginEditBlock();
    for (const QString& line : lines)
        insertLine(log, cursor, line);
    cursor.endEditBlock();
    scrollToEnd(log);
}

} // namespace hintlog
