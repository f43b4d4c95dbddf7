#pragma once

// Private to the files of RecordStore: the connection's worker (its thread,
// its queue of jobs, its prepared statements), the turn of the writers to one
// SQLite file and the statements in which the dialects differ.

#include "store/RecordStore.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace store {

// The turn of the writers to one SQLite file in this process (a site's
// terminals synced at once): a mutex each, made on first use, never freed.
std::mutex& writerTurn(const QString& file);

// The month's progress: the larger count wins, so a sync that runs beside
// another one never moves it back.
extern const char* const kProgress;

// The statements in which the dialects differ: a page's rows come in one
// statement, as the page's bytes and the kind and four texts of each record
// (SQLite: a JSON array of arrays; PostgreSQL: five text arrays).
struct Statements
{
    QString insert; // a repeat is an error (PostgreSQL) or ignored (SQLite)
    QString insertIgnore; // PostgreSQL: a repeat is ignored, for the retry after one
    bool withProgress = false; // the statement also writes the progress row, and counts the rows
    QString contains; // %1: a column; true when it holds the bound text
};

const Statements& statements(Dialect dialect);

// The key of a month's generation in Worker::committed.
QString committedKey(const QString& terminal, const QString& month, int generation);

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
    bool immutable = false; // SQLite: opened read-only on a medium that cannot be written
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
        madeDurable = false;
        if (connection.isEmpty())
            return;
        {
            QSqlDatabase d = db();
            d.close();
        }
        QSqlDatabase::removeDatabase(connection);
        connection.clear();
    }
    // close(), keeping the connection's name for connecting again.
    void closeToReconnect()
    {
        const QString name = connection;
        close();
        connection = name;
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

    // The rows of the SELECT `sql` with `values`, each to `row`; false from
    // it ends them (with an empty error). False on an error, which is kept.
    bool select(const QString& sql, const QVariantList& values,
        const std::function<bool(const QSqlQuery&)>& row);
    // The dialect's write transaction begun; SQLite's writers of other
    // processes are waited for, past the busy time-out, up to kWriterWaitMs.
    bool beginWriting(QSqlError* error);
    // Whether a sync can write every table it writes: each statement's kind
    // tried on no rows, in a transaction rolled back.
    bool probeWrite(QSqlError* error);
    // `body` in a write transaction (the writers' turn taken for SQLite),
    // committed when it returns true, else rolled back.
    bool inWriteTransaction(const std::function<bool()>& body);
    // Runs `sql` with `values` (in `q` when given); false with its error set.
    bool execWith(const char* sql, const QVariantList& values, QSqlQuery* q = nullptr);
    // The device the terminals table holds for `serial`; `known` false: none.
    bool selectIdentity(const QString& serial, TerminalIdentity* out, bool* known);
    bool connectSqlite(const QString& path, bool immutable);
    Status openSqlite(const Location& l, Access access);
    Status openSqliteWaiting(const Location& l, Access access);
    Status openPostgres(const Location& l, Access access);
    Status checkSchema(SchemaAccess access);
    void store(const Page& page, const QList<QByteArray>& texts);
    // Pages are committed without waiting for the disk (SQLite's
    // synchronous = NORMAL, PostgreSQL's synchronous_commit = off); this
    // waits for every commit that this connection can read: SQLite's files
    // flushed (flushFiles), or a PostgreSQL commit that waits for the disk.
    bool durablePoint();
    bool flushFiles();
    // durablePoint() at the first flush() and after pages were stored.
    void syncPoint();
    bool madeDurable = false;
    // The key of the last page stored since the last sync point.
    QString lastTerminal;
    QString lastMonth;
    int lastGeneration = 0;
    // The progress that this connection's pages committed, by terminal,
    // month and generation (under `mutex`): what a failed page leaves, when
    // the connection is gone and the store cannot be asked.
    QHash<QString, quint64> committed;
};

} // namespace store
