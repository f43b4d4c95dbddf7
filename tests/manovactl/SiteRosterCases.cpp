// tst_Site (SiteTest.h): users diff and push against a roster.

#include "SiteTest.h"

// ---- the roster ------------------------------------------------------------------

void tst_Site::rosterDiffAndPush()
{
    // The two terminals differ by one user: r1 holds users 1 to 3 and r2 only 1 and 2. User 3,
    // which the roster leaves out, can therefore show up on r1 alone.
    QVERIFY(startSim("r1", "127.0.0.11", { "--users", "3" }));
    QVERIFY(startSim("r2", "127.0.0.12", { "--users", "2" }));
    const QString site = siteFile({ "r1", "r2" });
    // User 1 as the terminal has it, 2 renamed, 3 missing, 4 and 5 new.
    const QString roster = m_dir.filePath("users.csv");
    {
        // The block ends f's life, which flushes and closes the file before the command reads it.
        QFile f(roster);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The rows exercise the CSV rules as well: CRLF endings, a comma inside quotes, doubled
        // quotes that stand for one, an empty card and names outside ASCII.
        f.write("id,name,card,department\r\n1,Ann Lee,24405088,\r\n2,\"Okafor, Ben\",74177059,"
                "Sales\r\n4,\"Zoë \"\"Z\"\" Park\",,Lab\r\n5,陈伟,71151663,\r\n");
    }
    Run r = ctl({ "--site", site, "users", "diff", roster });
    QVERIFY2(r.code == 0, r.err);
    QStringList lines = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
    // Sorted, so the comparison does not depend on which terminal's rows come first.
    lines.sort();
    // After the terminal and the action come the id, the roster's name and card, then the
    // terminal's own name and card, which stay empty for an add. User 2's card is the same on both
    // sides, so the name alone makes it a change.
    QCOMPARE(lines,
        QStringList({ "r1\tadd\t4\tZoë \"Z\" Park\t\t\t", "r1\tadd\t5\t陈伟\t71151663\t\t",
            "r1\tchanged\t2\tOkafor, Ben\t74177059\tBen Okafor\t74177059",
            "r2\tadd\t4\tZoë \"Z\" Park\t\t\t", "r2\tadd\t5\t陈伟\t71151663\t\t",
            "r2\tchanged\t2\tOkafor, Ben\t74177059\tBen Okafor\t74177059" }));
    // Without --prune, user 3 gets no row and is only counted on standard error.
    QVERIFY2(
        r.err.contains("manovactl: r1: done in ") && r.err.contains("1 not in the roster, kept"),
        r.err);

    // No card: null in JSON.
    r = ctl({ "--site", site, "--only", "r1", "users", "diff", roster, "--json" });
    QVERIFY2(r.code == 0, r.err);
    QVERIFY(QJsonDocument::fromJson(r.out).array().at(1).toObject().value("card").isNull());

    // Without --prune a push only adds: users 4 and 5 go to each terminal, while 2 and 3 stay as
    // they were.
    r = ctl({ "--site", site, "users", "push", roster });
    QVERIFY2(r.code == 0, r.err);
    QVERIFY2(r.err.contains("2 added"), r.err);
    // What push left: the changed user, and on r1 the one the roster lacks.
    r = ctl({ "--site", site, "users", "diff", roster, "--prune", "--json" });
    QVERIFY2(r.code == 0, r.err);
    QStringList left;
    for (const QJsonValue& v : QJsonDocument::fromJson(r.out).array()) {
        const QJsonObject o = v.toObject();
        // toInt() gives 0 for anything but a number, so the expected ids also require JSON
        // numbers.
        left << QStringLiteral("%1 %2 %3")
                    .arg(o["terminal"].toString(), o["action"].toString())
                    .arg(o["id"].toInt());
    }
    left.sort();
    // User 4, pushed without a card, is no change: the terminal's 0 is none.
    QCOMPARE(left, QStringList({ "r1 changed 2", "r1 remove 3", "r2 changed 2" }));

    r = ctl({ "--site", site, "--only", "r1", "users", "push", roster, "--prune" });
    QVERIFY2(r.code == 0, r.err);
    r = ctl({ "--site", site, "--only", "r1", "users", "list" });
    QStringList ids;
    for (const QString& line : QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts))
        ids << line.section('\t', 1, 1);
    QCOMPARE(ids, QStringList({ "1", "2", "4", "5" }));
    // The changed user keeps the terminal's name: replacing would drop the palms.
    QVERIFY(r.out.contains("\t2\t74177059\tBen Okafor\t1\t1\n"));
    // The map is shared with the other cases, so this one takes its own terminals out again.
    m_terminals.erase("r1");
    m_terminals.erase("r2");
}

void tst_Site::rosterErrors_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("err");
    const QByteArray header = "id,name,card,department\n";
    QTest::newRow("no header") << QByteArray("1,Ann,,\n") << ":1: the header row is \"1,Ann,,\"";
    QTest::newRow("bad id") << header + "x,Ann,,\n"
                            << ":2: bad id \"x\"";
    // Cut to 16 bits, 65537 would turn into the valid id 1, so it has to be refused, not wrapped.
    QTest::newRow("id out of range") << header + "65537,Ann,,\n"
                                     << ":2: bad id \"65537\"";
    QTest::newRow("id twice") << header + "1,Ann,,\n\n1,Ben,,\n"
                              << ":4: the id 1 again (line 2 has it already)";
    QTest::newRow("bad card") << header + "1,Ann,-5,\n"
                              << ":2: bad card \"-5\"";
    QTest::newRow("three fields") << header + "1,Ann,5\n"
                                  << ":2: 3 fields";
    QTest::newRow("stray quote") << header + "1,An\"n,,\n"
                                 << ":2: a double quote inside a field";
    QTest::newRow("unclosed quote") << header + "1,\"Ann,,\n2,Ben,,\n"
                                    << ":2: a quoted field is not closed";
    QTest::newRow("name too long") << header + "1," + QByteArray(33, 'n') + ",,\n"
                                   << ":2: user 1: The username is too long.";
    // The quotes make this line break valid CSV, so it is the check of the name that refuses it.
    QTest::newRow("line break in a name")
        << header + "1,\"Ann\nLee\",,\n"
        << ":2: user 1: The username may not hold a control character such as a line break or "
           "an escape.";
    QTest::newRow("escape in a department")
        << header + "1,Ann,,Sales\x1b[2J\n"
        << ":2: user 1: The department name may not hold a control character such as a line "
           "break or an escape.";
    QTest::newRow("no name") << header + "1,,,\n"
                             << ":2: user 1: Username can't be empty.";
    QTest::newRow("not UTF-8") << header + "1,Ann\xFF,,\n"
                               << ":2: not UTF-8";
}

// A bad roster ends the command with code 2 and no output. Terminal a's three users are counted
// afterwards, so a case that leaves a with more or fewer breaks this one.
void tst_Site::rosterErrors()
{
    QFETCH(QByteArray, csv);
    QFETCH(QString, err);
    const QString path = m_dir.filePath("bad.csv");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(csv);
    }
    const Run r = ctl({ "--site", siteFile({ "a", "b" }), "users", "push", path });
    QCOMPARE(r.code, 2);
    QVERIFY2(QString::fromUtf8(r.err).contains("manovactl: " + path + err), r.err);
    QVERIFY(r.out.isEmpty());
    // Nothing reached the terminals.
    QVERIFY(ctl({ "--site", siteFile({ "a" }), "users", "list" }).out.count('\n') == 3);
}

// A terminal whose user database fills during a push: the adds stop at the
// first "full" (said once), and the line counts those not added.
void tst_Site::rosterPushStopsWhenFull()
{
    QVERIFY(startSim("full", "127.0.0.13", { "--users", "3", "--max-users", "5" }));
    const QString roster = m_dir.filePath("many.csv");
    // The simulator's users 1 to 3: 1 as it has it, 2 and 3 pruned.
    QByteArray csv = "id,name,card,department\n1,Ann Lee,24405088,\n";
    // Ids 100 to 1099 make 1000 users to add.
    for (int id = 100; id < 1100; ++id)
        csv += QByteArray::number(id) + ",User " + QByteArray::number(id) + ",,\n";
    {
        QFile f(roster);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(csv);
    }
    const Run r = ctl({ "--site", siteFile({ "full" }), "users", "push", roster, "--prune" });
    // A push that fails part way on a terminal exits with 1, unlike the 2 for a roster refused
    // before sending.
    QCOMPARE(r.code, 1);
    // The summary's "the terminal's user database is full" does not match this text, so only the
    // error itself is counted.
    QVERIFY2(r.err.count("The user database is full.") == 1, r.err);
    // Removing 2 and 3 leaves one user and 4 free places of 5, so 4 are added and 1000 - 4 = 996
    // are not. Adding before removing would have found only 2 places.
    QVERIFY2(r.err.contains("4 added, 2 removed, 996 not added: the terminal's user database is "
                            "full"),
        r.err);
    const Run list = ctl({ "--site", siteFile({ "full" }), "users", "list" });
    QCOMPARE(list.out.count('\n'), 5);
    m_terminals.erase("full");
}
