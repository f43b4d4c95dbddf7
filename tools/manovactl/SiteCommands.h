#pragma once

// manovactl --site FILE [--only NAME|GROUP,...] [--jobs N] COMMAND ...: the
// command on every chosen terminal of a site file, up to N at once, each on
// its own connection. Every terminal's command line is checked before any
// terminal is asked anything, so a usage error sends nothing. records sync
// first reads every terminal's serial number (two terminals that report the
// same one are refused), listen holds one port for the whole site.

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QCommandLineParser;

namespace ctl {

class Session;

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
    QString command; // its words, "users list"
    const QCommandLineParser& options; // the command's, as parsed
    QStringList args; // its positional arguments
    QStringList commandLine; // the command's words and everything after them
    // Parses a command line like `commandLine` and runs it with `session`,
    // on the calling thread.
    std::function<int(const QStringList& commandLine, Session& session)> runOne;
};

int runSite(const SiteCall& call);

} // namespace ctl
