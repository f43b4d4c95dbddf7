#pragma once

// The subcommands of manovactl: one table entry each, with its words, its
// options and its body. The bodies are in one file per family
// (UsersCommands, RecordsCommands, ...). Every body checks its arguments
// before it connects, so a usage error sends nothing.

#include "tools/manovactl/Help.h"

#include <QStringList>

namespace ctl {

// Runs the command line (without the program name); returns the exit code.
int run(const QStringList& arguments);

// The command table as the help shows it, in the table's order.
QList<help::Entry> commandTable();

} // namespace ctl
