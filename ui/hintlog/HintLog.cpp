#include "ui/hintlog/HintLog.h"

#include "ui/look/LineHeight.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QtMath>

namespace hintlog {

namespace {

// Lines laid out as Qt 5 lays them out also where Qt 6 measures the font by
// its unrounded metrics: Qt 5 rounds the ascent and the descent up
// (look::lineHeight), spaces a block's lines by their sum with the line gap
// rounded, and ends the block a line height below its first line's top; Qt 6
// rounds each line up, puts the baseline by the unrounded ascent and ends the
// block below its last line. So a log shows as many lines, and
// reaches its height bound after as many, in the Qt 5 and the Qt 6 build.
QTextBlockFormat lineFormat(const QTextEdit* log)
{
    QTextBlockFormat format;
    const QFontMetricsF f(log->fontMetrics());
    const qreal natural = f.ascent() + f.descent();
    const int height = look::lineHeight(log->fontMetrics());
    if (qFuzzyCompare(natural, qreal(height)))
        return format; // Qt 5, or a font measured in whole pixels
    const int pitch = qRound(natural + f.leading());
    const int pitchHere = qCeil(natural + f.leading());
    if (pitch != pitchHere)
        format.setLineHeight(pitch - pitchHere, QTextBlockFormat::LineDistanceHeight);
    // Between two blocks the rest of the line height (Qt collapses a block's
    // bottom margin with the next one's top margin, so it is all on top).
    format.setTopMargin(height - pitch);
    return format;
}

void insertLine(
    QTextEdit* log, QTextCursor& cursor, const QString& line, const QTextBlockFormat& format)
{
    cursor.movePosition(QTextCursor::End);
    // A fresh block with a plain format: nothing of an earlier line carries over.
    if (log->document()->isEmpty()) {
        cursor.setBlockFormat(format);
        // The first block's top margin is not laid out: the frame starts the
        // first line so that its baseline is a rounded-up ascent below the
        // top, and ends the last a line height below the last block's top.
        if (format.topMargin() > 0) {
            const QFontMetricsF f(log->fontMetrics());
            const int above = qCeil(f.ascent()) - qRound(f.ascent());
            QTextFrame* root = log->document()->rootFrame();
            QTextFrameFormat frame = root->frameFormat();
            const qreal margin = log->document()->documentMargin();
            frame.setTopMargin(margin + above);
            frame.setBottomMargin(margin + format.topMargin() - above);
            root->setFrameFormat(frame);
        }
    } else
        cursor.insertBlock(format, QTextCharFormat());
    cursor.insertText(wire::bounded(line), QTextCharFormat());
}

// Past kLogHeightLimit, removes the oldest lines that make up the top quarter
// of the log's height (the line across the quarter mark goes too), or more
// where one edit took the log further past the limit, so that three quarters
// of the limit are left. A removal at the top costs about a new layout of the
// whole log (0.1 s at 100 000 lines), so lines go many at a time.
void keepBelowHeightLimit(QTextEdit* log)
{
    QTextDocument* doc = log->document();
    const QAbstractTextDocumentLayout* layout = doc->documentLayout();
    const qreal height = layout->documentSize().height();
    if (height <= kLogHeightLimit)
        return;
    const qreal cut = qMax(height / 4, height - kLogHeightLimit * 3 / 4);
    // The first line that starts at or below the cut, found by halves (a
    // line's top grows with its number); the newest line always stays.
    int low = 1;
    int high = doc->blockCount() - 1;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (layout->blockBoundingRect(doc->findBlockByNumber(mid)).top() < cut)
            low = mid + 1;
        else
            high = mid;
    }
    if (high < 1)
        return;
    QTextCursor cursor(doc);
    cursor.setPosition(doc->findBlockByNumber(high).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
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
