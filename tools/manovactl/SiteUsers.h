#pragma once

// manovactl users diff|push USERS.csv [--prune]: a terminal's users against
// the site's roster (tools/manovactl/Roster). diff prints what push would do;
// push adds the users the terminal lacks and, with --prune, removes those
// the roster lacks. A user whose name or card differ is reported and left
// as it is: replacing them would remove their enrolled palms.

#include <QCommandLineOption>
#include <QList>
#include <QStringList>

class QCommandLineParser;

namespace ctl {

class Session;

QList<QCommandLineOption> rosterOptions();
int usersRoster(
    const QCommandLineParser& options, const QStringList& args, Session& session, bool push);

} // namespace ctl
