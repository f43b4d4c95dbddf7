#include "link/HintLog.h"

#include <QScrollBar>
#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace hintlog {

void append(QTextEdit* log, const QString& line)
{
    if (!log)
        return;
    QTextCursor cursor(log->document());
    cursor.movePosition(QTextCursor::End);
    // A fresh block with a plain format: nothing of an earlier line carries over.
    if (!log->document()->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.insertText(line, QTextCharFormat());
    if (QScrollBar* bar = log->verticalScrollBar())
        bar->setValue(bar->maximum());
}

} // namespace hintlog
