#include "listen/WatchServer.h"

#include "ui/hintlog/HintLog.h"

#include <QTextEdit>

WatchServer::WatchServer(QTextEdit* text, QObject* parent)
    : WatchServer(parent)
{
    // The panel is the context: once it is gone, lines go nowhere.
    if (text)
        connect(this, &WatchServer::textLine, text,
            [text](const QString& line) { hintlog::append(text, line); });
}
