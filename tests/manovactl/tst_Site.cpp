// manovactl --site (SiteTest.h): a command on sites of several shapes and
// the site file's errors; the other themes are the Site*Cases files.

#include "SiteTest.h"

// ---- a command on sites of several shapes -------------------------------------------

void tst_Site::commandsOnSites_data()
{
    // The table is every shape of site crossed with every command, 6 by 8 rows. The expected
    // terminals, verdicts and exit code are worked out from the names of the terminals, so a new
    // shape needs names whose behaviour the loop below knows.
    QTest::addColumn<QStringList>("site"); // its terminals
    QTest::addColumn<QString>("only");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("form"); // how its output is read: lines, array, object, csv, none
    QTest::addColumn<QStringList>("answered"); // "name=n": the terminals in the output, with
                                               // their lines, rows or elements
    QTest::addColumn<QStringList>("verdicts"); // "name verdict" in the summary
    QTest::addColumn<int>("code");

    // The names carry the behaviour: a and b answer, u is unreachable, f fails when its documents
    // are read, and d1 and d2 share a serial number. The group filter's site also holds f and u,
    // which must then leave no trace in the output or the exit code.
    const struct
    {
        const char* name;
        QStringList site;
        QString only;
    } shapes[] = {
        { "one", { "a" }, {} },
        { "several", { "a", "b" }, {} },
        { "one unreachable", { "a", "b", "u" }, {} },
        { "one failing", { "a", "f" }, {} },
        { "duplicate serial", { "a", "d1", "d2" }, {} },
        { "group filter", { "a", "b", "f", "u" }, "main" },
    };
    // The counts are what each terminal contributes to the output in the given form; perOther
    // serves every name but a and b. For "none" they are not used.
    const struct
    {
        const char* name;
        QStringList args;
        const char* form;
        int perA, perB, perOther; // lines, rows or elements of each terminal
    } commands[] = {
        { "users list", { "users", "list" }, "lines", 3, 4, 3 },
        { "users list --json", { "users", "list", "--json" }, "array", 3, 4, 3 },
        { "info --json", { "info", "--json" }, "object", 1, 1, 1 },
        { "clock get", { "clock", "get" }, "lines", 1, 1, 1 },
        { "records export csv", { "records", "export", thisMonth(), "--format", "csv" }, "csv",
            1200, 1300, 100 },
        { "records export jsonl", { "records", "export", thisMonth(), "--format", "jsonl" },
            "object", 1200, 1300, 100 },
        { "site health", { "site", "health" }, "lines", 1, 1, 1 },
        { "records sync", { "records", "sync" }, "none", 0, 0, 0 },
    };
    for (const auto& s : shapes) {
        QStringList chosen = s.site;
        if (!s.only.isEmpty())
            chosen = QStringList { "a", "b" }; // the group "main"
        for (const auto& c : commands) {
            const QString command = QLatin1String(c.name);
            QStringList args = c.args;
            // Each shape gets a database of its own, so records stored for one can't be found in
            // another. commandsOnSites opens the duplicate serial one again by this file name.
            if (command == QLatin1String("records sync"))
                args << "--db" << m_dir.filePath(QStringLiteral("sync-%1.sqlite").arg(s.name));
            QStringList answered, verdicts;
            int code = 0;
            for (const QString& t : chosen) {
                // f fails every document; clock get reads none.
                const bool fails = t == "f" && command != QLatin1String("clock get");
                // Only a sync refuses terminals with the same serial number; every other command
                // treats d1 and d2 as two ordinary terminals.
                const bool refused = command == QLatin1String("records sync") && t.startsWith('d');
                if (t == "u") {
                    verdicts << "u unreachable";
                    // An unreachable terminal outranks a failed one: 3 is set outright, and the
                    // qMax below can't lower it to 1, whichever of the two comes first.
                    code = 3;
                    if (command == QLatin1String("site health"))
                        answered << "u=1"; // its line says it does not answer
                    continue;
                }
                // The verdicts keep the order of the chosen terminals, while the answered list is
                // sorted later.
                verdicts << t + (fails ? " failed" : refused ? " refused" : " done");
                if (fails && command == QLatin1String("site health"))
                    answered << t + "=1"; // its line names the step that failed
                // A failed or refused terminal adds no data but lifts the code to at least 1. In
                // "one failing", a is still expected in full beside f's failure.
                if (fails || refused)
                    code = qMax(code, 1);
                else if (QLatin1String(c.form) != QLatin1String("none"))
                    answered << QStringLiteral("%1=%2").arg(t).arg(t == "a" ? c.perA
                            : t == "b"                                      ? c.perB
                                                                            : c.perOther);
            }
            // The tag is "shape: command"; commandsOnSites looks for one of these tags to run its
            // extra database check, so renaming a shape or a command can switch that check off
            // without a failure.
            QTest::addRow("%s: %s", s.name, c.name)
                << s.site << s.only << args << QString::fromLatin1(c.form) << answered << verdicts
                << code;
        }
    }
}

void tst_Site::commandsOnSites()
{
    QFETCH(QStringList, site);
    QFETCH(QString, only);
    QFETCH(QStringList, command);
    QFETCH(QString, form);
    QFETCH(QStringList, answered);
    QFETCH(QStringList, verdicts);
    QFETCH(int, code);

    // The site options are global ones and go before the command's own words.
    QStringList args { "--site", siteFile(site) };
    if (!only.isEmpty())
        args << "--only" << only;
    const Run r = ctl(args + command);
    QVERIFY2(r.code == code, r.err);
    // Each answering terminal's data, and nobody else's, under its own name.
    QStringList seen;
    // Each pair is a terminal's name and its count, put back into the "name=n" form of the table,
    // for example "a=1200".
    for (const auto& entry : terminalsIn(r.out, form))
        seen << QStringLiteral("%1=%2").arg(entry.first).arg(entry.second);
    // Only the expected list is sorted, so terminalsIn has to give its entries in name order for
    // the two to match.
    answered.sort();
    QCOMPARE(seen, answered);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    if (form == QLatin1String("csv"))
        QVERIFY(r.out.startsWith("terminal,month,index,kind,"));
    // The summary: one line per terminal, in the site's order, then the total.
    const QString err = QString::fromUtf8(r.err);
    // A verdict is split at its first space: "u unreachable" looks for a line starting "manovactl:
    // u: unreachable" and followed by a time, in whole milliseconds or in seconds. The line start
    // in the pattern keeps a match from beginning in the middle of another message.
    for (const QString& v : verdicts) {
        const QString name = v.section(' ', 0, 0);
        QVERIFY2(
            QRegularExpression(QStringLiteral("(^|\\n)manovactl: %1: %2( in \\d+ ms| in [\\d.]+ s)")
                                   .arg(name, v.section(' ', 1)))
                .match(err)
                .hasMatch(),
            qPrintable(err));
    }
    // The text stops at "terminal" so that it fits both "1 terminal" and "2 terminals".
    QVERIFY2(err.contains(QStringLiteral("manovactl: %1 terminal").arg(verdicts.size())),
        qPrintable(err));
    if (tag.contains("duplicate serial: records sync")) {
        QVERIFY2(err.contains("d1 and d2 report the same serial number SITEDUP; nothing of theirs "
                              "was stored"),
            qPrintable(err));
        // a's records are stored, the duplicates' never.
        const Run q = ctl({ "records", "query", "--db",
            m_dir.filePath("sync-duplicate serial.sqlite"), "--format", "csv" });
        QCOMPARE(q.code, 0);
        QVERIFY(!q.out.contains("SITEDUP"));
        // Counted with the line break in front, so only rows that begin with the serial number
        // count; the header line supplies the break before the first. 2400 is twice the 1200 rows
        // that the export of one month expects of a.
        QCOMPARE(q.out.count("\nSITEA,"), 2400);
    }
}

// ---- the site file ---------------------------------------------------------------

void tst_Site::siteFileErrors_data()
{
    QTest::addColumn<QByteArray>("file"); // "%p" stands for a port that counts connections
    QTest::addColumn<QStringList>("global"); // options beside --site
    QTest::addColumn<QString>("err"); // after "manovactl: <path>"

    const QByteArray door = "[door-1]\nhost=127.0.0.1\nport=%p\n";
    QTest::newRow("duplicate section")
        << door + "groups=a\n\n[door-1]\nhost=127.0.0.1\n"
        << QStringList() << ":6: [door-1] again: line 1 begins its section already";
    // A key that is absent has no line of its own, so the error points at the section's header.
    QTest::newRow("missing host") << door + "[door-2]\nport=20086\n"
                                  << QStringList() << ":4: [door-2] has no host=";
    // 70000 doesn't fit 16 bits and would wrap to 4464, a valid port, if it were cut down instead
    // of refused.
    QTest::newRow("bad port")
        << door + "[door-2]\nhost=10.0.0.2\nport=70000\n"
        << QStringList() << ":6: bad port \"70000\" in [door-2]: a whole number from 1 to 65535";
    QTest::newRow("port zero") << door + "[door-2]\nhost=10.0.0.2\nport=0\n"
                               << QStringList() << ":6: bad port \"0\"";
    QTest::newRow("bad listen port") << door + "listen-port=x\n"
                                     << QStringList() << ":4: bad listen-port \"x\" in [door-1]";
    QTest::newRow("key twice") << door + "host=10.0.0.9\n"
                               << QStringList()
                               << ":4: host= again in [door-1] (line 2 gives it already)";
    QTest::newRow("unknown key") << door + "hots=10.0.0.9\n"
                                 << QStringList() << ":4: unknown key \"hots\" in [door-1]";
    QTest::newRow("key before a section")
        << "host=10.0.0.1\n" + door << QStringList() << ":1: a key before the first [section]";
    QTest::newRow("hash comment") << "# doors\n" + door << QStringList()
                                  << ":1: '#' starts no comment";
    QTest::newRow("line without =")
        << door + "host 10.0.0.1\n"
        << QStringList() << ":4: neither a [section], a key=value line nor a comment";
    QTest::newRow("unclosed section") << door + "[door-2\n"
                                      << QStringList() << ":4: the section name has no closing ']'";
    QTest::newRow("name with a space") << door + "[door 2]\nhost=10.0.0.2\n"
                                       << QStringList() << ":4: bad terminal name \"door 2\"";
    QTest::newRow("name with a slash") << door + "[../door]\nhost=10.0.0.2\n"
                                       << QStringList() << ":4: bad terminal name \"../door\"";
    QTest::newRow("General") << door + "[General]\nhost=10.0.0.2\n"
                             << QStringList() << ":4: [General] is QSettings' top level";
    QTest::newRow("hash inside a value") << QByteArray("[door-1]\nhost=127.0.0.1 # front\n")
                                         << QStringList() << ":2: bad host \"127.0.0.1 # front\"";
    // The literal holds a single backslash at the end of the line, where an INI file read by
    // QSettings would join the next line to it.
    QTest::newRow("backslash") << door + "groups=a\\\n"
                               << QStringList() << ":4: groups= in [door-1]: a backslash";
    QTest::newRow("bad group") << door + "groups=a,,b\n"
                               << QStringList() << ":4: bad group \"\" in [door-1]";
    QTest::newRow("group named like a terminal")
        << door + "groups=door-2\n[door-2]\nhost=10.0.0.2\n"
        << QStringList()
        << ":1: the group \"door-2\" of [door-1] is also a terminal's name (line 5)";
    QTest::newRow("byte order mark")
        << "\xEF\xBB\xBF" + door << QStringList() << ":1: the file starts with a byte order mark";
    QTest::newRow("no terminal") << QByteArray("; nothing yet\n") << QStringList()
                                 << ": names no terminal";
    // From here on the file itself is good and the options are at fault. These texts don't start
    // with a colon, so they are looked for anywhere in the error output, without the path before
    // them.
    QTest::newRow("--only unknown") << door << QStringList { "--only", "door-9" }
                                    << "--only: \"door-9\" is neither a terminal nor a group of ";
    QTest::newRow("--host beside --site")
        << door << QStringList { "--host", "10.0.0.1" } << "--site goes without --host and --port";
    QTest::newRow("--jobs 0") << door << QStringList { "--jobs", "0" } << "bad --jobs \"0\"";
}

void tst_Site::siteFileErrors()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, global);
    QFETCH(QString, err);
    // Listens on a free port that the system picks; the rows put it into the file through %p.
    QTcpServer terminal; // would see a connection if anything were sent
    QVERIFY(terminal.listen(QHostAddress::LocalHost));
    int connections = 0;
    connect(&terminal, &QTcpServer::newConnection, this, [&] { ++connections; });
    const QString path = m_dir.filePath("bad.ini");
    {
        // The block closes the file, and so flushes it, before the command reads it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // replace() changes the array in place, so it works on a copy; a row without %p is written
        // as it stands.
        f.write(QByteArray(file).replace("%p", QByteArray::number(terminal.serverPort())));
    }
    const Run r = ctl(QStringList { "--site", path } + global + QStringList { "users", "list" });
    QCOMPARE(r.code, 2);
    // A text starting with a colon must follow the file's path directly, which checks the line
    // number too: the path, then ":4: bad group".
    QVERIFY2(QString::fromUtf8(r.err).contains(err.startsWith(':') ? path + err : err), r.err);
    QVERIFY(r.out.isEmpty());
    // Runs the event loop for a moment, since newConnection is only delivered there; without the
    // wait the counter could read 0 although a connection had come in.
    QTest::qWait(20);
    QCOMPARE(connections, 0);
    QVERIFY(!terminal.hasPendingConnections());
}

void tst_Site::siteFileReadsAsQSettingsDoes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("plain") << QByteArray("[door-1]\nhost=10.0.0.1\n");
    // Blanks around names, keys and values, comments after them, CRLF ends and a list with spaces,
    // all in one file that both readers must take alike.
    QTest::newRow("spaces, comments, CRLF")
        << QByteArray("; site\r\n  [ door-1 ]  ; front\r\nhost = 10.0.0.1 ; the door\r\n"
                      "port= 20087\r\ngroups = front , ground.floor\r\n\r\n[door_2]\r\n"
                      "host=gate-2.example.com\r\nlisten-port=61000\r\n");
    // The quotes keep "x,y" one string for QSettings, where the bare form in the row above becomes
    // a list.
    QTest::newRow("quoted values") << QByteArray("[a]\nhost=\"10.0.0.1\"\ngroups=\"x,y\"\n"
                                                 "port=\"20086\" ; quoted\n");
    QTest::newRow("IPv6 and one group") << QByteArray("[v6]\nhost=fe80::1\ngroups=lab\n");
}

// Whatever the reader takes, QSettings reads the same way.
void tst_Site::siteFileReadsAsQSettingsDoes()
{
    QFETCH(QByteArray, file);
    const QString path = m_dir.filePath("good.ini");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(file);
    }
    ctl::site::Site site;
    QString error;
    // The parser gets the same bytes that were just written, while QSettings reads them from the
    // file.
    QVERIFY2(ctl::site::parseSite(path, file, &site, &error), qPrintable(error));
    QSettings settings(path, QSettings::IniFormat);
    QStringList names;
    for (const ctl::site::Terminal& t : site.terminals)
        names << t.name;
    // Compared in order, so a new sample must list its sections in the order childGroups() returns
    // them.
    QCOMPARE(names, settings.childGroups());
    for (const ctl::site::Terminal& t : site.terminals) {
        settings.beginGroup(t.name);
        QCOMPARE(t.host, settings.value("host").toString());
        // The defaults given here, 20086 for the port and 0 for the listen port, are what the
        // parser must fill in when a section leaves the keys out.
        QCOMPARE(t.port, quint16(settings.value("port", 20086).toUInt()));
        QCOMPARE(t.listenPort, quint16(settings.value("listen-port", 0).toUInt()));
        QStringList groups;
        // Brings both forms to one list: a bare "front , ground.floor" arrives as two strings, a
        // quoted "x,y" as one that still has to be split. Without the key the list stays empty.
        for (const QString& g : settings.value("groups").toStringList())
            groups << g.split(',');
        for (QString& g : groups)
            g = g.trimmed();
        QCOMPARE(t.groups, groups);
        settings.endGroup();
    }
}

// The class comes from SiteTest.h and the tests use no widgets, so this main without a GUI is
// enough.
QTEST_GUILESS_MAIN(tst_Site)
