// RecordStore's connection: its opening (the SQLite file or the PostgreSQL
// server, the schema checked, made or upgraded, the writers' turn), the
// months' states and the query. The worker's thread and queue are in
// store/RecordStoreWorker.h, the writing of pages in store/RecordStorePages.cpp.

#include "store/RecordStore.h"

#include "documents/RecordDoc.h"
#include "store/RecordStoreWorker.h"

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

#include <map>
#include <memory>
#include <mutex>

namespace store {

namespace {

// How long a statement waits for another writer's transaction (SQLite).
constexpr int kBusyTimeoutMs = 10000;
// How long a write transaction waits for writers of other processes to one
// SQLite file, in turns of the busy time-out: syncs of many terminals started
// as separate processes take the file one after another.
constexpr qint64 kWriterWaitMs = 30 * 60 * 1000;
// How long a connect to a PostgreSQL server may take, unless PGCONNECT_TIMEOUT says.
constexpr int kConnectTimeoutS = 10;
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
// PostgreSQL's insufficient_privilege and read_only_sql_transaction.
constexpr const char* kPgDenied = "42501";
constexpr const char* kPgReadOnly = "25006";

// Each kind of statement a sync writes with, on no rows: a store that lets
// this connection read but not write refuses one of them.
const char* const kWriteProbes[] = {
    "INSERT INTO records SELECT * FROM records WHERE 1 = 0",
    "INSERT INTO months SELECT * FROM months WHERE 1 = 0",
    "UPDATE months SET stored = stored WHERE 1 = 0",
    "INSERT INTO terminals SELECT * FROM terminals WHERE 1 = 0",
    "UPDATE terminals SET site_name = site_name WHERE 1 = 0",
};

bool sqliteBusy(const QSqlError& e)
{
    const int code = e.nativeErrorCode().toInt();
    return code == kSqliteBusy || code == kSqliteLocked;
}

QAtomicInteger<quint64> g_connections;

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

} // namespace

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

bool RecordStore::Worker::beginWriting(QSqlError* error)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QSqlError e;
        if (exec(beginWrite(dialect), &e))
            return true;
        if (dialect != Dialect::SQLite || !sqliteBusy(e) || clock.elapsed() > kWriterWaitMs) {
            if (sqliteBusy(e)) {
                setError(QStringLiteral("%1: other processes held its write lock for %2 minutes; "
                                        "one SQLite file takes one writer at a time")
                             .arg(e.text())
                             .arg(clock.elapsed() / 60000));
                e = QSqlError(QString(), errorCopy(), e.type(), e.nativeErrorCode());
            }
            if (error)
                *error = e;
            return false;
        }
    }
}

bool RecordStore::Worker::probeWrite(QSqlError* error)
{
    if (!beginWriting(error))
        return false;
    // PostgreSQL takes them in one round trip; SQLite one statement a call.
    QStringList probes;
    for (const char* probe : kWriteProbes)
        probes << QLatin1String(probe);
    if (dialect == Dialect::PostgreSQL)
        probes = QStringList { probes.join(QLatin1String("; ")) };
    bool ok = true;
    for (const QString& probe : qAsConst(probes)) {
        if (!exec(probe, error)) {
            ok = false;
            break;
        }
    }
    QSqlQuery(db()).exec(QStringLiteral("ROLLBACK"));
    return ok;
}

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
        closeToReconnect();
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
    if (access == Access::Write && !l.makeFolder && !QFileInfo(file.absolutePath()).isDir()) {
        setError(QStringLiteral("the folder %1 does not exist").arg(file.absolutePath()));
        return Status::Unreachable;
    }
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
        closeToReconnect();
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
    this->immutable = immutable;
    if (access == Access::Write) {
        const std::lock_guard<std::mutex> turn(writerTurn(connectionPath));
        QSqlError e;
        if (!probeWrite(&e))
            return readOnly(e.nativeErrorCode()) ? Status::ReadOnly : Status::Failed;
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
    const Status s
        = checkSchema(access == Access::Write ? SchemaAccess::Create : SchemaAccess::Existing);
    if (s != Status::Ok || access != Access::Write)
        return s;
    QSqlError e;
    if (probeWrite(&e))
        return Status::Ok;
    const QString code = e.nativeErrorCode();
    return code == QLatin1String(kPgDenied) || code == QLatin1String(kPgReadOnly) ? Status::ReadOnly
                                                                                  : Status::Failed;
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
        const QString sql = QStringLiteral(
            "SELECT terminal, month, generation, record_index, raw FROM records%1 ORDER BY "
            "terminal, month, generation, record_index")
                                .arg(where.isEmpty() ? QString()
                                                     : QStringLiteral(" WHERE ")
                                            + where.join(QLatin1String(" AND ")));
        StoredRecord r;
        ok = d->select(sql, values, [&](const QSqlQuery& q) {
            r.terminal = q.value(0).toString();
            r.month = q.value(1).toString();
            r.generation = q.value(2).toInt();
            r.index = quint32(q.value(3).toULongLong());
            r.raw = q.value(4).toByteArray();
            return each(r);
        });
    });
    return ok;
}

bool RecordStore::readGeneration(const QString& terminal, const QString& month, int generation,
    quint64 from, const std::function<bool(quint64, const QByteArray&)>& each)
{
    bool ok = false;
    d->run([&] {
        ok = d->opened
            && d->select(QStringLiteral("SELECT record_index, raw FROM records WHERE terminal = ? "
                                        "AND month = ? AND generation = ? AND record_index >= ? "
                                        "ORDER BY record_index"),
                { terminal, month, generation, from }, [&](const QSqlQuery& q) {
                    return each(q.value(0).toULongLong(), q.value(1).toByteArray());
                });
    });
    return ok;
}

bool RecordStore::Worker::select(const QString& sql, const QVariantList& values,
    const std::function<bool(const QSqlQuery&)>& row)
{
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        setError(q.lastError().text());
        return false;
    }
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    if (!q.exec()) {
        setError(q.lastError().text());
        return false;
    }
    while (q.next()) {
        if (!row(q)) {
            setError(QString());
            return false;
        }
    }
    // A row that cannot be read (a damaged file) ends the rows with an error.
    if (q.lastError().isValid()) {
        setError(q.lastError().text());
        return false;
    }
    return true;
}

} // namespace store
