// What manovactl's records sync leaves on the disk, and when: a full disk
// keeps the committed pages, a sync's exit and a delete on the terminal wait
// for the disk (SQLite's -wal file, PostgreSQL's last commit), writers of
// other processes wait their turn, and a PostgreSQL connection ended under a
// sync says what is kept.

#include "RecordPages.h"
#include "SimProcess.h"
#include "StoreTest.h"
#include "store/Location.h"
#include "store/RecordStore.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>
#include <cerrno>
#include <cstring>

#include <memory>
#include <sys/mount.h>
#include <unistd.h>

using namespace storetest;

class tst_StoreDurability : public StoreTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void fullDiskKeepsCommittedPages();
    void syncAndDeleteWaitForTheDisk();
    void postgresLastCommitWaitsForTheDisk();
    void writersOfOtherProcessesWaitTheirTurn();
    void killedBackendSaysWhatIsKept();
    void anotherProcessLeavesTheWriteAheadLog();
};

void tst_StoreDurability::initTestCase()
{
    startStores();
}

void tst_StoreDurability::cleanupTestCase()
{
    stopStores();
}

void tst_StoreDurability::fullDiskKeepsCommittedPages()
{
    if (::geteuid() != 0)
        QSKIP("a full disk is a small tmpfs, which only root can mount");
    SimProcess sim(kSim);
    QVERIFY2(sim.start({ "--records-per-month", "3500" }), qPrintable(sim.errorString()));
    const StoreFixture::Dump clean = cleanDump(QStringLiteral("sqlite"), sim.port());
    const QString mount = f.folder() + QStringLiteral("/full");
    QVERIFY(QDir().mkpath(mount));
    QVERIFY2(::mount("tmpfs", mount.toLocal8Bit().constData(), "tmpfs", 0, "size=2m") == 0,
        strerror(errno));
    const QString db = mount + QStringLiteral("/records.sqlite");
    const Run full = ctl(sim.port(), { "records", "sync", "--db", db });
    QCOMPARE(full.code, 1);
    QVERIFY2(full.err.contains(QLatin1String("database or disk is full")), qPrintable(full.err));
    QVERIFY2(full.err.contains(QLatin1String("records stored before it are kept")),
        qPrintable(full.err));
    const StoreFixture::Dump kept = f.dump(db);
    QVERIFY(!kept.records.isEmpty());
    QVERIFY(f.brokenMonths(db).isEmpty());
    QCOMPARE(kept.records, clean.records.mid(0, kept.records.size()));
    // Room again: the sync goes on from the last commit.
    QVERIFY(
        ::mount("tmpfs", mount.toLocal8Bit().constData(), "tmpfs", MS_REMOUNT, "size=256m") == 0);
    QCOMPARE(ctl(sim.port(), { "records", "sync", "--db", db }).code, 0);
    QVERIFY(f.dump(db) == clean);
    QVERIFY(::umount2(mount.toLocal8Bit().constData(), MNT_DETACH) == 0);
}

namespace {

// A connection of this process to an SQLite store, open while it lives.
struct SqliteConnection
{
    explicit SqliteConnection(const QString& path, const QString& options = {})
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        d.setDatabaseName(path);
        d.setConnectOptions(options);
        open = d.open();
    }
    ~SqliteConnection()
    {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    bool exec(const QString& sql) { return QSqlQuery(QSqlDatabase::database(name)).exec(sql); }
    QString name = QStringLiteral("held-%1").arg(quintptr(this));
    bool open = false;
};

// The lines of an strace log (-y: each descriptor followed by its path).
QStringList traceLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

// The index of the last line of `lines` that `pattern` matches, or -1.
int lastMatch(const QStringList& lines, const QRegularExpression& pattern, int before = -1)
{
    for (int i = (before < 0 ? lines.size() : before) - 1; i >= 0; --i) {
        if (pattern.match(lines[i]).hasMatch())
            return i;
    }
    return -1;
}

} // namespace

// Exit 0 of a sync, and a delete on the terminal, only once the rows they
// rely on are on the disk, also while another process holds the store open
// (the sync's connection is not its last then, so closing it copies nothing
// into the file). Seen in the syscalls: the -wal file is flushed after its
// last write, and before the delete is sent.
void tst_StoreDurability::syncAndDeleteWaitForTheDisk()
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QSKIP("strace is not installed (scripts/packages.txt lists it)");
    QProcess probe;
    probe.start(strace, { "-o", "/dev/null", "true" });
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        QSKIP("strace cannot trace here (ptrace is not allowed)");
    SimProcess sim(kSim);
    QVERIFY2(sim.start({ "--records-per-month", "6500", "--record-months", "2" }),
        qPrintable(sim.errorString()));
    const QString db = f.newStore(QStringLiteral("sqlite"));
    QCOMPARE(ctl(sim.port(), { "records", "sync", "--month", thisMonth(), "--db", db }).code, 0);
    SqliteConnection reader(db);
    QVERIFY(reader.open);
    QVERIFY(reader.exec(QStringLiteral("SELECT count(*) FROM records")));

    const QStringList traced { strace, "-f", "-y", "-qq", "-e",
        "trace=write,pwrite64,writev,pwritev,sendto,sendmsg,fsync,fdatasync" };
    // LeakSanitizer cannot work under ptrace: a sanitizer build's traced tool
    // checks everything but leaks.
    QProcessEnvironment tracedEnv = f.environment();
    const QString asan = tracedEnv.value(QStringLiteral("ASAN_OPTIONS"));
    tracedEnv.insert(QStringLiteral("ASAN_OPTIONS"),
        (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("detect_leaks=0"));
    const QRegularExpression walWrite(
        QStringLiteral("(write|writev|pwrite64|pwritev)\\(\\d+<[^>]*-wal>"));
    const QRegularExpression walFlush(QStringLiteral("(fsync|fdatasync)\\(\\d+<[^>]*-wal>"));
    const QString syncTrace = f.folder() + QStringLiteral("/sync.trace");
    const Run sync = ctlUnder(traced + QStringList { "-o", syncTrace }, sim.port(),
        { "records", "sync", "--db", db }, tracedEnv);
    QVERIFY2(sync.code == 0, qPrintable(sync.err));
    QVERIFY2(sync.err.contains(grouped("total: 6 500 new")), qPrintable(sync.err));
    const QStringList syncLines = traceLines(syncTrace);
    const int lastWrite = lastMatch(syncLines, walWrite);
    QVERIFY2(lastWrite >= 0, "the sync wrote nothing to the -wal file");
    QVERIFY2(lastMatch(syncLines, walFlush) > lastWrite,
        qPrintable(QStringLiteral("the -wal file's last write is not flushed: %1")
                       .arg(syncLines[lastWrite].left(200))));

    // Nothing new: what it counts as stored (another sync's, maybe killed
    // before its flush) is flushed all the same.
    const QString quietTrace = f.folder() + QStringLiteral("/quiet.trace");
    const Run quiet = ctlUnder(traced + QStringList { "-o", quietTrace }, sim.port(),
        { "records", "sync", "--db", db }, tracedEnv);
    QVERIFY2(quiet.code == 0 && quiet.err.startsWith(QLatin1String("total: nothing new")),
        qPrintable(quiet.err));
    QVERIFY2(lastMatch(traceLines(quietTrace), walFlush) >= 0,
        "a sync with nothing new did not flush the -wal file");

    const QString deleteTrace = f.folder() + QStringLiteral("/delete.trace");
    const Run removed = ctlUnder(traced + QStringList { "-o", deleteTrace }, sim.port(),
        { "records", "delete", monthsAgo(1), "--if-synced", "--db", db }, tracedEnv);
    QVERIFY2(removed.code == 0, qPrintable(removed.err));
    const QStringList deleteLines = traceLines(deleteTrace);
    const int sent = lastMatch(deleteLines,
        QRegularExpression(QStringLiteral("(write|writev|sendto|sendmsg)\\(\\d+<(TCP|socket)")));
    QVERIFY2(sent >= 0, "nothing was sent to the terminal");
    QVERIFY2(lastMatch(deleteLines, walFlush, sent) >= 0,
        "the delete was sent before the store's -wal file was flushed");
}

// PostgreSQL: the last statements of a sync's session, and of a delete's,
// are a commit that waits for the disk (synchronous_commit on), after every
// page and every read; the server logs each session's statements.
void tst_StoreDurability::postgresLastCommitWaitsForTheDisk()
{
    if (!f.hasPostgres())
        QSKIP(qPrintable(f.postgresMissing()));
    SimProcess sim(kSim);
    QVERIFY2(sim.start({ "--records-per-month", "6500", "--record-months", "2" }),
        qPrintable(sim.errorString()));
    const QString db = f.newStore(QStringLiteral("postgresql"));
    QString error;
    QVERIFY2(f.exec(db,
                 { QStringLiteral("ALTER DATABASE %1 SET log_statement = 'all'")
                         .arg(db.section(QLatin1Char('/'), -1)) },
                 &error),
        qPrintable(error));
    QFile log(f.postgres().folder() + QStringLiteral("/postgres.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The statements of the session that ran `marker` last, from here on.
    const QRegularExpression line(
        QStringLiteral("\\[(\\d+)\\] LOG:  (?:statement|execute [^:]*): (.*)"));
    auto lastSession = [&](const QString& marker) {
        QMap<QString, QStringList> bySession;
        QString chosen;
        for (const QString& l : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = line.match(l);
            // Prepared statements freed at the close write nothing.
            if (!m.hasMatch() || m.captured(2).startsWith(QLatin1String("DEALLOCATE")))
                continue;
            bySession[m.captured(1)] << m.captured(2).left(80);
            if (m.captured(2).contains(marker))
                chosen = m.captured(1);
        }
        return bySession.value(chosen);
    };
    // Its last transaction waits for the disk, and nothing commits after it.
    auto endsWaiting = [](const QStringList& statements) {
        const int begin = int(statements.lastIndexOf(QStringLiteral("BEGIN")));
        return begin >= 0
            && statements.value(begin + 1) == QLatin1String("SET LOCAL synchronous_commit TO on")
            && statements.indexOf(QStringLiteral("COMMIT"), begin) == statements.size() - 1;
    };
    const Run sync = ctl(sim.port(), { "records", "sync", "--db", db });
    QVERIFY2(sync.code == 0, qPrintable(sync.err));
    const QStringList synced = lastSession(QStringLiteral("INSERT INTO records"));
    QVERIFY2(endsWaiting(synced), qPrintable(synced.join('\n')));

    const Run removed
        = ctl(sim.port(), { "records", "delete", monthsAgo(1), "--if-synced", "--db", db });
    QVERIFY2(removed.code == 0, qPrintable(removed.err));
    const QStringList checked = lastSession(QStringLiteral("FROM terminals"));
    QVERIFY2(endsWaiting(checked), qPrintable(checked.join('\n')));
}

// Separate records sync processes into one SQLite file wait for each other,
// also past the busy time-out, as a site's terminals wait for their turn.
void tst_StoreDurability::writersOfOtherProcessesWaitTheirTurn()
{
    SimProcess sim(kSim);
    QVERIFY2(sim.start({ "--records-per-month", "3500", "--delay-ms", "20" }),
        qPrintable(sim.errorString()));
    const StoreFixture::Dump clean = cleanDump(QStringLiteral("sqlite"), sim.port());
    const QString db = f.newStore(QStringLiteral("sqlite"));
    auto sync = startCtl(sim.port(), { "records", "sync", "--db", db });
    auto rows = [&] {
        return f.query(db, QStringLiteral("SELECT count(*) FROM records")).value(0).toInt();
    };
    QVERIFY(QTest::qWaitFor([&] { return rows() > 0; }, 60000));
    {
        // Another writer holds the file for longer than the 10 s busy time-out.
        SqliteConnection other(db, QStringLiteral("QSQLITE_BUSY_TIMEOUT=60000"));
        QVERIFY(other.open);
        QVERIFY(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QVERIFY2(rows() < clean.records.size(), "the sync was done before the file was held");
        QTest::qWait(12000);
        QCOMPARE(sync->state(), QProcess::Running);
        QVERIFY(other.exec(QStringLiteral("ROLLBACK")));
    }
    const Run r = finish(*sync);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY(f.dump(db) == clean);
}

// A PostgreSQL connection ended under a sync: its own error, and the count
// that was committed before.
void tst_StoreDurability::killedBackendSaysWhatIsKept()
{
    if (!f.hasPostgres())
        QSKIP(qPrintable(f.postgresMissing()));
    SimProcess sim(kSim);
    QVERIFY2(
        sim.start({ "--records-per-month", "9000", "--record-months", "2", "--delay-ms", "400" }),
        qPrintable(sim.errorString()));
    const QString db = f.newStore(QStringLiteral("postgresql"));
    auto sync = startCtl(sim.port(), { "records", "sync", "--db", db });
    QVERIFY(QTest::qWaitFor(
        [&] {
            return f.query(db, QStringLiteral("SELECT count(*) FROM records")).value(0).toInt()
                >= 6000;
        },
        60000));
    QString error;
    QVERIFY2(f.exec(db,
                 { QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                                  "datname = current_database() AND pid <> pg_backend_pid()") },
                 &error),
        qPrintable(error));
    const Run r = finish(*sync);
    QCOMPARE(r.code, 1);
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("(\\d{4}-\\d{2}): the store did not take a page "
                                            "\\((.+)\\); the ([0-9\\x{2009}]+) records stored "
                                            "before it are kept"))
              .match(r.err);
    QVERIFY2(m.hasMatch(), qPrintable(r.err));
    QVERIFY2(m.captured(2).contains(QLatin1String("terminat")), qPrintable(r.err));
    const QString stored
        = f.query(db,
               QStringLiteral("SELECT stored FROM months WHERE month = '%1'").arg(m.captured(1)))
              .value(0);
    QCOMPARE(m.captured(3).remove(QChar(0x2009)), stored);
    QVERIFY(stored.toInt() > 0);
    QVERIFY(f.brokenMonths(db).isEmpty());
}

QTEST_MAIN(tst_StoreDurability)
#include "tst_StoreDurability.moc"

// A connection that stays open while another process opens the store and
// closes it again: the other process must not take itself for the last one
// and remove the -wal file that this one still commits into (flushing the
// store's file to the disk must keep this process's locks on it).
void tst_StoreDurability::anotherProcessLeavesTheWriteAheadLog()
{
    const QString db = f.newStore(QStringLiteral("sqlite"));
    store::Location location;
    QString error;
    QVERIFY(store::parseLocation(db, &location, &error));
    auto records = [](quint32 first, int count) {
        QByteArray out;
        for (int i = 0; i < count; ++i)
            out += testrec::numbered(first + quint32(i));
        return out;
    };
    auto rows = [&] {
        return f.query(db, QStringLiteral("SELECT count(*) FROM records")).value(0).toInt();
    };
    {
        store::RecordStore s(location);
        QCOMPARE(s.open(store::RecordStore::Access::Write), store::RecordStore::Status::Ok);
        QVERIFY(s.storePage({ "T", "2026-07", 1, 0, records(0, 3000) }));
        QVERIFY(s.flush());
        const Run query = ctlUnder({}, 0, { "records", "query", "--db", db });
        QVERIFY2(query.code == 0, qPrintable(query.err));
        QVERIFY(QFile::exists(db + QStringLiteral("-wal")));
        QVERIFY(s.storePage({ "T", "2026-07", 1, 3000, records(3000, 500) }));
        QVERIFY(s.flush());
        QCOMPARE(rows(), 3500);
    }
    QCOMPARE(rows(), 3500);
    QVERIFY(f.brokenMonths(db).isEmpty());
}
