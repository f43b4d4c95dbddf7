#pragma once

// One connection to a records store, on a thread of its own: the calls below
// may come from any thread and are carried out in order there. A page to
// store is queued and the call returns, so the caller reads the next page
// from the terminal while this one is committed; every other call waits for
// what was queued before it. Each instance is one connection: a program that
// syncs several terminals at once gives each its own instance.

#include "store/Identity.h"
#include "store/Location.h"
#include "store/Schema.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace store {

// The newest generation of a terminal's month in the store.
struct MonthState
{
    int generation = 0; // 0: the month is not in the store
    quint64 stored = 0; // records 0 .. stored - 1 of that generation are stored
    QByteArray last; // the record at index stored - 1 (empty when none)
};

// Records to store: consecutive indexes of one month's generation from
// `first` on, kRecordSize bytes each. Stored with the month's progress
// (`first` + their count) in one transaction; an empty page records the
// progress alone.
struct Page
{
    QString terminal;
    QString month; // "yyyy-MM"
    int generation = 1;
    quint64 first = 0;
    QByteArray records;
};

// What a query reads; empty members do not filter.
struct QueryFilter
{
    QString terminal;
    QString fromMonth; // "yyyy-MM", inclusive
    QString toMonth;
    QString match; // found in any of the four texts, as it is (no wildcards)
};

struct StoredRecord
{
    QString terminal;
    QString month;
    int generation = 0;
    quint32 index = 0;
    QByteArray raw; // kRecordSize bytes
};

class RecordStore
{
public:
    enum class Access {
        Write, // sync: the store is made when missing, and must take rows
        Read, // query, checks: the store must be there
    };
    enum class Status {
        Ok,
        Missing, // Read: no store there
        NotAStore, // the file or database holds something else
        Newer, // made by a newer tool
        ReadOnly, // Write: the store cannot take rows
        Unreachable, // the file cannot be opened or the server not reached
        Failed, // another database error
    };

    explicit RecordStore(const Location& location);
    // Waits for the queued pages, then closes the connection.
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    const Location& location() const { return m_location; }

    // Connects and checks the schema (making or upgrading it where `access`
    // allows). errorString() says why it failed; foundVersion() is the
    // version a newer store has.
    Status open(Access access);
    QString errorString() const;
    int foundVersion() const;

    // The month's newest generation, after the pages queued before.
    bool monthState(const QString& terminal, const QString& month, MonthState* out);
    // The same for every month of the terminal in the store, by month, in one query.
    bool terminalState(const QString& terminal, QHash<QString, MonthState>* out);
    // Queues `page`; waits only while two pages are already queued. False
    // when an earlier page failed (nothing more is stored then).
    bool storePage(Page page);
    // Waits until every queued page is committed and on the disk (at the
    // first call also what others committed before); `added` receives the
    // rows they added (a row already there adds none). False when one failed.
    bool flush(quint64* added = nullptr);
    // Whether a queued page failed; errorString() says why.
    bool failed() const;
    // The progress that this instance's pages committed for the month's
    // generation (0: none), whether or not the store can be read now.
    quint64 committedBy(const QString& terminal, const QString& month, int generation) const;

    // The device recorded for `serial`; `known` is false when there is none.
    bool identityOf(const QString& serial, TerminalIdentity* out, bool* known);
    // Records `seen` as its serial's device when the store holds none, and
    // the device's new site name when it is that device, in one transaction;
    // `stored` receives the device the store holds for the serial then.
    bool claimIdentity(const TerminalIdentity& seen, TerminalIdentity* stored);
    // Forgets the device recorded for `serial`; `forgotten` receives it
    // (`known` false: there was none).
    bool forgetIdentity(const QString& serial, TerminalIdentity* forgotten, bool* known);
    // Makes every commit that this connection can read durable (a power cut
    // keeps it): the reads that a delete on the terminal relies on.
    bool makeReadsDurable();

    // The stored records in terminal, month, generation and index order.
    // `each` runs on the store's thread while the call waits; false from it
    // ends the query (which then returns false with an empty errorString()).
    bool query(const QueryFilter& filter, const std::function<bool(const StoredRecord&)>& each);

    // The rows of one generation of a month from index `from` on, in index
    // order, as they are read back: `each(index, raw)` runs on the store's
    // thread while the call waits; false from it ends the read (which then
    // returns false with an empty errorString()).
    bool readGeneration(const QString& terminal, const QString& month, int generation, quint64 from,
        const std::function<bool(quint64 index, const QByteArray& raw)>& each);
    // A month that changed while it was read: the rows of `generation` from
    // index `from` on that `generation` + 1 holds byte for byte at the same
    // index, after the last one that it does not, are removed, and the
    // generation's count ends before them. Only rows held twice go; `dropped`
    // receives how many. After the pages queued before.
    bool dropTwinTail(const QString& terminal, const QString& month, int generation, quint64 from,
        quint64* dropped);

private:
    struct Worker;
    Location m_location;
    std::unique_ptr<Worker> d;
};

} // namespace store
