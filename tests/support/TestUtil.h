#pragma once

// Small helpers shared by the widget and link tests.

#include <QStringList>
#include <QTextEdit>

namespace testutil {

// The lines of a hint log or listening panel, as a user reads them.
inline QStringList lines(const QTextEdit* edit)
{
    const QString text = edit->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

} // namespace testutil
