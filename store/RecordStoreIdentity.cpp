// RecordStore's terminals table: the device each serial number was seen on.

#include "store/RecordStore.h"

#include "store/RecordStoreWorker.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <functional>
#include <mutex>

namespace store {

namespace {

// An empty text as a value, not as NULL (as Qt binds a null QString).
QVariant text(const QString& value)
{
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

} // namespace

// `values` bind to the `?` marks by position, so their order must follow the SQL text. A caller
// that wants rows passes `q` and steps it with next(); without `q` the result ends with the call.
bool RecordStore::Worker::execWith(const char* sql, const QVariantList& values, QSqlQuery* q)
{
    QSqlQuery own(db());
    QSqlQuery& query = q ? *q : own;
    query.prepare(QLatin1String(sql));
    for (const QVariant& v : values)
        query.addBindValue(v);
    if (query.exec())
        return true;
    setError(query.lastError().text());
    return false;
}

// No row is a success: true with `known` false and `out` left as it was. When the statement fails,
// `known` is not written either.
bool RecordStore::Worker::selectIdentity(const QString& serial, TerminalIdentity* out, bool* known)
{
    QSqlQuery q(db());
    if (!execWith("SELECT mac, site_name FROM terminals WHERE terminal = ?", { serial }, &q))
        return false;
    *known = q.next();
    if (*known) {
        out->serial = serial;
        out->mac = q.value(0).toString();
        out->site = q.value(1).toString();
    }
    return true;
}

// Not to be nested: the writers' turn is a plain mutex, so a `body` that came back here would wait
// for itself on SQLite.
bool RecordStore::Worker::inWriteTransaction(const std::function<bool()>& body)
{
    if (!opened)
        return false;
    // Declared outside the `if` so that the turn is held until COMMIT or ROLLBACK is through; for
    // PostgreSQL it stays empty.
    std::unique_lock<std::mutex> turn;
    if (dialect == Dialect::SQLite)
        turn = std::unique_lock<std::mutex>(writerTurn(connectionPath));
    QSqlError e;
    if (!beginWriting(&e)) {
        setError(e.text());
        return false;
    }
    if (body()) {
        if (exec(QStringLiteral("COMMIT"), &e))
            return true;
        setError(e.text());
    }
    // Reached when `body` returned false and when COMMIT failed. It bypasses exec(), which would
    // replace the first error's text if the rollback failed too.
    QSqlQuery(db()).exec(QStringLiteral("ROLLBACK"));
    return false;
}

bool RecordStore::identityOf(const QString& serial, TerminalIdentity* out, bool* known)
{
    bool ok = false;
    d->run([&] { ok = d->opened && d->selectIdentity(serial, out, known); });
    return ok;
}

bool RecordStore::claimIdentity(const TerminalIdentity& seen, TerminalIdentity* stored)
{
    bool ok = false;
    d->run([&] {
        ok = d->inWriteTransaction([&] {
            // Another sync of the same serial may record its device
            // meanwhile: the first one's row stands, and the others compare
            // with it.
            bool known = false;
            if (!d->execWith("INSERT INTO terminals (terminal, mac, site_name) VALUES (?, ?, ?) ON "
                             "CONFLICT (terminal) DO NOTHING",
                    { seen.serial, text(seen.mac), text(seen.site) })
                || !d->selectIdentity(seen.serial, stored, &known))
                return false;
            if (!known) {
                d->setError(QStringLiteral("the terminal's row was not kept"));
                return false;
            }
            // The name changes only for the same device: stored "A" and seen "B" go on to the
            // UPDATE, while an empty seen name leaves "A".
            if (seen.site.isEmpty() || stored->site == seen.site || !sameDevice(*stored, seen))
                return true;
            stored->site = seen.site;
            return d->execWith("UPDATE terminals SET site_name = ? WHERE terminal = ?",
                { seen.site, seen.serial });
        });
    });
    return ok;
}

// The row is read before it is deleted, in one transaction, so `forgotten` is what was removed. A
// serial without a row gives true with `known` false.
bool RecordStore::forgetIdentity(const QString& serial, TerminalIdentity* forgotten, bool* known)
{
    bool ok = false;
    d->run([&] {
        ok = d->inWriteTransaction([&] {
            return d->selectIdentity(serial, forgotten, known)
                && d->execWith("DELETE FROM terminals WHERE terminal = ?", { serial });
        });
    });
    return ok;
}

} // namespace store
