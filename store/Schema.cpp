#include "store/Schema.h"

#include "wire/Wire.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace store {

namespace {

// Tables this store owns; in PostgreSQL others may share the database.
const char* const kOwnTables[] = { "store_schema", "months", "records", "terminals" };

QString sqlFor(const QString& statement, Dialect dialect)
{
    QString s = statement;
    s.replace(QLatin1String("{bytes}"),
        dialect == Dialect::SQLite ? QLatin1String("BLOB") : QLatin1String("BYTEA"));
    return s;
}

bool run(QSqlDatabase& db, const QString& statement, SchemaResult* r)
{
    QSqlQuery q(db);
    if (q.exec(statement))
        return true;
    r->error = q.lastError().text();
    r->errorCode = q.lastError().nativeErrorCode();
    return false;
}

// What a database holds: the version of the store in it (0: none of the
// store's tables), or something else.
struct Found
{
    bool read = false; // false: the catalog or the version could not be read
    bool foreign = false; // tables that are not a store's, or no version in it
    int version = 0;
    QSqlError error;
};

Found inspect(QSqlDatabase& db, Dialect dialect)
{
    Found f;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const QString sql = dialect == Dialect::SQLite
        ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                         "'sqlite\\_%' ESCAPE '\\'")
        // The catalog lists every table; information_schema only those that
        // this role has rights on, which would make a store it may not read
        // look missing.
        : QStringLiteral("SELECT c.relname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace "
                         "n ON n.oid = c.relnamespace WHERE n.nspname = current_schema() AND "
                         "c.relkind IN ('r', 'p', 'v', 'm', 'f')");
    if (!q.exec(sql)) {
        f.error = q.lastError();
        return f;
    }
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    f.read = true;
    if (!names.contains(QLatin1String("store_schema"))) {
        // SQLite: one file is one database, and a store is alone in it.
        f.foreign = dialect == Dialect::SQLite && !names.isEmpty();
        for (const char* own : kOwnTables)
            f.foreign = f.foreign || names.contains(QLatin1String(own));
        return f;
    }
    QSqlQuery v(db);
    if (!v.exec(QStringLiteral("SELECT version FROM store_schema"))) {
        f.read = false;
        f.error = v.lastError();
    } else if (v.next()) {
        f.version = v.value(0).toInt();
    } else {
        f.foreign = true;
    }
    return f;
}

// SQLite reads any file lazily: its first query tells a database from other
// bytes (SQLITE_NOTADB).
bool notADatabase(const QSqlError& error, Dialect dialect)
{
    return dialect == Dialect::SQLite && error.nativeErrorCode() == QLatin1String("26");
}

} // namespace

const QVector<SchemaStep>& schemaSteps()
{
    // One row per month of a terminal and generation: how many of its records
    // (from index 0 on) are stored. A page's rows and this row are committed
    // together, so the count never runs ahead of the rows.
    static const QVector<SchemaStep> steps = {
        { 1,
            {
                QStringLiteral("CREATE TABLE store_schema (version INTEGER NOT NULL)"),
                QStringLiteral("CREATE TABLE months ("
                               "terminal TEXT NOT NULL, "
                               "month TEXT NOT NULL, "
                               "generation INTEGER NOT NULL, "
                               "stored BIGINT NOT NULL, "
                               "PRIMARY KEY (terminal, month, generation))"),
                QStringLiteral("CREATE TABLE records ("
                               "terminal TEXT NOT NULL, "
                               "month TEXT NOT NULL, "
                               "generation INTEGER NOT NULL, "
                               "record_index BIGINT NOT NULL, "
                               "kind TEXT NOT NULL, "
                               "text1 TEXT NOT NULL, "
                               "text2 TEXT NOT NULL, "
                               "text3 TEXT NOT NULL, "
                               "text4 TEXT NOT NULL, "
                               "raw {bytes} NOT NULL CHECK (length(raw) = %1), "
                               "PRIMARY KEY (terminal, month, generation, record_index))")
                    .arg(wire::kRecordSize),
            } },
        // The device each serial number was seen on: its MAC address (empty:
        // the terminal names none) and its name in a site file (empty: synced
        // without one), so that a second device reporting the same serial is
        // refused instead of merged into the first one's months.
        { 2,
            {
                QStringLiteral("CREATE TABLE terminals ("
                               "terminal TEXT NOT NULL PRIMARY KEY, "
                               "mac TEXT NOT NULL, "
                               "site_name TEXT NOT NULL)"),
            } },
    };
    return steps;
}

int currentVersion(const QVector<SchemaStep>& steps)
{
    return steps.isEmpty() ? 0 : steps.last().version;
}

QString beginWrite(Dialect dialect)
{
    return dialect == Dialect::SQLite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN");
}

SchemaResult prepareSchema(
    QSqlDatabase& db, Dialect dialect, SchemaAccess access, const QVector<SchemaStep>& steps)
{
    SchemaResult r;
    const int current = currentVersion(steps);
    // The state of `f` in `r`; true when nothing is to be done (or can be).
    auto settled = [&](const Found& f) {
        r.found = f.version;
        if (!f.read) {
            r.error = f.error.text();
            r.errorCode = f.error.nativeErrorCode();
            r.check = notADatabase(f.error, dialect) ? SchemaCheck::NotAStore : SchemaCheck::Failed;
        } else if (f.foreign) {
            r.check = SchemaCheck::NotAStore;
        } else if (f.version == current) {
            r.check = SchemaCheck::Ready;
        } else if (f.version > current) {
            r.check = SchemaCheck::Newer;
        } else if (f.version == 0 && access == SchemaAccess::Existing) {
            r.check = SchemaCheck::Missing;
        } else {
            return false;
        }
        return true;
    };
    // The common case in one query: a store at the current version.
    {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT version FROM store_schema")) && q.next()
            && q.value(0).toInt() == current && !q.next()) {
            r.found = current;
            r.check = SchemaCheck::Ready;
            return r;
        }
    }
    if (settled(inspect(db, dialect)))
        return r;

    // Made or upgraded in one transaction; another tool may be at it too, so
    // the store is looked at again once the write lock is held.
    if (!run(db, beginWrite(dialect), &r)) {
        r.check = SchemaCheck::Failed;
        return r;
    }
    auto rollBack = [&](SchemaCheck check) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        r.check = check;
        return r;
    };
    if (dialect == Dialect::PostgreSQL
        && !run(db, QStringLiteral("SELECT pg_advisory_xact_lock(7216430512)"), &r))
        return rollBack(SchemaCheck::Failed);
    const Found now = inspect(db, dialect);
    if (settled(now))
        return rollBack(r.check); // another tool made or changed it meanwhile
    for (const SchemaStep& step : steps) {
        if (step.version <= now.version)
            continue;
        for (const QString& statement : step.statements) {
            if (!run(db, sqlFor(statement, dialect), &r))
                return rollBack(SchemaCheck::Failed);
        }
    }
    QSqlQuery set(db);
    if (!run(db, QStringLiteral("DELETE FROM store_schema"), &r))
        return rollBack(SchemaCheck::Failed);
    set.prepare(QStringLiteral("INSERT INTO store_schema (version) VALUES (?)"));
    set.addBindValue(current);
    if (!set.exec()) {
        r.error = set.lastError().text();
        r.errorCode = set.lastError().nativeErrorCode();
        return rollBack(SchemaCheck::Failed);
    }
    if (!run(db, QStringLiteral("COMMIT"), &r))
        return rollBack(SchemaCheck::Failed);
    r.check = SchemaCheck::Ready;
    return r;
}

} // namespace store
