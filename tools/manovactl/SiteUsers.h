#pragma once

// manovactl users diff|push USERS.csv [--prune]: a terminal's users against
// the site's roster (tools/manovactl/Roster). diff prints what push would do;
// push adds the users the terminal lacks and, with --prune, removes those
// the roster lacks. A user whose name or card differ is reported and left
// as it is: replacing them would remove their enrolled palms.

#include <QCommandLineOption>
#include <QList>

namespace ctl {

struct Call;

QList<QCommandLineOption> rosterOptions();
int usersDiff(Call& c);
int usersPush(Call& c);

} // namespace ctl
