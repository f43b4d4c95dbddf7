// RecordStore's writing of pages: the texts of a page as the dialect's
// statement takes them, the statements, the rows and the month's progress in
// one transaction, the queue of pages and the point where every commit is on
// the disk.

#include "store/RecordStore.h"

#include "documents/RecordDoc.h"
#include "store/RecordStoreWorker.h"
#include "wire/Wire.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

namespace {

// A descriptor of the store's own file, opened once for this process and
// never closed: closing any descriptor of a file drops every POSIX lock that
// the process holds on it, SQLite's too, and another process that closes its
// connection would then take itself for the last one and remove the -wal
// file under this one's connections, whose later commits would be lost.
int storeFileDescriptor(const QString& path)
{
    static std::mutex mutex;
    static std::map<QString, int> open;
    const std::lock_guard<std::mutex> lock(mutex);
    const QByteArray name = QFile::encodeName(path);
    const auto it = open.find(path);
    if (it != open.end()) {
        // Still the file at that path? A store made anew there is another
        // file; the old one's descriptor holds no lock of the new one.
        struct stat kept
        {
        }, now {};
        if (::fstat(it->second, &kept) == 0 && ::stat(name.constData(), &now) == 0
            && kept.st_dev == now.st_dev && kept.st_ino == now.st_ino)
            return it->second;
        ::close(it->second);
        open.erase(it);
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        open.emplace(path, fd);
    return fd;
}

// Pages queued for the store's thread before storePage waits: one being
// committed while the next is formed.
constexpr int kQueuedPages = 2;
// PostgreSQL's unique_violation.
constexpr const char* kUniqueViolation = "23505";

constexpr int kTextColumns = documents::records::kRecordTexts + 1; // the kind, then the texts

// The kind and the four texts of each record, as the record lines show them,
// in UTF-8: `each(record, column, text, end)`.
template <typename Each> void forEachText(const QByteArray& records, Each each)
{
    const int count = records.size() / wire::kRecordSize;
    char text[documents::records::kTextUtf8Max];
    for (int i = 0; i < count; ++i) {
        const char* record = records.constData() + qsizetype(i) * wire::kRecordSize;
        const QLatin1String kind
            = documents::records::kindName(quint8(record[documents::records::kKindOffset]));
        each(i, 0, kind.data(), kind.data() + kind.size());
        for (int t = 0; t < documents::records::kRecordTexts; ++t)
            each(i, t + 1, text, documents::records::putRecordText(text, record, t));
    }
}

// An element of a PostgreSQL array literal: quoted, `"` and `\` after a
// backslash, everything else as it is.
char* putArrayElement(char* to, const char* text, const char* end)
{
    *to++ = '"';
    for (const char* c = text; c != end; ++c) {
        if (*c == '"' || *c == '\\')
            *to++ = '\\';
        *to++ = *c;
    }
    *to++ = '"';
    return to;
}

// The texts of a page in UTF-8, as the dialect's statement takes them: one
// JSON array [[kind, text1, ..., text4], ...] (SQLite), or one array
// literal per column, {"Palm","Card",...} (PostgreSQL).
QList<QByteArray> pageTexts(const QByteArray& records, Dialect dialect)
{
    const int count = records.size() / wire::kRecordSize;
    // Room for one more text: a quoted JSON string of the widest one.
    constexpr int kRoom = 6 * documents::records::kTextUtf8Max + 4;
    auto put = [](QByteArray& out, int room, auto write) {
        const int at = out.size();
        out.resize(at + room);
        out.resize(int(write(out.data() + at) - out.constData()));
    };
    if (dialect == Dialect::SQLite) {
        QByteArray json;
        json.reserve(count * 100 + 2);
        json += '[';
        forEachText(records, [&](int i, int column, const char* text, const char* end) {
            if (column == 0)
                json += i == 0 ? "[" : ",[";
            else
                json += ',';
            put(json, kRoom,
                [&](char* to) { return documents::records::putJsonString(to, text, end); });
            if (column == kTextColumns - 1)
                json += ']';
        });
        json += ']';
        return { json };
    }
    QList<QByteArray> arrays;
    for (int column = 0; column < kTextColumns; ++column) {
        arrays << QByteArray();
        arrays.last().reserve(count * 24 + 2);
        arrays.last() += '{';
    }
    forEachText(records, [&](int i, int column, const char* text, const char* end) {
        if (i > 0)
            arrays[column] += ',';
        put(arrays[column], kRoom, [&](char* to) { return putArrayElement(to, text, end); });
    });
    for (QByteArray& a : arrays)
        a += '}';
    return arrays;
}

} // namespace

const char* const kProgress
    = "INSERT INTO months (terminal, month, generation, stored) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (terminal, month, generation) DO UPDATE SET stored = CASE WHEN "
      "excluded.stored > months.stored THEN excluded.stored ELSE months.stored END";

const Statements& statements(Dialect dialect)
{
    static const QString columns = QStringLiteral("(terminal, month, generation, record_index, "
                                                  "kind, text1, text2, text3, text4, raw)");
    static const Statements sqlite = [] {
        Statements s;
        s.insert = QStringLiteral("INSERT OR IGNORE INTO records %1 SELECT ?, ?, ?, ? + e.key, "
                                  "json_extract(e.value, '$[0]'), json_extract(e.value, '$[1]'), "
                                  "json_extract(e.value, '$[2]'), json_extract(e.value, '$[3]'), "
                                  "json_extract(e.value, '$[4]'), substr(?, e.key * %2 + 1, %2) "
                                  "FROM json_each(CAST(? AS TEXT)) AS e")
                       .arg(columns)
                       .arg(wire::kRecordSize);
        s.contains = QStringLiteral("instr(%1, ?) > 0");
        return s;
    }();
    // One statement is one transaction: the rows and the month's progress
    // (its last four parameters) go in one round trip.
    static const Statements postgres = [] {
        const QString rows = QStringLiteral(
            "INSERT INTO records %1 SELECT ?, ?, ?, CAST(? AS bigint) + e.n - 1, e.kind, e.t1, "
            "e.t2, e.t3, e.t4, substring(CAST(? AS bytea) FROM CAST(e.n AS integer) * %2 - %3 "
            "FOR %2) FROM unnest(CAST(? AS text[]), CAST(? AS text[]), CAST(? AS text[]), "
            "CAST(? AS text[]), CAST(? AS text[])) WITH ORDINALITY AS e(kind, t1, t2, t3, t4, n)")
                                 .arg(columns)
                                 .arg(wire::kRecordSize)
                                 .arg(wire::kRecordSize - 1);
        const QString statement = QStringLiteral(
            "WITH added AS (%1%2 RETURNING 1), progress AS (%3) SELECT count(*) FROM added");
        Statements s;
        s.insert = statement.arg(rows, QString(), QLatin1String(kProgress));
        s.insertIgnore = statement.arg(
            rows, QStringLiteral(" ON CONFLICT DO NOTHING"), QLatin1String(kProgress));
        s.withProgress = true;
        s.contains = QStringLiteral("strpos(%1, ?) > 0");
        return s;
    }();
    return dialect == Dialect::SQLite ? sqlite : postgres;
}

void RecordStore::Worker::store(const Page& page, const QList<QByteArray>& texts)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (failed)
            return;
    }
    const qint64 count = page.records.size() / wire::kRecordSize;
    auto fail = [&](const QSqlError& e) {
        if (!statements(dialect).withProgress)
            QSqlQuery(db()).exec(QStringLiteral("ROLLBACK"));
        std::lock_guard<std::mutex> lock(mutex);
        failed = true;
        error = e.text();
    };
    // Each statement's own error, or the store's when it could not be prepared.
    auto failWith = [&](QSqlQuery* q) {
        return fail(q ? q->lastError() : QSqlError(QString(), errorCopy()));
    };
    const Statements& sql = statements(dialect);
    int rows = 0;
    auto insertWith = [&](QSqlQuery* q) {
        if (!q)
            return false;
        q->bindValue(0, page.terminal);
        q->bindValue(1, page.month);
        q->bindValue(2, page.generation);
        q->bindValue(3, page.first);
        q->bindValue(4, page.records);
        // SQLite takes the JSON's bytes as they are (CAST AS TEXT), PostgreSQL
        // a text that the driver quotes.
        for (int i = 0; i < texts.size(); ++i)
            q->bindValue(5 + i,
                dialect == Dialect::SQLite ? QVariant(texts[i])
                                           : QVariant(QString::fromUtf8(texts[i])));
        return q->exec();
    };
    auto bindProgress = [&](QSqlQuery* q, int at) {
        q->bindValue(at, page.terminal);
        q->bindValue(at + 1, page.month);
        q->bindValue(at + 2, page.generation);
        q->bindValue(at + 3, page.first + quint64(count));
    };
    const int progressAt = 5 + texts.size();
    // One statement that writes both (PostgreSQL), or the rows and the
    // progress row in a transaction (SQLite).
    auto writeWith = [&](QSqlQuery* q) {
        if (sql.withProgress && q)
            bindProgress(q, progressAt);
        if (!insertWith(q))
            return false;
        rows = sql.withProgress ? (q->next() ? q->value(0).toInt() : 0) : q->numRowsAffected();
        q->finish();
        return true;
    };
    // SQLite takes one writer at a time: the writers of this process (a
    // site's terminals) wait for their turn here, rather than each polling
    // for the file's lock on the busy time-out.
    std::unique_lock<std::mutex> turn;
    if (dialect == Dialect::SQLite)
        turn = std::unique_lock<std::mutex>(writerTurn(connectionPath));
    QSqlError e;
    if (!sql.withProgress && !beginWriting(&e))
        return fail(e);
    if (count > 0 || sql.withProgress) {
        QSqlQuery* q = prepared(insert, sql.insert);
        if (!writeWith(q)) {
            // PostgreSQL: another sync stored some of these rows meanwhile
            // (SQLite's insert ignores them already). They are the same
            // records, so this page keeps theirs and adds the rest; the
            // failed statement was its own transaction.
            if (!q || q->lastError().nativeErrorCode() != QLatin1String(kUniqueViolation))
                return failWith(q);
            q = prepared(insertIgnore, sql.insertIgnore);
            if (!writeWith(q))
                return failWith(q);
        }
    }
    if (!sql.withProgress) {
        QSqlQuery* p = prepared(progress, QLatin1String(kProgress));
        if (!p)
            return failWith(p);
        bindProgress(p, 0);
        if (!p->exec())
            return failWith(p);
        if (!exec(QStringLiteral("COMMIT"), &e))
            return fail(e);
    }
    lastTerminal = page.terminal;
    lastMonth = page.month;
    lastGeneration = page.generation;
    std::lock_guard<std::mutex> lock(mutex);
    added += quint64(qMax(rows, 0));
    quint64& end = committed[committedKey(page.terminal, page.month, page.generation)];
    end = qMax(end, page.first + quint64(count));
}

bool RecordStore::Worker::flushFiles()
{
    // What was committed is in the -wal file and the store's file (where a
    // checkpoint copies it); both, and the folder that names them, are
    // flushed through descriptors of this worker's own: Linux flushes a file
    // whole, whichever descriptor asks and whichever process wrote it.
    // SQLite locks the store's file, not the -wal file nor the folder: only
    // the store's own descriptor is kept open (storeFileDescriptor).
    for (const QString& path : { connectionPath + QStringLiteral("-wal"), connectionPath,
             QFileInfo(connectionPath).absolutePath() }) {
        const bool kept = path == connectionPath;
        const int fd = kept ? storeFileDescriptor(path)
                            : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT)
            continue; // no -wal file: everything is in the store's file
        if (fd < 0 || ::fsync(fd) != 0) {
            setError(QStringLiteral("%1 could not be flushed to the disk: %2")
                         .arg(path, qt_error_string(errno)));
            if (fd >= 0 && !kept)
                ::close(fd);
            return false;
        }
        if (!kept)
            ::close(fd);
    }
    return true;
}

bool RecordStore::Worker::durablePoint()
{
    if (dialect == Dialect::SQLite)
        return immutable || flushFiles();
    // Commits that did not wait for the disk are seen by every session at
    // once. A commit that waits waits for every one before it (the log is
    // written in order); it must write a record, and a transaction id is
    // one that any role may write.
    QSqlError e;
    const bool ok = exec(QStringLiteral("BEGIN"), &e)
        && exec(QStringLiteral("SET LOCAL synchronous_commit TO on"), &e)
        && exec(QStringLiteral("SELECT txid_current()"), &e) && exec(QStringLiteral("COMMIT"), &e);
    if (!ok)
        QSqlQuery(db()).exec(QStringLiteral("ROLLBACK"));
    return ok;
}

void RecordStore::Worker::syncPoint()
{
    // The first one also covers what others committed before and this sync
    // counts as stored (a sync that was killed, say).
    if (lastTerminal.isEmpty() && madeDurable)
        return;
    if (!durablePoint()) {
        std::lock_guard<std::mutex> lock(mutex);
        failed = true;
        return;
    }
    lastTerminal.clear();
    madeDurable = true;
}

bool RecordStore::storePage(Page page)
{
    // The texts are formed here, beside the terminal's reads, not on the
    // store's thread.
    QList<QByteArray> texts = pageTexts(page.records, d->dialect);
    std::unique_lock<std::mutex> lock(d->mutex);
    d->changed.wait(lock, [this] { return d->failed || d->queuedPages < kQueuedPages; });
    if (d->failed)
        return false;
    ++d->queuedPages;
    d->jobs.push_back([this, page = std::move(page), texts = std::move(texts)] {
        if (d->opened)
            d->store(page, texts);
        std::lock_guard<std::mutex> lock(d->mutex);
        --d->queuedPages;
    });
    lock.unlock();
    d->changed.notify_all();
    return true;
}

bool RecordStore::dropTwinTail(
    const QString& terminal, const QString& month, int generation, quint64 from, quint64* dropped)
{
    bool ok = false;
    *dropped = 0;
    d->run([&] {
        if (!d->opened || failed())
            return;
        const QVariantList key { terminal, month, generation };
        // After the last row from `from` on that the next generation does not
        // hold as it is; EXCEPT compares the two ranges whole, so no plan
        // looks the rows up one by one.
        const QString tail = QStringLiteral("SELECT record_index, raw FROM records WHERE "
                                            "terminal = ? AND month = ? AND generation = ? AND "
                                            "record_index >= ?");
        const QByteArray keepSql
            = QStringLiteral("SELECT coalesce(max(x.record_index) + 1, ?) FROM (%1 EXCEPT %1) AS x")
                  .arg(tail)
                  .toLatin1();
        int rows = 0;
        ok = d->inWriteTransaction([&] {
            QSqlQuery q(d->db());
            if (!d->execWith(keepSql.constData(),
                    QVariantList { from } + key
                        + QVariantList { from, terminal, month, generation + 1, from },
                    &q))
                return false;
            const quint64 keep = q.next() ? q.value(0).toULongLong() : from;
            q.finish();
            if (!d->execWith("DELETE FROM records WHERE terminal = ? AND month = ? AND "
                             "generation = ? AND record_index >= ?",
                    key + QVariantList { keep }, &q))
                return false;
            rows = q.numRowsAffected();
            return d->execWith("UPDATE months SET stored = ? WHERE terminal = ? AND month = ? AND "
                               "generation = ? AND stored > ?",
                QVariantList { keep } + key + QVariantList { keep });
        });
        if (!ok) {
            // Like a page that failed: nothing more is stored.
            std::lock_guard<std::mutex> lock(d->mutex);
            d->failed = true;
            return;
        }
        *dropped = quint64(qMax(rows, 0));
    });
    return ok;
}

bool RecordStore::makeReadsDurable()
{
    bool ok = false;
    d->run([&] { ok = d->opened && d->durablePoint(); });
    return ok;
}

bool RecordStore::flush(quint64* added)
{
    d->run([this] {
        if (d->opened && !failed())
            d->syncPoint();
    });
    std::lock_guard<std::mutex> lock(d->mutex);
    if (added)
        *added = d->added;
    d->added = 0;
    return !d->failed;
}

QString committedKey(const QString& terminal, const QString& month, int generation)
{
    return terminal + QLatin1Char('\n') + month + QLatin1Char('\n') + QString::number(generation);
}

quint64 RecordStore::committedBy(
    const QString& terminal, const QString& month, int generation) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->committed.value(committedKey(terminal, month, generation));
}

bool RecordStore::failed() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->failed;
}

} // namespace store
