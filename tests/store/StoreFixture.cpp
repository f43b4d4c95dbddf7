/*
 * Gives tests fresh SQLite files or PostgreSQL databases and reads them back as plain strings that
 * can be compared. Reads and statements go through withDatabase(), which opens a short-lived
 * connection under a new name, hands it to a callback and removes it again; rows() turns a result
 * into one string per row. start() has to come before any PostgreSQL store is made, and when the
 * server cannot run it records the reason instead of failing. The server, the temporary folder and
 * the counter that names the stores are shared by all stores of one fixture.
 */
#include "StoreFixture.h"

#include "store/Location.h"

#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QVariant>

namespace {

QStringList rows(QSqlDatabase& d, const QString& sql);

} // namespace

// Returns what `body` returns, or false when the location does not parse or the database does not
// open. A parse failure returns before a connection is registered, so there is nothing to remove.
bool StoreFixture::withDatabase(
    const QString& db, const std::function<bool(QSqlDatabase&)>& body) const
{
    // Numbered names (fixture-1, fixture-2) keep connections apart: addDatabase() with a name in
    // use would replace the connection that has it.
    static int connections = 0;
    const QString name = QStringLiteral("fixture-%1").arg(++connections);
    bool ok = false;
    {
        // The block makes `d` go out of scope before removeDatabase(), which must not run while a
        // QSqlDatabase or a query still uses the connection. For the same reason `body` must not
        // keep a copy of either.
        store::Location l;
        QString error;
        if (!store::parseLocation(db, &l, &error))
            return false;
        QSqlDatabase d;
        if (l.kind == store::Location::Kind::SQLite) {
            d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            d.setDatabaseName(l.path);
        } else {
            d = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            d.setHostName(l.host);
            d.setPort(l.port);
            d.setDatabaseName(l.database);
            d.setUserName(l.user);
            // The location has no password, so it comes from the fixture's server.
            d.setPassword(m_pg.password());
        }
        if (d.open())
            ok = body(d);
        else
            qWarning("fixture: %s", qPrintable(d.lastError().text()));
        d.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

namespace {

// One string per row. A failed query gives a single row with the database's message, so that a
// comparison in a test shows the reason.
QStringList rows(QSqlDatabase& d, const QString& sql)
{
    QStringList out;
    QSqlQuery q(d);
    // Rows are read once from first to last, so the query need not cache them.
    q.setForwardOnly(true);
    if (!q.exec(sql))
        return { q.lastError().text() };
    // The record's shape once: building it for every field of every row
    // was most of a large dump's time.
    const int columns = q.record().count();
    while (q.next()) {
        QStringList fields;
        for (int i = 0; i < columns; ++i) {
            const QVariant v = q.value(i);
            // Bytes are written in hex because toString() would decode them as text and could lose
            // some: the bytes 01 ff become "01ff".
            fields << (v.type() == QVariant::ByteArray
                    ? QString::fromLatin1(v.toByteArray().toHex())
                    : v.toString());
        }
        out << fields.join(QLatin1Char('|'));
    }
    return out;
}

} // namespace

// A missing server is no failure: m_missing keeps the reason, from available() or from start(),
// and STORE_KIND shows it when it skips the PostgreSQL row.
void StoreFixture::start()
{
    QVERIFY(m_dir.isValid());
    if (!pgserver::ThrowawayServer::available(&m_missing))
        return;
    QString error;
    if (!m_pg.start(&error))
        m_missing = QStringLiteral("the PostgreSQL server did not start: %1").arg(error);
}

void StoreFixture::stop()
{
    m_pg.stop();
}

// For "sqlite" only a path is returned, such as store1.sqlite in the fixture's folder, and the
// file appears when something opens it. Any other kind creates a PostgreSQL database at once; if
// that fails, there is a warning and the URL is returned all the same.
QString StoreFixture::newStore(const QString& kind)
{
    const QString name = QStringLiteral("store%1").arg(++m_stores);
    if (kind == QLatin1String("sqlite"))
        return m_dir.filePath(name + QStringLiteral(".sqlite"));
    QString error;
    if (!m_pg.createDatabase(name, &error))
        qWarning("fixture: %s", qPrintable(error));
    return m_pg.url(name);
}

QProcessEnvironment StoreFixture::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), m_pg.password());
    // Both folders lie in the fixture's temporary folder, which keeps the tool away from the
    // user's own files.
    env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("home/share")));
    return env;
}

// The ORDER BY clauses make two dumps comparable whatever order the rows were stored in. A store
// that does not open gives an empty dump, as the result of withDatabase() is not passed on.
StoreFixture::Dump StoreFixture::dump(const QString& db) const
{
    Dump out;
    withDatabase(db, [&](QSqlDatabase& d) {
        out.months = rows(d,
            QStringLiteral("SELECT terminal, month, generation, stored FROM months ORDER BY "
                           "terminal, month, generation"));
        out.records = rows(d,
            QStringLiteral("SELECT terminal, month, generation, record_index, kind, text1, text2, "
                           "text3, text4, raw FROM records ORDER BY terminal, month, generation, "
                           "record_index"));
        return true;
    });
    return out;
}

QStringList StoreFixture::query(const QString& db, const QString& sql) const
{
    QStringList out;
    withDatabase(db, [&](QSqlDatabase& d) {
        out = rows(d, sql);
        return true;
    });
    return out;
}

// `held` counts a month's rows below `stored`, `total` all its rows, and both must equal `stored`.
// With stored = 3, rows 0, 1, 3 give held 2 and total 3, a gap; rows 0 to 3 give held 3 and total
// 4, a row too many. Either month is returned with its counts.
QStringList StoreFixture::brokenMonths(const QString& db) const
{
    // The tables come in one transaction: a store killed before has none.
    QStringList tables;
    withDatabase(db, [&](QSqlDatabase& d) {
        tables = d.tables();
        return true;
    });
    if (!tables.contains(QLatin1String("months")))
        return tables.contains(QLatin1String("records"))
            ? QStringList { QStringLiteral("records without months") }
            : QStringList();
    // A month's count must be exactly its rows, from index 0 on.
    return query(db,
        QStringLiteral("SELECT m.terminal, m.month, m.generation, m.stored, (SELECT count(*) FROM "
                       "records r WHERE r.terminal = m.terminal AND r.month = m.month AND "
                       "r.generation = m.generation AND r.record_index < m.stored) AS held, "
                       "(SELECT count(*) FROM records r WHERE r.terminal = m.terminal AND r.month "
                       "= m.month AND r.generation = m.generation) AS total FROM months m WHERE "
                       "m.stored <> (SELECT count(*) FROM records r WHERE r.terminal = m.terminal "
                       "AND r.month = m.month AND r.generation = m.generation AND r.record_index < "
                       "m.stored) OR m.stored <> (SELECT count(*) FROM records r WHERE r.terminal "
                       "= m.terminal AND r.month = m.month AND r.generation = m.generation)"));
}

// Stops at the first statement that fails. No transaction is opened here, so the statements before
// it keep their effect. `error` is filled only by a failed statement, not when the store does not
// open.
bool StoreFixture::exec(const QString& db, const QStringList& sql, QString* error) const
{
    return withDatabase(db, [&](QSqlDatabase& d) {
        for (const QString& s : sql) {
            QSqlQuery q(d);
            if (!q.exec(s)) {
                if (error)
                    *error = q.lastError().text();
                return false;
            }
        }
        return true;
    });
}

void StoreFixture::addKinds()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}
