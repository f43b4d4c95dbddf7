#include "store/RecordStore.h"

#include "documents/RecordDoc.h"
#include "wire/Wire.h"

#include <QAtomicInteger>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QVariant>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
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
// SQLite's write-ahead log is copied into the store past this many pages of
// 4 KiB (64 MiB).
constexpr int kCheckpointPages = 16384;
// SQLite's result codes that the messages tell apart.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
// Between two attempts to open a store that another process is creating.
constexpr int kBusyRetryMs = 20;
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteCantOpen = 14;
// PostgreSQL's unique_violation.
constexpr const char* kUniqueViolation = "23505";

QAtomicInteger<quint64> g_connections;

// The turn of the writers to one SQLite file in this process (a site's
// terminals synced at once): a mutex each, made on first use, never freed.
std::mutex& writerTurn(const QString& file)
{
    static std::mutex guard;
    static std::map<QString, std::unique_ptr<std::mutex>> turns;
    std::lock_guard<std::mutex> lock(guard);
    std::unique_ptr<std::mutex>& turn = turns[file];
    if (!turn)
        turn = std::make_unique<std::mutex>();
    return *turn;
}

// The month's progress: the larger count wins, so a sync that runs beside
// another one never moves it back.
const char* const kProgress
    = "INSERT INTO months (terminal, month, generation, stored) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (terminal, month, generation) DO UPDATE SET stored = CASE WHEN "
      "excluded.stored > months.stored THEN excluded.stored ELSE months.stored END";

// The statements in which the dialects differ: a page's rows come in one
// statement, as the page's bytes and the kind and four texts of each record
// (SQLite: a JSON array of arrays; PostgreSQL: five text arrays).
struct Statements
{
    QString insert; // a repeat is an error (PostgreSQL) or ignored (SQLite)
    QString insertIgnore; // a repeat is ignored
    bool withProgress = false; // the statement also writes the progress row, and counts the rows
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
                                  "FROM json_each(CAST(? AS TEXT)) AS e")
                       .arg(columns)
                       .arg(wire::kRecordSize);
        s.insertIgnore = s.insert;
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

// The newest generation of each month of a terminal, its count and its last record.
const char* const kTerminalState
    = "SELECT m.month, m.generation, m.stored, r.raw FROM months m LEFT JOIN records r ON "
      "r.terminal = m.terminal AND r.month = m.month AND r.generation = m.generation AND "
      "r.record_index = m.stored - 1 WHERE m.terminal = ? AND m.generation = (SELECT "
      "max(x.generation) FROM months x WHERE x.terminal = m.terminal AND x.month = m.month)";

// The newest generation of a month, its count and its last record.
const char* const kState
    = "SELECT m.generation, m.stored, r.raw FROM months m LEFT JOIN records r ON r.terminal = "
      "m.terminal AND r.month = m.month AND r.generation = m.generation AND r.record_index = "
      "m.stored - 1 WHERE m.terminal = ? AND m.month = ? ORDER BY m.generation DESC LIMIT 1";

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
    QString connectionPath; // SQLite: the file, as the writers' turn knows it
    bool opened = false;
    Dialect dialect = Dialect::SQLite;
    QString lastCode; // of the last failed statement or schema check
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
    QString errorCopy()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return error;
    }

    QSqlDatabase db() const { return QSqlDatabase::database(connection, false); }

    void close()
    {
        insert.reset();
        insertIgnore.reset();
        progress.reset();
        state.reset();
        opened = false;
        if (connection.isEmpty())
            return;
        {
            QSqlDatabase d = db();
            d.close();
        }
        QSqlDatabase::removeDatabase(connection);
        connection.clear();
    }

    // The statement `sql` in `slot`, prepared on first use (each one costs
    // PostgreSQL a round trip, which a sync with nothing new never needs).
    QSqlQuery* prepared(std::unique_ptr<QSqlQuery>& slot, const QString& sql)
    {
        if (!slot) {
            auto q = std::make_unique<QSqlQuery>(db());
            if (!q->prepare(sql)) {
                setError(q->lastError().text());
                return nullptr;
            }
            slot = std::move(q);
        }
        return slot.get();
    }

    bool exec(const QString& sql, QSqlError* error = nullptr)
    {
        QSqlQuery q(db());
        if (q.exec(sql))
            return true;
        if (error)
            *error = q.lastError();
        lastCode = q.lastError().nativeErrorCode();
        setError(q.lastError().text());
        return false;
    }

    bool connectSqlite(const QString& path, bool immutable);
    Status openSqlite(const Location& l, Access access);
    Status openSqliteWaiting(const Location& l, Access access);
    Status openPostgres(const Location& l, Access access);
    Status checkSchema(SchemaAccess access);
    void store(const Page& page, const QList<QByteArray>& texts);
    // PostgreSQL commits pages without waiting for the disk; this waits,
    // for them all, with a commit that does (see flush()).
    void syncPoint();
    // The key of the last page stored since the last sync point.
    QString lastTerminal;
    QString lastMonth;
    int lastGeneration = 0;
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
    connectionPath = QFileInfo(path).absoluteFilePath();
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

RecordStore::Status RecordStore::Worker::openSqliteWaiting(const Location& l, Access access)
{
    // Two processes that open a new store at once: one of them may meet the
    // file's lock while the other turns it to WAL or makes its tables, where
    // SQLite does not wait on the busy time-out. It waits here.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        lastCode.clear();
        const Status status = openSqlite(l, access);
        const int code = lastCode.toInt();
        const bool busy = code == kSqliteBusy || code == kSqliteLocked;
        if (status == Status::Ok || !busy || clock.elapsed() > kBusyTimeoutMs)
            return status;
        const QString name = connection;
        close();
        connection = name;
        QThread::msleep(kBusyRetryMs);
    }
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
    // A sync writes tens of megabytes: the log is copied into the file once,
    // when the last connection closes or past kCheckpointPages, instead of
    // every 1000 pages on the way.
    if (access == Access::Write
        && !exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(kCheckpointPages)))
        return Status::Failed;
    if (access == Access::Write) {
        const std::lock_guard<std::mutex> turn(writerTurn(connectionPath));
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
    // No password: libpq takes it from PGPASSWORD or ~/.pgpass. Settings of
    // the session go with the connect: notices ("relation ... already exists,
    // skipping") are not the operator's, and a page's commit does not wait
    // for the disk: a crash of the server can lose the last pages, never half
    // of one, and they are read again; flush() waits for them all at the end
    // of each month.
    QStringList options { QStringLiteral(
        "options='-c client_min_messages=warning -c synchronous_commit=off'") };
    if (qEnvironmentVariableIsEmpty("PGCONNECT_TIMEOUT"))
        options << QStringLiteral("connect_timeout=%1").arg(kConnectTimeoutS);
    d.setConnectOptions(options.join(QLatin1Char(';')));
    if (!d.open()) {
        setError(d.lastError().text());
        return Status::Unreachable;
    }
    return checkSchema(access == Access::Write ? SchemaAccess::Create : SchemaAccess::Existing);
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
    if (!sql.withProgress && !exec(beginWrite(dialect), &e))
        return fail(e);
    if (count > 0 || sql.withProgress) {
        QSqlQuery* q = prepared(insert, sql.insert);
        if (!writeWith(q)) {
            // Another sync stored some of these rows meanwhile: they are the
            // same records, so this page keeps theirs and adds the rest.
            if (!q || q->lastError().nativeErrorCode() != QLatin1String(kUniqueViolation))
                return failWith(q);
            if (!sql.withProgress) {
                QSqlQuery(db()).exec(QStringLiteral("ROLLBACK"));
                if (!exec(beginWrite(dialect), &e))
                    return fail(e);
            }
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
}

void RecordStore::Worker::syncPoint()
{
    if (dialect != Dialect::PostgreSQL || lastTerminal.isEmpty())
        return;
    // A commit that waits for the disk waits for every one before it: the
    // log is written in order. It must write something, so the last
    // progress row is written again as it is.
    QSqlError e;
    QSqlQuery q(db());
    if (!exec(beginWrite(dialect), &e)
        || !exec(QStringLiteral("SET LOCAL synchronous_commit TO on"), &e)
        || !q.prepare(QStringLiteral("UPDATE months SET stored = stored WHERE terminal = ? AND "
                                     "month = ? AND generation = ?"))) {
        QSqlQuery(db()).exec(QStringLiteral("ROLLBACK"));
        std::lock_guard<std::mutex> lock(mutex);
        failed = true;
        error = e.isValid() ? e.text() : q.lastError().text();
        return;
    }
    q.addBindValue(lastTerminal);
    q.addBindValue(lastMonth);
    q.addBindValue(lastGeneration);
    if (!q.exec() || !exec(QStringLiteral("COMMIT"), &e)) {
        QSqlQuery(db()).exec(QStringLiteral("ROLLBACK"));
        std::lock_guard<std::mutex> lock(mutex);
        failed = true;
        error = q.lastError().isValid() ? q.lastError().text() : e.text();
        return;
    }
    lastTerminal.clear();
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
        status = d->dialect == Dialect::SQLite ? d->openSqliteWaiting(m_location, access)
                                               : d->openPostgres(m_location, access);
        d->opened = status == Status::Ok;
        if (!d->opened)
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
        QSqlQuery* statement = d->opened ? d->prepared(d->state, QLatin1String(kState)) : nullptr;
        if (!statement)
            return;
        QSqlQuery& q = *statement;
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

bool RecordStore::terminalState(const QString& terminal, QHash<QString, MonthState>* out)
{
    bool ok = false;
    d->run([&] {
        if (!d->opened)
            return;
        QSqlQuery q(d->db());
        q.setForwardOnly(true);
        q.prepare(QLatin1String(kTerminalState));
        q.addBindValue(terminal);
        if (!q.exec()) {
            d->setError(q.lastError().text());
            return;
        }
        out->clear();
        while (q.next()) {
            MonthState& m = (*out)[q.value(0).toString()];
            m.generation = q.value(1).toInt();
            m.stored = q.value(2).toULongLong();
            m.last = q.value(3).toByteArray();
        }
        ok = true;
    });
    return ok;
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
        if (!d->opened)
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
            for (int i = 1; i <= documents::records::kRecordTexts; ++i) {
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
