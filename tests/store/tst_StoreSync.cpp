// manovactl's records store as scripts use it: records sync, query and
// delete --if-synced as processes against the simulator process, on both
// kinds of store (an SQLite file and a throwaway PostgreSQL server).

#include "FakeTerminal.h"
#include "RecordPages.h"
#include "SimProcess.h"
#include "StoreFixture.h"
#include "link/Wire.h"
#include "store/RecordStore.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <cstring>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const QString kSim = QStringLiteral(MANOVA_SIM_PATH);
const QString kCtl = QStringLiteral(MANOVACTL_PATH);
constexpr int kRunMs = 120000;

// `text` with the thin spaces that the tool groups digits with: "4 500".
QString grouped(const char* text)
{
    static const QRegularExpression between(QStringLiteral("(?<=\\d) (?=\\d)"));
    return QString::fromLatin1(text).replace(between, QString(QChar(0x2009)));
}

QString thisMonth()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
}

QString monthsAgo(int n)
{
    return QDate::currentDate().addMonths(-n).toString(QStringLiteral("yyyy-MM"));
}

struct Run
{
    int code = -1;
    QByteArray out;
    QString err;
};

// The count of "total: N new" (0 for "nothing new").
quint64 totalNew(const QString& err)
{
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("total: ([0-9\\x{2009}]+) new")).match(err);
    return m.hasMatch() ? m.captured(1).remove(QChar(0x2009)).toULongLong() : 0;
}

quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

} // namespace

class tst_StoreSync : public QObject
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
    void deleteOnlyWhatIsStored_data() { StoreFixture::addKinds(); }
    void deleteOnlyWhatIsStored();
    void queryFiltersAndForms_data() { StoreFixture::addKinds(); }
    void queryFiltersAndForms();
    void queryRunsDuringSync_data() { StoreFixture::addKinds(); }
    void queryRunsDuringSync();
    void newerStoreIsRefused_data() { StoreFixture::addKinds(); }
    void newerStoreIsRefused();
    void unusableStoresLoseNothing_data();
    void unusableStoresLoseNothing();
    void readOnlyStoreLosesNothing();
    void fullDiskKeepsCommittedPages();
    void postgresWithoutAccess_data();
    void postgresWithoutAccess();
    void badDbIsAUsageError_data();
    void badDbIsAUsageError();
    void defaultStoreIsInTheDataFolder();
    void terminalWithoutSerialIsRefused();

private:
    Run ctl(quint16 port, const QStringList& args,
        const QProcessEnvironment& env = QProcessEnvironment());
    std::unique_ptr<QProcess> startCtl(quint16 port, const QStringList& args);
    static Run finish(QProcess& p);
    // A clean sync of `sim` into a new store of `kind`: its dump.
    StoreFixture::Dump cleanDump(const QString& kind, quint16 port, const QStringList& args = {});

    StoreFixture f;
};

void tst_StoreSync::initTestCase()
{
    f.start();
    // The stores that this process opens itself.
    qputenv("PGPASSWORD", f.postgres().password().toUtf8());
    QDir().mkpath(f.folder() + QStringLiteral("/home"));
}

void tst_StoreSync::cleanupTestCase()
{
    f.stop();
}

std::unique_ptr<QProcess> tst_StoreSync::startCtl(quint16 port, const QStringList& args)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(f.environment());
    p->start(kCtl,
        QStringList { QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
            QStringLiteral("--port"), QString::number(port) }
            + args);
    p->waitForStarted();
    return p;
}

Run tst_StoreSync::finish(QProcess& p)
{
    Run r;
    // Events are processed meanwhile, so that a terminal in this process answers.
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, kRunMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

Run tst_StoreSync::ctl(quint16 port, const QStringList& args, const QProcessEnvironment& env)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env.isEmpty() ? f.environment() : env);
    p->start(kCtl,
        QStringList { QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
            QStringLiteral("--port"), QString::number(port) }
            + args);
    return finish(*p);
}

StoreFixture::Dump tst_StoreSync::cleanDump(
    const QString& kind, quint16 port, const QStringList& args)
{
    const QString db = f.newStore(kind);
    const Run r = ctl(port, QStringList { "records", "sync", "--db", db } + args);
    if (r.code != 0)
        qWarning("clean sync: %s", qPrintable(r.err));
    return f.dump(db);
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

void tst_StoreSync::deleteOnlyWhatIsStored()
{
    STORE_KIND(f);
    SimProcess sim(kSim);
    QVERIFY2(sim.start({ "--records-per-month", "3000", "--recognition-ms", "20" }),
        qPrintable(sim.errorString()));
    const QString db = f.newStore(kind);
    const QString synced = monthsAgo(2);
    const QString other = monthsAgo(3);
    QCOMPARE(ctl(sim.port(), { "records", "sync", "--month", synced, "--db", db }).code, 0);
    auto listed = [&](const QString& month) {
        return ctl(sim.port(), { "records", "months" })
            .out.contains(
                QStringLiteral("record_%1.dat").arg(QString(month).replace('-', '_')).toUtf8());
    };

    // A month the store lacks: refused, with what is missing; nothing deleted.
    const Run missing = ctl(sim.port(), { "records", "delete", other, "--if-synced", "--db", db });
    QCOMPARE(missing.code, 1);
    QVERIFY2(missing.err.contains(grouped("holds 0 of the terminal's 3 000 records; records 0 to "
                                          "2 999 are missing")),
        qPrintable(missing.err));
    QVERIFY(missing.err.contains(QLatin1String("nothing was deleted")));
    QVERIFY(listed(other));

    // A whole month (3 000 records: the page after the last one is read too).
    const Run whole = ctl(sim.port(), { "records", "delete", synced, "--if-synced", "--db", db });
    QVERIFY2(whole.code == 0, qPrintable(whole.err));
    QVERIFY(!listed(synced));
    QCOMPARE(
        f.query(db, QStringLiteral("SELECT count(*) FROM records WHERE month = '%1'").arg(synced)),
        QStringList { "3000" });

    // The current month gains records after its sync: refused until synced again.
    const QString month = thisMonth();
    QCOMPARE(ctl(sim.port(), { "records", "sync", "--month", month, "--db", db }).code, 0);
    QCOMPARE(ctl(sim.port(), { "mode", "set", "local-recognition" }).code, 0);
    QTest::qWait(400);
    QCOMPARE(ctl(sim.port(), { "mode", "set", "empty" }).code, 0);
    const Run behind = ctl(sim.port(), { "records", "delete", month, "--if-synced", "--db", db });
    QCOMPARE(behind.code, 1);
    QVERIFY2(behind.err.contains(QLatin1String("are missing")), qPrintable(behind.err));
    QVERIFY(listed(month));
    QCOMPARE(ctl(sim.port(), { "records", "sync", "--month", month, "--db", db }).code, 0);
    const Run caughtUp = ctl(sim.port(), { "records", "delete", month, "--if-synced", "--db", db });
    QVERIFY2(caughtUp.code == 0, qPrintable(caughtUp.err));
    QVERIFY(!listed(month));

    // Started over since the sync: refused at the differing last record. The
    // new records come a second later, so that none is the same as the old
    // one at its index (a record tells the second it was made in).
    auto recognise = [&](int atLeast) {
        QCOMPARE(ctl(sim.port(), { "mode", "set", "local-recognition" }).code, 0);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return ctl(sim.port(), { "records", "export", month }).out.count('\n') >= atLeast;
            },
            10000));
        QCOMPARE(ctl(sim.port(), { "mode", "set", "empty" }).code, 0);
    };
    recognise(3);
    QCOMPARE(ctl(sim.port(), { "records", "sync", "--month", month, "--db", db }).code, 0);
    const int stored
        = f.query(db,
               QStringLiteral(
                   "SELECT stored FROM months WHERE month = '%1' ORDER BY generation DESC")
                   .arg(month))
              .value(0)
              .toInt();
    QCOMPARE(ctl(sim.port(), { "records", "delete", month }).code, 0);
    QTest::qWait(1100);
    recognise(stored + 1);
    const Run over = ctl(sim.port(), { "records", "delete", month, "--if-synced", "--db", db });
    QCOMPARE(over.code, 1);
    QVERIFY2(over.err.contains(QLatin1String("started over")), qPrintable(over.err));

    // Without --if-synced the delete is as it always was; --db alone is a usage error.
    QCOMPARE(ctl(sim.port(), { "records", "delete", other, "--db", db }).code, 2);
    QCOMPARE(ctl(sim.port(), { "records", "delete", other }).code, 0);
    QVERIFY(!listed(other));
}

void tst_StoreSync::queryFiltersAndForms()
{
    STORE_KIND(f);
    const QString db = f.newStore(kind);
    {
        store::Location where;
        QString error;
        QVERIFY(store::parseLocation(db, &where, &error));
        store::RecordStore s(where);
        QCOMPARE(s.open(store::RecordStore::Access::Write), store::RecordStore::Status::Ok);
        const QByteArray odd
            = testrec::record(1, "7", "11-02 08:00:00", "O'Brien, \"Jr\"", "card 5")
            + testrec::record(0, "8", "11-02 09:00:00", "100% sure", "palm")
            + testrec::record(0, "9", "11-02 10:00:00", "1000 sure", "palm")
            + testrec::record(0, "10", "11-02 11:00:00", "a_b", "palm")
            + testrec::record(0, "11", "11-02 12:00:00", "axb", "palm");
        QVERIFY(s.storePage({ "T1", "2026-11", 1, 0, odd }));
        QVERIFY(s.storePage({ "T2", "2026-10", 2, 0, testrec::record(0, "1", "b", "c", "d") }));
        QVERIFY(s.storePage({ "T2", "2026-10", 1, 0, testrec::record(0, "2", "b", "c", "d") }));
        QVERIFY(s.storePage({ "T1", "2026-12", 1, 0, testrec::record(1, "3", "b", "c", "d") }));
        quint64 added = 0;
        QVERIFY(s.flush(&added));
        QCOMPARE(added, quint64(8));
    }
    auto query = [&](const QStringList& args) {
        return ctl(closedPort(), QStringList { "records", "query", "--db", db } + args);
    };
    auto firstTexts = [](const QByteArray& lines) {
        QStringList out;
        for (const QByteArray& l : lines.split('\n')) {
            if (!l.isEmpty())
                out << QString::fromUtf8(l.mid(l.indexOf('(') + 1).split(',').first());
        }
        return out;
    };
    // Terminal, month, generation, index.
    QCOMPARE(firstTexts(query({}).out), QStringList({ "7", "8", "9", "10", "11", "3", "2", "1" }));
    QCOMPARE(firstTexts(query({ "--terminal", "T2" }).out), QStringList({ "2", "1" }));
    QCOMPARE(firstTexts(query({ "--from", "2026-11", "--to", "2026-11" }).out),
        QStringList({ "7", "8", "9", "10", "11" }));
    QCOMPARE(firstTexts(query({ "--from", "2026-12" }).out), QStringList({ "3" }));
    // A text as it is: quotes, % and _ are no wildcards and no SQL.
    QCOMPARE(firstTexts(query({ "--match", "O'Brien" }).out), QStringList({ "7" }));
    QCOMPARE(firstTexts(query({ "--match", "\"Jr\"" }).out), QStringList({ "7" }));
    QCOMPARE(firstTexts(query({ "--match", "100%" }).out), QStringList({ "8" }));
    QCOMPARE(firstTexts(query({ "--match", "%" }).out), QStringList({ "8" }));
    QCOMPARE(firstTexts(query({ "--match", "a_b" }).out), QStringList({ "10" }));
    QCOMPARE(firstTexts(query({ "--match", "_" }).out), QStringList({ "10" }));
    QCOMPARE(firstTexts(query({ "--match", "') OR 1=1 --" }).out), QStringList());
    QCOMPARE(firstTexts(query({ "--match", "card" }).out), QStringList({ "7" }));

    const Run csv = query({ "--format", "csv", "--terminal", "T1", "--month", "2026-11" });
    QCOMPARE(csv.code, 0);
    const QList<QByteArray> rows = csv.out.split('\n');
    QCOMPARE(rows.value(0),
        QByteArray("terminal,month,generation,index,kind,text1,text2,text3,"
                   "text4\r"));
    QCOMPARE(rows.value(1),
        QByteArray("T1,2026-11,1,0,Card,7,11-02 08:00:00,\"O'Brien, \"\"Jr\"\"\",card 5\r"));
    QCOMPARE(rows.size(), 7);

    const Run jsonl = query({ "--format", "jsonl", "--terminal", "T2" });
    const QList<QByteArray> lines = jsonl.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QJsonObject o = QJsonDocument::fromJson(lines[1]).object();
    QCOMPARE(o.value("terminal").toString(), QStringLiteral("T2"));
    QCOMPARE(o.value("generation").toInt(), 2);
    QCOMPARE(o.value("month").toString(), QStringLiteral("2026-10"));
    QCOMPARE(o.value("index").toInt(), 0);
    QCOMPARE(o.value("text1").toString(), QStringLiteral("1"));

    // -o: the file appears whole, and nothing else is left in its folder.
    const QString out = f.folder() + QStringLiteral("/query-") + kind + QStringLiteral("/out.csv");
    QDir().mkpath(QFileInfo(out).path());
    const Run toFile = query({ "--format", "csv", "-o", out });
    QCOMPARE(toFile.code, 0);
    QVERIFY(toFile.out.isEmpty());
    QFile written(out);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), query({ "--format", "csv" }).out);
    QCOMPARE(QDir(QFileInfo(out).path()).entryList(QDir::Files), QStringList { "out.csv" });

    QCOMPARE(query({ "--format", "xml" }).code, 2);
    QCOMPARE(query({ "--month", "2026-11", "--from", "2026-10" }).code, 2);
    QCOMPARE(query({ "--from", "2026-13" }).code, 2);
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

void tst_StoreSync::newerStoreIsRefused()
{
    STORE_KIND(f);
    SimProcess sim(kSim);
    QVERIFY2(sim.start({ "--records-per-month", "10" }), qPrintable(sim.errorString()));
    const QString db = f.newStore(kind);
    QCOMPARE(ctl(sim.port(), { "records", "sync", "--db", db }).code, 0);
    QVERIFY(f.exec(db, { QStringLiteral("UPDATE store_schema SET version = 99") }));
    const StoreFixture::Dump before = f.dump(db);
    for (const QStringList& args : { QStringList { "records", "sync", "--db", db },
             QStringList { "records", "query", "--db", db } }) {
        const Run r = ctl(sim.port(), args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(QLatin1String("was made by a newer manovactl (its schema version "
                                              "is 99, this manovactl knows up to 1)")),
            qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }
    QVERIFY(f.dump(db) == before);
}

void tst_StoreSync::unusableStoresLoseNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("text file") << QByteArray("first line\nsecond line\n")
                               << "is not a records store (file is not a database";
    // An SQLite database of another program: any table but the store's.
    QTest::newRow("another database") << QByteArray() << "is not a records store";
}

void tst_StoreSync::unusableStoresLoseNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const QString path = f.newStore(QStringLiteral("sqlite"));
    if (content.isEmpty()) {
        QVERIFY(f.exec(path,
            { QStringLiteral("CREATE TABLE notes (note TEXT)"),
                QStringLiteral("INSERT INTO notes VALUES ('keep me')") }));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    auto bytes = [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    };
    const QByteArray before = bytes();
    // Nothing listens on the port: the tool must not get as far as connecting.
    const quint16 port = closedPort();
    for (const QStringList& args : { QStringList { "records", "sync", "--db", path },
             QStringList { "records", "query", "--db", path },
             QStringList { "records", "delete", "2026-01", "--if-synced", "--db", path } }) {
        const Run r = ctl(port, args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }
    QCOMPARE(bytes(), before);
    QCOMPARE(QDir(QFileInfo(path).path()).entryList({ QFileInfo(path).fileName() + '*' }),
        QStringList { QFileInfo(path).fileName() });
}

void tst_StoreSync::readOnlyStoreLosesNothing()
{
    SimProcess sim(kSim);
    QVERIFY2(sim.start({ "--records-per-month", "10" }), qPrintable(sim.errorString()));
    // Root writes any file: its read-only store is on a file system mounted so.
    const bool root = ::geteuid() == 0;
    const QString folder = f.folder() + QStringLiteral("/read-only");
    QVERIFY(QDir().mkpath(folder));
    const QByteArray mountPoint = folder.toLocal8Bit();
    if (root)
        QVERIFY2(
            ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=8m") == 0, strerror(errno));
    const QString db = folder + QStringLiteral("/records.sqlite");
    QCOMPARE(ctl(sim.port(), { "records", "sync", "--month", monthsAgo(1), "--db", db }).code, 0);
    const StoreFixture::Dump before = f.dump(db);
    if (root)
        QVERIFY(::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr)
            == 0);
    else
        QVERIFY(QFile::setPermissions(db, QFile::ReadOwner)
            && QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

    const Run sync = ctl(sim.port(), { "records", "sync", "--db", db });
    QCOMPARE(sync.code, 2);
    QVERIFY2(sync.err.contains(QLatin1String("cannot be written")), qPrintable(sync.err));
    const Run query = ctl(closedPort(), { "records", "query", "--db", db });
    QVERIFY2(query.code == 0, qPrintable(query.err));
    QCOMPARE(query.out.count('\n'), 10);

    if (root) {
        QVERIFY(::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_REMOUNT, nullptr) == 0);
    } else {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
    }
    QVERIFY(f.dump(db) == before);
    if (root)
        QVERIFY(::umount2(mountPoint.constData(), MNT_DETACH) == 0);
}

void tst_StoreSync::fullDiskKeepsCommittedPages()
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

void tst_StoreSync::postgresWithoutAccess_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("nothing listens") << "port";
    QTest::newRow("no password") << "none";
    QTest::newRow("wrong password") << "wrong";
}

void tst_StoreSync::postgresWithoutAccess()
{
    QFETCH(QString, how);
    if (!f.hasPostgres())
        QSKIP(qPrintable(f.postgresMissing()));
    QString db = f.newStore(QStringLiteral("postgresql"));
    QProcessEnvironment env = f.environment();
    const QString wrong = QStringLiteral("not-the-password-7781");
    if (how == QLatin1String("port"))
        db.replace(QStringLiteral(":%1/").arg(f.postgres().port()),
            QStringLiteral(":%1/").arg(closedPort()));
    else if (how == QLatin1String("wrong"))
        env.insert(QStringLiteral("PGPASSWORD"), wrong);
    else
        env.remove(QStringLiteral("PGPASSWORD")); // and the home has no ~/.pgpass
    const Run r = ctl(closedPort(), { "records", "sync", "--db", db }, env);
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(QStringLiteral("cannot open the records store %1: ").arg(db)),
        qPrintable(r.err));
    QVERIFY(!r.err.contains(wrong));
    QVERIFY(!r.err.contains(f.postgres().password()));
}

void tst_StoreSync::badDbIsAUsageError_data()
{
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("secret");
    QTest::newRow("no database") << "postgresql://u@127.0.0.1:5432"
                                 << "names no database"
                                 << "";
    QTest::newRow("no host") << "postgresql://u@:5432/db"
                             << "names no host"
                             << "";
    QTest::newRow("bad port") << "postgresql://u@127.0.0.1:99999/db"
                              << "port"
                              << "";
    QTest::newRow("password") << "postgresql://u:s3cret-pw@127.0.0.1/db"
                              << "holds a password"
                              << "s3cret";
    QTest::newRow("password with / and @") << "postgresql://u:s3/cr@t@127.0.0.1/db"
                                           << "holds a password"
                                           << "s3/cr";
    QTest::newRow("parameters") << "postgresql://u@127.0.0.1/db?sslmode=require"
                                << "takes no parameters"
                                << "";
    QTest::newRow("without //") << "postgresql:db"
                                << "postgresql://USER@HOST:PORT/DBNAME"
                                << "";
    QTest::newRow("another server") << "mysql://u:pw@127.0.0.1/db"
                                    << "unknown store \"mysql:\""
                                    << "pw@";
    QTest::newRow("no file") << "sqlite:"
                             << "names no file"
                             << "";
    QTest::newRow("empty") << ""
                           << "names no store"
                           << "";
}

void tst_StoreSync::badDbIsAUsageError()
{
    QFETCH(QString, db);
    QFETCH(QString, message);
    QFETCH(QString, secret);
    const Run r = ctl(closedPort(), { "records", "sync", "--db", db });
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(QStringLiteral("manovactl: bad --db: ")), qPrintable(r.err));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    if (!secret.isEmpty())
        QVERIFY2(!r.err.contains(secret), qPrintable(r.err));
}

void tst_StoreSync::defaultStoreIsInTheDataFolder()
{
    SimProcess sim(kSim);
    QVERIFY2(sim.start({ "--records-per-month", "10" }), qPrintable(sim.errorString()));
    const QString home = f.folder() + QStringLiteral("/default-home");
    QProcessEnvironment env = f.environment();
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.insert(QStringLiteral("HOME"), home);
    const QString path = home + QStringLiteral("/.local/share/Corvane/Manova/records.sqlite");
    QVERIFY(!QFileInfo::exists(QFileInfo(path).path()));
    const Run r = ctl(sim.port(), { "records", "sync" }, env);
    QCOMPARE(r.code, 0);
    QVERIFY(QFileInfo(path).isFile());
    QCOMPARE(f.dump(path).records.size(), 370);
    const Run q = ctl(closedPort(), { "records", "query", "--month", thisMonth() }, env);
    QCOMPARE(q.out.count('\n'), 10);
}

void tst_StoreSync::terminalWithoutSerialIsRefused()
{
    FakeTerminal terminal;
    terminal.enqueue(FakeTerminal::status(0, R"({"dev_name":"RN540","fw_version":"1.0"})"));
    const QString db = f.newStore(QStringLiteral("sqlite"));
    const Run r = ctl(terminal.port(), { "records", "sync", "--db", db });
    QCOMPARE(r.code, 1);
    QVERIFY2(
        r.err.contains(QLatin1String("names no serial number (dev_serial)")), qPrintable(r.err));
    QCOMPARE(terminal.requests().size(), 1);
    QVERIFY(f.dump(db).records.isEmpty());
}

QTEST_MAIN(tst_StoreSync)
#include "tst_StoreSync.moc"
