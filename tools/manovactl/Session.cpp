#include "tools/manovactl/Session.h"

#include "tools/manovactl/CommandCall.h"
#include "tools/manovactl/Output.h"

#include <QHostInfo>

#include <cstdio>
#include <utility>

namespace ctl {

void message(const QString& line)
{
    if (Capture* c = capture()) {
        c->lastLine = line;
        if (c->line)
            c->line(line);
        else
            c->lines << line;
        return;
    }
    std::fprintf(stderr, "%s\n", stamped(line).toLocal8Bit().constData());
    std::fflush(stderr);
}

bool replyMinRate(qint64* rate)
{
    const QString text = qEnvironmentVariable(kMinRateVariable);
    if (text.isEmpty()) {
        *rate = wire::kReplyMinRate;
        return true;
    }
    return numberArg(text, kMinRateVariable, 0, wire::kFrameLimit, rate);
}

QHostAddress terminalAddress(const QString& host)
{
    QHostAddress address(host);
    if (!address.isNull())
        return address;
    for (const QHostAddress& a : QHostInfo::fromName(host).addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
    }
    return {};
}

Session::Session(const QString& host, quint16 port, bool verbose)
    : m_host(host)
    , m_port(port)
    , m_verbose(verbose)
{
    // Scripts run over any link (VPN, Wi-Fi, another building): a reply is
    // waited for while its bytes keep coming, and read whole.
    m_client.setPatient(true);
    // Checked by run() before any session: a bad value never gets this far.
    qint64 rate = wire::kReplyMinRate;
    if (replyMinRate(&rate))
        m_client.setMinRate(rate);
    // Lines about the link are news even when the command succeeds: shown
    // at once, and not again with a failure's lines.
    QObject::connect(&m_client, &CmdClient::linkNote, &m_client, [this](const QString& line) {
        message(line);
        m_noted = true;
    });
    QObject::connect(&m_client, &CmdClient::hintLine, &m_client, [this](const QString& line) {
        if (std::exchange(m_noted, false))
            return;
        if (m_verbose)
            message(line);
        else
            m_lines << line;
    });
}

CmdClient* Session::link()
{
    if (m_checkOnly) {
        m_reachedLink = true;
        return nullptr;
    }
    if (!m_tried) {
        m_tried = true;
        m_connected = m_client.connectDevice(m_host.toUtf8().constData(), m_port);
        if (m_connected)
            m_lines.clear(); // "Device connected." is no news to a script
        else
            fail(QStringLiteral("manovactl: cannot connect to %1:%2: %3")
                     .arg(m_host, QString::number(m_port), m_client.connectError()));
    }
    return m_connected ? &m_client : nullptr;
}

void Session::stop()
{
    m_tried = true;
    if (m_connected)
        m_client.disconnectDevice();
}

int Session::fail(const QString& line)
{
    const bool said = !m_lines.isEmpty() || !line.isEmpty();
    for (const QString& l : qAsConst(m_lines))
        message(l);
    m_lines.clear();
    if (!line.isEmpty())
        message(line);
    const int code = m_connected && m_client.replyArrived() ? Refused : NoLink;
    // Some waits that run out leave no line in the link: a failure is never silent.
    if (!said)
        message(code == NoLink
                ? QStringLiteral("manovactl: %1: no whole reply from the terminal in time.")
                      .arg(m_command)
                : QStringLiteral("manovactl: %1: the terminal's reply cannot be used.")
                      .arg(m_command));
    return code;
}

} // namespace ctl
