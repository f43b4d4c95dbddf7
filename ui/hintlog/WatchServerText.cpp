// The window's form of the listening server: its lines go into the listening
// panel's text through the hint-log writer. Kept here, in the widget library,
// so that manova_listen itself never links Qt Widgets.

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
