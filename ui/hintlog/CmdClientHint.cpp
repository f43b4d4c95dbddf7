// The window's form of the command client: its lines go into the hint log
// through the hint-log writer. Kept here, in the widget library, so that
// manova_link itself never links Qt Widgets.

#include "link/CmdClient.h"

#include "ui/hintlog/HintLog.h"

#include <QTextEdit>

CmdClient::CmdClient(QTextEdit* hint, QObject* parent)
    : CmdClient(parent)
{
    // The log is the context: once it is gone, lines go nowhere.
    if (hint)
        connect(this, &CmdClient::hintLine, hint,
            [hint](const QString& line) { hintlog::append(hint, line); });
}
