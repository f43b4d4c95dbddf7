#pragma once

// What the store's tests share: stores of both kinds, made fresh for each
// case (an SQLite file, or a database on a throwaway PostgreSQL server that
// the fixture starts), one table row per kind, and a dump of a whole store
// for comparing two of them row by row.

#include "ThrowawayServer.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

class QSqlDatabase;

class StoreFixture
{
public:
    // Starts the PostgreSQL server when its binaries are there.
    void start();
    void stop();

    bool hasPostgres() const { return m_pg.isRunning(); }
    QString postgresMissing() const { return m_missing; }
    const pgserver::ThrowawayServer& postgres() const { return m_pg; }
    QString folder() const { return m_dir.path(); }

    // A new, empty store of `kind` ("sqlite" or "postgresql"), as --db names it.
    QString newStore(const QString& kind);
    // The environment manovactl runs in: PGPASSWORD, and a home of its own.
    QProcessEnvironment environment() const;

    // Every row of both tables, in key order, raw bytes in hex.
    struct Dump
    {
        QStringList months;
        QStringList records;
        bool operator==(const Dump& o) const { return months == o.months && records == o.records; }
    };
    Dump dump(const QString& db) const;
    // A connection of this thread to the store `db` while `body` runs.
    bool withDatabase(const QString& db, const std::function<bool(QSqlDatabase&)>& body) const;
    // The rows of a query on the store, fields joined by '|'.
    QStringList query(const QString& db, const QString& sql) const;
    // The months whose count is not exactly their rows from index 0 on
    // (empty for a store that a sync left whole).
    QStringList brokenMonths(const QString& db) const;
    // Runs `sql` on the store; false with the database's words in `error`.
    bool exec(const QString& db, const QStringList& sql, QString* error = nullptr) const;

    // The "kind" column with a row for each kind of store.
    static void addKinds();

private:
    pgserver::ThrowawayServer m_pg;
    QString m_missing;
    QTemporaryDir m_dir;
    int m_stores = 0;
};

// In a test function over addKinds(): the kind, skipped when PostgreSQL is not there.
#define STORE_KIND(fixture)                                                                        \
    QFETCH(QString, kind);                                                                         \
    if (kind == QLatin1String("postgresql") && !(fixture).hasPostgres())                           \
        QSKIP(qPrintable((fixture).postgresMissing()));
