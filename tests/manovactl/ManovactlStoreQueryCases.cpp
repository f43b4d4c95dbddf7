// tst_ManovactlStore (ManovactlStoreTest.h): records query, and a store
// newer than the tool.

#include "ManovactlStoreTest.h"

// The store is filled through the library and then read back by the tool as a separate process,
// once per filter and once per output form. The expected lists rest on the pages stored below, so
// a changed record or page means going through the comparisons again.
void tst_ManovactlStore::queryFiltersAndForms()
{
    STORE_KIND(f);
    const QString db = f.newStore(kind);
    {
        // The scope destroys the store object before the tool opens the same database.
        store::Location where;
        QString error;
        QVERIFY(store::parseLocation(db, &where, &error));
        store::RecordStore s(where);
        QCOMPARE(s.open(store::RecordStore::Access::Write), store::RecordStore::Status::Ok);
        // The names are picked in pairs: as an SQL pattern "100%" would also match "1000 sure",
        // and "a_b" would also match "axb". The first name has an apostrophe for SQL, and a comma
        // and quotes for CSV.
        const QByteArray odd
            = testrec::record(1, "7", "11-02 08:00:00", "O'Brien, \"Jr\"", "card 5")
            + testrec::record(0, "8", "11-02 09:00:00", "100% sure", "palm")
            + testrec::record(0, "9", "11-02 10:00:00", "1000 sure", "palm")
            + testrec::record(0, "10", "11-02 11:00:00", "a_b", "palm")
            + testrec::record(0, "11", "11-02 12:00:00", "axb", "palm");
        QVERIFY(s.storePage({ "T1", "2026-11", 1, 0, odd }));
        // Generation 2 goes in before generation 1, and T1's December after T2's pages, so the
        // order expected below cannot come from the order of insertion.
        QVERIFY(s.storePage({ "T2", "2026-10", 2, 0, testrec::record(0, "1", "b", "c", "d") }));
        QVERIFY(s.storePage({ "T2", "2026-10", 1, 0, testrec::record(0, "2", "b", "c", "d") }));
        QVERIFY(s.storePage({ "T1", "2026-12", 1, 0, testrec::record(1, "3", "b", "c", "d") }));
        quint64 added = 0;
        QVERIFY(s.flush(&added));
        // Five records in T1's November and one in each of the other three pages.
        QCOMPARE(added, quint64(8));
    }
    auto query = [&](const QStringList& args) {
        return ctl(closedPort(), QStringList { "records", "query", "--db", db } + args);
    };
    // Takes what stands between the first "(" and the next comma: a line that begins "T1 2026-11
    // Index0: (7," gives "7". The first texts differ in all eight records, so they identify them.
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
    // Generation 1 holds text "2" and comes before generation 2, which holds "1".
    QCOMPARE(firstTexts(query({ "--terminal", "T2" }).out), QStringList({ "2", "1" }));
    // Both bounds are inclusive: the same month twice gives that month's five records.
    QCOMPARE(firstTexts(query({ "--from", "2026-11", "--to", "2026-11" }).out),
        QStringList({ "7", "8", "9", "10", "11" }));
    QCOMPARE(firstTexts(query({ "--from", "2026-12" }).out), QStringList({ "3" }));
    // A text as it is: quotes, % and _ are no wildcards and no SQL.
    QCOMPARE(firstTexts(query({ "--match", "O'Brien" }).out), QStringList({ "7" }));
    QCOMPARE(firstTexts(query({ "--match", "\"Jr\"" }).out), QStringList({ "7" }));
    QCOMPARE(firstTexts(query({ "--match", "100%" }).out), QStringList({ "8" }));
    // As a wildcard this would match all eight records; only "100% sure" holds the character
    // itself.
    QCOMPARE(firstTexts(query({ "--match", "%" }).out), QStringList({ "8" }));
    QCOMPARE(firstTexts(query({ "--match", "a_b" }).out), QStringList({ "10" }));
    QCOMPARE(firstTexts(query({ "--match", "_" }).out), QStringList({ "10" }));
    // Pasted into the statement, this text could end the string and make the condition true for
    // all rows. No record holds it, so the result is empty.
    QCOMPARE(firstTexts(query({ "--match", "') OR 1=1 --" }).out), QStringList());
    // Record 3 is of the same kind as record 7 but has "card" in none of its texts, so it stays
    // out.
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
    // value(5) is the line after November's five; it gives an empty string, not a crash, if the
    // output is short.
    QCOMPARE(firstLines({ "--terminal", "T1" }).value(5), QString("T1 2026-12 Index0: "));
    // The matches are indexes 1 and 2 of November: an index is the record's place in its month,
    // not in the result. The prefix is gone though no terminal or month was asked for, so the
    // result decides it, not the options.
    QCOMPARE(firstLines({ "--match", "sure" }).first(), QString("Index1: "));
    QCOMPARE(firstLines({ "--match", "nothing like it" }), QStringList { "" });

    const Run csv = query({ "--format", "csv", "--terminal", "T1", "--month", "2026-11" });
    QCOMPARE(csv.code, 0);
    const QList<QByteArray> rows = csv.out.split('\n');
    QCOMPARE(rows.value(0),
        QByteArray("terminal,month,generation,index,kind,text1,text2,text3,"
                   "text4\r"));
    // The rows end in CR LF and are split at LF, so the CR stays. A text with a comma or quotes is
    // quoted, its inner quotes doubled.
    QCOMPARE(rows.value(1),
        QByteArray("T1,2026-11,1,0,Card,7,11-02 08:00:00,\"O'Brien, \"\"Jr\"\"\",card 5\r"));
    // The header, five records and the empty piece after the last line end.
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
    // A folder of its own for each kind, so that the listing below shows only what this query
    // left.
    QDir().mkpath(QFileInfo(out).path());
    const Run toFile = query({ "--format", "csv", "-o", out });
    QCOMPARE(toFile.code, 0);
    QVERIFY(toFile.out.isEmpty());
    QFile written(out);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), query({ "--format", "csv" }).out);
    QCOMPARE(QDir(QFileInfo(out).path()).entryList(QDir::Files), QStringList { "out.csv" });

    QCOMPARE(query({ "--format", "xml" }).code, 2);
    // A single month and a range exclude each other.
    QCOMPARE(query({ "--month", "2026-11", "--from", "2026-10" }).code, 2);
    QCOMPARE(query({ "--from", "2026-13" }).code, 2);
}

void tst_ManovactlStore::queryWritesDevicesInPlace_data()
{
    QTest::addColumn<QString>("target"); // "fifo": a FIFO that the test reads
    QTest::newRow("/dev/null") << "/dev/null";
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("/dev/stdout") << "/dev/stdout";
}

// -o a device or a pipe is written in place, as records export writes it: a
// temporary file renamed over it would replace the device (as root) or leave
// the FIFO's reader waiting.
void tst_ManovactlStore::queryWritesDevicesInPlace()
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
    // The same query without -o gives the bytes expected from the FIFO and /dev/stdout. The count
    // keeps two empty outputs from passing as equal.
    const QByteArray rows = ctl(closedPort(), { "records", "query", "--db", db }).out;
    QCOMPARE(rows.count('\n'), 2);

    const bool fifo = target == QLatin1String("fifo");
    const QString path = fifo ? f.folder() + QStringLiteral("/query.fifo") : target;
    const QByteArray name = QFile::encodeName(path);
    if (fifo) {
        // mkfifo fails if the name is already taken.
        QFile::remove(path);
        QVERIFY2(::mkfifo(name.constData(), 0600) == 0, strerror(errno));
    }
    struct stat before;
    QCOMPARE(::stat(name.constData(), &before), 0);
    // Opened before the tool runs, without waiting for a writer.
    const int reader = fifo ? ::open(name.constData(), O_RDONLY | O_NONBLOCK) : -1;
    QVERIFY(!fifo || reader >= 0);
    QByteArray read;
    // The descriptor does not block: read gives 0 while no writer has the FIFO open and -1 while
    // one has it open but empty. Either ends the loop, so this is called repeatedly.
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
            // Reading goes on while the tool runs, as a full FIFO would block its writes and it
            // would never end.
            drain();
            return p->state() == QProcess::NotRunning;
        },
        10000);
    // Takes what was written between the last read and the exit; closing the reader first would
    // discard it.
    drain();
    if (reader >= 0)
        ::close(reader);
    // Checked only after the close, because a failed QVERIFY returns at once and would leave the
    // descriptor open.
    QVERIFY(ended);
    const Run r = finish(*p);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(r.out, target == QLatin1String("/dev/stdout") ? rows : QByteArray());
    QCOMPARE(read, fifo ? rows : QByteArray());

    struct stat after;
    QCOMPARE(::stat(name.constData(), &after), 0);
    // A file renamed over the path would show as another type or inode; st_rdev tells whether it
    // is still the same device.
    QCOMPARE(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_rdev, before.st_rdev);
    const QFileInfo info(path);
    // The pattern also finds a leftover whose name begins with the target's. QDir::System is
    // needed for FIFOs and devices to be listed.
    QCOMPARE(
        QDir(info.path()).entryList({ info.fileName() + '*' }, QDir::AllEntries | QDir::System),
        QStringList { info.fileName() });
}

void tst_ManovactlStore::newerStoreIsRefused()
{
    STORE_KIND(f);
    SimProcess sim(kSim);
    QVERIFY2(sim.start({ "--records-per-month", "10" }), qPrintable(sim.errorString()));
    const QString db = f.newStore(kind);
    QCOMPARE(ctl(sim.port(), { "records", "sync", "--db", db }).code, 0);
    // The store is a real one from a sync; only its version number is raised, so nothing but the
    // number can cause the refusal.
    QVERIFY(f.exec(db, { QStringLiteral("UPDATE store_schema SET version = 99") }));
    // Taken after the version change, so that only what the refused commands do could make a
    // difference.
    const StoreFixture::Dump before = f.dump(db);
    // The simulator still runs, so sync is refused for the store and not for want of a terminal.
    // Reading is refused as well as writing.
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
