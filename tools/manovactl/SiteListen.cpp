// listen on a site (SiteListen.h).

#include "tools/manovactl/SiteListen.h"

#include "listen/WatchServer.h"
#include "tools/manovactl/CommandCall.h"
#include "tools/manovactl/Interrupt.h"
#include "tools/manovactl/ListenCommands.h"
#include "tools/manovactl/Output.h"
#include "tools/manovactl/Session.h"
#include "tools/manovactl/SiteRunner.h"
#include "tools/manovactl/TerminalPool.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace ctl {

namespace {

using site::Outcome;
using site::Terminal;
using site::TerminalPool;

// A site listener's terminals told again while it listens: one that could
// not be reached is tried again at growing intervals (said on standard
// error), and one that connects again after its connection ended (a reboot)
// is told again. Being told makes a terminal connect anew: its first
// connection within kTellSettleMs of a telling is that one, no news.
class Retelling
{
public:
    static constexpr int kRetryFirstMs = 2000;
    static constexpr int kRetryMaxMs = 5 * 60 * 1000;

    Retelling(const QVector<Terminal>& terminals, TerminalPool& teller, const site::Job& tell)
        : m_terminals(terminals)
        , m_teller(teller)
        , m_tell(tell)
        , m_state(size_t(terminals.size()))
    {
        m_clock.start();
    }

    // The terminals `which` are being told: their next connection is expected.
    void telling(const QVector<int>& which)
    {
        for (const int i : which) {
            m_state[size_t(i)].expected = true;
            m_state[size_t(i)].toldAtMs = m_clock.elapsed();
        }
    }
    // The outcome of telling terminal `i`: told, or to be tried again when
    // there was no connection or no reply.
    void told(int i, const Outcome& o)
    {
        State& s = m_state[size_t(i)];
        if (o.code == Done) {
            s.told = true;
            s.delayMs = kRetryFirstMs;
            s.kept = true;
            return;
        }
        s.expected = false;
        if (o.code == NoLink && !Interrupt::received()) {
            s.kept = true;
            retryLater(i);
        }
    }
    // Whether any terminal is told or tried again: listening is worth it.
    bool anyKept() const
    {
        return std::any_of(m_state.begin(), m_state.end(), [](const State& s) { return s.kept; });
    }
    // A connection from the terminals `names` is held; `again`: after an
    // earlier one ended.
    void connected(const QStringList& names, bool again, const QHash<QString, int>& index)
    {
        for (const QString& name : names) {
            const int i = index.value(name, -1);
            if (i < 0)
                continue;
            State& s = m_state[size_t(i)];
            const bool expected = std::exchange(s.expected, false)
                && m_clock.elapsed() - s.toldAtMs < kTellSettleMs;
            if (!again || expected)
                continue;
            message(QStringLiteral("manovactl: %1: connected again; telling it again").arg(name));
            due(i);
        }
    }
    // At the end: the terminals that were tried but never told.
    void sayNeverTold() const
    {
        for (int i = 0; i < m_terminals.size(); ++i) {
            if (m_state[size_t(i)].kept && !m_state[size_t(i)].told)
                message(QStringLiteral("manovactl: %1 was never told to send here")
                            .arg(m_terminals[i].name));
        }
    }

private:
    struct State
    {
        bool kept = false; // told, or tried again
        bool told = false;
        bool expected = false; // its connection after the last telling has not come yet
        qint64 toldAtMs = 0;
        int delayMs = kRetryFirstMs;
    };

    void retryLater(int i)
    {
        State& s = m_state[size_t(i)];
        message(QStringLiteral("manovactl: %1: not told yet; trying again in %2 s")
                    .arg(m_terminals[i].name)
                    .arg(s.delayMs / 1000));
        QTimer::singleShot(s.delayMs, &m_context, [this, i] { due(i); });
        s.delayMs = qMin(s.delayMs * 2, kRetryMaxMs);
    }
    void due(int i)
    {
        if (!m_due.contains(i))
            m_due << i;
        // From the event loop, not from inside a signal of the listener.
        QTimer::singleShot(0, &m_context, [this] { tellDue(); });
    }
    // Tells the terminals that are due, all at once; the listener goes on
    // receiving meanwhile (the run's wait processes this thread's events).
    void tellDue()
    {
        if (m_telling || m_due.isEmpty() || Interrupt::received())
            return;
        m_telling = true;
        const QVector<int> which = std::exchange(m_due, {});
        telling(which);
        const QVector<Outcome> outcomes = m_teller.run(which, m_tell);
        m_telling = false;
        for (int k = 0; k < which.size(); ++k) {
            const Outcome& o = outcomes[k];
            if (o.code == Done)
                message(
                    QStringLiteral("manovactl: %1: %2").arg(m_terminals[which[k]].name, o.note));
            else if (o.code != NoLink)
                message(QStringLiteral("manovactl: %1: could not be told: %2")
                            .arg(m_terminals[which[k]].name, site::plainLine(o.lastLine)));
            told(which[k], o);
        }
        if (!m_due.isEmpty())
            QTimer::singleShot(0, &m_context, [this] { tellDue(); });
    }

    const QVector<Terminal>& m_terminals;
    TerminalPool& m_teller;
    const site::Job& m_tell;
    std::vector<State> m_state;
    QVector<int> m_due;
    bool m_telling = false;
    QElapsedTimer m_clock;
    QObject m_context; // the timers' context: none fires once this is gone
};

} // namespace

// One listening port for the site. Every terminal's IPv4 address is known
// before any terminal is told to send there, so that its first delivery is
// accepted; a delivery from any other address is refused and counted.
int siteListen(const SiteCall& c, const QVector<Terminal>& chosen, int jobs)
{
    qint64 port = kDefaultListenPort;
    if (optionGiven(c.options, QStringLiteral("port"))
        && !integer(c.options.value(QStringLiteral("port")), 0, 65535, &port))
        return usage(QStringLiteral("bad port \"%1\": a whole number from 0 to 65535 is expected")
                         .arg(c.options.value(QStringLiteral("port"))));
    const QHash<QString, int> index = indexes(chosen);
    TerminalPool runner(chosen, jobs, c.verbose);
    std::vector<QHostAddress> addresses(size_t(chosen.size()));
    QVector<Outcome> outcomes
        = runner.run(site::all(chosen.size()), [&](const Terminal& t, Session&) {
              const QHostAddress a = terminalAddress(t.host);
              if (a.protocol() != QAbstractSocket::IPv4Protocol) {
                  message(QStringLiteral("manovactl: listen needs the terminal's IPv4 address; "
                                         "%1 has none")
                              .arg(t.host));
                  return int(NoLink);
              }
              addresses[size_t(index.value(t.name))] = a;
              return int(Done);
          });

    // The terminals at each address; several at one cannot be told apart.
    QHash<QHostAddress, QStringList> at;
    QList<QHostAddress> allowed;
    for (int i = 0; i < chosen.size(); ++i) {
        if (outcomes[i].code != Done)
            continue;
        if (!at.contains(addresses[size_t(i)]))
            allowed << addresses[size_t(i)];
        at[addresses[size_t(i)]] << chosen[i].name;
    }
    for (const QHostAddress& a : qAsConst(allowed)) {
        if (at.value(a).size() > 1)
            message(QStringLiteral("manovactl: %1 share the address %2: their deliveries name "
                                   "them all, and one connection from it is held at a time")
                        .arg(at.value(a).join(QStringLiteral(" and ")), a.toString()));
    }

    WatchServer server;
    QString unshown; // the last line not shown, which says why listening failed
    QObject::connect(
        &server, &WatchServer::textLine, &server, [&](const QString& line, bool trouble) {
            if (trouble || c.verbose)
                message(QStringLiteral("manovactl: ") + line);
            else
                unshown = line;
        });
    QObject::connect(&server, &WatchServer::received, &server,
        [&](const QHostAddress& peer, quint16 peerPort, const QByteArray& bytes) {
            bool v4 = false;
            const QHostAddress from(peer.toIPv4Address(&v4));
            const QString names = at.value(v4 ? from : peer).join(QLatin1Char(','));
            writeStdout(
                site::withTerminal(names, deliveryLine(peer, peerPort, bytes).toUtf8()) + '\n');
            flushStdout();
        });
    server.setAllowedPeers(allowed);
    if (!server.startListen(quint16(port))) {
        if (!unshown.isEmpty())
            message(unshown);
        return usage(QStringLiteral("cannot listen on port %1; nothing was sent.").arg(port));
    }

    // SIGINT and SIGTERM: while terminals are told, each is stopped; once
    // listening, they end it as its normal end.
    QEventLoop loop;
    const Interrupt interrupt([&loop] { loop.quit(); });
    if (!interrupt.isActive()) {
        message(QStringLiteral("manovactl: cannot wait for SIGINT and SIGTERM"));
        return Refused;
    }
    QVector<int> reachable;
    QVector<Terminal> tellTo = chosen;
    std::vector<std::array<quint8, 4>> local(size_t(chosen.size()));
    for (int i = 0; i < chosen.size(); ++i) {
        if (outcomes[i].code != Done)
            continue;
        // Connected by the address the listener accepts, not looked up again.
        tellTo[i].host = addresses[size_t(i)].toString();
        if (!server.getLocalAddr(local[size_t(i)].data(), tellTo[i].host)) {
            outcomes[i].code = NoLink;
            outcomes[i].lastLine = QStringLiteral("no local IPv4 address shares the terminal's "
                                                  "network %1")
                                       .arg(tellTo[i].host);
            continue;
        }
        reachable << i;
    }
    const quint16 listening = server.serverPort();
    TerminalPool teller(tellTo, jobs, c.verbose);
    const site::Job tell = [&](const Terminal& t, Session& session) {
        const int i = index.value(t.name);
        CmdClient* client = session.link();
        if (!client)
            return int(NoLink);
        const quint16 to = t.listenPort ? t.listenPort : listening;
        if (!client->setDebugAddr(local[size_t(i)].data(), to))
            return session.fail();
        capture()->note = QStringLiteral("told to send to %1.%2.%3.%4:%5")
                              .arg(local[size_t(i)][0])
                              .arg(local[size_t(i)][1])
                              .arg(local[size_t(i)][2])
                              .arg(local[size_t(i)][3])
                              .arg(to);
        return int(Done);
    };
    Retelling again(chosen, teller, tell);
    QObject::connect(&server, &WatchServer::peerConnected, &server,
        [&](const QHostAddress& peer, bool back) { again.connected(at.value(peer), back, index); });
    again.telling(reachable);
    const QVector<Outcome> tells = teller.run(reachable, tell);
    for (int k = 0; k < reachable.size(); ++k) {
        const qint64 before = outcomes[reachable[k]].ms;
        outcomes[reachable[k]] = tells[k];
        outcomes[reachable[k]].ms += before;
    }
    site::printSummary(chosen, outcomes);
    if (Interrupt::received())
        return Interrupt::exitCode();
    for (int k = 0; k < reachable.size(); ++k)
        again.told(reachable[k], tells[k]);
    if (!again.anyKept())
        return site::siteExit(outcomes);
    message(QStringLiteral("manovactl: listening on port %1 for %2 terminals; Ctrl+C ends")
                .arg(listening)
                .arg(allowed.size()));
    loop.exec();
    server.stopListen();
    if (server.refusedCount() > 0)
        message(QStringLiteral("manovactl: refused %1 connections from addresses that are not "
                               "the site's terminals")
                    .arg(server.refusedCount()));
    again.sayNeverTold();
    // SIGINT and SIGTERM are how listening ends: its normal end.
    return Done;
}

} // namespace ctl
