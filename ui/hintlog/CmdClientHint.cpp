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
