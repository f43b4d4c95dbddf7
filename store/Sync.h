#pragma once

// A terminal's access records into a records store: every month that its
// record-file list names (or the months asked for), each read only from where
// the store left off, page by page, while the store commits the page before.
// A month that started over on the terminal is stored as a new generation,
// and so is one that changed while it was read (its first page, read again
// at the end, no longer begins as it did).
// Runs on the client's thread; the client's waits process events.

#include "store/Month.h"

#include <QString>
#include <QVector>

#include <functional>

class CmdClient;

namespace store {

class RecordStore;

// "10 000": digits grouped by three with thin spaces (U+2009).
QString groupedNumber(quint64 value);

// The terminal's serial number from its system information. False when it
// cannot be read (the client's lines say why) or `why` is set: the terminal
// has none, or one that is not printable text (store::readIdentity).
bool terminalSerial(CmdClient& client, QString* serial, QString* why);

// The months that the terminal's record-file list names, in its order; an
// entry that names none is skipped, with a `line` when there is one. False
// when the list cannot be read (the client's lines say why) or `why` is set:
// the list is unusable.
bool monthsOnTerminal(CmdClient& client, QVector<Month>* out,
    const std::function<void(const QString& line)>& line, QString* why);

struct SyncOptions
{
    QVector<Month> months; // empty: every month of the record-file list
    QString site; // the terminal's name in a site file, part of its identity; empty: none
    // A line for the operator: a month with new records, a month that
    // started over, a page read again, the total.
    std::function<void(const QString& line)> line;
    // Without the line per month with new records: only what went wrong and
    // the total.
    bool quiet = false;
    // After each page the store took: the month and its records stored so far.
    std::function<void(const QString& month, quint64 stored)> progress;
};

struct SyncResult
{
    enum class Stop {
        Done,
        Terminal, // the terminal failed or its answer was unusable (the client's lines, stopLine)
        NoSerial, // the terminal names no serial number (stopLine)
        Store, // the store refused a page (stopLine)
        OtherDevice, // the store holds the serial as another device's (stopLine names both)
    };
    Stop stop = Stop::Done;
    QString terminal;
    int months = 0; // months synced to their end
    quint64 added = 0;
    quint64 stored = 0; // the records of those months' newest generations
    QString stopLine;
};

SyncResult syncTerminal(CmdClient& client, RecordStore& store, const SyncOptions& options);

// Whether the store holds every record that the terminal has for `month`
// now: every row of the month's newest generation is read back from the
// store (on a thread of its own) while the terminal's month is read again
// from index 0 to its end, and the two are compared record for record.
struct MonthCheck
{
    enum class Verdict {
        Synced,
        Missing, // the terminal has records the store does not (line says which)
        StartedOver, // the terminal's month is another one than the store's (line)
        Gone, // the terminal has no records of the month, the store holds them all (line)
        Terminal, // the terminal failed (the client's lines, line)
        Store, // the store could not give its records back (line)
    };
    Verdict verdict = Verdict::Terminal;
    quint64 stored = 0;
    quint64 onTerminal = 0; // when read to the end
    QString line;
};

MonthCheck checkMonth(
    CmdClient& client, RecordStore& store, const QString& terminal, const Month& month);

} // namespace store
