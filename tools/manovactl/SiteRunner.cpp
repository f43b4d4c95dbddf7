// The runner of --site (SiteRunner.h).

#include "tools/manovactl/SiteRunner.h"

#include "tools/manovactl/Command.h"
#include "tools/manovactl/CommandCall.h"
#include "tools/manovactl/FileArgs.h"
#include "tools/manovactl/Interrupt.h"
#include "tools/manovactl/Output.h"
#include "tools/manovactl/Session.h"
#include "tools/manovactl/TerminalPool.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace ctl {

// optionNames() gives the spellings that were typed, not an option's other names: "-o x" is listed
// as "o" and never as "output". So the short form has to be looked up by itself, and an empty one
// is skipped.
bool optionGiven(const QCommandLineParser& o, const QString& name, const QString& shortName)
{
    const QStringList names = o.optionNames();
    return names.contains(name) || (!shortName.isEmpty() && names.contains(shortName));
}

// A name that came twice would keep only its last position, so the lookups by name rest on the
// names in `chosen` being unique.
QHash<QString, int> indexes(const QVector<site::Terminal>& chosen)
{
    QHash<QString, int> out;
    for (int i = 0; i < chosen.size(); ++i)
        out.insert(chosen[i].name, i);
    return out;
}

namespace {

using site::Outcome;
using site::SiteOutput;
using site::Terminal;
using site::TerminalPool;

const QString kTerminalField = QStringLiteral("{terminal}");
const QString kMonthField = QStringLiteral("{month}");

// On false the caller returns Usage at once, and `chosen` is not to be used.
bool loadSite(const QString& path, const QString& only, QVector<Terminal>* chosen)
{
    QByteArray bytes;
    if (!readWhole(path, site::kFileLimit, QStringLiteral("a site file"), &bytes))
        return false;
    site::Site s;
    QString error;
    // The `||` stops at the first failure, so choose() never gets a site that did not parse, and
    // `error` holds the text of the step that failed.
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
    // Takes its value by copy and returns the filled copy. With an empty `month` the text {month}
    // stays in the file name as it was written.
    auto fill = [&](QString value) {
        value.replace(kTerminalField, terminal);
        if (!month.isEmpty())
            value.replace(kMonthField, month);
        return value;
    };
    QStringList out = commandLine;
    for (int i = 0; i < out.size(); ++i) {
        const QString& t = out[i];
        // After a bare "--" the words are positional arguments, even one that looks like -o, so
        // they stay as they are.
        if (t == QLatin1String("--"))
            break;
        if (t == QLatin1String("-o") || t == QLatin1String("--output")
            || t == QLatin1String("--dir")) {
            // An -o that is the last word has no value to fill; it is left for the command's own
            // parser to judge. Stepping over the value keeps a file name that looks like an option
            // from being taken for one.
            if (i + 1 < out.size()) {
                out[i + 1] = fill(out[i + 1]);
                ++i;
            }
        } else if (t.startsWith(QLatin1String("--output="))
            || t.startsWith(QLatin1String("--dir="))) {
            // The split is at the first '=', so that a file name may hold more of them:
            // --output={terminal}=a.csv becomes --output=gate=a.csv for a terminal named gate.
            const int eq = t.indexOf(QLatin1Char('='));
            out[i] = t.left(eq + 1) + fill(t.mid(eq + 1));
        } else if (t.startsWith(QLatin1String("-o")) && !t.startsWith(QLatin1String("--"))) {
            // The short form with its value attached: -o{terminal}.csv becomes -ogate.csv for a
            // terminal named gate.
            out[i] = QStringLiteral("-o") + fill(t.mid(2));
        }
    }
    return out;
}

// `pattern` with {terminal} put into the name of its last component, as a
// usage line suggests it: /abs/x.txt gives /abs/{terminal}-x.txt.
QString withTerminalField(const QString& pattern)
{
    // Without a slash lastIndexOf() gives -1, so the directory part is empty and the whole pattern
    // is the name: x.txt gives {terminal}-x.txt. A pattern that ends in a slash has an empty name
    // and gets no dash: out/ gives out/{terminal}.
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
    // The month is the first positional argument of a command whose entry says it names one. It is
    // empty for other commands, and also when the argument was left out.
    const QString month = c.entry.namesMonth ? c.args.value(0) : QString();
    const struct
    {
        const char* name;
        const char* shortName;
        // --dir has no short form; its null pointer becomes an empty string, which optionGiven()
        // passes over.
        const char* shown;
    } paths[] = { { "output", "o", "-o" }, { "dir", nullptr, "--dir" } };
    for (const auto& p : paths) {
        if (!optionGiven(c.options, QLatin1String(p.name), QLatin1String(p.shortName)))
            continue;
        const QString pattern = c.options.value(QLatin1String(p.name));
        // One terminal alone may write to a fixed name. With more of them the same name would
        // serve every terminal, so the pattern is required before any command line is built.
        if (several && !pattern.contains(kTerminalField))
            return usage(QStringLiteral("%1 on several terminals takes a pattern with {terminal}, "
                                        "so that each terminal's file has its own name: %1 "
                                        "'%2'; nothing was sent")
                             .arg(QLatin1String(p.shown), withTerminalField(pattern)));
        // Refused here because filledIn() would leave the braces standing in the file's name.
        if (pattern.contains(kMonthField) && month.isEmpty())
            return usage(QStringLiteral("%1: {month} stands for the month a command names, and "
                                        "%2 names none")
                             .arg(QLatin1String(p.shown), c.entry.name()));
    }
    // When the needed option is one of the two checked above, its value is already known to hold
    // {terminal} by now, so being given is enough.
    if (const char* need = c.entry.site.severalNeed;
        several && need && !optionGiven(c.options, QLatin1String(need)))
        return usage(QStringLiteral("%1 on several terminals needs --%2 with {terminal}: every "
                                    "terminal's files have the same names")
                         .arg(c.entry.name(), QLatin1String(need)));
    // Only a month in its form reaches a file name; the command refuses any other.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}$"));
    // The form looks at digits and the dash, not at the calendar: 2026-13 is filled in, 2026-7 is
    // not. An unfit month leaves {month} in place, and the command meets the bad argument itself
    // in checkAll().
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
        // Comparing with the first line is enough: reaching a later terminal means that the first
        // one passed, as a failure returns from the loop.
        if (i > 0 && lines[i] == lines[0])
            continue; // the same command line passes the same checks
        Capture capture;
        // The capture is a local of this turn of the loop, so it has to be taken off again before
        // the turn ends, and before its lines are passed on through message().
        setCapture(&capture);
        int code = Done;
        bool reached = false;
        {
            Session session(chosen[i].host, chosen[i].port, c.verbose);
            // Must be set before the command runs, since it is what keeps this session from
            // connecting.
            session.setCheckOnly(true);
            code = c.runOne(lines[i], session);
            reached = session.reachedLink();
        }
        setCapture(nullptr);
        // A command that got as far as asking for the link has passed its own checks. Its exit
        // code and captured lines only tell of the link it could not have, so both are dropped.
        if (reached)
            continue;
        for (const QString& line : qAsConst(capture.lines))
            message(line);
        // Success without ever asking for the link means that the command has nothing to do with a
        // terminal, and running it once per terminal would only repeat it.
        if (code == Done)
            return usage(
                QStringLiteral("%1 asks no terminal; run it without --site").arg(c.entry.name()));
        return code;
    }
    return Done;
}

} // namespace

// The lines are built first because checkAll() runs exactly those. The `if (const int e = ...)`
// tests here and in the callers work only while Done is 0.
int planSite(const SiteCall& c, const QVector<Terminal>& chosen, SitePlan* out)
{
    if (const int e = commandLines(c, chosen, &out->lines))
        return e;
    if (const int e = checkAll(c, chosen, out->lines))
        return e;
    out->index = indexes(chosen);
    return Done;
}

namespace {

// The run of a command without a site body of its own: every terminal gets its planned line, and
// their outputs meet in one SiteOutput.
int siteCommand(const SiteCall& c, const QVector<Terminal>& chosen, int jobs)
{
    SitePlan p;
    if (const int e = planSite(c, chosen, &p))
        return e;
    TerminalPool runner(chosen, jobs, c.verbose);
    SiteOutput output(c.entry.output.of(c.options));
    runner.setOutput(&output);
    // Several terminals may run at the same time, so the callback only reads the plan, through
    // at() and value(), which never detach or insert.
    const QVector<Outcome> outcomes
        = runner.run(site::all(chosen.size()), [&](const Terminal& t, Session& session) {
              return c.runOne(p.lines.at(p.index.value(t.name)), session);
          });
    // Closing has to wait until run() has returned, or a JSON array would end before its last
    // elements. The flush puts the data out before the summary is printed.
    writeStdout(output.close());
    flushStdout();
    site::printSummary(chosen, outcomes);
    return site::siteExit(outcomes);
}

} // namespace

QList<QCommandLineOption> siteOptions()
{
    using O = QCommandLineOption;
    // The default of --jobs stands in the help text only and is not set on the option; runSite()
    // applies it when the option is absent.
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
    // The order of this list decides the answer when both are given: "only" is named first.
    for (const char* name : { "only", "jobs" }) {
        if (global.isSet(QLatin1String(name)))
            return QLatin1String(name);
    }
    return {};
}

// The checks go from the command line to the site file to the command's table entry, and each
// returns before a terminal is asked anything.
int runSite(const SiteCall& c)
{
    if (c.hostGiven)
        return usage(QStringLiteral("--site goes without --host and --port: each terminal's "
                                    "address is in the site file"));
    // A number outside the range is refused rather than brought into it, so the casts to int below
    // see at most kMaxJobs.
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
    const Site& site = c.entry.site;
    if (site.on == OnSite::Never)
        return usage(QLatin1String(site.refusal));
    // SIGINT and SIGTERM are taken for the whole run, between its rounds of
    // terminals too; each round tells its running terminals.
    const Interrupt taken([] {});
    // `taken` is a named local, so it stays in force until either kind of run has returned.
    if (site.on == OnSite::Special)
        return site.body(c, chosen, int(jobs));
    return siteCommand(c, chosen, int(jobs));
}

} // namespace ctl
