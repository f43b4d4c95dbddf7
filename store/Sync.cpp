#include "store/Sync.h"

#include "documents/RecordDoc.h"
#include "link/CmdClient.h"
#include "recordexport/RecordExport.h"
#include "store/Identity.h"
#include "store/RecordStore.h"
#include "wire/Wire.h"

#include <QBuffer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace store {

namespace {

constexpr quint64 kPageRecords = wire::kRecordPageMax;

// One pass over a month on the terminal from the page that holds index
// `from - 1` (the store's last record, compared byte for byte) on; the
// records from `from` on are handed to `page` a page at a time.
struct Walk
{
    recordexport::ExportResult result;
    bool sawLast = false; // the record at from - 1 was read
    bool differs = false; // and it is not the stored one: the walk stopped there
    bool stopped = false; // `page` ended the walk
    quint64 firstStart = 0; // the index of the walk's first page
    QByteArray firstPage; // its records as they were read, also those before `from`
    quint64 laterFrom = 0; // the index of the first record stored from a later page
    quint64 laterRecords = 0; // records handed on from the pages after the first
};

using PageSink = std::function<bool(quint64 first, const QByteArray& records)>;

Walk walk(CmdClient& client, const Month& month, quint64 from, const QByteArray& last,
    const PageSink& page, const std::function<void(const QString&)>& note)
{
    Walk w;
    QByteArray buffer;
    quint64 first = from;
    int pages = 0;
    recordexport::ExportOptions o;
    // The terminal's pages start where its paging puts them: at whole pages
    // from index 0, as the export asks for them.
    o.firstIndex = quint32(from > 0 ? (from - 1) / kPageRecords * kPageRecords : 0);
    w.firstStart = o.firstIndex;
    // Nothing is written: the records are collected for the store.
    o.appendRecord = [&](QByteArray&, const char* record, quint32 index) {
        if (pages == 0)
            w.firstPage.append(record, wire::kRecordSize);
        if (quint64(index) + 1 == from) {
            w.sawLast = true;
            w.differs = last.size() != wire::kRecordSize
                || std::memcmp(record, last.constData(), size_t(wire::kRecordSize)) != 0;
        } else if (index >= from && !w.differs) {
            if (buffer.isEmpty()) {
                first = index;
                buffer.reserve(int(kPageRecords) * wire::kRecordSize);
            }
            buffer.append(record, wire::kRecordSize);
        }
    };
    o.progress = [&](quint64) {
        if (pages++ > 0 && !buffer.isEmpty()) {
            if (w.laterRecords == 0)
                w.laterFrom = first;
            w.laterRecords += quint64(buffer.size() / wire::kRecordSize);
        }
        if (!buffer.isEmpty() && !w.stopped)
            w.stopped = !page(first, buffer);
        buffer = QByteArray(); // the page keeps the bytes; the next one gets its own
    };
    o.cancelled = [&] { return w.differs || w.stopped; };
    o.note = note;
    QBuffer sink; // every record goes to `page`, nothing to the device
    sink.open(QIODevice::WriteOnly);
    w.result = recordexport::exportMonth(client, month.year, month.month, sink, o);
    return w;
}

// Whether a walk from `from` found the terminal's month to be another one
// than the store's: its record at from - 1 differs, or it has fewer records.
bool startedOver(const Walk& w, quint64 from)
{
    return from > 0 && (w.differs || (w.result.complete && !w.sawLast));
}

enum class Proof {
    OneContent,
    Changed,
    Unread, // the first page could not be read again (`why`)
};

// Whether the month that a complete walk read is one content: one page is
// one reply; over several, the walk's first page, read again now, must still
// begin with the records it held then (a month only grows at its end).
Proof proveWalk(CmdClient& client, const Month& month, const Walk& w,
    const std::function<void(const QString&)>& note, QString* why)
{
    if (w.laterRecords == 0)
        return Proof::OneContent;
    QByteArray again;
    bool read = false;
    recordexport::ExportOptions o;
    o.firstIndex = quint32(w.firstStart);
    o.maxRecords = w.firstStart + 1; // this page only
    o.appendRecord = [&](QByteArray&, const char* record, quint32) {
        again.append(record, wire::kRecordSize);
    };
    o.progress = [&](quint64) { read = true; };
    o.note = note;
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    const recordexport::ExportResult r
        = recordexport::exportMonth(client, month.year, month.month, sink, o);
    if (!read) {
        *why = r.stopReason;
        return Proof::Unread;
    }
    return again.startsWith(w.firstPage) ? Proof::OneContent : Proof::Changed;
}

// How many times a sync reads a month that keeps changing while it is read.
constexpr int kMonthReads = 3;

} // namespace

bool monthsOnTerminal(CmdClient& client, QVector<Month>* out,
    const std::function<void(const QString&)>& line, QString* why)
{
    std::vector<char> buffer(static_cast<size_t>(wire::kRecordFilesCapacity));
    qint32 length = 0;
    if (!client.getRecordFiles(buffer.data(), &length, wire::kRecordFilesCapacity))
        return false;
    const documents::records::RecordFileList list
        = documents::records::readRecordFiles(buffer.data(), length);
    if (list.result != documents::listdoc::Result::Ok) {
        *why = QStringLiteral("the record-file list is not a JSON object with record_files");
        return false;
    }
    for (const documents::records::RecordFileList::Item& item : list.items) {
        Month m;
        if (item.ok && monthOfRecordFile(item.text, &m))
            out->append(m);
        else if (line)
            line(QStringLiteral("the record file \"%1\" names no month; it is skipped")
                     .arg(item.text));
    }
    return true;
}

QString groupedNumber(quint64 value)
{
    QString digits = QString::number(value);
    for (int at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QChar(0x2009));
    return digits;
}

bool terminalSerial(CmdClient& client, QString* serial, QString* why)
{
    TerminalIdentity id;
    if (!readIdentity(client, &id, why))
        return false;
    *serial = id.serial;
    return true;
}

SyncResult syncTerminal(CmdClient& client, RecordStore& store, const SyncOptions& options)
{
    SyncResult result;
    auto say = [&](const QString& text) {
        if (options.line)
            options.line(text);
    };
    auto stop = [&](SyncResult::Stop why, const QString& line) {
        result.stop = why;
        result.stopLine = line;
        return result;
    };

    QString why;
    TerminalIdentity seen;
    seen.site = options.site;
    if (!readIdentity(client, &seen, &why))
        return why.isEmpty() ? stop(SyncResult::Stop::Terminal,
                   QStringLiteral("the system information could not be read"))
                             : stop(SyncResult::Stop::NoSerial, why);
    result.terminal = seen.serial;
    switch (checkIdentity(store, seen, true, QStringLiteral("nothing was stored"), &why)) {
    case IdentityCheck::Same:
        break;
    case IdentityCheck::Other:
        return stop(SyncResult::Stop::OtherDevice, why);
    case IdentityCheck::Failed:
        return stop(SyncResult::Stop::Store, why);
    }

    QVector<Month> months = options.months;
    if (months.isEmpty() && !monthsOnTerminal(client, &months, say, &why))
        return stop(SyncResult::Stop::Terminal,
            why.isEmpty() ? QStringLiteral("the record-file list could not be read") : why);
    std::sort(months.begin(), months.end());
    months.erase(std::unique(months.begin(), months.end()), months.end());

    // Where each month stands, in one query: each month is synced once, and
    // a sync beside this one only makes some pages be read twice.
    QHash<QString, MonthState> states;
    if (!store.terminalState(result.terminal, &states))
        return stop(SyncResult::Stop::Store,
            QStringLiteral("the store could not be read (%1)").arg(store.errorString()));
    for (const Month& month : qAsConst(months)) {
        const QString label = month.label();
        const MonthState state = states.value(label);
        int generation = qMax(1, state.generation);
        quint64 end = state.stored;
        const PageSink page = [&](quint64 first, const QByteArray& records) {
            end = first + quint64(records.size() / wire::kRecordSize);
            const bool taken
                = store.storePage({ result.terminal, label, generation, first, records });
            if (taken && options.progress)
                options.progress(label, end);
            return taken;
        };
        Walk w = walk(client, month, state.stored, state.last, page, say);
        auto newGeneration = [&] {
            ++generation;
            end = 0;
            // The new generation is recorded before its first record arrives.
            store.storePage({ result.terminal, label, generation, 0, QByteArray() });
            return walk(client, month, 0, QByteArray(), page, say);
        };
        if (startedOver(w, state.stored)) {
            generation = state.generation;
            say(QStringLiteral("%1: the month started over on the terminal (its records were "
                               "deleted there); the %2 records stored before stay as generation "
                               "%3, the month's records now are stored as generation %4")
                    .arg(label, groupedNumber(state.stored))
                    .arg(state.generation)
                    .arg(state.generation + 1));
            w = newGeneration();
        }
        // A month replaced on the terminal during the walk gave its pages
        // after the change: the month is read again whole as the next
        // generation, then the rows of the one before that the new one holds
        // as they are (the pages read after the change) leave it.
        quint64 dropped = 0;
        int reads = 1;
        Proof proof = Proof::OneContent;
        QString unread;
        while (w.result.complete
            && (proof = proveWalk(client, month, w, say, &unread)) == Proof::Changed
            && reads++ < kMonthReads) {
            const int changed = generation;
            const quint64 laterFrom = w.laterFrom;
            say(QStringLiteral("%1: the month changed on the terminal while it was read (its "
                               "page from index %2 is not the one read first); it is read again "
                               "whole as generation %3")
                    .arg(label, groupedNumber(w.firstStart))
                    .arg(changed + 1));
            w = newGeneration();
            quint64 twins = 0;
            if (!store.dropTwinTail(result.terminal, label, changed, laterFrom, &twins))
                break; // the flush below says why
            dropped += twins;
            if (twins > 0)
                say(QStringLiteral("%1: the %2 records that generation %3 got after the change "
                                   "are generation %4's and left generation %3")
                        .arg(label, groupedNumber(twins))
                        .arg(changed)
                        .arg(generation));
        }
        quint64 added = 0;
        const bool kept = store.flush(&added);
        added -= qMin(added, dropped);
        result.added += added;
        const QString generationNote
            = generation > 1 ? QStringLiteral(" (generation %1)").arg(generation) : QString();
        if (!kept) {
            // The page's own error; the store may not answer any more (its
            // connection lost), and then what this sync committed stands.
            const QString error = store.errorString().simplified();
            MonthState now;
            if (!store.monthState(result.terminal, label, &now) || now.generation != generation)
                now.stored = qMax(store.committedBy(result.terminal, label, generation),
                    generation == state.generation ? state.stored : 0);
            return stop(SyncResult::Stop::Store,
                QStringLiteral("%1: the store did not take a page (%2); the %3 records stored "
                               "before it are kept%4")
                    .arg(label, error, groupedNumber(now.stored), generationNote));
        }
        if ((added > 0 && !options.quiet) || !w.result.complete)
            say(QStringLiteral("%1: %2 new, %3 stored%4")
                    .arg(label, groupedNumber(added), groupedNumber(end), generationNote));
        if (!w.result.complete)
            return stop(SyncResult::Stop::Terminal,
                QStringLiteral("%1: the sync stopped at the page from index %2 (%3); the "
                               "records stored before it are kept")
                    .arg(label, groupedNumber(w.result.nextIndex), w.result.stopReason));
        if (proof == Proof::Unread)
            return stop(SyncResult::Stop::Terminal,
                QStringLiteral("%1: the page from index %2 could not be read again to show that "
                               "the month did not change while it was read (%3); the records "
                               "stored are kept, and the month is not reported done")
                    .arg(label, groupedNumber(w.firstStart), unread));
        if (proof == Proof::Changed)
            return stop(SyncResult::Stop::Terminal,
                QStringLiteral("%1: the month changed on the terminal each of the %2 times it "
                               "was read; the records stored are kept, and the month is not "
                               "reported done")
                    .arg(label)
                    .arg(kMonthReads));
        ++result.months;
        result.stored += end;
    }
    say(QStringLiteral("total: %1, %2 stored in %3 %4")
            .arg(result.added > 0 ? groupedNumber(result.added) + QStringLiteral(" new")
                                  : QStringLiteral("nothing new"),
                groupedNumber(result.stored))
            .arg(result.months)
            .arg(result.months == 1 ? QStringLiteral("month") : QStringLiteral("months")));
    return result;
}

namespace {

// A generation's rows read back from the store on a thread of their own, in
// index order, while the terminal's month is read: a few pages of records
// are held between the two, never the month.
class StoredRows
{
public:
    StoredRows(RecordStore& store, const QString& terminal, const QString& month, int generation,
        quint64 count)
        : m_count(count)
    {
        m_thread = std::thread([this, &store, terminal, month, generation] {
            const bool read = generation == 0
                || store.readGeneration(terminal, month, generation, 0,
                    [this](quint64 index, const QByteArray& raw) { return take(index, raw); });
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_chunk.isEmpty())
                m_chunks.push_back(std::move(m_chunk));
            if (!read && !m_cancelled && m_gapFrom < 0)
                m_error = store.errorString();
            m_done = true;
            m_changed.notify_all();
        });
    }
    ~StoredRows()
    {
        cancel();
        if (m_thread.joinable())
            m_thread.join();
    }

    // The next `records` stored records' bytes, fewer where the rows end.
    QByteArray next(int records)
    {
        QByteArray out;
        const int want = records * wire::kRecordSize;
        std::unique_lock<std::mutex> lock(m_mutex);
        while (out.size() < want) {
            m_changed.wait(lock, [this] { return m_done || !m_chunks.empty(); });
            if (m_chunks.empty())
                break;
            QByteArray& front = m_chunks.front();
            const int n = qMin(want - out.size(), front.size() - m_offset);
            out.append(front.constData() + m_offset, n);
            m_offset += n;
            if (m_offset == front.size()) {
                m_chunks.pop_front();
                m_offset = 0;
                m_changed.notify_all();
            }
        }
        return out;
    }
    // Reads the rest; afterwards rows(), gapFrom(), gapEnd() and error() are final.
    void finish()
    {
        while (next(int(kPageRecords)).size() > 0) { }
        m_thread.join();
    }
    void cancel()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled = true;
        m_changed.notify_all();
    }
    quint64 rows() const { return m_rows; }
    // The first records of the count that the store cannot give back (from
    // gapFrom() to gapEnd() - 1); gapFrom() is -1 when there are none.
    qint64 gapFrom() const { return m_gapFrom; }
    quint64 gapEnd() const { return m_gapEnd; }
    QString error() const { return m_error; }

private:
    // On the store's thread: one row, in index order.
    bool take(quint64 index, const QByteArray& raw)
    {
        if (m_cancelled || index >= m_count)
            return false;
        if (index != m_rows || raw.size() != wire::kRecordSize) {
            m_gapFrom = qint64(m_rows);
            m_gapEnd = index != m_rows ? qMin(index, m_count) : m_rows + 1;
            return false;
        }
        ++m_rows;
        if (m_chunk.isEmpty())
            m_chunk.reserve(int(kPageRecords) * wire::kRecordSize);
        m_chunk += raw;
        if (m_chunk.size() == int(kPageRecords) * wire::kRecordSize) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_cancelled || m_chunks.size() < kHeldChunks; });
            m_chunks.push_back(std::move(m_chunk));
            m_chunk = QByteArray();
            m_changed.notify_all();
        }
        return !m_cancelled;
    }

    static constexpr size_t kHeldChunks = 4;
    const quint64 m_count;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_chunks;
    int m_offset = 0;
    // The store's thread's, until its end.
    QByteArray m_chunk; // the page being filled
    quint64 m_rows = 0;
    qint64 m_gapFrom = -1;
    quint64 m_gapEnd = 0;
    std::atomic<bool> m_cancelled { false };
    bool m_done = false;
    QString m_error;
    std::thread m_thread;
};

} // namespace

MonthCheck checkMonth(
    CmdClient& client, RecordStore& store, const QString& terminal, const Month& month)
{
    MonthCheck c;
    const QString label = month.label();
    MonthState state;
    auto verdict = [&](MonthCheck::Verdict v, const QString& line) {
        c.verdict = v;
        c.line = line;
        return c;
    };
    if (!store.monthState(terminal, label, &state))
        return verdict(MonthCheck::Verdict::Store,
            QStringLiteral("%1: the store could not be read (%2)").arg(label, store.errorString()));
    c.stored = state.stored;

    // Every stored record of the newest generation is read back and compared
    // with the terminal's month, read again whole, record for record.
    StoredRows rows(store, terminal, label, state.generation, state.stored);
    qint64 differsAt = -1;
    const Walk w = walk(client, month, 0, QByteArray(),
        [&](quint64 first, const QByteArray& records) {
            const QByteArray stored = rows.next(records.size() / wire::kRecordSize);
            for (int at = 0; at < stored.size(); at += wire::kRecordSize) {
                if (std::memcmp(stored.constData() + at, records.constData() + at,
                        size_t(wire::kRecordSize))
                    != 0) {
                    differsAt = qint64(first) + at / wire::kRecordSize;
                    return false;
                }
            }
            return true;
        },
        {});
    if (differsAt >= 0 || !w.result.complete)
        rows.cancel();
    rows.finish();

    if (!rows.error().isEmpty())
        return verdict(MonthCheck::Verdict::Store,
            QStringLiteral("%1: the store could not give the month's records back (%2)")
                .arg(label, rows.error()));
    // Read to its end, the store gives back every record it counts.
    const bool endsEarly
        = rows.gapFrom() < 0 && differsAt < 0 && w.result.complete && rows.rows() < state.stored;
    if (rows.gapFrom() >= 0 || endsEarly) {
        const quint64 from = rows.gapFrom() >= 0 ? quint64(rows.gapFrom()) : rows.rows();
        const quint64 to = rows.gapFrom() >= 0 ? rows.gapEnd() : state.stored;
        return verdict(MonthCheck::Verdict::Store,
            QStringLiteral("%1: the store counts %2 records of the month but cannot give back "
                           "records %3 to %4 (their rows are missing or damaged)")
                .arg(label, groupedNumber(state.stored), groupedNumber(from),
                    groupedNumber(to - 1)));
    }
    if (differsAt >= 0)
        return verdict(MonthCheck::Verdict::StartedOver,
            QStringLiteral("%1: the terminal's record at index %2 is not the stored one: the "
                           "month started over on the terminal since it was synced")
                .arg(label, groupedNumber(quint64(differsAt))));
    if (!w.result.complete)
        return verdict(MonthCheck::Verdict::Terminal,
            QStringLiteral("%1: the terminal's month could not be read to its end (%2)")
                .arg(label, w.result.stopReason));
    const quint64 end = w.result.nextIndex; // the terminal's count: the walk read to the end
    c.onTerminal = end;
    if (end == 0 && state.stored > 0)
        return verdict(MonthCheck::Verdict::Gone,
            QStringLiteral("%1: the terminal has no records of the month any more, and the store "
                           "holds all %2 that it had; there is nothing to delete")
                .arg(label, groupedNumber(state.stored)));
    if (end < state.stored)
        return verdict(MonthCheck::Verdict::StartedOver,
            QStringLiteral("%1: the terminal has fewer records (%2) than the store (%3): the "
                           "month started over on the terminal since it was synced")
                .arg(label, groupedNumber(end), groupedNumber(state.stored)));
    if (end > state.stored)
        return verdict(MonthCheck::Verdict::Missing,
            QStringLiteral("%1: the store holds %2 of the terminal's %3 records; records %4 "
                           "to %5 are missing")
                .arg(label, groupedNumber(state.stored), groupedNumber(end),
                    groupedNumber(state.stored), groupedNumber(end - 1)));
    c.verdict = MonthCheck::Verdict::Synced;
    return c;
}

} // namespace store
