#pragma once

// The records store's own floor for the benchmarks (bench_store,
// bench_site): a month's records read by a raw client of its own, each
// record's kind and texts formed by the export floor's plain code, and the
// same rows inserted into the store's tables by a minimal program through the
// database's own C interface in one transaction: sqlite3 with a prepared
// statement (WAL, synchronous NORMAL, as the store), libpq with COPY.

#include "ExportFloor.h"
#include "RawClient.h"
#include "store/Schema.h"
#include "wire/Wire.h"

#include <QByteArray>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace storefloor {

[[noreturn]] inline void fail(const char* what, const char* detail = "")
{
    std::fprintf(stderr, "bench: %s %s\n", what, detail);
    std::exit(2);
}

inline double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// ---- the rows, as the floors insert them ------------------------------------

// A month's records as the raw client read them, and each one's kind and
// texts formed by the floor's own plain code.
struct Rows
{
    QByteArray terminal;
    QByteArray month;
    std::vector<char> raw; // 100 bytes a record
    std::vector<char> text; // the texts, one after the other
    struct Row
    {
        const char* kind;
        const char* text[4];
        int length[4];
    };
    std::vector<Row> rows;
};

inline Rows readMonth(quint16 port, const QDate& month, const QByteArray& terminal)
{
    Rows out;
    out.terminal = terminal;
    out.month = month.toString(QStringLiteral("yyyy-MM")).toLatin1();
    RawClient raw(port);
    std::vector<quint8> req = exportfloor::pageRequest(month);
    for (quint32 start = 0;; start += wire::kRecordPageMax) {
        wire::putU32(req.data() + wire::ReadRecordFrame::kStart, start);
        if (!raw.exchangeFramed(req))
            fail("the raw client's page exchange failed");
        const wire::RecordPage page
            = wire::decodeRecordPage(raw.data(), raw.framedSize(), wire::kRecordPageCapacity);
        if (page.result != wire::Decode::Ok)
            fail("the raw client's page is not a page");
        out.raw.insert(out.raw.end(), page.data, page.data + page.count * 100u);
        if (page.count < quint32(wire::kRecordPageMax))
            break;
    }
    const size_t count = out.raw.size() / 100;
    out.text.resize(count * 4 * 96);
    out.rows.resize(count);
    char* t = out.text.data();
    for (size_t i = 0; i < count; ++i) {
        const auto* r = reinterpret_cast<const unsigned char*>(out.raw.data() + i * 100);
        Rows::Row& row = out.rows[i];
        row.kind = exportfloor::plain::kind(r[0]);
        for (int k = 0; k < 4; ++k) {
            char* end = exportfloor::plain::text(
                t, r + exportfloor::plain::kAt[k], exportfloor::plain::kWidth[k]);
            row.text[k] = t;
            row.length[k] = int(end - t);
            t = end;
        }
    }
    return out;
}

inline QStringList schemaFor(const char* bytesType)
{
    QStringList out;
    for (const store::SchemaStep& step : store::schemaSteps()) {
        for (QString statement : step.statements)
            out << statement.replace(QLatin1String("{bytes}"), QLatin1String(bytesType));
    }
    return out;
}

// ---- the store's floors -------------------------------------------------------

// From the open to the close, as a program of its own would run; the tables
// are made before. The rows of every one of `all` (terminals, months) in one
// transaction.
inline double sqliteFloor(const QString& path, const std::vector<const Rows*>& all)
{
    sqlite3* db = nullptr;
    auto exec = [&](const QByteArray& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK)
            fail("sqlite3:", error);
    };
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        fail("sqlite3_open");
    exec("PRAGMA journal_mode = WAL");
    for (const QString& s : schemaFor("BLOB"))
        exec(s.toUtf8());
    sqlite3_close(db);

    QElapsedTimer t;
    t.start();
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        fail("sqlite3_open");
    exec("PRAGMA synchronous = NORMAL");
    exec("BEGIN IMMEDIATE");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO records (terminal, month, generation, record_index, kind, text1, text2, "
        "text3, text4, raw) VALUES (?, ?, 1, ?, ?, ?, ?, ?, ?, ?)",
        -1, &insert, nullptr);
    for (const Rows* each : all) {
        const Rows& rows = *each;
        for (size_t i = 0; i < rows.rows.size(); ++i) {
            const Rows::Row& r = rows.rows[i];
            sqlite3_bind_text(
                insert, 1, rows.terminal.constData(), rows.terminal.size(), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, rows.month.constData(), rows.month.size(), SQLITE_STATIC);
            sqlite3_bind_int64(insert, 3, sqlite3_int64(i));
            sqlite3_bind_text(insert, 4, r.kind, -1, SQLITE_STATIC);
            for (int k = 0; k < 4; ++k)
                sqlite3_bind_text(insert, 5 + k, r.text[k], r.length[k], SQLITE_STATIC);
            sqlite3_bind_blob(insert, 9, rows.raw.data() + i * 100, 100, SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE)
                fail("sqlite3_step", sqlite3_errmsg(db));
            sqlite3_reset(insert);
        }
    }
    sqlite3_finalize(insert);
    exec("INSERT INTO months (terminal, month, generation, stored) VALUES ('t', 'm', 1, 1)");
    exec("COMMIT");
    sqlite3_close(db);
    return seconds(t);
}

inline double sqliteFloor(const QString& path, const Rows& rows)
{
    return sqliteFloor(path, { &rows });
}

inline void copyText(std::vector<char>& out, const char* s, int n)
{
    for (int i = 0; i < n; ++i) {
        const char c = s[i];
        if (c == '\\' || c == '\t' || c == '\n' || c == '\r') {
            out.push_back('\\');
            out.push_back(c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\\');
        } else {
            out.push_back(c);
        }
    }
}

// From the connect to the disconnect; the tables are made before. The rows of
// every one of `all` in one COPY.
inline double postgresFloor(const QByteArray& conninfo, const std::vector<const Rows*>& all)
{
    PGconn* c = nullptr;
    auto exec = [&](const QByteArray& sql) {
        PGresult* r = PQexec(c, sql.constData());
        if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_COPY_IN)
            fail("libpq:", PQerrorMessage(c));
        PQclear(r);
    };
    auto connect = [&] {
        c = PQconnectdb(conninfo.constData());
        if (PQstatus(c) != CONNECTION_OK)
            fail("libpq:", PQerrorMessage(c));
    };
    connect();
    for (const QString& s : schemaFor("BYTEA"))
        exec(s.toUtf8());
    PQfinish(c);
    static const char kHex[] = "0123456789abcdef";
    QElapsedTimer t;
    t.start();
    connect();
    exec("BEGIN");
    exec("COPY records (terminal, month, generation, record_index, kind, text1, text2, text3, "
         "text4, raw) FROM STDIN");
    std::vector<char> buffer;
    buffer.reserve(1 << 21);
    for (const Rows* each : all) {
        const Rows& rows = *each;
        for (size_t i = 0; i < rows.rows.size(); ++i) {
            const Rows::Row& r = rows.rows[i];
            copyText(buffer, rows.terminal.constData(), rows.terminal.size());
            buffer.push_back('\t');
            copyText(buffer, rows.month.constData(), rows.month.size());
            char number[32];
            const int n = std::snprintf(number, sizeof number, "\t1\t%zu\t", i);
            buffer.insert(buffer.end(), number, number + n);
            copyText(buffer, r.kind, int(std::strlen(r.kind)));
            for (int k = 0; k < 4; ++k) {
                buffer.push_back('\t');
                copyText(buffer, r.text[k], r.length[k]);
            }
            buffer.insert(buffer.end(), { '\t', '\\', '\\', 'x' });
            const auto* raw = reinterpret_cast<const unsigned char*>(rows.raw.data() + i * 100);
            for (int b = 0; b < 100; ++b) {
                buffer.push_back(kHex[raw[b] >> 4]);
                buffer.push_back(kHex[raw[b] & 15]);
            }
            buffer.push_back('\n');
            if (buffer.size() > (1 << 20)) {
                PQputCopyData(c, buffer.data(), int(buffer.size()));
                buffer.clear();
            }
        }
    }
    PQputCopyData(c, buffer.data(), int(buffer.size()));
    PQputCopyEnd(c, nullptr);
    PGresult* r = PQgetResult(c);
    if (PQresultStatus(r) != PGRES_COMMAND_OK)
        fail("COPY:", PQerrorMessage(c));
    PQclear(r);
    exec("INSERT INTO months (terminal, month, generation, stored) VALUES ('t', 'm', 1, 1)");
    exec("COMMIT");
    PQfinish(c);
    return seconds(t);
}

inline double postgresFloor(const QByteArray& conninfo, const Rows& rows)
{
    return postgresFloor(conninfo, { &rows });
}

} // namespace storefloor
