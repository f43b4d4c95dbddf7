// tst_Site (SiteTest.h): the site listener, and slow and far links.

#include "SiteTest.h"

// ---- listening -------------------------------------------------------------------

void tst_Site::listenNamesEachTerminal()
{
    QProcess p;
    p.start(kCtl, { "--site", siteFile({ "a", "b" }), "listen", "--port", "0" });
    QVERIFY(p.waitForStarted());
    QByteArray err;
    const QRegularExpression listening("listening on port (\\d+) for 2 terminals");
    QTRY_VERIFY_WITH_TIMEOUT(
        listening.match(QString::fromUtf8(err += p.readAllStandardError())).hasMatch(), 10000);
    const quint16 port = quint16(listening.match(QString::fromUtf8(err)).captured(1).toUInt());
    QVERIFY2(
        err.contains("manovactl: a: done in ") && err.contains("told to send to 127.0.0.1:"), err);
    // Each terminal greets the port; a change of mode is pushed after it.
    QCOMPARE(ctl({ "--site", siteFile({ "b" }), "mode", "set", "local-recognition" }).code, 0);
    // An address that is not the site's is refused.
    QTcpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress("127.0.0.13")));
    stranger.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(stranger.waitForConnected(3000));
    QTRY_COMPARE(stranger.state(), QAbstractSocket::UnconnectedState);
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT(
        (out += p.readAllStandardOutput()).contains("local recognition"), 10000);
    QCOMPARE(::kill(pid_t(p.processId()), SIGINT), 0);
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 0);
    out += p.readAllStandardOutput();
    err += p.readAllStandardError();
    QVERIFY2(err.contains("refused 1 connections from addresses that are not the site's terminals"),
        err);
    QSet<QString> greeted;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        const QString name = o.value("terminal").toString();
        const QString peer = o.value("peer").toString().section(':', 0, 0);
        QCOMPARE(peer, m_terminals.at(name).address);
        if (o.value("text").toString().contains("\"online\""))
            greeted << name;
        if (o.value("text").toString().contains("local recognition"))
            QCOMPARE(name, QString("b"));
    }
    QCOMPARE(greeted, (QSet<QString> { "a", "b" }));
    // Recognitions would add records to b's month.
    QCOMPARE(ctl({ "--site", siteFile({ "b" }), "mode", "set", "empty" }).code, 0);
}

// A terminal that is down when listening starts is tried again at growing
// intervals and told once it is up; one that connects again after a reboot
// is told again. SIGTERM then ends listening as its normal end.
void tst_Site::listenTellsLateAndRebootedTerminals()
{
    QTcpServer reserve;
    QVERIFY(reserve.listen(QHostAddress("127.0.0.17")));
    m_terminals["late"].address = "127.0.0.17";
    m_terminals["late"].port = reserve.serverPort();
    reserve.close();
    RunningProgram p;
    QVERIFY(p.start(kCtl, { "--site", siteFile({ "late" }), "listen", "--port", "0" }));
    QTRY_VERIFY_WITH_TIMEOUT(p.said("late: not told yet; trying again in 2 s"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(p.said("late: not told yet; trying again in 4 s"), 20000);
    QVERIFY2(p.err.contains("listening on port"), p.err);
    const quint16 port = m_terminals.at("late").port;
    QVERIFY(
        startSim("late", "127.0.0.17", { "--port", QString::number(port), "--keep-push-address" }));
    QTRY_VERIFY_WITH_TIMEOUT(p.said("late: told to send to 127."), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(p.read().out.contains("online"), 10000);
    QCOMPARE(ctl({ "--site", siteFile({ "late" }), "reboot" }).code, 0);
    QTRY_VERIFY_WITH_TIMEOUT(p.said("late: connected again; telling it again"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(p.said("late: told to send to 127.", 2), 30000);
    QCOMPARE(::kill(pid_t(p.process.processId()), SIGTERM), 0);
    QVERIFY(p.process.waitForFinished(10000));
    QCOMPARE(p.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.process.exitCode(), 0);
    QVERIFY2(!p.read().err.contains("never told"), p.err);
    m_terminals.erase("late");
}

// ---- slow and far links ------------------------------------------------------------

// About 1 Mbit/s (125 bytes a millisecond), and late replies: a record page of
// 300 kB takes 2.4 s and arrives whole; the window's bounded wait gives up.
void tst_Site::slowLinkReadsWhole()
{
    QVERIFY(startSim("far", "127.0.0.14",
        { "--record-months", "1", "--records-per-month", "3500", "--users", "1500", "--piece-size",
            "125", "--delay-ms", "700" }));
    const QString site = siteFile({ "far", "a" });
    Run r = ctl({ "--site", site, "records", "export", thisMonth() });
    QVERIFY2(r.code == 0, r.err);
    QCOMPARE(
        terminalsIn(r.out, "lines"), (std::map<QString, int> { { "a", 1200 }, { "far", 3500 } }));
    r = ctl({ "--site", site, "--only", "far", "users", "list" });
    QVERIFY2(r.code == 0, r.err);
    QCOMPARE(r.out.count('\n'), 1500);

    CmdClient window;
    QVERIFY(window.connectDevice("127.0.0.14", m_terminals.at("far").port));
    std::vector<char> page(static_cast<size_t>(wire::kRecordPageCapacity));
    quint32 count = 0;
    const QDate today = QDate::currentDate();
    QVERIFY(!window.readRecord(quint16(today.year()), quint8(today.month()), page.data(),
        wire::kRecordPageCapacity, 0, &count));
    m_terminals.erase("far");
}
