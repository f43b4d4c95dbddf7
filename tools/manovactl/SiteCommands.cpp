#include "tools/manovactl/SiteCommands.h"

#include "listen/WatchServer.h"
#include "store/Sync.h"
#include "tools/manovactl/CommandCall.h"
#include "tools/manovactl/FileArgs.h"
#include "tools/manovactl/Interrupt.h"
#include "tools/manovactl/ListenCommands.h"
#include "tools/manovactl/Output.h"
#include "tools/manovactl/Session.h"
#include "tools/manovactl/SiteRun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace ctl {

namespace {

using site::Form;
using site::Outcome;
using site::Runner;
using site::SiteOutput;
using site::Terminal;

const QString kTerminalField = QStringLiteral("{terminal}");
const QString kMonthField = QStringLiteral("{month}");

// Whether the command line gave option `name` (or its short form).
bool given(const QCommandLineParser& o, const QString& name, const QString& shortName = {})
{
    const QStringList names = o.optionNames();
    return names.contains(name) || (!shortName.isEmpty() && names.contains(shortName));
}

bool loadSite(const QString& path, const QString& only, QVector<Terminal>* chosen)
{
    QByteArray bytes;
    if (!readWhole(path, site::kFileLimit, QStringLiteral("a site file"), &bytes))
        return false;
    site::Site s;
    QString error;
    if (!site::parseSite(path, bytes, &s, &error) || !site::choose(s, only, chosen, &error)) {
        usage(error);
        return false;
    }
    return true;
}

// ---- each terminal's command line ------------------------------------------------

// `commandLine` with the file names that -o and --dir give filled in for the
// terminal: {terminal} by its name, {month} by `month`.
QStringList filledIn(const QStringList& commandLine, const QString& terminal, const QString& month)
{
    auto fill = [&](QString value) {
        value.replace(kTerminalField, terminal);
        if (!month.isEmpty())
            value.replace(kMonthField, month);
        return value;
    };
    QStringList out = commandLine;
    for (int i = 0; i < out.size(); ++i) {
        const QString& t = out[i];
        if (t == QLatin1String("--"))
            break;
        if (t == QLatin1String("-o") || t == QLatin1String("--output")
            || t == QLatin1String("--dir")) {
            if (i + 1 < out.size()) {
                out[i + 1] = fill(out[i + 1]);
                ++i;
            }
        } else if (t.startsWith(QLatin1String("--output="))
            || t.startsWith(QLatin1String("--dir="))) {
            const int eq = t.indexOf(QLatin1Char('='));
            out[i] = t.left(eq + 1) + fill(t.mid(eq + 1));
        } else if (t.startsWith(QLatin1String("-o")) && !t.startsWith(QLatin1String("--"))) {
            out[i] = QStringLiteral("-o") + fill(t.mid(2));
        }
    }
    return out;
}

// `pattern` with {terminal} put into the name of its last component, as a
// usage line suggests it: /abs/x.txt gives /abs/{terminal}-x.txt.
QString withTerminalField(const QString& pattern)
{
    const int slash = pattern.lastIndexOf(QLatin1Char('/'));
    const QString name = pattern.mid(slash + 1);
    return pattern.left(slash + 1) + kTerminalField
        + (name.isEmpty() ? QString() : QLatin1Char('-') + name);
}

// Every chosen terminal's command line; a usage error for a file name that
// several terminals would share.
int commandLines(const SiteCall& c, const QVector<Terminal>& chosen, QVector<QStringList>* out)
{
    const bool several = chosen.size() > 1;
    const QString month
        = c.command == QLatin1String("records export") ? c.args.value(0) : QString();
    const struct
    {
        const char* name;
        const char* shortName;
        const char* shown;
    } paths[] = { { "output", "o", "-o" }, { "dir", nullptr, "--dir" } };
    for (const auto& p : paths) {
        if (!given(c.options, QLatin1String(p.name), QLatin1String(p.shortName)))
            continue;
        const QString pattern = c.options.value(QLatin1String(p.name));
        if (several && !pattern.contains(kTerminalField))
            return usage(QStringLiteral("%1 on several terminals takes a pattern with {terminal}, "
                                        "so that each terminal's file has its own name: %1 "
                                        "'%2'; nothing was sent")
                             .arg(QLatin1String(p.shown), withTerminalField(pattern)));
        if (pattern.contains(kMonthField) && month.isEmpty())
            return usage(QStringLiteral("%1: {month} stands for the month a command names, and "
                                        "%2 names none")
                             .arg(QLatin1String(p.shown), c.command));
    }
    if (several && c.command == QLatin1String("remote-enroll fetch")
        && !given(c.options, QStringLiteral("dir")))
        return usage(QStringLiteral("remote-enroll fetch on several terminals needs --dir with "
                                    "{terminal}: every terminal's files have the same names"));
    // Only a month in its form reaches a file name; the command refuses any other.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}$"));
    const QString fill = form.match(month).hasMatch() ? month : QString();
    out->clear();
    for (const Terminal& t : chosen)
        out->append(filledIn(c.commandLine, t.name, fill));
    return Done;
}

// Runs every terminal's command line with a session that connects nowhere:
// the command's own checks (arguments, files, the store) say whether it can
// run, before any terminal is asked anything. Done, or the first usage error.
int checkAll(const SiteCall& c, const QVector<Terminal>& chosen, const QVector<QStringList>& lines)
{
    for (int i = 0; i < chosen.size(); ++i) {
        if (i > 0 && lines[i] == lines[0])
            continue; // the same command line passes the same checks
        Capture capture;
        setCapture(&capture);
        int code = Done;
        bool reached = false;
        {
            Session session(chosen[i].host, chosen[i].port, c.verbose);
            session.setCheckOnly(true);
            code = c.runOne(lines[i], session);
            reached = session.reachedLink();
        }
        setCapture(nullptr);
        if (reached)
            continue;
        for (const QString& line : qAsConst(capture.lines))
            message(line);
        if (code == Done)
            return usage(
                QStringLiteral("%1 asks no terminal; run it without --site").arg(c.command));
        return code;
    }
    return Done;
}

// The form of the command's standard output.
Form formOf(const SiteCall& c)
{
    if (c.command == QLatin1String("records export")) {
        const QString format = c.options.value(QStringLiteral("format"));
        if (format == QLatin1String("csv"))
            return Form::Csv;
        return format == QLatin1String("jsonl") ? Form::JsonLines : Form::Lines;
    }
    if (!given(c.options, QStringLiteral("json")) && c.command != QLatin1String("config get"))
        return Form::Lines;
    static const char* const kArrays[]
        = { "users list", "qr list", "records months", "users diff", "users push" };
    for (const char* name : kArrays) {
        if (c.command == QLatin1String(name))
            return Form::JsonArray;
    }
    return Form::JsonObject;
}

QHash<QString, int> indexes(const QVector<Terminal>& chosen)
{
    QHash<QString, int> out;
    for (int i = 0; i < chosen.size(); ++i)
        out.insert(chosen[i].name, i);
    return out;
}

// Every terminal's command line, checked, and where each terminal is in the site.
struct Plan
{
    QVector<QStringList> lines;
    QHash<QString, int> index;
};

int plan(const SiteCall& c, const QVector<Terminal>& chosen, Plan* out)
{
    if (const int e = commandLines(c, chosen, &out->lines))
        return e;
    if (const int e = checkAll(c, chosen, out->lines))
        return e;
    out->index = indexes(chosen);
    return Done;
}

int siteCommand(const SiteCall& c, const QVector<Terminal>& chosen, int jobs)
{
    Plan p;
    if (const int e = plan(c, chosen, &p))
        return e;
    Runner runner(chosen, jobs, c.verbose);
    SiteOutput output(formOf(c));
    runner.setOutput(&output);
    const QVector<Outcome> outcomes
        = runner.run(site::all(chosen.size()), [&](const Terminal& t, Session& session) {
              return c.runOne(p.lines.at(p.index.value(t.name)), session);
          });
    writeStdout(output.close());
    flushStdout();
    site::printSummary(chosen, outcomes);
    return site::siteExit(outcomes);
}

// ---- records sync ------------------------------------------------------------------

// The serial number of the terminal `session` reaches; Done, or the failure.
int serialOf(Session& session, QString* serial)
{
    CmdClient* client = session.link();
    if (!client)
        return NoLink;
    QString why;
    if (!store::terminalSerial(*client, serial, &why))
        return session.fail(why.isEmpty() ? QString() : QStringLiteral("manovactl: ") + why);
    session.clearLines();
    return Done;
}

// Every terminal's serial number first: two that report the same one are
// both refused, never stored as one terminal. The others are synced, each
// checking its serial again on the connection it syncs over.
int siteSync(const SiteCall& c, const QVector<Terminal>& chosen, int jobs)
{
    Plan p;
    if (const int e = plan(c, chosen, &p))
        return e;
    const QHash<QString, int>& index = p.index;
    Runner runner(chosen, jobs, c.verbose);
    std::vector<QString> serials(size_t(chosen.size()));
    QVector<Outcome> outcomes
        = runner.run(site::all(chosen.size()), [&](const Terminal& t, Session& session) {
              return serialOf(session, &serials[size_t(index.value(t.name))]);
          });

    QHash<QString, QStringList> bySerial;
    for (int i = 0; i < chosen.size(); ++i) {
        if (outcomes[i].code == Done)
            bySerial[serials[size_t(i)]] << chosen[i].name;
    }
    QVector<int> unique;
    for (int i = 0; i < chosen.size(); ++i) {
        if (outcomes[i].code != Done)
            continue;
        const QStringList same = bySerial.value(serials[size_t(i)]);
        if (same.size() == 1) {
            unique << i;
            continue;
        }
        Outcome& o = outcomes[i];
        o.code = Refused;
        o.verdict = QStringLiteral("refused");
        o.note = QStringLiteral("%1 report the same serial number %2; nothing of theirs was "
                                "stored, so that their records are never mixed (manovactl "
                                "serial set gives a terminal its own)")
                     .arg(same.join(QStringLiteral(" and ")), serials[size_t(i)]);
    }

    if (!Interrupt::received()) {
        const QVector<Outcome> synced
            = runner.run(unique, [&](const Terminal& t, Session& session) {
                  const int i = index.value(t.name);
                  QString now;
                  if (const int e = serialOf(session, &now))
                      return e;
                  if (now != serials[size_t(i)]) {
                      message(QStringLiteral("manovactl: the terminal's serial number changed "
                                             "from %1 to %2 during the sync; nothing was stored")
                                  .arg(serials[size_t(i)], now));
                      return int(Refused);
                  }
                  return c.runOne(p.lines.at(i), session);
              });
        for (int k = 0; k < unique.size(); ++k) {
            const qint64 before = outcomes[unique[k]].ms;
            outcomes[unique[k]] = synced[k];
            outcomes[unique[k]].ms += before;
        }
    }
    site::printSummary(chosen, outcomes);
    return site::siteExit(outcomes);
}

// ---- listen ----------------------------------------------------------------------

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

    Retelling(const QVector<Terminal>& terminals, Runner& teller, const site::Job& tell)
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
    Runner& m_teller;
    const site::Job& m_tell;
    std::vector<State> m_state;
    QVector<int> m_due;
    bool m_telling = false;
    QElapsedTimer m_clock;
    QObject m_context; // the timers' context: none fires once this is gone
};

// One listening port for the site. Every terminal's IPv4 address is known
// before any terminal is told to send there, so that its first delivery is
// accepted; a delivery from any other address is refused and counted.
int siteListen(const SiteCall& c, const QVector<Terminal>& chosen, int jobs)
{
    qint64 port = kDefaultListenPort;
    if (given(c.options, QStringLiteral("port"))
        && !integer(c.options.value(QStringLiteral("port")), 0, 65535, &port))
        return usage(QStringLiteral("bad port \"%1\": a whole number from 0 to 65535 is expected")
                         .arg(c.options.value(QStringLiteral("port"))));
    const QHash<QString, int> index = indexes(chosen);
    Runner runner(chosen, jobs, c.verbose);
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
    Runner teller(tellTo, jobs, c.verbose);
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

} // namespace

QList<QCommandLineOption> siteOptions()
{
    using O = QCommandLineOption;
    return {
        O(QStringLiteral("site"),
            QStringLiteral("Run the command on every terminal of this site file (INI: one "
                           "[name] section per terminal with host=, port=, groups=, "
                           "listen-port=)."),
            QStringLiteral("file")),
        O(QStringLiteral("only"),
            QStringLiteral("With --site: only these terminals and groups, comma-separated."),
            QStringLiteral("names")),
        O(QStringLiteral("jobs"),
            QStringLiteral("With --site: terminals at once (default %1).").arg(site::kDefaultJobs),
            QStringLiteral("n")),
    };
}

QString siteOnlyOption(const QCommandLineParser& global)
{
    for (const char* name : { "only", "jobs" }) {
        if (global.isSet(QLatin1String(name)))
            return QLatin1String(name);
    }
    return {};
}

int runSite(const SiteCall& c)
{
    if (c.hostGiven)
        return usage(QStringLiteral("--site goes without --host and --port: each terminal's "
                                    "address is in the site file"));
    qint64 jobs = site::kDefaultJobs;
    if (c.global.isSet(QStringLiteral("jobs"))
        && !integer(c.global.value(QStringLiteral("jobs")), 1, site::kMaxJobs, &jobs))
        return usage(QStringLiteral("bad --jobs \"%1\": a whole number from 1 to %2 is expected")
                         .arg(c.global.value(QStringLiteral("jobs")))
                         .arg(site::kMaxJobs));
    QVector<Terminal> chosen;
    if (!loadSite(c.global.value(QStringLiteral("site")), c.global.value(QStringLiteral("only")),
            &chosen))
        return Usage;
    if (c.command == QLatin1String("records query"))
        return usage(QStringLiteral("records query reads only the records store; it goes without "
                                    "--site (--terminal picks one terminal's records)"));
    if (c.command == QLatin1String("records forget-identity"))
        return usage(QStringLiteral("records forget-identity changes only the records store; it "
                                    "goes without --site"));
    // SIGINT and SIGTERM are taken for the whole run, between its rounds of
    // terminals too; each round tells its running terminals.
    const Interrupt taken([] {});
    if (c.command == QLatin1String("listen"))
        return siteListen(c, chosen, int(jobs));
    if (c.command == QLatin1String("records sync"))
        return siteSync(c, chosen, int(jobs));
    return siteCommand(c, chosen, int(jobs));
}

} // namespace ctl
