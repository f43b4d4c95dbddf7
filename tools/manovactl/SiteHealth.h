#pragma once

// manovactl site health: one line (or JSON object) per terminal: whether it
// answers and in how many milliseconds, its serial number and software
// version, its clock against this machine's, its users against their
// capacity, its records against theirs, and from the last 30 days' rate the
// days until the records are full. A clock off by more than --max-drift
// seconds and records full within 30 days are flagged (exit 1).

#include <QCommandLineOption>
#include <QList>
#include <QtGlobal>

class CmdClient;
class QCommandLineParser;

namespace store {
class RecordStore;
struct Month;
} // namespace store

namespace ctl {

struct Call;

// Records full within this many days are flagged.
constexpr int kFullWarningDays = 30;
// A clock off by more than this many seconds is flagged, unless --max-drift says.
constexpr int kDefaultMaxDrift = 5;

QList<QCommandLineOption> healthOptions();
int siteHealth(Call& c);

// The records of a month on the terminal, from as few pages as it takes: a
// page with fewer than a whole page's records ends the month, so pages are
// asked for from `hintPage` on (the page of the store's last record), in
// growing steps past whole pages, then halving between a whole one and an
// empty one. False when a page could not be read (the client's lines say why).
bool countMonth(CmdClient& client, const store::Month& month, quint64 hintPage, quint64* count);

// Records a day over the last 30 days, from the current month's count so far
// (`day` its day, counted whole) and the month before it.
double recordsPerDay(quint64 current, int day, quint64 previous, int previousDays);

} // namespace ctl
