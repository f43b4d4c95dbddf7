#pragma once

// The records store's commands of manovactl: records sync, records query,
// records delete --if-synced and records forget-identity. The table in Commands.cpp names them;
// each body checks its arguments and opens the store before it connects, so a usage error or an
// unusable store sends nothing to the terminal.

#include <QCommandLineOption>
#include <QList>

namespace ctl {

struct Call;

QList<QCommandLineOption> syncOptions();
QList<QCommandLineOption> queryOptions();
// The options that records delete gains: --if-synced and --db.
QList<QCommandLineOption> deleteOptions();
QList<QCommandLineOption> forgetOptions();

int recordsSync(Call& c);
int recordsQuery(Call& c);
// records forget-identity <serial>: the store forgets the device it holds
// for the serial, so that the next sync records its terminal's.
int recordsForgetIdentity(Call& c);
// records delete <month>: with --if-synced only when the store holds every
// record the terminal has for the month; otherwise the delete as it always
// was (RecordsCommands' deleteMonth).
int recordsDelete(Call& c);

} // namespace ctl
