#pragma once

// The store's tables, the same for SQLite and PostgreSQL, and their version:
// a newer tool upgrades an older store in one transaction, an older tool
// refuses a newer store. Qt SQL only; runs on the connection's own thread.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

namespace store {

enum class Dialect {
    SQLite,
    PostgreSQL,
};

// The statements that bring a store from the version before to `version`.
// "{bytes}" stands for the dialect's binary type (BLOB, BYTEA).
struct SchemaStep
{
    int version = 0;
    QStringList statements;
};

// Every step, oldest first; the last one's version is the current one.
const QVector<SchemaStep>& schemaSteps();
int currentVersion(const QVector<SchemaStep>& steps = schemaSteps());

enum class SchemaAccess {
    Create, // a store that is not there yet is made
    Existing, // a store must be there already (it is still upgraded)
};

enum class SchemaCheck {
    Ready, // at the current version (made or upgraded when it was not)
    Missing, // no store there (Existing only)
    NotAStore, // the file or database holds something else; nothing was changed
    Newer, // made by a newer tool; nothing was changed
    Failed, // a query failed; nothing was changed
};

struct SchemaResult
{
    SchemaCheck check = SchemaCheck::Failed;
    int found = 0; // the version the store had (0: none)
    QString error; // the database's words, for Failed and NotAStore
    QString errorCode; // the database's code for them (QSqlError::nativeErrorCode)
};

// Checks the store on the open connection `db`, and makes or upgrades it in
// one transaction where `access` allows.
SchemaResult prepareSchema(QSqlDatabase& db, Dialect dialect, SchemaAccess access,
    const QVector<SchemaStep>& steps = schemaSteps());

// The statement that opens a write transaction: SQLite takes the write lock
// at once (BEGIN IMMEDIATE), so a second writer waits on the busy time-out
// instead of failing later.
QString beginWrite(Dialect dialect);

} // namespace store
