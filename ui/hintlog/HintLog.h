#pragma once

// The one writer of the hint log and the listening panel: each call adds one
// line as plain text, so a text that came from the terminal is never rendered
// as rich text. A line longer than kLineLimit is shown up to it, with a note.

#include "wire/LineBounds.h"

#include <QObject>
#include <QString>
#include <QTextEdit>
#include <QtContainerFwd> // QStringList: a class in Qt 5, an alias in Qt 6

class QWidget;

namespace hintlog {

// Pixels a log may grow to before its oldest lines go, the top quarter of its
// height at a time. Qt lays out one more line in minutes once a text edit's
// document is taller than 2^23 (about 8.4 million) pixels: 600 000 short lines
// of the 320-pixel logs (14 pixels each in the window's font), or 2 000 of
// wire::kLineLimit characters (4 000 pixels each).
constexpr double kLogHeightLimit = 6e6;

// A log as the window shows it (the hint log and the listening panel): a
// fixed 320 x 200 QTextEdit that the operator reads, selects and copies but
// cannot type into, and that keeps no undo history, so that its memory stays
// flat once the height bound trims it. Its "Clear" button still empties it.
QTextEdit* newLog(QWidget* parent, const QString& objectName);

void append(QTextEdit* log, const QString& line);
// The same for many lines in one edit of the log, laid out and scrolled once:
// a 5 000-user list then takes a tenth of the time of 5 000 appends.
void appendLines(QTextEdit* log, const QStringList& lines);

// Writes each line that `sender` emits through `signal` into `log`, in the
// order they are emitted: hintlog::attach(client, &CmdClient::hintLine, log),
// hintlog::attach(server, &WatchServer::textLine, text). The log is the
// connection's context, so once it is gone the lines go nowhere. The link and
// the listener know no widget: the window attaches its logs to them.
template <typename Sender, typename Signal>
void attach(const Sender* sender, Signal signal, QTextEdit* log)
{
    if (log)
        QObject::connect(sender, signal, log, [log](const QString& line) { append(log, line); });
}

} // namespace hintlog
