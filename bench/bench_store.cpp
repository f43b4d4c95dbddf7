// The records store's sync against the simulator process: a month of 300 000
// records synced into SQLite and into PostgreSQL (a throwaway server of the
// bench's own, durable: fsync and synchronous commits on), each beside two
// floors measured in the same round:
//
// - the file export's (ExportFloor.h): a blocking POSIX client of its own
//   reads the same pages, sleeping the link's 1 ms poll per page, and writes
//   them as CSV with plain byte-level code, then fsyncs and renames the file;
// - the store's own: the same rows, from memory, inserted into the same
//   tables by a minimal program through the database's own C interface in one
//   transaction: sqlite3 with a prepared statement (same file settings: WAL,
//   synchronous NORMAL), libpq with COPY.
//
// Each sync is taken against the longer of its two floors. Then a sync with
// nothing new of every month a terminal lists, against the link's own
// exchanges for it (the system information, the record-file list and one
// page per month), the proof that a month read over several pages is one
// content (its first page read again) against the sync, records delete
// --if-synced's check (the store's rows and the terminal's month read side by
// side and compared) against the month read once through the link, and the
// peak memory of manovactl syncing the month of 300 000 records against one
// of 3 000; with MANOVA_BENCH_CTL_BEFORE naming another manovactl (an
// earlier build), the month's sync by each in turn. Medians over the rounds.
//
// Usage: bench_store [--short]   (CI: a month of 30 000 records, one round)

#include "BenchSim.h"
#include "ExportFloor.h"
#include "Measure.h"
#include "RawClient.h"
#include "StoreFloor.h"
#include "ThrowawayServer.h"
#include "link/CmdClient.h"
#include "recordexport/RecordExport.h"
#include "store/Location.h"
#include "store/RecordStore.h"
#include "store/Sync.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using storefloor::postgresFloor;
using storefloor::readMonth;
using storefloor::Rows;
using storefloor::sqliteFloor;

[[noreturn]] void fail(const char* what, const char* detail = "")
{
    std::fprintf(stderr, "bench: %s %s\n", what, detail);
    std::exit(2);
}

double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// ---- the sync through the library -------------------------------------------

struct Sync
{
    double seconds = 0;
    quint64 added = 0;
    quint64 stored = 0;
};

// The store that `db` names, opened for `access`.
std::unique_ptr<store::RecordStore> openStore(const QString& db, store::RecordStore::Access access)
{
    store::Location where;
    QString error;
    if (!store::parseLocation(db, &where, &error))
        fail("bad store", qPrintable(error));
    auto s = std::make_unique<store::RecordStore>(where);
    if (s->open(access) != store::RecordStore::Status::Ok)
        fail("the store did not open:", qPrintable(s->errorString()));
    return s;
}

// A whole sync as manovactl runs it: the store opened, the terminal
// connected, the months read and stored, the store closed.
Sync sync(const QString& db, quint16 port, const QVector<store::Month>& months)
{
    QElapsedTimer t;
    t.start();
    Sync out;
    {
        const std::unique_ptr<store::RecordStore> s
            = openStore(db, store::RecordStore::Access::Write);
        CmdClient client;
        if (!client.connectDevice("127.0.0.1", port))
            fail("no connection to the simulator");
        store::SyncOptions options;
        options.months = months;
        const store::SyncResult r = store::syncTerminal(client, *s, options);
        if (r.stop != store::SyncResult::Stop::Done)
            fail("the sync failed:", qPrintable(r.stopLine));
        out.added = r.added;
        out.stored = r.stored;
    }
    out.seconds = seconds(t);
    return out;
}

// The link's own exchanges of a sync with nothing new: the system
// information, the record-file list and, per month, the page that holds its
// last record.
double linkOnly(quint16 port, int months, int perMonth)
{
    QElapsedTimer t;
    t.start();
    CmdClient client;
    if (!client.connectDevice("127.0.0.1", port))
        fail("no connection to the simulator");
    std::vector<char> buffer(static_cast<size_t>(wire::kRecordPageCapacity));
    quint32 length = 0;
    qint32 files = 0;
    if (!client.getSysInfo(buffer.data(), &length, wire::kDocCapacity)
        || !client.getRecordFiles(buffer.data(), &files, wire::kRecordFilesCapacity))
        fail("the link's exchanges failed");
    const QDate today = QDate::currentDate();
    const quint32 start = quint32((perMonth - 1) / wire::kRecordPageMax * wire::kRecordPageMax);
    for (int m = 0; m < months; ++m) {
        const QDate d = today.addMonths(-m);
        quint32 count = 0;
        if (!client.readRecord(quint16(d.year()), quint8(d.month()), buffer.data(),
                wire::kRecordPageCapacity, start, &count))
            fail("the link's page exchange failed");
    }
    return seconds(t);
}

// The month read once through the link, as a sync or a check reads it, its
// records handed on and nothing written.
double readOnce(quint16 port, const store::Month& month)
{
    QElapsedTimer t;
    t.start();
    CmdClient client;
    if (!client.connectDevice("127.0.0.1", port))
        fail("no connection to the simulator");
    recordexport::ExportOptions o;
    o.appendRecord = [](QByteArray&, const char*, quint32) {};
    QBuffer none;
    none.open(QIODevice::WriteOnly);
    if (!recordexport::exportMonth(client, month.year, month.month, none, o).complete)
        fail("the month was not read whole");
    return seconds(t);
}

// One page of the month read, as the proof that a month is one content reads
// its walk's first page again.
double onePage(quint16 port, const store::Month& month)
{
    CmdClient client;
    if (!client.connectDevice("127.0.0.1", port))
        fail("no connection to the simulator");
    std::vector<char> buffer(static_cast<size_t>(wire::kRecordPageCapacity));
    quint32 count = 0;
    QElapsedTimer t;
    t.start();
    if (!client.readRecord(
            month.year, month.month, buffer.data(), wire::kRecordPageCapacity, 0, &count))
        fail("the page exchange failed");
    return seconds(t);
}

// records delete --if-synced's check as manovactl runs it, without the
// delete: the store opened, the terminal connected, the store's rows and the
// terminal's month read and compared.
double check(const QString& db, quint16 port, const QString& serial, const store::Month& month)
{
    QElapsedTimer t;
    t.start();
    const std::unique_ptr<store::RecordStore> s = openStore(db, store::RecordStore::Access::Read);
    CmdClient client;
    if (!client.connectDevice("127.0.0.1", port))
        fail("no connection to the simulator");
    const store::MonthCheck c = store::checkMonth(client, *s, serial, month);
    if (c.verdict != store::MonthCheck::Verdict::Synced)
        fail("the check did not find the month synced:", qPrintable(c.line));
    return seconds(t);
}

// The month's rows read back from the store alone, as the check reads them.
double storeRead(const QString& db, const QString& serial, const store::Month& month)
{
    QElapsedTimer t;
    t.start();
    const std::unique_ptr<store::RecordStore> s = openStore(db, store::RecordStore::Access::Read);
    quint64 rows = 0;
    if (!s->readGeneration(serial, month.label(), 1, 0, [&](quint64, const QByteArray&) {
            ++rows;
            return true;
        }))
        fail("the store's rows could not be read:", qPrintable(s->errorString()));
    return seconds(t);
}

struct Kind
{
    const char* name;
    double goal;
    bool sqlite;
};

} // namespace

int main(int argc, char* argv[])
{
    bench::setUpEnvironment();
    const bool shortRun = bench::shortRun(argc, argv);
    QCoreApplication app(argc, argv);
    const int bigMonth = shortRun ? 30000 : 300000;
    const int rounds = shortRun ? 1 : 3;
    const int quietRounds = shortRun ? 3 : 7;
    const int perMonth = shortRun ? 1000 : 10000;
    constexpr int kMonths = 37;

    QTemporaryDir dir;
    pgserver::ThrowawayServer pg;
    QString why;
    pgserver::ThrowawayServer::Options durable;
    durable.durable = true;
    const bool havePg = pgserver::ThrowawayServer::available(&why) && pg.start(durable, &why);
    if (!havePg)
        std::printf("PostgreSQL rows skipped: %s\n", qPrintable(why));
    else
        qputenv("PGPASSWORD", pg.password().toUtf8());
    int stores = 0;
    auto newStore = [&](bool sqlite) {
        const QString name = QStringLiteral("bench%1").arg(++stores);
        if (sqlite)
            return dir.filePath(name + QStringLiteral(".sqlite"));
        QString error;
        if (!pg.createDatabase(name, &error))
            fail("createdb:", qPrintable(error));
        return pg.url(name);
    };
    auto conninfo = [&](const QString& url) {
        return QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
            .arg(pg.host())
            .arg(pg.port())
            .arg(pg.user(), url.section(QLatin1Char('/'), -1))
            .toUtf8();
    };
    std::vector<Kind> kinds = { { "SQLite", 1.3, true } };
    if (havePg)
        kinds.push_back({ "PostgreSQL", 1.5, false });

    SimProcess small(bench::simPath()), big(bench::simPath());
    bench::startSim(small, { "--records-per-month", "3000" });
    bench::startSim(big, { "--records-per-month", QString::number(bigMonth) });
    const QDate month = QDate::currentDate().addMonths(-1);
    store::Month label;
    store::parseMonth(month.toString(QStringLiteral("yyyy-MM")), &label);
    QString serial;
    {
        CmdClient client;
        client.connectDevice("127.0.0.1", big.port());
        store::terminalSerial(client, &serial, &why);
    }
    const Rows rows = readMonth(big.port(), month, serial.toUtf8());
    if (int(rows.rows.size()) != bigMonth)
        fail("the month is not whole");

    // ---- a month of bigMonth records, beside its floors
    std::vector<double> exportS;
    std::vector<std::vector<double>> syncS(kinds.size()), floorS(kinds.size()), ratio(kinds.size());
    std::vector<QString> synced(kinds.size());
    for (int r = 0; r < rounds; ++r) {
        const double csv = exportfloor::floorSeconds(
            big.port(), month, exportfloor::Form::Csv, dir.filePath(QStringLiteral("floor.csv")));
        exportS.push_back(csv);
        std::printf("round %d: export floor %.3f s", r + 1, csv);
        for (size_t k = 0; k < kinds.size(); ++k) {
            synced[k] = newStore(kinds[k].sqlite);
            const Sync s = sync(synced[k], big.port(), { label });
            if (s.added != quint64(bigMonth))
                fail("the sync did not store the month");
            const QString floorStore = newStore(kinds[k].sqlite);
            const double own = kinds[k].sqlite ? sqliteFloor(floorStore, rows)
                                               : postgresFloor(conninfo(floorStore), rows);
            syncS[k].push_back(s.seconds);
            floorS[k].push_back(own);
            ratio[k].push_back(s.seconds / std::max(csv, own));
            std::printf(";  %s sync %.3f s, store floor %.3f s, ratio %.2f", kinds[k].name,
                s.seconds, own, ratio[k].back());
        }
        std::printf("\n");
        std::fflush(stdout);
    }

    // ---- the proofs: a month shown to be one content, and the delete's check
    std::vector<double> pageS, onceS;
    std::vector<std::vector<double>> checkS(kinds.size()), checkRatio(kinds.size()),
        rowsS(kinds.size());
    for (int r = 0; r < quietRounds; ++r) {
        pageS.push_back(onePage(big.port(), label));
        onceS.push_back(readOnce(big.port(), label));
        for (size_t k = 0; k < kinds.size(); ++k) {
            rowsS[k].push_back(storeRead(synced[k], serial, label));
            checkS[k].push_back(check(synced[k], big.port(), serial, label));
            checkRatio[k].push_back(checkS[k].back() / onceS.back());
        }
    }

    // ---- nothing new: every month, once stored
    SimProcess listed(bench::simPath());
    bench::startSim(listed, { "--records-per-month", QString::number(perMonth) });
    std::vector<double> linkS;
    std::vector<std::vector<double>> quietS(kinds.size());
    std::vector<QString> quietStores;
    for (const Kind& k : kinds) {
        quietStores.push_back(newStore(k.sqlite));
        sync(quietStores.back(), listed.port(), {});
    }
    for (int r = 0; r < quietRounds; ++r) {
        linkS.push_back(linkOnly(listed.port(), kMonths, perMonth));
        for (size_t k = 0; k < kinds.size(); ++k) {
            const Sync s = sync(quietStores[k], listed.port(), {});
            if (s.added != 0 || s.stored != quint64(kMonths) * quint64(perMonth))
                fail("the sync with nothing new stored something");
            quietS[k].push_back(s.seconds);
        }
    }

    // ---- manovactl's peak memory
    std::vector<long> peakSmall(kinds.size()), peakBig(kinds.size());
    auto ctlSync = [&](quint16 port, const QString& db) {
        const bench::ProgramRun run = bench::runProgram(
            { MANOVACTL_PATH, "--host", "127.0.0.1", "--port", QByteArray::number(port), "records",
                "sync", "--month", label.label().toLatin1(), "--db", db.toUtf8() },
            true);
        if (!run.ok)
            fail("manovactl's sync failed");
        return run;
    };
    std::vector<double> ctlS(kinds.size());
    for (size_t k = 0; k < kinds.size(); ++k) {
        peakSmall[k] = ctlSync(small.port(), newStore(kinds[k].sqlite)).peakRssKb;
        const bench::ProgramRun run = ctlSync(big.port(), newStore(kinds[k].sqlite));
        peakBig[k] = run.peakRssKb;
        ctlS[k] = run.seconds;
    }

    // ---- another manovactl beside this one (MANOVA_BENCH_CTL_BEFORE, say the
    // build of an earlier commit): the month of bigMonth records synced by
    // each in turn into new stores
    const QByteArray before = qgetenv("MANOVA_BENCH_CTL_BEFORE");
    std::vector<std::vector<double>> nowS(kinds.size()), beforeS(kinds.size()),
        nowRatio(kinds.size());
    for (int r = 0; !before.isEmpty() && r < quietRounds; ++r) {
        for (size_t k = 0; k < kinds.size(); ++k) {
            const bench::ProgramRun old = bench::runProgram(
                { before, "--host", "127.0.0.1", "--port", QByteArray::number(big.port()),
                    "records", "sync", "--month", label.label().toLatin1(), "--db",
                    newStore(kinds[k].sqlite).toUtf8() },
                true);
            const bench::ProgramRun now = ctlSync(big.port(), newStore(kinds[k].sqlite));
            if (!old.ok)
                fail("the other manovactl's sync failed");
            beforeS[k].push_back(old.seconds);
            nowS[k].push_back(now.seconds);
            nowRatio[k].push_back(now.seconds / old.seconds);
        }
    }

    std::printf("\nfloors: the file export's (raw POSIX page exchanges with the link's 1 ms poll "
                "sleep, plain-byte CSV, fsync and rename); the store's own (the same rows from "
                "memory through sqlite3 prepared statements / libpq COPY, one transaction)\n");
    std::printf("%-11s %9s %12s %12s %12s %7s %6s\n", "store", "records", "sync s", "export s",
        "store s", "ratio", "goal");
    for (size_t k = 0; k < kinds.size(); ++k)
        std::printf("%-11s %9d %12.3f %12.3f %12.3f %7.2f <=%4.1f   (sync / the longer floor; "
                    "median of %d)\n",
            kinds[k].name, bigMonth, bench::median(syncS[k]), bench::median(exportS),
            bench::median(floorS[k]), bench::median(ratio[k]), kinds[k].goal, rounds);
    std::printf("proof that a month read over several pages is one content: its first page "
                "read again, %.1f ms (%.2f %% of the %s sync)   (median of %d)\n",
        bench::median(pageS) * 1000, 100 * bench::median(pageS) / bench::median(syncS[0]),
        kinds[0].name, quietRounds);
    for (size_t k = 0; k < kinds.size(); ++k)
        std::printf("records delete --if-synced's check, %-11s %d records: %.3f s against the "
                    "month read once from the terminal %.3f s: ratio %.2f (goal <= 1.0), and "
                    "from the store alone %.3f s   (median of %d)\n",
            kinds[k].name, bigMonth, bench::median(checkS[k]), bench::median(onceS),
            bench::median(checkRatio[k]), bench::median(rowsS[k]), quietRounds);
    const double link = bench::median(linkS);
    std::printf("nothing new, %d months of %d records: the link's own exchanges (%d) %.1f ms\n",
        kMonths, perMonth, kMonths + 2, link * 1000);
    for (size_t k = 0; k < kinds.size(); ++k) {
        const double quiet = bench::median(quietS[k]);
        std::printf("  %-11s sync %.1f ms, beyond the exchanges %.1f ms   (goal <= 20 ms; median "
                    "of %d)\n",
            kinds[k].name, quiet * 1000, (quiet - link) * 1000, quietRounds);
    }
    for (size_t k = 0; k < kinds.size(); ++k)
        std::printf("manovactl records sync, %-11s %d records %.3f s; peak RSS %.1f MB against "
                    "%.1f MB for 3000: %+.1f MB   (goal <= +10 MB)\n",
            kinds[k].name, bigMonth, ctlS[k], peakBig[k] / 1024.0, peakSmall[k] / 1024.0,
            (peakBig[k] - peakSmall[k]) / 1024.0);
    for (size_t k = 0; k < kinds.size() && !before.isEmpty(); ++k)
        std::printf("manovactl records sync, %-11s %d records: this one %.3f s, %s %.3f s: "
                    "ratio %.2f   (goal <= 1.1; median of %d, pair by pair)\n",
            kinds[k].name, bigMonth, bench::median(nowS[k]), before.constData(),
            bench::median(beforeS[k]), bench::median(nowRatio[k]), quietRounds);
    return 0;
}
