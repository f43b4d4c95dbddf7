#pragma once

// One terminal for one run of manovactl: the command client, connected on
// first use, the lines it reports, and the exit code a failure stands for.

#include "link/CmdClient.h"

#include <QString>
#include <QStringList>

namespace ctl {

// The exit codes scripts rely on.
enum Exit {
    Done = 0,
    Refused = 1, // the terminal answered with a failure or its answer was unusable, or a file
                 // could not be written
    Usage = 2, // the command line or a local file was wrong; nothing was sent
    NoLink = 3, // no connection, or no whole reply in time
};

// A message on standard error, one line.
void message(const QString& line);

class Session
{
public:
    Session(const QString& host, quint16 port, bool verbose);

    const QString& host() const { return m_host; }
    bool verbose() const { return m_verbose; }
    // The command's words ("users clear"), for a failure that has no line
    // of its own.
    void setCommand(const QString& words) { m_command = words; }
    // The connected client, or nullptr after a failed connect (reported).
    CmdClient* link();
    // Reports a failed operation: the client's lines since the last call and
    // `line` on standard error, or, when there are none, a line that names
    // the command; returns Refused when a whole reply came back, NoLink when
    // the connection is gone or the reply did not arrive in full.
    int fail(const QString& line = QString());
    // Forgets the lines of a step that went well.
    void clearLines() { m_lines.clear(); }

private:
    QString m_host;
    QString m_command;
    quint16 m_port;
    bool m_verbose;
    bool m_tried = false;
    bool m_connected = false;
    bool m_noted = false; // the next line was shown as a link note
    CmdClient m_client;
    QStringList m_lines;
};

} // namespace ctl
