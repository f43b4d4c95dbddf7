#include "link/HintLog.h"

#include "look/LineHeight.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>

namespace hintlog {

namespace {

// Lines laid out as Qt 5 lays out the log's font also where Qt 6 makes a
// line a pixel lower (look::lineHeightGap): Qt 5 spaces the lines of a block
// by the font's line spacing and ends the block a line height below its last
// line. So a log shows as many lines, and reaches its height bound after as
// many, in the Qt 5 and the Qt 6 build.
QTextBlockFormat lineFormat(const QTextEdit* log)
{
    QTextBlockFormat format;
    const int gap = look::lineHeightGap(log->fontMetrics());
    if (gap > 0)
        format.setBottomMargin(gap);
    return format;
}

void insertLine(
    QTextEdit* log, QTextCursor& cursor, const QString& line, const QTextBlockFormat& format)
{
    cursor.movePosition(QTextCursor::End);
    // A fresh block with a plain format: nothing of an earlier line carries over.
    if (log->document()->isEmpty()) {
        cursor.setBlockFormat(format);
        // The last block's margin is not laid out: the frame keeps it.
        if (format.bottomMargin() > 0) {
            QTextFrame* root = log->document()->rootFrame();
            QTextFrameFormat frame = root->frameFormat();
            frame.setBottomMargin(log->document()->documentMargin() + format.bottomMargin());
            root->setFrameFormat(frame);
        }
    } else
        cursor.insertBlock(format, QTextCharFormat());
    cursor.insertText(bounded(line), QTextCharFormat());
}

// Removes the oldest lines of a log past kLogHeightLimit until it is down to
// three quarters of it. A removal at the top costs about a new layout of the
// whole log (0.1 s at 100 000 lines), so lines go a quarter at a time.
void keepBelowHeightLimit(QTextEdit* log)
{
    QTextDocument* doc = log->document();
    const QAbstractTextDocumentLayout* layout = doc->documentLayout();
    if (layout->documentSize().height() <= kLogHeightLimit)
        return;
    QTextCursor cursor(doc);
    while (layout->documentSize().height() > kLogHeightLimit * 3 / 4 && doc->blockCount() > 1) {
        cursor.setPosition(0);
        cursor.setPosition(doc->findBlockByNumber(qMax(1, doc->blockCount() / 4)).position(),
            QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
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

QTextEdit* newLog(QWidget* parent, const QString& objectName)
{
    auto* log = new QTextEdit(parent);
    log->setObjectName(objectName);
    log->setFixedSize(320, 200);
    // Undo would keep every line ever shown, and every quarter the height
    // bound removes, for as long as the window runs.
    log->setUndoRedoEnabled(false);
    log->setReadOnly(true);
    return log;
}

void append(QTextEdit* log, const QString& line)
{
    if (!log)
        return;
    const bool follow = viewAtEnd(log);
    QTextCursor cursor(log->document());
    insertLine(log, cursor, line, lineFormat(log));
    keepBelowHeightLimit(log);
    if (follow)
        scrollToEnd(log);
}

void appendLines(QTextEdit* log, const QStringList& lines)
{
    if (!log || lines.isEmpty())
        return;
    const bool follow = viewAtEnd(log);
    QTextCursor cursor(log->document());
    const QTextBlockFormat format = lineFormat(log);
    cursor.beginEditBlock();
    for (const QString& line : lines)
        insertLine(log, cursor, line, format);
    cursor.endEditBlock();
    keepBelowHeightLimit(log);
    if (follow)
        scrollToEnd(log);
}

} // namespace hintlog
