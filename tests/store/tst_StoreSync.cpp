// manovactl's records sync as scripts use it, against the simulator process,
// on both kinds of store (an SQLite file and a throwaway PostgreSQL server):
// each record once, exactly so after kills, beside a second sync and across
// a failing link, a month that started over or changed while it was read,
// queries during a sync, and twin devices. What reaches the disk, and when,
// is tst_StoreDurability's.

#include "FakeTerminal.h"
#include "RecordPages.h"
#include "SimProcess.h"
#include "StoreTest.h"
#include "store/Sync.h"
#include "wire/Wire.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <memory>

using namespace storetest;

class tst_StoreSync : public StoreTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void syncStoresEachRecordOnce_data() { StoreFixture::addKinds(); }
    void syncStoresEachRecordOnce();
    void killedSyncsLeaveWhatOneSyncLeaves_data() { StoreFixture::addKinds(); }
    void killedSyncsLeaveWhatOneSyncLeaves();
    void concurrentSyncsStoreNothingTwice_data() { StoreFixture::addKinds(); }
    void concurrentSyncsStoreNothingTwice();
    void failingLinkKeepsCommittedPages_data();
    void failingLinkKeepsCommittedPages();
    void monthStartedOverIsANewGeneration_data() { StoreFixture::addKinds(); }
    void monthStartedOverIsANewGeneration();
    void monthReplacedWhileReadIsReadAgain_data();
    void monthReplacedWhileReadIsReadAgain();
    void queryRunsDuringSync_data() { StoreFixture::addKinds(); }
    void queryRunsDuringSync();
    void twinDevicesAreNeverMerged_data();
    void twinDevicesAreNeverMerged();

private:
    // A site file of one terminal, `name`, on `port`.
    QString siteOf(const QString& name, quint16 port);
};

void tst_StoreSync::initTestCase()
{
    startStores();
}

void tst_StoreSync::cleanupTestCase()
{
    stopStores();
}

void tst_StoreSync::syncStoresEachRecordOnce()
{
    STORE_KIND(f);
    SimProcess sim(kSim);
    QVERIFY2(sim.start({ "--records-per-month", "4500" }), qPrintable(sim.errorString()));
    const QString db = f.newStore(kind);

    const Run first = ctl(sim.port(), { "records", "sync", "--db", db });
    QCOMPARE(first.code, 0);
    QVERIFY(first.out.isEmpty());
    QVERIFY2(first.err.contains(thisMonth() + grouped(": 4 500 new, 4 500 stored\n")),
        qPrintable(first.err));
    QVERIFY2(first.err.endsWith(grouped("total: 166 500 new, 166 500 stored in 37 months\n")),
        qPrintable(first.err));
    const StoreFixture::Dump stored = f.dump(db);
    QCOMPARE(stored.records.size(), 37 * 4500);
    QCOMPARE(stored.months.size(), 37);

    // Nothing new: nothing is stored, and the tool says so in one line.
    const Run second = ctl(sim.port(), { "records", "sync", "--db", db });
    QCOMPARE(second.code, 0);
    QVERIFY(second.out.isEmpty());
    QCOMPARE(second.err, grouped("total: nothing new, 166 500 stored in 37 months\n"));
    const Run one = ctl(sim.port(), { "records", "sync", "--month", monthsAgo(3), "--db", db });
    QCOMPARE(one.code, 0);
    QCOMPARE(one.err, grouped("total: nothing new, 4 500 stored in 1 month\n"));
    QVERIFY(f.dump(db) == stored);

    // The stored bytes give the export's lines again, and the texts are the lines'.
    const Run exported = ctl(sim.port(), { "records", "export", monthsAgo(3) });
    const Run queried
        = ctl(closedPort(), { "records", "query", "--db", db, "--month", monthsAgo(3) });
    QCOMPARE(queried.code, 0);
    QCOMPARE(queried.out, exported.out);
    QStringList row;
    for (const QString& r : stored.records) {
        if (r.section(QLatin1Char('|'), 1, 3) == monthsAgo(3) + QStringLiteral("|1|0"))
            row = r.split(QLatin1Char('|'));
    }
    QCOMPARE(row.size(), 10);
    const QByteArray raw = QByteArray::fromHex(row.last().toLatin1());
    QCOMPARE(raw.size(), wire::kRecordSize);
    QCOMPARE(row.value(4), raw[0] == 0 ? QStringLiteral("Palm") : QStringLiteral("Card"));
    QVERIFY2(exported.out.startsWith(QStringLiteral("Index0: (%1, %2, %3, %4, %5)")
                                         .arg(row[5], row[6], row[4], row[7], row[8])
                                         .toUtf8()),
        qPrintable(row.join(QLatin1Char('|'))));
}

void tst_StoreSync::killedSyncsLeaveWhatOneSyncLeaves()
{
    STORE_KIND(f);
    // Two pages a month, each reply a little late, so a sync takes a while
    // and a kill falls inside a page's exchange or its commit alike.
    SimProcess sim(kSim);
    QVERIFY2(sim.start({ "--records-per-month", "3500", "--delay-ms", "2" }),
        qPrintable(sim.errorString()));
    const QString cleanDb = f.newStore(kind);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(ctl(sim.port(), { "records", "sync", "--db", cleanDb }).code, 0);
    const qint64 cleanMs = clock.elapsed();
    const StoreFixture::Dump clean = f.dump(cleanDb);
    QCOMPARE(clean.records.size(), 37 * 3500);

    const QString db = f.newStore(kind);
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    int killedWhileRunning = 0;
    constexpr int kKills = 12;
    for (int i = 0; i < kKills; ++i) {
        auto p = startCtl(sim.port(), { "records", "sync", "--db", db });
        // Each run goes on from the last commit: the kills are spread over
        // about one clean sync in all, so most fall inside a run.
        QTest::qWait(10 + int(random.bounded(quint32(3 * cleanMs / kKills / 2 + 1))));
        if (p->state() == QProcess::Running) {
            ++killedWhileRunning;
            p->kill();
        }
        p->waitForFinished();
        const QStringList broken = f.brokenMonths(db);
        QVERIFY2(broken.isEmpty(),
            qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(broken.join('\n'))));
    }
    QVERIFY2(killedWhileRunning >= kKills / 2, qPrintable(QString::number(killedWhileRunning)));
    const Run last = ctl(sim.port(), { "records", "sync", "--db", db });
    QCOMPARE(last.code, 0);
    QVERIFY2(f.dump(db) == clean, qPrintable(QStringLiteral("seed %1").arg(seed)));
}

void tst_StoreSync::concurrentSyncsStoreNothingTwice()
{
    STORE_KIND(f);
    SimProcess sim(kSim);
    QVERIFY2(sim.start({ "--records-per-month", "3500" }), qPrintable(sim.errorString()));
    const StoreFixture::Dump clean = cleanDump(kind, sim.port());
    const QString db = f.newStore(kind);
    auto a = startCtl(sim.port(), { "records", "sync", "--db", db });
    auto b = startCtl(sim.port(), { "records", "sync", "--db", db });
    const Run ra = finish(*a);
    const Run rb = finish(*b);
    QVERIFY2(ra.code == 0, qPrintable(ra.err));
    QVERIFY2(rb.code == 0, qPrintable(rb.err));
    // Every record is stored once, by one of the two.
    QCOMPARE(totalNew(ra.err) + totalNew(rb.err), quint64(37 * 3500));
    QVERIFY(f.dump(db) == clean);
}

void tst_StoreSync::failingLinkKeepsCommittedPages_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("faults");
    for (const char* kind : { "sqlite", "postgresql" }) {
        QTest::addRow("%s, closed after 20 replies", kind)
            << kind << QStringList { "--close-after", "20" };
        QTest::addRow("%s, reply cut after 20 sound ones", kind)
            << kind << QStringList { "--sound-replies", "20", "--cut-after", "1000" };
    }
}

void tst_StoreSync::failingLinkKeepsCommittedPages()
{
    STORE_KIND(f);
    QFETCH(QStringList, faults);
    const QStringList data { "--records-per-month", "3500" };
    SimProcess sound(kSim);
    QVERIFY2(sound.start(data), qPrintable(sound.errorString()));
    const StoreFixture::Dump clean = cleanDump(kind, sound.port());

    SimProcess faulty(kSim);
    QVERIFY2(faulty.start(data + faults), qPrintable(faulty.errorString()));
    const QString db = f.newStore(kind);
    const Run broken = ctl(faulty.port(), { "records", "sync", "--db", db });
    QCOMPARE(broken.code, 3);
    QVERIFY(broken.out.isEmpty());
    QVERIFY2(broken.err.contains(QLatin1String("the sync stopped at the page from index")),
        qPrintable(broken.err));
    const StoreFixture::Dump kept = f.dump(db);
    QVERIFY(!kept.records.isEmpty());
    QVERIFY(kept.records.size() < clean.records.size());
    QVERIFY(f.brokenMonths(db).isEmpty());
    // What was committed is the clean run's beginning.
    QCOMPARE(kept.records, clean.records.mid(0, kept.records.size()));

    const Run again = ctl(sound.port(), { "records", "sync", "--db", db });
    QCOMPARE(again.code, 0);
    QCOMPARE(totalNew(again.err), quint64(clean.records.size() - kept.records.size()));
    QVERIFY(f.dump(db) == clean);
}

void tst_StoreSync::monthStartedOverIsANewGeneration()
{
    STORE_KIND(f);
    // Two records a month; recognitions every 20 ms file new ones.
    SimProcess sim(kSim);
    QVERIFY2(sim.start({ "--records-per-month", "2", "--recognition-ms", "20" }),
        qPrintable(sim.errorString()));
    const QString db = f.newStore(kind);
    const QString month = thisMonth();
    QCOMPARE(ctl(sim.port(), { "records", "sync", "--db", db }).code, 0);
    auto generation = [&](int g) {
        return f.query(db,
            QStringLiteral("SELECT record_index, raw FROM records WHERE month = '%1' AND "
                           "generation = %2 ORDER BY record_index")
                .arg(month)
                .arg(g));
    };
    const QStringList first = generation(1);
    QCOMPARE(first.size(), 2);

    // Delete Logs, then at least three new records at indexes 0, 1 and 2:
    // the stored record at index 1 is not the terminal's any more.
    QCOMPARE(ctl(sim.port(), { "records", "delete", month }).code, 0);
    QCOMPARE(ctl(sim.port(), { "mode", "set", "local-recognition" }).code, 0);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return ctl(sim.port(), { "records", "export", month }).out.count('\n') >= 3;
        },
        10000));
    QCOMPARE(ctl(sim.port(), { "mode", "set", "empty" }).code, 0);
    const int live = ctl(sim.port(), { "records", "export", month }).out.count('\n');

    const Run differs = ctl(sim.port(), { "records", "sync", "--db", db });
    QCOMPARE(differs.code, 0);
    QVERIFY2(differs.err.contains(month + QStringLiteral(": the month started over")),
        qPrintable(differs.err));
    QVERIFY2(differs.err.contains(
                 QStringLiteral("%1: %2 new, %2 stored (generation 2)\n").arg(month).arg(live)),
        qPrintable(differs.err));
    QCOMPARE(generation(1), first);
    QCOMPARE(generation(2).size(), live);

    // Deleted again and empty: fewer records than stored, a third generation.
    QCOMPARE(ctl(sim.port(), { "records", "delete", month }).code, 0);
    const Run fewer = ctl(sim.port(), { "records", "sync", "--month", month, "--db", db });
    QCOMPARE(fewer.code, 0);
    QVERIFY2(fewer.err.contains(QStringLiteral("generation 3")), qPrintable(fewer.err));
    QCOMPARE(generation(2).size(), live);
    QCOMPARE(f.query(db,
                 QStringLiteral("SELECT generation, stored FROM months WHERE month = '%1' ORDER "
                                "BY generation")
                     .arg(month)),
        QStringList({ "1|2", QStringLiteral("2|%1").arg(live), "3|0" }));
    // Nothing new now: no further generation.
    const Run quiet = ctl(sim.port(), { "records", "sync", "--month", month, "--db", db });
    QCOMPARE(quiet.err, QStringLiteral("total: nothing new, 0 stored in 1 month\n"));
    QVERIFY(f.brokenMonths(db).isEmpty());
}

void tst_StoreSync::monthReplacedWhileReadIsReadAgain_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("replacement"); // records of the month that replaces it
    for (const char* kind : { "sqlite", "postgresql" }) {
        // Its pages from index 6 000 on are the replacement's.
        QTest::addRow("%s, by a longer month", kind) << kind << 10000;
        // It ends where the third page begins.
        QTest::addRow("%s, by a shorter month", kind) << kind << 500;
    }
}

// A month replaced on the terminal after two of its pages were read: what was
// read before the change stays one generation, the month as it is now is the
// next one, and no row is held by both.
void tst_StoreSync::monthReplacedWhileReadIsReadAgain()
{
    STORE_KIND(f);
    QFETCH(int, replacement);
    const QByteArray before = testrec::month("a", 9500);
    const QByteArray after = testrec::month("b", quint32(replacement));
    FakeTerminal terminal;
    terminal.serveRecords({ "T-REPLACED", before, after, 2 });
    const QString db = f.newStore(kind);
    const QStringList sync { "records", "sync", "--month", "2026-11", "--db", db };
    const Run r = ctl(terminal.port(), sync);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.err.contains(QLatin1String("2026-11: the month changed on the terminal while it was "
                                          "read (its page from index 0 is not the one read "
                                          "first); it is read again whole as generation 2")),
        qPrintable(r.err));
    QCOMPARE(totalNew(r.err), quint64(6000 + replacement));
    QCOMPARE(
        f.query(db, QStringLiteral("SELECT generation, stored FROM months ORDER BY generation")),
        QStringList({ "1|6000", QStringLiteral("2|%1").arg(replacement) }));
    auto rows = [&](int generation) {
        return f.query(db,
            QStringLiteral("SELECT raw FROM records WHERE generation = %1 ORDER BY record_index")
                .arg(generation));
    };
    auto hex = [](const QByteArray& records) {
        QStringList out;
        for (int at = 0; at < records.size(); at += wire::kRecordSize)
            out << QString::fromLatin1(records.mid(at, wire::kRecordSize).toHex());
        return out;
    };
    QVERIFY(rows(1) == hex(before.left(6000 * wire::kRecordSize)));
    QVERIFY(rows(2) == hex(after));
    QVERIFY(f.brokenMonths(db).isEmpty());

    const Run again = ctl(terminal.port(), sync);
    QCOMPARE(again.err,
        QStringLiteral("total: nothing new, %1 stored in 1 month\n")
            .arg(store::groupedNumber(quint64(replacement))));
    const Run deleted
        = ctl(terminal.port(), { "records", "delete", "2026-11", "--if-synced", "--db", db });
    QVERIFY2(deleted.code == 0, qPrintable(deleted.err));
    QVERIFY(terminal.servedRecords().records.isEmpty());
}

void tst_StoreSync::queryRunsDuringSync()
{
    STORE_KIND(f);
    SimProcess sim(kSim);
    QVERIFY2(sim.start({ "--records-per-month", "3500", "--delay-ms", "25" }),
        qPrintable(sim.errorString()));
    const QString db = f.newStore(kind);
    auto sync = startCtl(sim.port(), { "records", "sync", "--db", db });
    QVERIFY(QTest::qWaitFor(
        [&] {
            return f.query(db, QStringLiteral("SELECT count(*) FROM records")).value(0).toInt()
                > 3000;
        },
        30000));
    QElapsedTimer t;
    t.start();
    const Run q = ctl(closedPort(), { "records", "query", "--db", db, "--month", monthsAgo(36) });
    QCOMPARE(q.code, 0);
    QCOMPARE(q.out.count('\n'), 3500);
    // It neither waited for the sync nor stopped it.
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(sync->state(), QProcess::Running);
    sync->kill();
    sync->waitForFinished();
}

QString tst_StoreSync::siteOf(const QString& name, quint16 port)
{
    const QString path = f.folder() + QStringLiteral("/site-%1-%2.ini").arg(name).arg(port);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QStringLiteral("[%1]\nhost=127.0.0.1\nport=%2\n").arg(name).arg(port).toUtf8());
    return path;
}

void tst_StoreSync::twinDevicesAreNeverMerged_data()
{
    QTest::addColumn<QString>("kind");
    // Each device's simulator options and its name in a site file (empty:
    // synced with --host); both report the serial number TWIN42.
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QString>("firstSite");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<QString>("secondSite");
    QTest::addColumn<bool>("refused");
    const QStringList other { "--seed", "2" };
    const QStringList noMac { "--mac", "" };
    for (const char* kind : { "sqlite", "postgresql" }) {
        QTest::addRow("%s, another MAC address", kind)
            << kind << QStringList() << "" << other << "" << true;
        QTest::addRow("%s, no MAC address, then one", kind)
            << kind << noMac << "" << other << "" << true;
        QTest::addRow("%s, a MAC address, then none", kind)
            << kind << QStringList() << "door-1" << other + noMac << "door-1" << true;
        QTest::addRow("%s, no MAC addresses, other site names", kind)
            << kind << noMac << "door-1" << other + noMac << "door-7" << true;
        // One device whose entry in the site file was renamed.
        QTest::addRow("%s, one MAC address, renamed in the site file", kind)
            << kind << QStringList() << "door-1" << QStringList() << "gate-1" << false;
    }
}

// Two devices that report one serial number, synced on separate nights: the
// second is refused every night, nothing of it stored, until the operator
// forgets the first one's identity.
void tst_StoreSync::twinDevicesAreNeverMerged()
{
    STORE_KIND(f);
    QFETCH(QStringList, first);
    QFETCH(QString, firstSite);
    QFETCH(QStringList, second);
    QFETCH(QString, secondSite);
    QFETCH(bool, refused);
    const QStringList common { "--serial", "TWIN42", "--record-months", "2", "--records-per-month",
        "1000" };
    SimProcess a(kSim);
    SimProcess b(kSim);
    QVERIFY2(a.start(common + first), qPrintable(a.errorString()));
    QVERIFY2(b.start(common + second), qPrintable(b.errorString()));
    const QString db = f.newStore(kind);
    auto sync = [&](const SimProcess& sim, const QString& site) {
        if (site.isEmpty())
            return ctl(sim.port(), { "records", "sync", "--db", db });
        return ctlUnder(
            {}, 0, { "--site", siteOf(site, sim.port()), "records", "sync", "--db", db });
    };
    const Run one = sync(a, firstSite);
    QVERIFY2(one.code == 0, qPrintable(one.err));
    const StoreFixture::Dump stored = f.dump(db);
    QCOMPARE(stored.records.size(), 2000);

    for (int night = 1; night <= 3; ++night) {
        const Run twin = sync(b, secondSite);
        if (!refused) {
            QVERIFY2(twin.code == 0, qPrintable(twin.err));
            QVERIFY2(twin.err.contains(QLatin1String("total: nothing new")), qPrintable(twin.err));
            QCOMPARE(f.query(db, QStringLiteral("SELECT site_name FROM terminals")),
                QStringList { secondSite });
            QVERIFY(f.dump(db) == stored);
            return;
        }
        QCOMPARE(twin.code, 1);
        QVERIFY2(twin.err.contains(QLatin1String("two devices report one serial number, and "
                                                 "nothing was stored")),
            qPrintable(twin.err));
        QVERIFY2(twin.err.contains(QLatin1String("manovactl records forget-identity TWIN42")),
            qPrintable(twin.err));
        QVERIFY2(f.dump(db) == stored, qPrintable(QStringLiteral("night %1").arg(night)));
    }
    // Both identities are named, as the system information gives them.
    const Run twin = sync(b, secondSite);
    const QString macA = f.query(db, QStringLiteral("SELECT mac FROM terminals")).value(0);
    QVERIFY2(twin.err.contains(macA.isEmpty() ? QStringLiteral("(no MAC address")
                                              : QStringLiteral("(MAC ") + macA),
        qPrintable(twin.err));
    QCOMPARE(sync(a, firstSite).code, 0);

    // The operator says the second is the right one: it is recorded at its
    // next sync, beside the first one's rows, and the first is refused then.
    const Run forget = ctlUnder({}, 0, { "records", "forget-identity", "TWIN42", "--db", db });
    QVERIFY2(forget.code == 0, qPrintable(forget.err));
    QVERIFY2(
        forget.err.contains(QLatin1String("the store forgot its device")), qPrintable(forget.err));
    const Run taken = sync(b, secondSite);
    QVERIFY2(taken.code == 0, qPrintable(taken.err));
    QVERIFY2(taken.err.contains(QLatin1String("(generation 2)")), qPrintable(taken.err));
    QCOMPARE(f.dump(db).records.size(), 4000);
    QCOMPARE(sync(a, firstSite).code, 1);
    QVERIFY(f.brokenMonths(db).isEmpty());
}

QTEST_MAIN(tst_StoreSync)
#include "tst_StoreSync.moc"
