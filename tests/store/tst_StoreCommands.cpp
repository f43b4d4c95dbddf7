// manovactl's records query and delete --if-synced, and what every store
// command does with stores it cannot use, as processes against the simulator
// process (or a terminal in this process), on both kinds of store.

#include "FakeTerminal.h"
#include "RecordPages.h"
#include "SimProcess.h"
#include "StoreTest.h"
#include "store/Location.h"
#include "store/RecordStore.h"
#include "store/Schema.h"
#include "wire/Wire.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace storetest;

class tst_StoreCommands : public StoreTest
{
    Q_OBJECT

private slots:
    void initTestCase() { startStores(); }
    void cleanupTestCase() { stopStores(); }

    void deleteOnlyWhatIsStored_data() { StoreFixture::addKinds(); }
    void deleteOnlyWhatIsStored();
    void deleteNeedsEveryRecordBack_data();
    void deleteNeedsEveryRecordBack();
    void deleteWhenTheTerminalHasFewer_data();
    void deleteWhenTheTerminalHasFewer();
    void queryFiltersAndForms_data() { StoreFixture::addKinds(); }
    void queryFiltersAndForms();
    void queryWritesDevicesInPlace_data();
    void queryWritesDevicesInPlace();
    void newerStoreIsRefused_data() { StoreFixture::addKinds(); }
    void newerStoreIsRefused();
    void unusableStoresLoseNothing_data();
    void unusableStoresLoseNothing();
    void readOnlyStoreLosesNothing_data();
    void readOnlyStoreLosesNothing();
    void postgresWithoutAccess_data();
    void postgresWithoutAccess();
    void badDbIsAUsageError_data();
    void badDbIsAUsageError();
    void mistypedDbMakesNoFolder_data();
    void mistypedDbMakesNoFolder();
    void defaultStoreIsInTheDataFolder();
    void unusableSerialIsRefused_data();
    void unusableSerialIsRefused();
    void syncLinesForPeopleAndCron_data();
    void syncLinesForPeopleAndCron();

private:
    // A new store of `kind` into which `terminal` was synced, serving `records` as 2026-11.
    QString syncedStore(const QString& kind, FakeTerminal& terminal, const QByteArray& records);
};

QString tst_StoreCommands::syncedStore(
    const QString& kind, FakeTerminal& terminal, const QByteArray& records)
{
    terminal.serveRecords({ "T-DELETE", records });
    const QString db = f.newStore(kind);
    const Run r = ctl(terminal.port(), { "records", "sync", "--month", "2026-11", "--db", db });
    if (r.code != 0)
        qWarning("sync: %s", qPrintable(r.err));
    return db;
}

void tst_StoreCommands::deleteOnlyWhatIsStored()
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

namespace {

// The month deletes that the terminal was sent.
int deletes(const FakeTerminal& terminal)
{
    int n = 0;
    for (const QByteArray& r : terminal.requests())
        n += r.size() > wire::kHeaderSize
            && quint8(r[wire::kHeaderSize]) == wire::spec(wire::Op::DelRecord).code;
    return n;
}

} // namespace

void tst_StoreCommands::deleteNeedsEveryRecordBack_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("damage"); // SQL, or "file": bytes in the middle of the file
    QTest::addColumn<QString>("message");
    for (const char* kind : { "sqlite", "postgresql" }) {
        QTest::addRow("%s, 5 000 rows missing", kind)
            << kind << "DELETE FROM records WHERE record_index >= 5000 AND record_index < 10000"
            << grouped("counts 20 000 records of the month but cannot give back records 5 000 "
                       "to 9 999");
        QTest::addRow("%s, the last rows missing", kind)
            << kind << "DELETE FROM records WHERE record_index >= 19000"
            << grouped("cannot give back records 19 000 to 19 999");
        const QString zero = QLatin1String(kind) == QLatin1String("sqlite")
            ? QStringLiteral("zeroblob(100)")
            : QStringLiteral("decode(repeat('00', 100), 'hex')");
        QTest::addRow("%s, a record changed", kind)
            << kind
            << QStringLiteral("UPDATE records SET raw = %1 WHERE record_index = 12345").arg(zero)
            << grouped("the terminal's record at index 12 345 is not the stored one");
    }
    QTest::newRow("sqlite, damaged file") << "sqlite"
                                          << "file"
                                          << "database disk image is malformed";
}

// delete --if-synced deletes only a month that the store gives back whole,
// record for record; the terminal's month stays otherwise.
void tst_StoreCommands::deleteNeedsEveryRecordBack()
{
    STORE_KIND(f);
    QFETCH(QString, damage);
    QFETCH(QString, message);
    FakeTerminal terminal;
    const QByteArray records = testrec::month("a", 20000);
    const QString db = syncedStore(kind, terminal, records);
    QCOMPARE(f.query(db, QStringLiteral("SELECT count(*) FROM records")), QStringList { "20000" });
    if (damage == QLatin1String("file")) {
        QFile file(db);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(file.size() / 2));
        QCOMPARE(file.write(QByteArray(64 * 1024, '\x5a')), qint64(64 * 1024));
    } else {
        QString error;
        QVERIFY2(f.exec(db, { damage }, &error), qPrintable(error));
    }
    const Run r
        = ctl(terminal.port(), { "records", "delete", "2026-11", "--if-synced", "--db", db });
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY2(r.err.contains(QLatin1String("nothing was deleted")), qPrintable(r.err));
    QCOMPARE(deletes(terminal), 0);
    QVERIFY(terminal.servedRecords().records == records);
}

void tst_StoreCommands::deleteWhenTheTerminalHasFewer_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("left"); // records the terminal keeps of the stored 20 000
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    for (const char* kind : { "sqlite", "postgresql" }) {
        QTest::addRow("%s, 17 500 left", kind)
            << kind << 17500 << 1
            << grouped("the terminal has fewer records (17 500) than the store (20 000)");
        QTest::addRow("%s, none left", kind)
            << kind << 0 << 0
            << grouped("the terminal has no records of the month any more, and the store holds "
                       "all 20 000 that it had; there is nothing to delete");
    }
}

void tst_StoreCommands::deleteWhenTheTerminalHasFewer()
{
    STORE_KIND(f);
    QFETCH(int, left);
    QFETCH(int, code);
    QFETCH(QString, message);
    FakeTerminal terminal;
    const QByteArray records = testrec::month("a", 20000);
    const QString db = syncedStore(kind, terminal, records);
    terminal.serveRecords({ "T-DELETE", records.left(left * wire::kRecordSize) });
    const Run r
        = ctl(terminal.port(), { "records", "delete", "2026-11", "--if-synced", "--db", db });
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QLatin1String("started over")) || left > 0, qPrintable(r.err));
    QCOMPARE(deletes(terminal), 0);
    QCOMPARE(terminal.servedRecords().records.size(), left * wire::kRecordSize);
    QCOMPARE(f.query(db, QStringLiteral("SELECT count(*) FROM records")), QStringList { "20000" });
}

void tst_StoreCommands::queryFiltersAndForms()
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

    // The lines name their terminal and month where the result spans several
    // of either; a result of one terminal's month reads as the window's lines.
    auto firstLines = [&](const QStringList& args) {
        QStringList out;
        for (const QByteArray& l : query(args).out.split('\n'))
            out << QString::fromUtf8(l.left(l.indexOf('(')));
        return out;
    };
    QCOMPARE(firstLines({}),
        QStringList({ "T1 2026-11 Index0: ", "T1 2026-11 Index1: ", "T1 2026-11 Index2: ",
            "T1 2026-11 Index3: ", "T1 2026-11 Index4: ", "T1 2026-12 Index0: ",
            "T2 2026-10 Index0: ", "T2 2026-10 Index0: ", "" }));
    QCOMPARE(firstLines({ "--month", "2026-10" }).first(), QString("Index0: "));
    QCOMPARE(firstLines({ "--terminal", "T2" }),
        QStringList({ "Index0: ", "Index0: ", "" })); // two generations of one month
    QCOMPARE(firstLines({ "--terminal", "T1" }).value(5), QString("T1 2026-12 Index0: "));
    QCOMPARE(firstLines({ "--match", "sure" }).first(), QString("Index1: "));
    QCOMPARE(firstLines({ "--match", "nothing like it" }), QStringList { "" });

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

void tst_StoreCommands::queryWritesDevicesInPlace_data()
{
    QTest::addColumn<QString>("target"); // "fifo": a FIFO that the test reads
    QTest::newRow("/dev/null") << "/dev/null";
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("/dev/stdout") << "/dev/stdout";
}

// -o a device or a pipe is written in place, as records export writes it: a
// temporary file renamed over it would replace the device (as root) or leave
// the FIFO's reader waiting.
void tst_StoreCommands::queryWritesDevicesInPlace()
{
    QFETCH(QString, target);
    const QString db = f.newStore(QStringLiteral("sqlite"));
    {
        store::Location where;
        QString error;
        QVERIFY(store::parseLocation(db, &where, &error));
        store::RecordStore s(where);
        QCOMPARE(s.open(store::RecordStore::Access::Write), store::RecordStore::Status::Ok);
        QVERIFY(s.storePage({ "T1", "2026-11", 1, 0,
            testrec::record(0, "1", "b", "c", "d") + testrec::record(1, "2", "b", "c", "d") }));
        QVERIFY(s.flush());
    }
    const QByteArray rows = ctl(closedPort(), { "records", "query", "--db", db }).out;
    QCOMPARE(rows.count('\n'), 2);

    const bool fifo = target == QLatin1String("fifo");
    const QString path = fifo ? f.folder() + QStringLiteral("/query.fifo") : target;
    const QByteArray name = QFile::encodeName(path);
    if (fifo) {
        QFile::remove(path);
        QVERIFY2(::mkfifo(name.constData(), 0600) == 0, strerror(errno));
    }
    struct stat before;
    QCOMPARE(::stat(name.constData(), &before), 0);
    // Opened before the tool runs, without waiting for a writer.
    const int reader = fifo ? ::open(name.constData(), O_RDONLY | O_NONBLOCK) : -1;
    QVERIFY(!fifo || reader >= 0);
    QByteArray read;
    auto drain = [&] {
        char buffer[4096];
        ssize_t n;
        while (reader >= 0 && (n = ::read(reader, buffer, sizeof buffer)) > 0)
            read.append(buffer, int(n));
    };
    std::unique_ptr<QProcess> p
        = startCtl(closedPort(), { "records", "query", "--db", db, "-o", path });
    const bool ended = QTest::qWaitFor(
        [&] {
            drain();
            return p->state() == QProcess::NotRunning;
        },
        10000);
    drain();
    if (reader >= 0)
        ::close(reader);
    QVERIFY(ended);
    const Run r = finish(*p);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(r.out, target == QLatin1String("/dev/stdout") ? rows : QByteArray());
    QCOMPARE(read, fifo ? rows : QByteArray());

    struct stat after;
    QCOMPARE(::stat(name.constData(), &after), 0);
    QCOMPARE(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_rdev, before.st_rdev);
    const QFileInfo info(path);
    QCOMPARE(
        QDir(info.path()).entryList({ info.fileName() + '*' }, QDir::AllEntries | QDir::System),
        QStringList { info.fileName() });
}

void tst_StoreCommands::newerStoreIsRefused()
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
        QVERIFY2(r.err.contains(QStringLiteral("was made by a newer manovactl (its schema version "
                                               "is 99, this manovactl knows up to %1)")
                                    .arg(store::currentVersion())),
            qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }
    QVERIFY(f.dump(db) == before);
}

void tst_StoreCommands::unusableStoresLoseNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("text file") << QByteArray("first line\nsecond line\n")
                               << "is not a records store (file is not a database";
    // An SQLite database of another program: any table but the store's.
    QTest::newRow("another database") << QByteArray() << "is not a records store";
}

void tst_StoreCommands::unusableStoresLoseNothing()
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

void tst_StoreCommands::readOnlyStoreLosesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("refusal"); // what a sync says
    QTest::addColumn<bool>("readable"); // whether a query reads it all the same
    QTest::newRow("read-only medium") << "sqlite"
                                      << "medium"
                                      << "cannot be written" << true;
    QTest::newRow("file mode 444") << "sqlite"
                                   << "mode"
                                   << "cannot be written" << true;
    QTest::newRow("SELECT-only role") << "postgresql"
                                      << "select"
                                      << "cannot be written" << true;
    QTest::newRow("role without rights") << "postgresql"
                                         << "none"
                                         << "permission denied for table" << false;
}

// A store that this user may read but not write is refused before the
// terminal is asked (exit 2: nothing listens on the port, so a connect would
// be exit 3), and left as it was; one it may not read says what was denied.
void tst_StoreCommands::readOnlyStoreLosesNothing()
{
    STORE_KIND(f);
    QFETCH(QString, how);
    QFETCH(QString, refusal);
    QFETCH(bool, readable);
    SimProcess sim(kSim);
    QVERIFY2(sim.start({ "--records-per-month", "10" }), qPrintable(sim.errorString()));
    // Root writes any file: its read-only medium is a file system mounted
    // so, and its mode 444 is kept by a manovactl without the capability
    // that overrides it.
    const bool root = ::geteuid() == 0;
    QStringList wrapper;
    if (how == QLatin1String("mode") && root) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("root writes a file of mode 444, and setpriv (util-linux), which runs "
                  "manovactl without that right, is not installed");
        wrapper = QStringList { setpriv, "--bounding-set=-dac_override,-dac_read_search" };
    }
    const QString folder = f.folder() + QStringLiteral("/read-only-") + how;
    QVERIFY(QDir().mkpath(folder));
    const QByteArray mountPoint = folder.toLocal8Bit();
    const bool mounted = how == QLatin1String("medium") && root;
    if (mounted)
        QVERIFY2(
            ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=8m") == 0, strerror(errno));
    QString db = kind == QLatin1String("sqlite") ? folder + QStringLiteral("/records.sqlite")
                                                 : f.newStore(kind);
    QCOMPARE(ctl(sim.port(), { "records", "sync", "--month", monthsAgo(1), "--db", db }).code, 0);
    const StoreFixture::Dump before = f.dump(db);
    const QString role = QStringLiteral("reader_%1").arg(how);
    if (mounted) {
        QVERIFY(::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr)
            == 0);
    } else if (how == QLatin1String("medium")) {
        QVERIFY(QFile::setPermissions(db, QFile::ReadOwner)
            && QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    } else if (how == QLatin1String("mode")) {
        QVERIFY(QFile::setPermissions(db, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else {
        QStringList grants {
            QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, f.postgres().password())
        };
        if (how == QLatin1String("select"))
            grants << QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO %1").arg(role);
        QString error;
        QVERIFY2(f.exec(db, grants, &error), qPrintable(error));
        db.replace(
            QRegularExpression(QStringLiteral("://[^@]*@")), QStringLiteral("://%1@").arg(role));
    }

    const Run sync = ctlUnder(wrapper, closedPort(), { "records", "sync", "--db", db });
    QCOMPARE(sync.code, 2);
    QVERIFY2(sync.err.contains(refusal), qPrintable(sync.err));
    QVERIFY2(sync.err.contains(QLatin1String("nothing was asked of the terminal")) || !readable,
        qPrintable(sync.err));
    const Run query = ctlUnder(wrapper, closedPort(), { "records", "query", "--db", db });
    if (readable) {
        QVERIFY2(query.code == 0, qPrintable(query.err));
        QCOMPARE(query.out.count('\n'), 10);
    } else {
        QCOMPARE(query.code, 2);
        QVERIFY2(query.err.contains(QLatin1String("permission denied for table")),
            qPrintable(query.err));
        QVERIFY2(
            !query.err.contains(QLatin1String("there is no records store")), qPrintable(query.err));
    }

    if (mounted) {
        QVERIFY(::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_REMOUNT, nullptr) == 0);
    } else if (kind == QLatin1String("sqlite")) {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
    } else {
        db.replace(
            QStringLiteral("://%1@").arg(role), QStringLiteral("://%1@").arg(f.postgres().user()));
    }
    QVERIFY(f.dump(db) == before);
    if (mounted)
        QVERIFY(::umount2(mountPoint.constData(), MNT_DETACH) == 0);
}

void tst_StoreCommands::postgresWithoutAccess_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("nothing listens") << "port";
    QTest::newRow("no password") << "none";
    QTest::newRow("wrong password") << "wrong";
}

void tst_StoreCommands::postgresWithoutAccess()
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

void tst_StoreCommands::badDbIsAUsageError_data()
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

void tst_StoreCommands::badDbIsAUsageError()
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

void tst_StoreCommands::mistypedDbMakesNoFolder_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::newRow("a path") << "";
    QTest::newRow("sqlite:") << "sqlite:";
}

// Only the default store's folder is made: a --db in a folder that is not
// there is a usage error that names the folder, and makes none.
void tst_StoreCommands::mistypedDbMakesNoFolder()
{
    QFETCH(QString, prefix);
    const QString missing = f.folder() + QStringLiteral("/recrods");
    const QString folder = missing + QStringLiteral("/site");
    const Run r
        = ctl(closedPort(), { "records", "sync", "--db", prefix + folder + "/records.sqlite" });
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(QStringLiteral("the folder %1 does not exist").arg(folder)),
        qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(missing));
}

void tst_StoreCommands::defaultStoreIsInTheDataFolder()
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

void tst_StoreCommands::unusableSerialIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("sysInfo");
    QTest::addColumn<QString>("message");
    for (const char* kind : { "sqlite", "postgresql" }) {
        QTest::addRow("%s, no serial number", kind)
            << kind << QByteArray(R"({"dev_name":"RN540","fw_version":"1.0"})")
            << "names no serial number (dev_serial)";
        QTest::addRow("%s, a zero byte", kind)
            << kind << QByteArray(R"({"dev_serial":"12345\u00006789"})")
            << "serial number (dev_serial) \"12345\\u00006789\" is not printable text";
        QTest::addRow("%s, an escape sequence", kind)
            << kind << QByteArray(R"({"dev_serial":"1234\u001b[2J"})")
            << "serial number (dev_serial) \"1234\\u001b[2J\" is not printable text";
        QTest::addRow("%s, a line break", kind)
            << kind << QByteArray(R"({"dev_serial":"1234\n5"})")
            << "serial number (dev_serial) \"1234\\u000a5\" is not printable text";
    }
}

// A terminal whose serial number cannot key its records: refused alike on
// both stores, after the system information alone, nothing stored.
void tst_StoreCommands::unusableSerialIsRefused()
{
    STORE_KIND(f);
    QFETCH(QByteArray, sysInfo);
    QFETCH(QString, message);
    FakeTerminal terminal;
    terminal.enqueue(FakeTerminal::status(0, sysInfo));
    const QString db = f.newStore(kind);
    const Run r = ctl(terminal.port(), { "records", "sync", "--db", db });
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QChar(0)) && !r.err.contains(QChar(0x1b)), qPrintable(r.err));
    QCOMPARE(terminal.requests().size(), 1);
    QVERIFY(f.dump(db).records.isEmpty());
    QCOMPARE(f.query(db, QStringLiteral("SELECT count(*) FROM terminals")), QStringList { "0" });
}

void tst_StoreCommands::syncLinesForPeopleAndCron_data()
{
    QTest::addColumn<bool>("onTerminal");
    QTest::addColumn<QStringList>("global");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("pipe") << false << QStringList() << QStringList();
    QTest::newRow("terminal") << true << QStringList() << QStringList();
    QTest::newRow("--quiet on a terminal") << true << QStringList() << QStringList { "--quiet" };
    QTest::newRow("--timestamps") << false << QStringList { "--timestamps" } << QStringList();
}

// A person at a terminal sees the records of the month so far, as records
// export shows them; --quiet leaves the total (and what went wrong);
// --timestamps starts each line with the time in UTC.
void tst_StoreCommands::syncLinesForPeopleAndCron()
{
    QFETCH(bool, onTerminal);
    QFETCH(QStringList, global);
    QFETCH(QStringList, options);
    SimProcess sim(kSim);
    QVERIFY2(sim.start({ "--record-months", "2", "--records-per-month", "7000" }),
        qPrintable(sim.errorString()));
    const QString db = f.newStore(QStringLiteral("sqlite"));
    const QStringList args = global + QStringList { "records", "sync", "--db", db } + options;
    const Run r = onTerminal ? ctlOnTerminal(sim.port(), args) : ctl(sim.port(), args);
    QVERIFY2(r.code == 0, qPrintable(r.err + QString::fromUtf8(r.out)));
    const QString err = onTerminal ? QString::fromUtf8(r.out) : r.err;
    const bool quiet = options.contains("--quiet");
    const QString month = grouped("%1: 7 000 new, 7 000 stored").arg(thisMonth());
    QCOMPARE(err.contains(month), !quiet);
    QVERIFY2(
        err.contains(grouped("total: 14 000 new, 14 000 stored in 2 months")), qPrintable(err));
    const QString progress
        = QStringLiteral("\rmanovactl: %1: %2 records").arg(thisMonth(), grouped("6 000"));
    QCOMPARE(err.contains(progress), onTerminal && !quiet);
    QCOMPARE(err.contains('\r'), onTerminal); // a terminal's line ends in CR LF
    if (quiet)
        QCOMPARE(err.count('\n'), 1);
    if (!global.isEmpty()) {
        static const QRegularExpression stamp(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ \\S"));
        for (const QString& line : err.split('\n', Qt::SkipEmptyParts))
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
    }
}

QTEST_MAIN(tst_StoreCommands)
#include "tst_StoreCommands.moc"
