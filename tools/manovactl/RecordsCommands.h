#pragma once

// The access records' commands of manovactl on the terminal: records months,
// records export (lines, CSV or JSON lines; SIGINT and SIGTERM end it between
// pages) and records delete. records clear is a line of the table; sync,
// query and delete --if-synced are StoreCommands.

namespace ctl {

struct Call;

int recordsMonths(Call& c);
int recordsExport(Call& c);
int recordsDelete(Call& c);

} // namespace ctl
