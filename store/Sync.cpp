#include "store/Sync.h"

#include "documents/RecordDoc.h"
#include "documents/SysInfoDoc.h"
#include "link/CmdClient.h"
#include "recordexport/RecordExport.h"
#include "store/RecordStore.h"
#include "wire/Wire.h"

#include <QBuffer>

#include <algorithm>
#include <cstring>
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
};

using PageSink = std::function<bool(quint64 first, const QByteArray& records)>;

Walk walk(CmdClient& client, const Month& month, quint64 from, const QByteArray& last,
    const PageSink& page, const std::function<void(const QString&)>& note)
{
    Walk w;
    QByteArray buffer;
    quint64 first = from;
    recordexport::ExportOptions o;
    // The terminal's pages start where its paging puts them: at whole pages
    // from index 0, as the export asks for them.
    o.firstIndex = quint32(from > 0 ? (from - 1) / kPageRecords * kPageRecords : 0);
    // Nothing is written: the records are collected for the store.
    o.appendRecord = [&](QByteArray&, const char* record, quint32 index) {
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
    std::vector<char> buffer(static_cast<size_t>(wire::kDocCapacity));
    quint32 length = 0;
    if (!client.getSysInfo(buffer.data(), &length, wire::kDocCapacity))
        return false;
    serial->clear();
    for (const documents::sysinfo::Read::Item& item :
        documents::sysinfo::read(buffer.data(), length).items) {
        if (item.member == QLatin1String("dev_serial"))
            *serial = item.value.trimmed();
    }
    if (serial->isEmpty()) {
        *why = QStringLiteral("the terminal's system information names no serial number "
                              "(dev_serial), so its records cannot be told from another "
                              "terminal's; nothing was stored");
        return false;
    }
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
    if (!terminalSerial(client, &result.terminal, &why))
        return why.isEmpty() ? stop(SyncResult::Stop::Terminal,
                   QStringLiteral("the system information could not be read"))
                             : stop(SyncResult::Stop::NoSerial, why);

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
        if (startedOver(w, state.stored)) {
            generation = state.generation + 1;
            end = 0;
            say(QStringLiteral("%1: the month started over on the terminal (its records were "
                               "deleted there); the %2 records stored before stay as generation "
                               "%3, the month's records now are stored as generation %4")
                    .arg(label, groupedNumber(state.stored))
                    .arg(state.generation)
                    .arg(generation));
            // The new generation is recorded before its first record arrives.
            store.storePage({ result.terminal, label, generation, 0, QByteArray() });
            w = walk(client, month, 0, QByteArray(), page, say);
        }

        quint64 added = 0;
        const bool kept = store.flush(&added);
        result.added += added;
        const QString generationNote
            = generation > 1 ? QStringLiteral(" (generation %1)").arg(generation) : QString();
        if (!kept) {
            MonthState now;
            store.monthState(result.terminal, label, &now);
            return stop(SyncResult::Stop::Store,
                QStringLiteral("%1: the store did not take a page (%2); the %3 records stored "
                               "before it are kept%4")
                    .arg(label, store.errorString(), groupedNumber(now.stored), generationNote));
        }
        if ((added > 0 && !options.quiet) || !w.result.complete)
            say(QStringLiteral("%1: %2 new, %3 stored%4")
                    .arg(label, groupedNumber(added), groupedNumber(end), generationNote));
        if (!w.result.complete)
            return stop(SyncResult::Stop::Terminal,
                QStringLiteral("%1: the sync stopped at the page from index %2 (%3); the "
                               "records stored before it are kept")
                    .arg(label, groupedNumber(w.result.nextIndex), w.result.stopReason));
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

MonthCheck checkMonth(
    CmdClient& client, RecordStore& store, const QString& terminal, const Month& month)
{
    MonthCheck c;
    const QString label = month.label();
    MonthState state;
    if (!store.monthState(terminal, label, &state)) {
        c.verdict = MonthCheck::Verdict::Store;
        c.line = QStringLiteral("%1: the store could not be read (%2)")
                     .arg(label, store.errorString());
        return c;
    }
    c.stored = state.stored;
    const Walk w = walk(client, month, state.stored, state.last,
        [](quint64, const QByteArray&) { return true; }, {});
    if (startedOver(w, state.stored)) {
        c.verdict = MonthCheck::Verdict::StartedOver;
        c.line = w.differs
            ? QStringLiteral("%1: the terminal's record at index %2 is not the stored one: the "
                             "month started over on the terminal since it was synced")
                  .arg(label, groupedNumber(state.stored - 1))
            : QStringLiteral("%1: the terminal has fewer records (%2) than the store (%3): the "
                             "month started over on the terminal since it was synced")
                  .arg(label, groupedNumber(w.result.nextIndex), groupedNumber(state.stored));
        return c;
    }
    if (!w.result.complete) {
        c.verdict = MonthCheck::Verdict::Terminal;
        c.line = QStringLiteral("%1: the terminal's month could not be read to its end (%2)")
                     .arg(label, w.result.stopReason);
        return c;
    }
    const quint64 end = w.result.nextIndex; // the terminal's count: the walk read to the end
    c.onTerminal = end;
    if (end > state.stored) {
        c.verdict = MonthCheck::Verdict::Missing;
        c.line = QStringLiteral("%1: the store holds %2 of the terminal's %3 records; records %4 "
                                "to %5 are missing")
                     .arg(label, groupedNumber(state.stored), groupedNumber(end),
                         groupedNumber(state.stored), groupedNumber(end - 1));
        return c;
    }
    c.verdict = MonthCheck::Verdict::Synced;
    return c;
}

} // namespace store
