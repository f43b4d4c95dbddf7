// manovactl's records delete --if-synced (ManovactlStoreTest.h); the other
// themes are the ManovactlStore*Cases files.

#include "ManovactlStoreTest.h"

// Checks that a month is deleted from the terminal only when the store can give back its records.
// deleteOnlyWhatIsStored leads one simulator through a fixed sequence of syncs, deletes and new
// records, where each step builds on the one before. The other two cases fill a store through
// syncedStore, then damage the store or shorten the terminal's month, and count the delete
// requests that the fake terminal received. syncedStore only logs a failed sync, so both of them
// also compare the number of stored rows.
QString tst_ManovactlStore::syncedStore(
    const QString& kind, FakeTerminal& terminal, const QByteArray& records)
{
    terminal.serveRecords({ "T-DELETE", records });
    const QString db = f.newStore(kind);
    const Run r = ctl(terminal.port(), { "records", "sync", "--month", "2026-11", "--db", db });
    if (r.code != 0)
        qWarning("sync: %s", qPrintable(r.err));
    return db;
}

void tst_ManovactlStore::deleteOnlyWhatIsStored()
{
    STORE_KIND(f);
    SimProcess sim(kSim);
    // The short recognition interval lets the current month gain records within the 400 ms wait
    // further down.
    QVERIFY2(sim.start({ "--records-per-month", "3000", "--recognition-ms", "20" }),
        qPrintable(sim.errorString()));
    const QString db = f.newStore(kind);
    const QString synced = monthsAgo(2);
    const QString other = monthsAgo(3);
    QCOMPARE(ctl(sim.port(), { "records", "sync", "--month", synced, "--db", db }).code, 0);
    // Asks the terminal anew at each call, so it shows the state after the last command. The month
    // 2026-09 is looked for as record_2026_09.dat; replace() changes its string in place, hence
    // the copy.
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
    // Deleting on the terminal must leave the store's copy whole.
    QCOMPARE(
        f.query(db, QStringLiteral("SELECT count(*) FROM records WHERE month = '%1'").arg(synced)),
        QStringList { "3000" });

    // The current month gains records after its sync: refused until synced again.
    const QString month = thisMonth();
    QCOMPARE(ctl(sim.port(), { "records", "sync", "--month", month, "--db", db }).code, 0);
    QCOMPARE(ctl(sim.port(), { "mode", "set", "local-recognition" }).code, 0);
    QTest::qWait(400);
    // Leaving recognition stops new records, so the month no longer grows while the delete and the
    // sync after it compare it with the store.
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
    // The month was deleted and begun again, so the store can hold several generations of it; the
    // highest is the one just synced.
    const int stored
        = f.query(db,
               QStringLiteral(
                   "SELECT stored FROM months WHERE month = '%1' ORDER BY generation DESC")
                   .arg(month))
              .value(0)
              .toInt();
    QCOMPARE(ctl(sim.port(), { "records", "delete", month }).code, 0);
    QTest::qWait(1100);
    // One record more than stored, so that the terminal does not have fewer records than the
    // store, which is refused with another message. With 3 stored, it waits for at least 4.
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
    // The operation code is the first byte after the header. A request of just a header has no
    // such byte, so its size is tested before the byte is read; each match adds 1.
    for (const QByteArray& r : terminal.requests())
        n += r.size() > wire::kHeaderSize
            && quint8(r[wire::kHeaderSize]) == wire::spec(wire::Op::DelRecord).code;
    return n;
}

} // namespace

void tst_ManovactlStore::deleteNeedsEveryRecordBack_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("damage"); // SQL, or "file": bytes in the middle of the file
    QTest::addColumn<QString>("message");
    for (const char* kind : { "sqlite", "postgresql" }) {
        // The rows go but the store's own count of the month stays at 20 000, so a check that
        // trusts the count would let the delete through. Indexes 5000 to 9999 are the 5 000
        // records named in the message.
        QTest::addRow("%s, 5 000 rows missing", kind)
            << kind << "DELETE FROM records WHERE record_index >= 5000 AND record_index < 10000"
            << grouped("counts 20 000 records of the month but cannot give back records 5 000 "
                       "to 9 999");
        QTest::addRow("%s, the last rows missing", kind)
            << kind << "DELETE FROM records WHERE record_index >= 19000"
            << grouped("cannot give back records 19 000 to 19 999");
        // Each database has its own SQL for 100 zero bytes. Changing a row leaves the number of
        // rows at 20 000, so only comparing contents can find it.
        const QString zero = QLatin1String(kind) == QLatin1String("sqlite")
            ? QStringLiteral("zeroblob(100)")
            : QStringLiteral("decode(repeat('00', 100), 'hex')");
        QTest::addRow("%s, a record changed", kind)
            << kind
            << QStringLiteral("UPDATE records SET raw = %1 WHERE record_index = 12345").arg(zero)
            << grouped("the terminal's record at index 12 345 is not the stored one");
    }
    // Only for SQLite, where the store is a file that the test can open and overwrite by its path.
    QTest::newRow("sqlite, damaged file") << "sqlite"
                                          << "file"
                                          << "database disk image is malformed";
}

// delete --if-synced deletes only a month that the store gives back whole,
// record for record; the terminal's month stays otherwise.
void tst_ManovactlStore::deleteNeedsEveryRecordBack()
{
    STORE_KIND(f);
    QFETCH(QString, damage);
    QFETCH(QString, message);
    FakeTerminal terminal;
    const QByteArray records = testrec::month("a", 20000);
    const QString db = syncedStore(kind, terminal, records);
    // Shows that the sync stored everything, so that a refusal below comes from the damage.
    QCOMPARE(f.query(db, QStringLiteral("SELECT count(*) FROM records")), QStringList { "20000" });
    if (damage == QLatin1String("file")) {
        QFile file(db);
        // ReadWrite keeps the contents; opening with WriteOnly alone would empty the file instead
        // of damaging its middle.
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
    // The message alone is no proof, so the requests are counted and the terminal's records
    // compared byte for byte.
    QCOMPARE(deletes(terminal), 0);
    QVERIFY(terminal.servedRecords().records == records);
}

void tst_ManovactlStore::deleteWhenTheTerminalHasFewer_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("left"); // records the terminal keeps of the stored 20 000
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    for (const char* kind : { "sqlite", "postgresql" }) {
        QTest::addRow("%s, 17 500 left", kind)
            << kind << 17500 << 1
            << grouped("the terminal has fewer records (17 500) than the store (20 000)");
        // Nothing is left to delete and nothing is lost, so this ends with code 0, while a month
        // that is only partly there is refused with 1.
        QTest::addRow("%s, none left", kind)
            << kind << 0 << 0
            << grouped("the terminal has no records of the month any more, and the store holds "
                       "all 20 000 that it had; there is nothing to delete");
    }
}

void tst_ManovactlStore::deleteWhenTheTerminalHasFewer()
{
    STORE_KIND(f);
    QFETCH(int, left);
    QFETCH(int, code);
    QFETCH(QString, message);
    FakeTerminal terminal;
    const QByteArray records = testrec::month("a", 20000);
    const QString db = syncedStore(kind, terminal, records);
    // Replaces what the terminal serves after the sync, under the same T-DELETE. With 17 500 left
    // it keeps that many whole records from the start, so all of them match the stored ones; with
    // 0 it serves none.
    terminal.serveRecords({ "T-DELETE", records.left(left * wire::kRecordSize) });
    const Run r
        = ctl(terminal.port(), { "records", "delete", "2026-11", "--if-synced", "--db", db });
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // Tests only the row with none left: an empty month must not be reported as one that started
    // over.
    QVERIFY2(!r.err.contains(QLatin1String("started over")) || left > 0, qPrintable(r.err));
    QCOMPARE(deletes(terminal), 0);
    QCOMPARE(terminal.servedRecords().records.size(), left * wire::kRecordSize);
    // The store keeps all its records even though the terminal now has fewer.
    QCOMPARE(f.query(db, QStringLiteral("SELECT count(*) FROM records")), QStringList { "20000" });
}

QTEST_MAIN(tst_ManovactlStore)
