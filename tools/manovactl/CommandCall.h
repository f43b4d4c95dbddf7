#pragma once

// What a body of manovactl's command table gets (Call), and the helpers the
// bodies share: the usage line, number, month and time arguments, -o's file
// and a status command run on the connected client.

#include "tools/manovactl/Session.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QCommandLineParser;
class QDateTime;

namespace ctl {

struct Call
{
    const QCommandLineParser& options;
    QStringList args; // the positional arguments after the command's words
    Session& session;
};

// "manovactl: <line>" on standard error; returns Usage.
int usage(const QString& line);

// A whole number in [min, max]; false, without a line, when `text` is not one.
bool integer(const QString& text, qint64 min, qint64 max, qint64* out);
// A number argument in [min, max]; false with a usage line.
bool numberArg(const QString& text, const char* what, qint64 min, qint64 max, qint64* out);
// "YYYY-MM"; false with a usage line.
bool monthArg(const QString& text, quint16* year, quint8* month);
// "yyyy-MM-dd hh:mm:ss" or ISO 8601 ("yyyy-MM-ddThh:mm[:ss]"), local time;
// false with a usage line.
bool timeArg(const QString& text, QDateTime* out);

// Writes data to -o's file, or to standard output when there is none.
int writeOut(const Call& c, const QByteArray& data);

// A status command with no data: runs `op` on the connected client. A
// failure shows the client's lines, then `failLine` (the window's line for it).
int simple(Call& c, const std::function<bool(CmdClient&)>& op, const QString& failLine = QString());

template <typename Length>
int fetchDocument(Call& c, bool (CmdClient::*get)(char*, Length*, int), QByteArray* doc)
{
    return c.session.document(get, doc);
}

} // namespace ctl
