#pragma once

// The runner of manovactl --site FILE [--only NAME|GROUP,...] [--jobs N]
// COMMAND ...: the command on every chosen terminal of a site file, up to N
// at once, each on its own connection, as its table entry says (Command.h):
// per terminal, with a run of its own (SiteSync, SiteListen), or refused.
// Every terminal's command line is checked before any terminal is asked
// anything, so a usage error sends nothing.

#include <QCommandLineOption>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class QCommandLineParser;

namespace ctl {

class Session;
struct Command;

namespace site {
struct Terminal;
}

// --site, --only and --jobs, among the global options.
QList<QCommandLineOption> siteOptions();
// The first of --only and --jobs that was given ("only"), empty when none:
// they go only with --site.
QString siteOnlyOption(const QCommandLineParser& global);

struct SiteCall
{
    const QCommandLineParser& global;
    bool hostGiven; // --host or --port, which a site does not take
    bool verbose;
    const Command& entry; // the command's table entry
    const QCommandLineParser& options; // the command's, as parsed
    QStringList args; // its positional arguments
    QStringList commandLine; // the command's words and everything after them
    // Parses a command line like `commandLine` and runs it with `session`,
    // on the calling thread.
    std::function<int(const QStringList& commandLine, Session& session)> runOne;
};

int runSite(const SiteCall& call);

// For the site runs of their own:

// Every terminal's command line, checked, and where each terminal is in the site.
struct SitePlan
{
    QVector<QStringList> lines;
    QHash<QString, int> index;
};
// Every chosen terminal's command line, with its file names filled in, each
// checked with a session that connects nowhere: Done, or the usage error.
int planSite(const SiteCall& call, const QVector<site::Terminal>& chosen, SitePlan* out);

// Where each terminal is in `chosen`, by name.
QHash<QString, int> indexes(const QVector<site::Terminal>& chosen);
// Whether the command line gave option `name` (or its short form).
bool optionGiven(const QCommandLineParser& o, const QString& name, const QString& shortName = {});

} // namespace ctl
