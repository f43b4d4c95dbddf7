#pragma once

// The one writer of the hint log and the listening panel: each call adds one
// line as plain text, so a text that came from the terminal is never rendered
// as rich text. A line longer than kLineLimit is shown up to it, with a note.

#include "link/LineBounds.h"

class QString;
class QStringList;
class QTextEdit;

namespace hintlog {

void append(QTextEdit* log, const QString& line);
// The same for many lines in one edit of the log, laid out and scrolled once:
// a 5 000-user list then takes a tenth of the time of 5 000 appends.
void appendLines(QTextEdit* log, const QStringList& lines);

} // namespace hintlog
