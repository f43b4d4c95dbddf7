// tst_Site (SiteTest.h): site health.

#include "SiteTest.h"

// ---- site health -----------------------------------------------------------------

void tst_Site::healthFlags_data()
{
    QTest::addColumn<QStringList>("sim");
    QTest::addColumn<QStringList>("before"); // a command to the terminal first
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QString>("err");
    const QStringList months { "--record-months", "2", "--records-per-month", "1000" };
    QTest::newRow("healthy") << months << QStringList() << QStringList() << QStringList()
                             << QString();
    QTest::newRow("records nearly full")
        << months + QStringList { "--max-records", "2100" } << QStringList() << QStringList()
        << QStringList { "records" } << "its records will be full in about ";
    QTest::newRow("records full") << months + QStringList { "--max-records", "1500" }
                                  << QStringList() << QStringList() << QStringList { "records" }
                                  << QString("its records are full (2") + QChar(0x2009) + "000 of 1"
            + QChar(0x2009) + "500)";
    QTest::newRow("clock behind") << months << QStringList { "clock", "set", "2020-01-01 00:00:00" }
                                  << QStringList() << QStringList { "clock" } << "its clock is ";
    QTest::newRow("clock within --max-drift")
        << months
        << QStringList { "clock", "set",
               QDateTime::currentDateTime().addSecs(-60).toString("yyyy-MM-dd hh:mm:ss") }
        << QStringList { "--max-drift", "120" } << QStringList() << QString();
}

void tst_Site::healthFlags()
{
    QFETCH(QStringList, sim);
    QFETCH(QStringList, before);
    QFETCH(QStringList, options);
    QFETCH(QStringList, flags);
    QFETCH(QString, err);
    QVERIFY(startSim("h", "127.0.0.9", sim));
    const QString site = siteFile({ "h" });
    if (!before.isEmpty())
        QCOMPARE(ctl(QStringList { "--site", site } + before).code, 0);
    const Run r = ctl(QStringList { "--site", site, "site", "health", "--json" } + options);
    QVERIFY2(r.code == (flags.isEmpty() ? 0 : 1), r.err);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o.value("terminal").toString(), QString("h"));
    QCOMPARE(o.value("answers").toBool(), true);
    QCOMPARE(o.value("users").toInt(), 3);
    QCOMPARE(o.value("max_user_num").toInt(), 5000);
    QCOMPARE(o.value("records").toInt(), 2000);
    QVERIFY(!o.value("serial").toString().isEmpty());
    QCOMPARE(o.value("version").toString(), QString("1.0.0-sim"));
    QStringList shown;
    for (const QJsonValue& f : o.value("flags").toArray())
        shown << f.toString();
    QCOMPARE(shown, flags);
    if (!err.isEmpty()) {
        QVERIFY2(r.err.contains(("manovactl: h: " + err).toUtf8()), r.err);
        QVERIFY2(r.err.contains("manovactl: h: flagged in "), r.err);
    }
    if (QString::fromLatin1(QTest::currentDataTag()) == QLatin1String("clock behind"))
        QVERIFY(o.value("clock_drift_s").toDouble() < -86400);
    if (flags.contains("records"))
        QVERIFY(o.value("days_until_full").toInt() < 30);
    m_terminals.erase("h");
}

void tst_Site::healthCountsRecords_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("synced"); // the store holds the month first
    for (const int n : { 0, 1, 2999, 3000, 3001, 9000, 20999 })
        QTest::addRow("%d", n) << n << false;
    QTest::newRow("6500 after a sync") << 6500 << true;
}

// The count comes from as few pages as it takes; it is exact all the same.
void tst_Site::healthCountsRecords()
{
    QFETCH(int, records);
    QFETCH(bool, synced);
    QVERIFY(startSim("c", "127.0.0.10",
        { "--record-months", "1", "--records-per-month", QString::number(records) }));
    const QString site = siteFile({ "c" });
    const QString db = m_dir.filePath(QStringLiteral("count-%1.sqlite").arg(records));
    QStringList options;
    if (synced) {
        QCOMPARE(ctl({ "--site", site, "records", "sync", "--db", db }).code, 0);
        options << "--db" << db;
    }
    const Run r = ctl(QStringList { "--site", site, "site", "health", "--json" } + options);
    QVERIFY2(r.code == 0, r.err);
    QCOMPARE(QJsonDocument::fromJson(r.out).object().value("records").toInt(), records);
    m_terminals.erase("c");
}

void tst_Site::healthNamesEveryTerminal_data()
{
    QTest::addColumn<QStringList>("global"); // --site or --host
    QTest::addColumn<bool>("json");
    QTest::addColumn<QString>("name"); // the troubled terminal's
    QTest::addColumn<QString>("step"); // the step that failed
    QTest::addColumn<QString>("serial"); // what was learnt before it
    QTest::addColumn<int>("code");
    for (const bool json : { false, true }) {
        const char* form = json ? "json" : "text";
        QTest::addRow("connects, never answers, on a site: %s", form)
            << QStringList { "--site", siteFile({ "a", "s" }) } << json << "s"
            << "info" << QString() << 3;
        QTest::addRow("connects, never answers, --host: %s", form) << QStringList {
            "--host", "127.0.0.16", "--port", QString::number(m_terminals.at("s").port)
        } << json << QString() << "info" << QString() << 3;
        QTest::addRow("unreachable: %s", form)
            << QStringList { "--site", siteFile({ "a", "u" }) } << json << "u"
            << "connect" << QString() << 3;
    }
    QTest::newRow("answers, then refuses its users")
        << QStringList { "--site", QString() } << true << "nu"
        << "users"
        << "SITENU" << 1;
}

// A terminal that stops part way still gets its row: `answers` false, what
// was learnt before, and the step that failed among its flags.
void tst_Site::healthNamesEveryTerminal()
{
    QFETCH(QStringList, global);
    QFETCH(bool, json);
    QFETCH(QString, name);
    QFETCH(QString, step);
    QFETCH(QString, serial);
    QFETCH(int, code);
    if (name == QLatin1String("nu")) {
        // The user list (0x10) answered with a failure status.
        QVERIFY(startSim("nu", "127.0.0.18", { "--serial", "SITENU", "--force-status", "0x10=1" }));
        global[1] = siteFile({ "nu" });
    }
    QStringList args = global + QStringList { "site", "health" };
    if (json)
        args << "--json";
    const Run r = ctl(args);
    QVERIFY2(r.code == code, r.err);
    const QString flag = "failed:" + step;
    bool found = false;
    for (const QByteArray& line : r.out.split('\n')) {
        if (line.isEmpty())
            continue;
        if (json) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value("terminal").toString() != name)
                continue;
            found = true;
            QCOMPARE(o.value("answers").toBool(true), false);
            QCOMPARE(o.value("flags").toArray(), QJsonArray { flag });
            QCOMPARE(o.value("serial").toString(), serial);
            QCOMPARE(o.value("serial").isNull(), serial.isEmpty()); // not learnt: null
            QVERIFY(o.value("users").isNull());
            QVERIFY(o.value("records").isNull());
            if (!serial.isEmpty())
                QCOMPARE(o.value("max_user_num").toInt(), 5000);
        } else {
            QStringList fields = QString::fromUtf8(line).split('\t');
            if (!name.isEmpty() && fields.takeFirst() != name)
                continue;
            found = true;
            QCOMPARE(fields.size(), 12);
            QCOMPARE(fields.first(), QString("no"));
            QCOMPARE(fields.last(), flag);
        }
    }
    QVERIFY2(found, r.out);
    if (!name.isEmpty())
        QCOMPARE(r.out.count('\n'), name == QLatin1String("nu") ? 1 : 2);
    m_terminals.erase("nu");
}
