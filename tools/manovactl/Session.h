#pragma once

// One terminal for one run of manovactl: the command client, connected on
// first use, the lines it reports, and the exit code a failure stands for.

#include "link/CmdClient.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace ctl {

// The terminal's command port, and the port listen takes, unless told otherwise.
constexpr quint16 kDefaultPort = 20086;
constexpr quint16 kDefaultListenPort = 60086;

// The exit codes scripts rely on.
enum Exit {
    Done = 0,
    Refused = 1, // the terminal answered with a failure or its answer was unusable, or a file
                 // could not be written
    Usage = 2, // the command line or a local file was wrong; nothing was sent
    NoLink = 3, // no connection, or no whole reply in time
};

// The environment variable that sets the least average rate, in bytes a
// second, that a reply must keep after its first second (CmdClient::setMinRate;
// 0: none); wire::kReplyMinRate when it is unset or empty.
constexpr char kMinRateVariable[] = "MANOVACTL_MIN_RATE";
// Its value; false, with a usage line, when it is no whole number of bytes.
bool replyMinRate(qint64* rate);

// A message on standard error, one line (or, on a site's thread, a line of
// the terminal's capture).
void message(const QString& line);

// The terminal's address for listening: `host` itself, or the first IPv4
// address it resolves to (looked up in this thread); null when none.
QHostAddress terminalAddress(const QString& host);

class Session
{
public:
    Session(const QString& host, quint16 port, bool verbose);

    const QString& host() const { return m_host; }
    // The terminal's name in the site file (empty without --site).
    const QString& siteName() const { return m_siteName; }
    void setSiteName(const QString& name) { m_siteName = name; }
    quint16 port() const { return m_port; }
    bool verbose() const { return m_verbose; }
    // The command's words ("users clear"), for a failure that has no line
    // of its own.
    void setCommand(const QString& words) { m_command = words; }
    // The connected client, or nullptr after a failed connect (reported).
    CmdClient* link();
    // A session that only checks: link() connects to nothing and returns
    // nullptr without a line, and reachedLink() says that the command got
    // that far, its arguments being in order. A site checks every
    // terminal's command line so before it sends anything.
    void setCheckOnly(bool checkOnly) { m_checkOnly = checkOnly; }
    bool reachedLink() const { return m_reachedLink; }
    // Whether the connect succeeded (false before link()).
    bool connected() const { return m_connected; }
    // Ends the connection (SIGINT on a site); link() connects no more.
    void stop();
    // Reports a failed operation: the client's lines since the last call and
    // `line` on standard error, or, when there are none, a line that names
    // the command; returns Refused when a whole reply came back, NoLink when
    // the connection is gone or the reply did not arrive in full.
    int fail(const QString& line = QString());
    // Forgets the lines of a step that went well.
    void clearLines() { m_lines.clear(); }
    // Reads a document of any size a frame can announce with `get`: Done,
    // or the exit code after the failure was reported.
    template <typename Length>
    int document(bool (CmdClient::*get)(char*, Length*, int), QByteArray* doc);

private:
    QString m_host;
    QString m_siteName;
    QString m_command;
    quint16 m_port;
    bool m_verbose;
    bool m_tried = false;
    bool m_connected = false;
    bool m_noted = false; // the next line was shown as a link note
    bool m_checkOnly = false;
    bool m_reachedLink = false;
    CmdClient m_client;
    QStringList m_lines;
};

// The most data a reply frame carries: a script reads any document whole.
constexpr int kDocumentLimit = int(wire::kFrameLimit - wire::kMinFrame);

template <typename Length>
int Session::document(bool (CmdClient::*get)(char*, Length*, int), QByteArray* doc)
{
    CmdClient* client = link();
    if (!client)
        return NoLink;
    // The buffer is not cleared, so only the pages its data fill take memory.
    QByteArray buffer(kDocumentLimit, Qt::Uninitialized);
    Length length = 0;
    if (!(client->*get)(buffer.data(), &length, kDocumentLimit))
        return fail();
    buffer.resize(int(length));
    *doc = buffer;
    clearLines();
    return Done;
}

} // namespace ctl
