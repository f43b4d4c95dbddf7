#pragma once

// The one writer of the hint log and the listening panel: each call adds one
// line as plain text, so a text that came from the terminal is never rendered
// as rich text.

class QString;
class QTextEdit;

namespace hintlog {

void append(QTextEdit* log, const QString& line);

} // namespace hintlog
