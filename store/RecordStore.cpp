#include "store/RecordStore.h"

#include "doc/RecordDoc.h"
#include "link/Wire.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace store {

namespace {

// How long a writer waits for another one's transaction (SQLite).
constexpr int kBusyTimeoutMs = 10000;
// How long a connect to a PostgreSQL server may take, unless PGCONNECT_TIMEOUT says.
constexpr int kConnectTimeoutS = 10;
// Pages queued for the store's thread before storePage waits: one being
// committed while the next is formed.
constexpr int kQueuedPages = 2;
// SQLite's result codes that the messages tell apart.
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteCantOpen = 14;
// PostgreSQL's unique_violation.
constexpr const char* kUniqueViolation = "23505";

QAtomicInteger<quint64> g_connections;

// The statements in which the dialects differ: a page's rows come as the
// page's bytes and a JSON array with the kind and four texts of each record
// (one statement per page instead of one per record).
struct Statements
{
    QString insert; // a repeat is an error (PostgreSQL) or ignored (SQLite)
    QString insertIgnore; // a repeat is ignored
    QString contains; // %1: a column; true when it holds the bound text
};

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
                                  "FROM json_each(?) AS e")
                       .arg(columns)
                       .arg(wire::kRecordSize);
        s.insertIgnore = s.insert;
        s.contains = QStringLiteral("instr(%1, ?) > 0");
        return s;
    }();
    static const Statements postgres = [] {
        Statements s;
        s.insert
            = QStringLiteral("INSERT INTO records %1 SELECT ?, ?, ?, CAST(? AS bigint) + e.n - 1, "
                             "e.v->>0, e.v->>1, e.v->>2, e.v->>3, e.v->>4, "
                             "substring(CAST(? AS bytea) FROM CAST(e.n AS integer) * %2 - %3 "
                             "FOR %2) "
                             "FROM jsonb_array_elements(CAST(? AS jsonb)) WITH ORDINALITY "
                             "AS e(v, n)")
                  .arg(columns)
                  .arg(wire::kRecordSize)
                  .arg(wire::kRecordSize - 1);
        s.insertIgnore = s.insert + QStringLiteral(" ON CONFLICT DO NOTHING");
        s.contains = QStringLiteral("strpos(%1, ?) > 0");
        return s;
    }();
    return dialect == Dialect::SQLite ? sqlite : postgres;
}

// The month's progress: the larger count wins, so a sync that runs beside
// another one never moves it back.
const char* const kProgress
    = "INSERT INTO months (terminal, month, generation, stored) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (terminal, month, generation) DO UPDATE SET stored = CASE WHEN "
      "excluded.stored > months.stored THEN excluded.stored ELSE months.stored END";

// The newest generation of a month, its count and its last record.
const char* const kState
    = "SELECT m.generation, m.stored, r.raw FROM months m LEFT JOIN records r ON r.terminal = "
      "m.terminal AND r.month = m.month AND r.generation = m.generation AND r.record_index = "
      "m.stored - 1 WHERE m.terminal = ? AND m.month = ? ORDER BY m.generation DESC LIMIT 1";

void appendJsonString(QString& out, const QString& text)
{
    static const char kHex[] = "0123456789abcdef";
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '"' || u == '\\') {
            out += QLatin1Char('\\');
            out += c;
        } else if (u < 0x20) {
            out += QLatin1String("\\u00");
            out += QLatin1Char(kHex[u >> 4]);
            out += QLatin1Char(kHex[u & 0xF]);
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
}

// [[kind, text1, text2, text3, text4], ...] of the records, as the record
// lines show them.
QString textsJson(const QByteArray& records)
{
    const int count = records.size() / wire::kRecordSize;
    QString out;
    out.reserve(count * 96 + 2);
    out += QLatin1Char('[');
    for (int i = 0; i < count; ++i) {
        const char* record = records.constData() + qsizetype(i) * wire::kRecordSize;
        out += i == 0 ? QLatin1String("[") : QLatin1String(",[");
        appendJsonString(out, records::kindText(quint8(record[records::kKindOffset])));
        for (int t = 0; t < records::kRecordTexts; ++t) {
            out += QLatin1Char(',');
            appendJsonString(out, records::recordText(record, t));
        }
        out += QLatin1Char(']');
    }
    out += QLatin1Char(']');
    return out;
}

} // namespace

struct RecordStore::Worker
{
    // Shared with the callers, under `mutex`.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    int queuedPages = 0;
    bool quit = false;
    bool failed = false;
    QString error;
    int foundVersion = 0;
    quint64 added = 0;

    // The store's thread only.
    QString connection;
    Dialect dialect = Dialect::SQLite;
    QString lastCode; // of the last schema check's error
    std::unique_ptr<QSqlQuery> insert;
    std::unique_ptr<QSqlQuery> insertIgnore;
    std::unique_ptr<QSqlQuery> progress;
    std::unique_ptr<QSqlQuery> state;

    std::thread thread;

    Worker()
        : thread([this] { loop(); })
    {
    }
    ~Worker()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
        }
        changed.notify_all();
        thread.join();
    }

    void loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [this] { return quit || !jobs.empty(); });
                if (jobs.empty())
                    break;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
            changed.notify_all();
        }
        close();
    }

    void post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            jobs.push_back(std::move(job));
        }
        changed.notify_all();
    }

    // Runs `job` on the store's thread after what is queued, and waits for it.
    void run(const std::function<void()>& job)
    {
        bool done = false;
        post([&] {
            job();
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        });
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return done; });
    }

    void setError(const QString& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        error = text;
    }

    QSqlDatabase db() const { return QSqlDatabase::database(connection, false); }

    void close()
    {
        insert.reset();
        insertIgnore.reset();
        progress.reset();
        state.reset();
        if (connection.isEmpty())
            return;
        {
            QSqlDatabase d = db();
            d.close();
        }
        QSqlDatabase::removeDatabase(connection);
        connection.clear();
    }

    std::unique_ptr<QSqlQuery> prepared(const QString& sql)
    {
        auto q = std::make_unique<QSqlQuery>(db());
        if (!q->prepare(sql)) {
            setError(q->lastError().text());
            return nullptr;
        }
        return q;
    }

    bool exec(const QString& sql, QSqlError* error = nullptr)
    {
        QSqlQuery q(db());
        if (q.exec(sql))
            return true;
        if (error)
            *error = q.lastError();
        setError(q.lastError().text());
        return false;
    }

    bool connectSqlite(const QString& path, bool immutable);
    Status openSqlite(const Location& l, Access access);
    Status openPostgres(const Location& l, Access access);
    Status checkSchema(SchemaAccess access);
    void store(const Page& page, const QString& texts);
};

RecordStore::Status RecordStore::Worker::checkSchema(SchemaAccess access)
{
    QSqlDatabase d = db();
    const SchemaResult r = prepareSchema(d, dialect, access);
    lastCode = r.errorCode;
    {
        std::lock_guard<std::mutex> lock(mutex);
        foundVersion = r.found;
        error = r.error;
    }
    switch (r.check) {
    case SchemaCheck::Ready:
        return Status::Ok;
    case SchemaCheck::Missing:
        return Status::Missing;
    case SchemaCheck::NotAStore:
        return Status::NotAStore;
    case SchemaCheck::Newer:
        return Status::Newer;
    case SchemaCheck::Failed:
        break;
    }
    return Status::Failed;
}

bool RecordStore::Worker::connectSqlite(const QString& path, bool immutable)
{
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs);
    if (immutable) {
        d.setDatabaseName(
            QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)
            + QStringLiteral("?immutable=1"));
        options += QStringLiteral(";QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY");
    } else {
        d.setDatabaseName(path);
    }
    d.setConnectOptions(options);
    if (d.open())
        return true;
    setError(d.lastError().text());
    return false;
}

RecordStore::Status RecordStore::Worker::openSqlite(const Location& l, Access access)
{
    const QFileInfo file(l.path);
    if (file.exists() && !file.isFile()) {
        setError(QStringLiteral("not a file"));
        return Status::NotAStore;
    }
    if (access == Access::Read && !file.exists())
        return Status::Missing;
    if (access == Access::Write && !QDir().mkpath(file.absolutePath())) {
        setError(QStringLiteral("the folder %1 cannot be made").arg(file.absolutePath()));
        return Status::Unreachable;
    }
    if (!connectSqlite(l.path, false))
        return Status::Unreachable;
    auto readOnly = [](const QString& code) {
        return code.toInt() == kSqliteReadOnly || code.toInt() == kSqliteCantOpen;
    };
    // A file that is not a store is looked at before anything is set in it.
    Status s = checkSchema(SchemaAccess::Existing);
    bool immutable = false;
    if (s == Status::Failed && readOnly(lastCode)) {
        // A WAL store on a medium that cannot be written opens only so; it
        // cannot change then, so its readers need no shared memory.
        if (access == Access::Write)
            return Status::ReadOnly;
        const QString name = connection;
        close();
        connection = name;
        if (!connectSqlite(l.path, true))
            return Status::Unreachable;
        immutable = true;
        s = checkSchema(SchemaAccess::Existing);
    }
    if (s == Status::Missing && access == Access::Write) {
        // WAL: a reader never waits for a writer, so a query runs during a sync.
        if (!exec(QStringLiteral("PRAGMA journal_mode = WAL")))
            return Status::Failed;
        s = checkSchema(SchemaAccess::Create);
    }
    if (s != Status::Ok)
        return s;
    // A commit reaches the disk at the next checkpoint: a crash of the machine
    // can lose the last pages, never half of one, and they are read again.
    if (!immutable && !exec(QStringLiteral("PRAGMA synchronous = NORMAL")))
        return Status::Failed;
    if (access == Access::Write) {
        QSqlError e;
        if (!exec(beginWrite(dialect), &e))
            return readOnly(e.nativeErrorCode()) ? Status::ReadOnly : Status::Failed;
        exec(QStringLiteral("ROLLBACK"));
    }
    return Status::Ok;
}

RecordStore::Status RecordStore::Worker::openPostgres(const Location& l, Access access)
{
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
    d.setHostName(l.host);
    d.setPort(l.port);
    d.setDatabaseName(l.database);
    if (!l.user.isEmpty())
        d.setUserName(l.user);
    // No password: libpq takes it from PGPASSWORD or ~/.pgpass.
    if (qEnvironmentVariableIsEmpty("PGCONNECT_TIMEOUT"))
        d.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(kConnectTimeoutS));
    if (!d.open()) {
        setError(d.lastError().text());
        return Status::Unreachable;
    }
    // Notices ("relation ... already exists, skipping") are not the operator's.
    if (!exec(QStringLiteral("SET client_min_messages TO warning")))
        return Status::Failed;
    return checkSchema(access == Access::Write ? SchemaAccess::Create : SchemaAccess::Existing);
}

void RecordStore::Worker::store(const Page& page, const QString& texts)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (failed)
            return;
    }
    const qint64 count = page.records.size() / wire::kRecordSize;
    auto fail = [&](const QSqlError& e) {
        QSqlQuery(db()).exec(QStringLiteral("ROLLBACK"));
        std::lock_guard<std::mutex> lock(mutex);
        failed = true;
        error = e.text();
    };
    auto insertWith = [&](QSqlQuery& q) {
        q.bindValue(0, page.terminal);
        q.bindValue(1, page.month);
        q.bindValue(2, page.generation);
        q.bindValue(3, page.first);
        q.bindValue(4, page.records);
        q.bindValue(5, texts);
        return q.exec();
    };
    QSqlError e;
    if (!exec(beginWrite(dialect), &e))
        return fail(e);
    int rows = 0;
    if (count > 0) {
        if (!insertWith(*insert)) {
            // Another sync stored some of these rows meanwhile: they are the
            // same records, so this page keeps theirs and adds the rest.
            if (insert->lastError().nativeErrorCode() != QLatin1String(kUniqueViolation))
                return fail(insert->lastError());
            QSqlQuery(db()).exec(QStringLiteral("ROLLBACK"));
            if (!exec(beginWrite(dialect), &e))
                return fail(e);
            if (!insertWith(*insertIgnore))
                return fail(insertIgnore->lastError());
            rows = insertIgnore->numRowsAffected();
        } else {
            rows = insert->numRowsAffected();
        }
    }
    progress->bindValue(0, page.terminal);
    progress->bindValue(1, page.month);
    progress->bindValue(2, page.generation);
    progress->bindValue(3, page.first + quint64(count));
    if (!progress->exec())
        return fail(progress->lastError());
    if (!exec(QStringLiteral("COMMIT"), &e))
        return fail(e);
    std::lock_guard<std::mutex> lock(mutex);
    added += quint64(qMax(rows, 0));
}

RecordStore::RecordStore(const Location& location)
    : m_location(location)
    , d(std::make_unique<Worker>())
{
}

RecordStore::~RecordStore() = default;

RecordStore::Status RecordStore::open(Access access)
{
    Status status = Status::Failed;
    d->run([&] {
        d->close();
        d->connection = QStringLiteral("manova-store-%1").arg(++g_connections);
        d->dialect
            = m_location.kind == Location::Kind::SQLite ? Dialect::SQLite : Dialect::PostgreSQL;
        status = d->dialect == Dialect::SQLite ? d->openSqlite(m_location, access)
                                               : d->openPostgres(m_location, access);
        if (status == Status::Ok) {
            const Statements& s = statements(d->dialect);
            d->insert = d->prepared(s.insert);
            d->insertIgnore = d->prepared(s.insertIgnore);
            d->progress = d->prepared(QLatin1String(kProgress));
            d->state = d->prepared(QLatin1String(kState));
            if (!d->insert || !d->insertIgnore || !d->progress || !d->state)
                status = Status::Failed;
        }
        if (status != Status::Ok)
            d->close();
    });
    return status;
}

QString RecordStore::errorString() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->error;
}

int RecordStore::foundVersion() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->foundVersion;
}

bool RecordStore::monthState(const QString& terminal, const QString& month, MonthState* out)
{
    bool ok = false;
    d->run([&] {
        if (!d->state)
            return;
        QSqlQuery& q = *d->state;
        q.bindValue(0, terminal);
        q.bindValue(1, month);
        if (!q.exec()) {
            d->setError(q.lastError().text());
            return;
        }
        *out = MonthState();
        if (q.next()) {
            out->generation = q.value(0).toInt();
            out->stored = q.value(1).toULongLong();
            out->last = q.value(2).toByteArray();
        }
        q.finish();
        ok = true;
    });
    return ok;
}

bool RecordStore::storePage(Page page)
{
    // The texts are formed here, beside the terminal's reads, not on the
    // store's thread.
    QString texts = textsJson(page.records);
    std::unique_lock<std::mutex> lock(d->mutex);
    d->changed.wait(lock, [this] { return d->failed || d->queuedPages < kQueuedPages; });
    if (d->failed)
        return false;
    ++d->queuedPages;
    d->jobs.push_back([this, page = std::move(page), texts = std::move(texts)] {
        if (d->insert)
            d->store(page, texts);
        std::lock_guard<std::mutex> lock(d->mutex);
        --d->queuedPages;
    });
    lock.unlock();
    d->changed.notify_all();
    return true;
}

bool RecordStore::flush(quint64* added)
{
    d->run([] {});
    std::lock_guard<std::mutex> lock(d->mutex);
    if (added)
        *added = d->added;
    d->added = 0;
    return !d->failed;
}

bool RecordStore::failed() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->failed;
}

bool RecordStore::query(
    const QueryFilter& filter, const std::function<bool(const StoredRecord&)>& each)
{
    bool ok = false;
    d->run([&] {
        if (!d->state)
            return;
        QStringList where;
        QVariantList values;
        auto add = [&](const QString& condition, const QString& value) {
            if (value.isEmpty())
                return;
            where << condition;
            values << value;
        };
        add(QStringLiteral("terminal = ?"), filter.terminal);
        add(QStringLiteral("month >= ?"), filter.fromMonth);
        add(QStringLiteral("month <= ?"), filter.toMonth);
        if (!filter.match.isEmpty()) {
            QStringList any;
            for (int i = 1; i <= records::kRecordTexts; ++i) {
                any << statements(d->dialect).contains.arg(QStringLiteral("text%1").arg(i));
                values << filter.match;
            }
            where << QLatin1Char('(') + any.join(QLatin1String(" OR ")) + QLatin1Char(')');
        }
        QSqlQuery q(d->db());
        q.setForwardOnly(true);
        const QString sql = QStringLiteral(
            "SELECT terminal, month, generation, record_index, raw FROM records%1 ORDER BY "
            "terminal, month, generation, record_index")
                                .arg(where.isEmpty() ? QString()
                                                     : QStringLiteral(" WHERE ")
                                            + where.join(QLatin1String(" AND ")));
        if (!q.prepare(sql)) {
            d->setError(q.lastError().text());
            return;
        }
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        if (!q.exec()) {
            d->setError(q.lastError().text());
            return;
        }
        StoredRecord r;
        while (q.next()) {
            r.terminal = q.value(0).toString();
            r.month = q.value(1).toString();
            r.generation = q.value(2).toInt();
            r.index = quint32(q.value(3).toULongLong());
            r.raw = q.value(4).toByteArray();
            if (!each(r)) {
                d->setError(QString());
                return;
            }
        }
        if (q.lastError().isValid()) {
            d->setError(q.lastError().text());
            return;
        }
        ok = true;
    });
    return ok;
}

} // namespace store
