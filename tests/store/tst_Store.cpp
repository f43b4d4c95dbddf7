// The records store library without a terminal: where --db points, the
// schema's versions, and pages stored by several connections at once, on
// both kinds of store.

#include "RecordPages.h"
#include "StoreFixture.h"
#include "documents/RecordDoc.h"
#include "store/Location.h"
#include "store/RecordStore.h"
#include "store/Schema.h"
#include "wire/Wire.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QVariant>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Lets a QVariant hold the enum, which addColumn() and QFETCH need for the "kind" column.
Q_DECLARE_METATYPE(store::Location::Kind)

namespace {

// Records `first` to `first + count - 1`, each telling its index.
QByteArray numberedRecords(quint64 first, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += testrec::numbered(quint32(first) + quint32(i));
    return out;
}

// The parse result is dropped because the tests pass only locations that newStore() made.
store::Location locationOf(const QString& db)
{
    store::Location l;
    QString error;
    store::parseLocation(db, &l, &error);
    return l;
}

} // namespace

class tst_Store : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void parseLocation_data();
    void parseLocation();
    // Most tests share this data function, so they run once for each kind. The fixture lives as
    // long as the class does, which is why each run asks newStore() for a store of its own.
    void schemaUpgradesInOneTransaction_data() { StoreFixture::addKinds(); }
    void schemaUpgradesInOneTransaction();
    void olderStoreIsUpgradedOnOpen_data() { StoreFixture::addKinds(); }
    void olderStoreIsUpgradedOnOpen();
    void storedTextsAreTheLinesTexts_data() { StoreFixture::addKinds(); }
    void storedTextsAreTheLinesTexts();
    void repeatedPagesAddNothing_data() { StoreFixture::addKinds(); }
    void repeatedPagesAddNothing();
    void instancesStoreInParallel_data() { StoreFixture::addKinds(); }
    void instancesStoreInParallel();
    void crashedOwnerLeavesNoServer();

private:
    StoreFixture f;
};

void tst_Store::initTestCase()
{
    f.start();
    // A location carries no password, so the PostgreSQL stores that this process opens find it in
    // PGPASSWORD. It must be set after start(), which brings up the server it belongs to.
    qputenv("PGPASSWORD", f.postgres().password().toUtf8());
}

void tst_Store::cleanupTestCase()
{
    f.stop();
}

// In rows with ok = false the last two columns are only fillers: the test returns before it
// compares them.
void tst_Store::parseLocation_data()
{
    using K = store::Location::Kind;
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<K>("kind");
    // SQLite: the path; PostgreSQL: user@host:port/database.
    QTest::addColumn<QString>("parsed");
    QTest::newRow("path") << "/var/lib/r.sqlite" << true << K::SQLite << "/var/lib/r.sqlite";
    QTest::newRow("relative path") << "r.sqlite" << true << K::SQLite << "r.sqlite";
    // A colon alone does not make a scheme: "a:b.sqlite" stays a path.
    QTest::newRow("path with a colon") << "a:b.sqlite" << true << K::SQLite << "a:b.sqlite";
    QTest::newRow("sqlite:") << "sqlite:/tmp/x.db" << true << K::SQLite << "/tmp/x.db";
    QTest::newRow("postgresql") << "postgresql://ops@db.example:6432/records" << true
                                << K::PostgreSQL << "ops@db.example:6432/records";
    // Without a port in the URL, 5432 is filled in.
    QTest::newRow("postgres, default port") << "postgres://ops@db.example/records" << true
                                            << K::PostgreSQL << "ops@db.example:5432/records";
    // A missing user is allowed and stays empty, hence nothing before the "@".
    QTest::newRow("no user") << "postgresql://10.0.0.7:5433/r" << true << K::PostgreSQL
                             << "@10.0.0.7:5433/r";
    QTest::newRow("IPv6") << "postgresql://ops@[::1]:5433/r" << true << K::PostgreSQL
                          << "ops@::1:5433/r";
    // The slashes of a socket folder must be encoded as %2F, or the host would end at the first of
    // them.
    QTest::newRow("socket folder") << "postgresql://ops@%2Fvar%2Frun%2Fpostgresql/r" << true
                                   << K::PostgreSQL << "ops@/var/run/postgresql:5432/r";
    // The parts are split before they are decoded: in "o%40ps@h" only the plain "@" ends the user,
    // which then becomes "o@ps".
    QTest::newRow("encoded user and database")
        << "postgresql://o%40ps@h/re%20cords" << true << K::PostgreSQL << "o@ps@h:5432/re cords";
    // A password in the URL is refused and not just ignored, even an empty one.
    QTest::newRow("password") << "postgresql://ops:pw@h/r" << false << K::PostgreSQL << "";
    QTest::newRow("empty password") << "postgresql://ops:@h/r" << false << K::PostgreSQL << "";
    QTest::newRow("no database") << "postgresql://ops@h/" << false << K::PostgreSQL << "";
    QTest::newRow("port 0") << "postgresql://ops@h:0/r" << false << K::PostgreSQL << "";
    QTest::newRow("two colons") << "postgresql://ops@h:1:2/r" << false << K::PostgreSQL << "";
    QTest::newRow("unknown") << "redis://h/0" << false << K::SQLite << "";
}

void tst_Store::parseLocation()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(store::Location::Kind, kind);
    QFETCH(QString, parsed);
    store::Location l;
    QString error;
    QCOMPARE(store::parseLocation(text, &l, &error), ok);
    if (!ok) {
        QVERIFY(!error.isEmpty());
        // "pw" is the password in the "password" row; the message must not repeat it.
        QVERIFY2(!error.contains(QLatin1String("pw")), qPrintable(error));
        return;
    }
    QCOMPARE(l.kind, kind);
    QCOMPARE(kind == store::Location::Kind::SQLite
            ? l.path
            : QStringLiteral("%1@%2:%3/%4").arg(l.user, l.host).arg(l.port).arg(l.database),
        parsed);
    // What a message shows of it reads back the same.
    store::Location again;
    QVERIFY(store::parseLocation(l.text(), &again, &error));
    QCOMPARE(again.text(), l.text());
}

// Takes one store through three lists of steps: `one` creates it, `broken` fails and must leave no
// trace, and `next` upgrades it. At the end the store is a version ahead of the built-in steps and
// must be refused.
void tst_Store::schemaUpgradesInOneTransaction()
{
    STORE_KIND(f);
    const QString db = f.newStore(kind);
    const store::Dialect dialect
        = kind == QLatin1String("sqlite") ? store::Dialect::SQLite : store::Dialect::PostgreSQL;
    const QVector<store::SchemaStep> one = store::schemaSteps();
    const int current = store::currentVersion(one);
    QVector<store::SchemaStep> next = one;
    next.append({ current + 1,
        { QStringLiteral("CREATE TABLE notes (note TEXT NOT NULL)"),
            QStringLiteral("INSERT INTO notes (note) VALUES ('upgraded')") } });
    // The first statement succeeds and the second fails, so the step has something to roll back.
    // Were the table committed on its own, `notes` would still be there and the later upgrade
    // could not create it.
    QVector<store::SchemaStep> broken = one;
    broken.append({ current + 1,
        { QStringLiteral("CREATE TABLE notes (note TEXT NOT NULL)"),
            QStringLiteral("INSERT INTO no_such_table VALUES (1)") } });

    QVERIFY(f.withDatabase(db, [&](QSqlDatabase& d) {
        // With Existing access an empty database is reported as Missing. That `made.found` is 0
        // afterwards also shows that this call recorded no version.
        const store::SchemaResult missing
            = store::prepareSchema(d, dialect, store::SchemaAccess::Existing, one);
        if (missing.check != store::SchemaCheck::Missing)
            return false;
        const store::SchemaResult made
            = store::prepareSchema(d, dialect, store::SchemaAccess::Create, one);
        return made.check == store::SchemaCheck::Ready && made.found == 0;
    }));
    // This row must survive both the failed and the successful upgrade.
    QVERIFY(f.exec(db,
        { QStringLiteral("INSERT INTO months (terminal, month, generation, stored) VALUES "
                         "('T', '2026-01', 1, 0)") }));

    // A step that fails leaves the store as it was: no table of the step, the old version.
    QVERIFY(f.withDatabase(db, [&](QSqlDatabase& d) {
        const store::SchemaResult r
            = store::prepareSchema(d, dialect, store::SchemaAccess::Create, broken);
        return r.check == store::SchemaCheck::Failed && r.found == current;
    }));
    QCOMPARE(f.query(db, QStringLiteral("SELECT version FROM store_schema")),
        QStringList { QString::number(current) });
    // The SELECT has to fail, which shows that the table was rolled back.
    QVERIFY(!f.exec(db, { QStringLiteral("SELECT * FROM notes") }));

    QVERIFY(f.withDatabase(db, [&](QSqlDatabase& d) {
        // Existing access is enough to upgrade a store that is already there. `found` is the
        // version before the upgrade, so it still equals `current` while the store now holds
        // current + 1.
        const store::SchemaResult r
            = store::prepareSchema(d, dialect, store::SchemaAccess::Existing, next);
        return r.check == store::SchemaCheck::Ready && r.found == current;
    }));
    QCOMPARE(f.query(db, QStringLiteral("SELECT version FROM store_schema")),
        QStringList { QString::number(current + 1) });
    QCOMPARE(f.query(db, QStringLiteral("SELECT note FROM notes")), QStringList { "upgraded" });
    QCOMPARE(f.query(db, QStringLiteral("SELECT terminal, month FROM months")),
        QStringList { "T|2026-01" });

    // This tool's steps are older now: the store is refused, and left alone.
    store::RecordStore s(locationOf(db));
    QCOMPARE(s.open(store::RecordStore::Access::Write), store::RecordStore::Status::Newer);
    QCOMPARE(s.foundVersion(), current + 1);
    QCOMPARE(f.query(db, QStringLiteral("SELECT version FROM store_schema")),
        QStringList { QString::number(current + 1) });
}

// A store of the first version (before terminals' identities) is upgraded
// by the first tool that opens it, its rows kept; its serials have no device
// recorded, so the next sync of each records its terminal's.
void tst_Store::olderStoreIsUpgradedOnOpen()
{
    STORE_KIND(f);
    const QString db = f.newStore(kind);
    const store::Dialect dialect
        = kind == QLatin1String("sqlite") ? store::Dialect::SQLite : store::Dialect::PostgreSQL;
    // With a single step there would be nothing to upgrade, and the test would prove nothing.
    QVERIFY(store::currentVersion() > 1);
    // mid(0, 1) keeps just the first step, so the store starts out at the first version.
    QVERIFY(f.withDatabase(db, [&](QSqlDatabase& d) {
        return store::prepareSchema(
                   d, dialect, store::SchemaAccess::Create, store::schemaSteps().mid(0, 1))
                   .check
            == store::SchemaCheck::Ready;
    }));
    {
        // Opening the store here already upgrades it, and the page gives it five rows to keep. The
        // block ends this store before other connections change its tables.
        store::RecordStore s(locationOf(db));
        QCOMPARE(s.open(store::RecordStore::Access::Write), store::RecordStore::Status::Ok);
        QVERIFY(s.storePage({ "T", "2026-01", 1, 0, numberedRecords(0, 5) }));
        QVERIFY(s.flush());
    }
    // Takes the store back to the first version while its rows stay. What the steps after the
    // first have made must be undone here, or running them again would collide with it.
    QVERIFY(f.exec(db,
        { QStringLiteral("DROP TABLE terminals"),
            QStringLiteral("UPDATE store_schema SET version = 1") }));
    const StoreFixture::Dump before = f.dump(db);

    store::RecordStore s(locationOf(db));
    // Even opening for reading upgrades the store, as the version in the next check shows.
    QCOMPARE(s.open(store::RecordStore::Access::Read), store::RecordStore::Status::Ok);
    QCOMPARE(f.query(db, QStringLiteral("SELECT version FROM store_schema")),
        QStringList { QString::number(store::currentVersion()) });
    // The dump covers months and records only, so the new terminals table makes no difference to
    // it.
    QVERIFY(f.dump(db) == before);
    store::TerminalIdentity stored;
    // Starts as true, so the false checked below can only have come from identityOf().
    bool known = true;
    QVERIFY(s.identityOf("T", &stored, &known));
    QVERIFY(!known);
    // The store was open for reading until now, and claiming an identity writes.
    QCOMPARE(s.open(store::RecordStore::Access::Write), store::RecordStore::Status::Ok);
    // The first claim is recorded and handed back in `stored`.
    QVERIFY(s.claimIdentity({ "T", "02:00:00:00:00:01", "" }, &stored));
    QCOMPARE(stored.mac, QStringLiteral("02:00:00:00:00:01"));
    // A second claim with another address also returns true, but `stored` holds the first one.
    // Success alone does not say that the claim was won; the caller has to compare the two.
    QVERIFY(s.claimIdentity({ "T", "02:00:00:00:00:02", "door-1" }, &stored));
    QCOMPARE(stored.mac, QStringLiteral("02:00:00:00:00:01"));
    // The later claim changed nothing, not even the empty site name, so the row ends in an empty
    // field.
    QCOMPARE(f.query(db, QStringLiteral("SELECT terminal, mac, site_name FROM terminals")),
        QStringList { "T|02:00:00:00:00:01|" });
}

void tst_Store::storedTextsAreTheLinesTexts()
{
    STORE_KIND(f);
    const QString db = f.newStore(kind);
    // Texts that the JSON or array literal of a page must carry as they are.
    const QByteArray page = testrec::record(0, "quote \" here", "back\\slash", "{a,b}", "NULL")
        + testrec::record(1, "tab\there", "line\nbreak", "\xff\xfe not UTF-8", "\x01\x1f")
        + testrec::record(7, "", "'; DROP TABLE records; --", "caf\xc3\xa9 \xe4\xb8\xad",
            QByteArray(32, 'x') + "cut")
        + testrec::record(0, "\xe4\xb8", "[1,\"2\"]", "\\u0041", "%_*");
    {
        store::RecordStore s(locationOf(db));
        QCOMPARE(s.open(store::RecordStore::Access::Write), store::RecordStore::Status::Ok);
        QVERIFY(s.storePage({ "T", "2026-02", 1, 0, page }));
        QVERIFY(s.flush());
    }
    // Ordered by index, so row i belongs to record i of the page.
    const QStringList rows = f.query(db,
        QStringLiteral("SELECT kind, text1, text2, text3, text4 FROM records ORDER BY "
                       "record_index"));
    QCOMPARE(rows.size(), 4);
    for (int i = 0; i < 4; ++i) {
        // The expected texts are decoded from the same raw bytes with the functions of
        // documents::records. The columns must therefore agree with that decoding, also for bytes
        // that are not valid UTF-8.
        const char* record = page.constData() + i * wire::kRecordSize;
        QStringList want { documents::records::kindText(quint8(record[0])) };
        for (int t = 0; t < documents::records::kRecordTexts; ++t)
            want << documents::records::recordText(record, t);
        // None of the page's texts contains '|', so the joined strings are equal only if every
        // field is.
        QCOMPARE(rows[i], want.join(QLatin1Char('|')));
    }
}

// Two stores with a connection each write the same month in turn, as two overlapping syncs would.
void tst_Store::repeatedPagesAddNothing()
{
    STORE_KIND(f);
    const QString db = f.newStore(kind);
    store::RecordStore a(locationOf(db));
    store::RecordStore b(locationOf(db));
    QCOMPARE(a.open(store::RecordStore::Access::Write), store::RecordStore::Status::Ok);
    QCOMPARE(b.open(store::RecordStore::Access::Write), store::RecordStore::Status::Ok);
    quint64 added = 0;
    QVERIFY(a.storePage({ "T", "2026-03", 1, 0, numberedRecords(0, 3000) }));
    QVERIFY(a.storePage({ "T", "2026-03", 1, 3000, numberedRecords(3000, 500) }));
    QVERIFY(a.flush(&added));
    // One flush covers both pages before it: 3000 + 500 records.
    QCOMPARE(added, quint64(3500));

    // The same pages again, and one that overlaps: only what is new is added,
    // and the count never goes back.
    QVERIFY(b.storePage({ "T", "2026-03", 1, 0, numberedRecords(0, 3000) }));
    QVERIFY(b.storePage({ "T", "2026-03", 1, 3000, numberedRecords(3000, 700) }));
    QVERIFY(b.flush(&added));
    // This store sent records 0 to 3699. 0 to 3499 were there already, so only the last 200 count
    // as added.
    QCOMPARE(added, quint64(200));
    QVERIFY(b.storePage({ "T", "2026-03", 1, 0, numberedRecords(0, 10) }));
    QVERIFY(b.flush(&added));
    // flush() sets the count anew and does not add to it: ten known records give 0, not 200.
    QCOMPARE(added, quint64(0));
    store::MonthState state;
    // Asked through the first store, so the state must come from the database and include what the
    // second one added.
    QVERIFY(a.monthState("T", "2026-03", &state));
    QCOMPARE(state.generation, 1);
    QCOMPARE(state.stored, quint64(3700));
    // With 3700 records stored the last index is 3699, and `last` holds that record's bytes.
    QCOMPARE(state.last, numberedRecords(3699, 1));
    QVERIFY(f.brokenMonths(db).isEmpty());
}

void tst_Store::instancesStoreInParallel()
{
    STORE_KIND(f);
    const QString db = f.newStore(kind);
    // One connection per terminal, each on a thread of its own, as a sync of
    // many terminals at once would run.
    constexpr int kTerminals = 4;
    constexpr int kPages = 15;
    std::vector<std::thread> threads;
    // -1 stays when a store does not open, and -2 marks a failed flush. Each thread writes only
    // its own element, so no lock is needed.
    std::vector<int> outcome(kTerminals, -1);
    for (int t = 0; t < kTerminals; ++t) {
        // `t` is captured by value because the loop goes on changing it while the threads run. The
        // store is made inside the thread because a Qt SQL connection may be used only in the
        // thread that created it.
        threads.emplace_back([&, t] {
            store::RecordStore s(locationOf(db));
            if (s.open(store::RecordStore::Access::Write) != store::RecordStore::Status::Ok)
                return;
            // The results of storePage() are not looked at here; a lost page would show in the
            // count that flush() gives.
            for (int p = 0; p < kPages; ++p)
                s.storePage({ QStringLiteral("T%1").arg(t), "2026-05", 1, quint64(p) * 3000,
                    numberedRecords(quint64(p) * 3000, 3000) });
            quint64 added = 0;
            // All pages together are 15 * 3000 = 45000 records, so a complete run gives 45000 /
            // 3000 = 15, which is kPages.
            outcome[size_t(t)] = s.flush(&added) ? int(added / 3000) : -2;
        });
    }
    // The outcomes may be read only after every thread has ended. The checks are made here because
    // QCOMPARE on failure just returns from the function it stands in.
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < kTerminals; ++t)
        QCOMPARE(outcome[size_t(t)], kPages);
    // 4 * 15 * 3000 = 180000 rows. SQLite allows one writer at a time, so there the four
    // connections have to wait for each other without losing a page.
    QCOMPARE(f.query(db, QStringLiteral("SELECT count(*) FROM records")),
        QStringList { QString::number(kTerminals * kPages * 3000) });
    QVERIFY(f.brokenMonths(db).isEmpty());
}

void tst_Store::crashedOwnerLeavesNoServer()
{
    if (!f.hasPostgres())
        QSKIP(qPrintable(f.postgresMissing()));
    // A child process starts a server and dies without stopping it.
    int channel[2];
    // The pipe carries the server's process id and folder from the child, which cannot hand them
    // over in memory.
    QVERIFY(::pipe(channel) == 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // _Exit() below runs no destructors and no exit handlers, so neither this server nor the
        // fixture copied by fork() is stopped by the child.
        auto* server = new pgserver::ThrowawayServer; // never destroyed: the owner crashes
        QString error;
        // Leaving without a word closes the last write end, so the parent's read() returns 0 and
        // the check on n reports that the server did not start.
        if (!server->start(&error))
            std::_Exit(2);
        // The message is the process id, a space and the folder, for example "4242 /tmp/x".
        const QByteArray said
            = QByteArray::number(server->pid()) + ' ' + QFile::encodeName(server->folder());
        (void)!::write(channel[1], said.constData(), size_t(said.size()));
        std::_Exit(3);
    }
    ::close(channel[1]);
    char buffer[512] = {};
    // The parent has closed its own write end, or this call would wait forever for a child that
    // died silently. The short message is written in one call, so one read gets it whole; the last
    // byte of the buffer stays zero.
    const ssize_t n = ::read(channel[0], buffer, sizeof buffer - 1);
    ::close(channel[0]);
    int status = 0;
    // After this the owner is certainly dead, and its process entry is released.
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(n > 0, "the child's server did not start");
    const QList<QByteArray> parts = QByteArray(buffer, int(n)).split(' ');
    const pid_t postmaster = pid_t(parts.value(0).toLong());
    const QString folder = QFile::decodeName(parts.value(1));
    // An unreadable id converts to 0, and kill(0, 0) would address this test's own process group
    // and keep succeeding.
    QVERIFY(postmaster > 0);
    // The kernel stops it with its owner; the next start removes what is left
    // (a store test starting its own server at the same time may be removing
    // it already, so the folder is awaited rather than checked at once).
    QTRY_VERIFY_WITH_TIMEOUT(::kill(postmaster, 0) != 0, 15000);
    pgserver::ThrowawayServer::removeStale();
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder), 15000);
}

QTEST_MAIN(tst_Store)
#include "tst_Store.moc"
