// records sync on a site (SiteSync.h).

#include "tools/manovactl/SiteSync.h"

#include "store/Sync.h"
#include "tools/manovactl/Interrupt.h"
#include "tools/manovactl/Output.h"
#include "tools/manovactl/Session.h"
#include "tools/manovactl/SiteRunner.h"
#include "tools/manovactl/TerminalPool.h"

#include <QHash>

#include <vector>

namespace ctl {

namespace {

using site::Outcome;
using site::Terminal;
using site::TerminalPool;

// The serial number of the terminal `session` reaches; Done, or the failure.
int serialOf(Session& session, QString* serial)
{
    // A null link ends the callback with NoLink, and `serial` is left as it was.
    CmdClient* client = session.link();
    if (!client)
        return NoLink;
    QString why;
    if (!store::terminalSerial(*client, serial, &why))
        return session.fail(why.isEmpty() ? QString() : QStringLiteral("manovactl: ") + why);
    // What the serial's exchange left in the session is dropped, because siteSync() goes on to run
    // the sync itself over the same session.
    session.clearLines();
    return Done;
}

} // namespace

// Every terminal's serial number first: two that report the same one are
// both refused, never stored as one terminal. The others are synced, each
// checking its serial again on the connection it syncs over.
int siteSync(const SiteCall& c, const QVector<Terminal>& chosen, int jobs)
{
    // Planned before the first serial is read, so a usage error in any line stops the whole site
    // with nothing asked.
    SitePlan p;
    if (const int e = planSite(c, chosen, &p))
        return e;
    const QHash<QString, int>& index = p.index;
    TerminalPool runner(chosen, jobs, c.verbose);
    // Sized before the run and never resized: each callback writes only its own terminal's
    // element, so the callbacks need no lock between them.
    std::vector<QString> serials(size_t(chosen.size()));
    QVector<Outcome> outcomes
        = runner.run(site::all(chosen.size()), [&](const Terminal& t, Session& session) {
              return serialOf(session, &serials[size_t(index.value(t.name))]);
          });

    QHash<QString, QStringList> bySerial;
    for (int i = 0; i < chosen.size(); ++i) {
        // Only serials that were really read are grouped. Terminals that failed left theirs empty
        // and would otherwise look like devices sharing one.
        if (outcomes[i].code == Done)
            bySerial[serials[size_t(i)]] << chosen[i].name;
    }
    QVector<int> unique;
    // Needs the finished groups, hence a second pass. If A and B report 17 and C reports 18, A and
    // B become Refused and `unique` is {2}, C's place in `chosen`.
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

    // After an interrupt the second round is not begun, and the summary shows the outcomes of the
    // first.
    if (!Interrupt::received()) {
        const QVector<Outcome> synced
            = runner.run(unique, [&](const Terminal& t, Session& session) {
                  const int i = index.value(t.name);
                  QString now;
                  if (const int e = serialOf(session, &now))
                      return e;
                  // This is a new connection, and another device may answer on it by now.
                  // Returning here keeps runOne() from storing its records.
                  if (now != serials[size_t(i)]) {
                      message(QStringLiteral("manovactl: the terminal's serial number changed "
                                             "from %1 to %2 during the sync; nothing was stored")
                                  .arg(serials[size_t(i)], now));
                      return int(Refused);
                  }
                  return c.runOne(p.lines.at(i), session);
              });
        for (int k = 0; k < unique.size(); ++k) {
            // The second outcome replaces the first whole, so the first round's time is saved
            // beforehand and added: 300 and 1200 give 1500. synced[k] belongs to the terminal at
            // unique[k], not at k.
            const qint64 before = outcomes[unique[k]].ms;
            outcomes[unique[k]] = synced[k];
            outcomes[unique[k]].ms += before;
        }
    }
    site::printSummary(chosen, outcomes);
    return site::siteExit(outcomes);
}

} // namespace ctl
