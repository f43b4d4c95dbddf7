#pragma once

// The access records' commands of manovactl on the terminal: records months,
// records export (lines, CSV or JSON lines; SIGINT and SIGTERM end it between
// pages), a month's plain delete and records clear; sync, query, records
// delete (with its --if-synced) and forget-identity are StoreCommands.

#include <QString>

namespace ctl {

struct Call;

// The progress of a long read on a terminal's standard error: "manovactl:
// 12 000 records", or with the month "manovactl: 2026-12: 12 000 records";
// digits grouped as in the sync's lines.
QString progressRecords(quint64 records, const QString& month = QString());

int recordsMonths(Call& c);
int recordsExport(Call& c);
// records delete <month> without --if-synced: the month's records go.
int deleteMonth(Call& c);
int recordsClear(Call& c);

} // namespace ctl
