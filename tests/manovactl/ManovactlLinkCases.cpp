// tst_Manovactl (ManovactlTest.h): the link and the terminal's answers:
// listen, the clock, JSON, slow, late and silent replies, large lists and
// the C locale.

#include "ManovactlTest.h"

void tst_Manovactl::listenPrintsPushedMessage()
{
    QProcess p;
    p.start(kCtl,
        { "--host", "127.0.0.1", "--port", QString::number(m_sim.port()), "listen", "--port",
            "0" });
    QVERIFY(p.waitForStarted());
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains('\n'), 10000);
    const QByteArray line = out.left(out.indexOf('\n'));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\{\"time\":\"[^\"]+\",\"peer\":\"127\\.0\\.0\\.1:"
                                               "\\d+\",\"text\":\".*event.*\"\\}$"))
                 .match(QString::fromUtf8(line))
                 .hasMatch(),
        line);
    p.terminate(); // SIGTERM ends it cleanly
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
}

// A terminal that connects again after a reboot is told again; the
// connection that a telling makes is no such news.
void tst_Manovactl::listenTellsRebootedTerminalAgain()
{
    SimProcess sim(kSim);
    QVERIFY2(sim.start({ "--keep-push-address" }), qPrintable(sim.errorString()));
    RunningProgram p;
    QVERIFY(p.start(kCtl,
        { "--host", "127.0.0.1", "--port", QString::number(sim.port()), "listen", "--port", "0" }));
    QTRY_VERIFY_WITH_TIMEOUT(p.read().out.contains("online"), 10000);
    QCOMPARE(runCtl(sim.port(), { "reboot" }).code, 0);
    QTRY_VERIFY_WITH_TIMEOUT(p.said("manovactl: told the terminal again"), 30000);
    QCOMPARE(p.err.count("connected again"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(p.read().out.count("online") >= 3, 10000); // after the telling
    p.process.terminate();
    QVERIFY(p.process.waitForFinished(5000));
    QCOMPARE(p.process.exitCode(), 0);
}

void tst_Manovactl::clockYears_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<QByteArray>("clock"); // the clock value sent; empty: refused
    QTest::newRow("first year") << "1970-01-01 00:00:00" << QByteArray::fromHex("000101000000");
    QTest::newRow("last year") << "2225-12-31 23:59:59" << QByteArray::fromHex("ff0c1f173b3b");
    QTest::newRow("before the first year") << "1969-12-31 23:59:59" << QByteArray();
    QTest::newRow("after the last year") << "2226-01-01 00:00:00" << QByteArray();
    QTest::newRow("far after it") << "2300-01-01" << QByteArray();
}

void tst_Manovactl::clockYears()
{
    QFETCH(QString, time);
    QFETCH(QByteArray, clock);
    FakeTerminal terminal;
    terminal.enqueue(FakeTerminal::status(0));
    const Run r = runCtl(terminal.port(), { "clock", "set", time });
    if (clock.isEmpty()) {
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("the terminal's clock takes the years 1970 to 2225"), r.err);
        QCOMPARE(terminal.connectionsAccepted(), 0);
        return;
    }
    QCOMPARE(r.code, 0);
    QCOMPARE(terminal.requests().size(), 1);
    QCOMPARE(terminal.lastRequest().mid(wire::ClockFrame::kClock), clock);
}

// Times in a zone with daylight saving time (both Qt builds read them alike):
// the hour skipped in spring does not exist, the one repeated in autumn is
// sent as written, and an ISO time with an offset is sent as written too.
void tst_Manovactl::clockLocalTime_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<QByteArray>("clock"); // the clock value sent; empty: refused
    QTest::newRow("the skipped hour") << "2030-03-31 02:30:00" << QByteArray();
    QTest::newRow("the repeated hour")
        << "2030-10-27 02:30:00" << QByteArray::fromHex("3c0a1b021e00");
    QTest::newRow("ISO, UTC") << "2030-01-02T03:04:05Z" << QByteArray::fromHex("3c0102030405");
    QTest::newRow("ISO, an offset")
        << "2030-01-02T03:04:05+02:00" << QByteArray::fromHex("3c0102030405");
    QTest::newRow("ISO, minutes only") << "2030-01-02T03:04" << QByteArray::fromHex("3c0102030400");
}

void tst_Manovactl::clockLocalTime()
{
    QFETCH(QString, time);
    QFETCH(QByteArray, clock);
    FakeTerminal terminal;
    terminal.enqueue(FakeTerminal::status(0));
    const Run r = runCtl(terminal.port(), { "clock", "set", time }, "export TZ=Europe/Berlin");
    if (clock.isEmpty()) {
        QCOMPARE(r.code, 2);
        QCOMPARE(QString::fromUtf8(r.err),
            QString("manovactl: bad time \"%1\": \"YYYY-MM-DD hh:mm:ss\" is expected\n").arg(time));
        return;
    }
    QCOMPARE(r.code, 0);
    QCOMPARE(terminal.lastRequest().mid(wire::ClockFrame::kClock), clock);
}

void tst_Manovactl::infoJsonIsJson_data()
{
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<int>("code");
    QTest::newRow("an object") << QByteArray("{\"dev_name\":\"RN540\"}") << 0;
    QTest::newRow("text") << QByteArray("Device Name: RN540") << 1;
    QTest::newRow("cut short") << QByteArray("{\"dev_name\":\"RN5") << 1;
}

void tst_Manovactl::infoJsonIsJson()
{
    QFETCH(QByteArray, doc);
    QFETCH(int, code);
    FakeTerminal terminal;
    terminal.enqueue(FakeTerminal::status(0, doc));
    const Run r = runCtl(terminal.port(), { "info", "--json" });
    QCOMPARE(r.code, code);
    if (code == 0) {
        QCOMPARE(r.out, doc + '\n');
        return;
    }
    QVERIFY(r.out.isEmpty());
    // The parser's own reason follows.
    QVERIFY2(QRegularExpression("^manovactl: the system information is not JSON: .*Line 1, Column",
                 QRegularExpression::DotMatchesEverythingOption)
                 .match(QString::fromUtf8(r.err))
                 .hasMatch(),
        r.err);
}

// A terminal that sends its reply one byte at a time would hold a script
// for hours: the wait ends below the rate floor with a line (exit 3), and
// MANOVACTL_MIN_RATE sets another floor (0: none) or is refused before
// anything is sent.
void tst_Manovactl::trickleEndsTheWait_data()
{
    QTest::addColumn<QString>("rate"); // MANOVACTL_MIN_RATE, unset when null
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err");
    QTest::newRow("one byte every 500 ms")
        << QString() << QByteArray(200, 'x') << 3
        << "The terminal's reply to getSysInfo came too slowly: ";
    QTest::newRow("no floor") << "0" << QByteArray("{}") << 0 << QString();
    QTest::newRow("not a number")
        << "fast" << QByteArray("{}") << 2
        << "manovactl: bad MANOVACTL_MIN_RATE \"fast\": a whole number from 0 to ";
}

void tst_Manovactl::trickleEndsTheWait()
{
    QFETCH(QString, rate);
    QFETCH(QByteArray, doc);
    QFETCH(int, code);
    QFETCH(QString, err);
    FakeTerminal terminal;
    terminal.enqueue(FakeTerminal::trickle(FakeTerminal::status(0, doc), 500));
    const Run r = runCtl(terminal.port(), { "info", "--json" },
        rate.isNull() ? QString() : "export MANOVACTL_MIN_RATE=" + rate);
    QVERIFY2(r.code == code, r.err);
    if (code == 0) {
        QCOMPARE(r.out, doc + '\n');
        return;
    }
    QVERIFY2(r.err.startsWith(err.toUtf8()), r.err);
    QCOMPARE(terminal.connectionsAccepted(), code == 2 ? 0 : 1);
}

// A script from cron runs with the C locale: names and messages are UTF-8
// all the same, in and out, and nothing more is said on standard error
// (Qt 6 switches such a locale to UTF-8, Qt 5 reads and writes UTF-8 there).
void tst_Manovactl::cLocaleIsUtf8()
{
    const QString cLocale = QStringLiteral("unset LANG LANGUAGE LC_CTYPE; export LC_ALL=C");
    Run r = runCtl(m_sim.port(),
        { "users", "add", "--id", "78", "--name", "陈伟", "--department", "销售" }, cLocale);
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QByteArray("78\n"));
    QCOMPARE(r.err, QByteArray());
    r = runCtl(m_sim.port(), { "users", "list" }, cLocale);
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QString("\n78\t0\t陈伟\t").toUtf8()), r.out.right(200));
    r = runCtl(m_sim.port(), { "info" }, cLocale);
    QVERIFY2(r.out.startsWith("dev_name\tRN540"), r.out.left(100));
    r = runCtl(m_sim.port(), { "serial", "set", "ÄBC" }, cLocale);
    QCOMPARE(r.code, 2);
    QCOMPARE(QString::fromUtf8(r.err),
        QString("manovactl: bad serial number \"ÄBC\": 15 ASCII letters and digits\n"));
    QVERIFY(runCtl(m_sim.port(), { "users", "remove", "78" }).code == 0);
}

// The first page's reply sends three bytes on time and the rest after the
// wait has given up: the export still writes every record of the month, and
// says on standard error that the link reconnected.
void tst_Manovactl::lateReplyExportIsWhole()
{
    FakeTerminal terminal;
    FakeTerminal::Reply late;
    late.bytes = testrec::page(0, 3000);
    late.splitAt = 3;
    late.restDelayMs = 1300;
    terminal.enqueue(late);
    terminal.enqueue(testrec::page(0, 3000));
    terminal.enqueue(testrec::page(3000, 1500));
    QTemporaryDir dir;
    const QString path = dir.filePath("good.csv");
    const Run r = runCtl(
        terminal.port(), { "records", "export", "2026-01", "--format", "csv", "-o", path });
    QVERIFY2(r.code == 0, r.err);
    QFile out(path);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll().count('\n'), 4501); // the header and every record
    QVERIFY2(r.err.contains("reconnecting, so that its late bytes cannot be read as the next "
                            "reply."),
        r.err);
    QCOMPARE(terminal.connectionsAccepted(), 2);
}

// A delivery with zero bytes in it (the terminal ends its texts with one):
// listen prints all of its text, as the listening panel shows it.
void tst_Manovactl::listenShowsEveryText_data()
{
    QTest::addColumn<QByteArray>("delivery");
    QTest::addColumn<QString>("text");
    QTest::newRow("texts ended by zeros") << QByteArray("mode changed\0user 7 recognised\0\0\0", 33)
                                          << "mode changed user 7 recognised";
    QTest::newRow("a zero first") << QByteArray("\0\0door open", 11) << "door open";
}

void tst_Manovactl::listenShowsEveryText()
{
    QFETCH(QByteArray, delivery);
    QFETCH(QString, text);
    QCOMPARE(WatchServer::dataText(delivery), text);
    FakeTerminal terminal;
    terminal.enqueue(FakeTerminal::status(0)); // the listening address
    QProcess p;
    p.start(kCtl,
        { "--host", "127.0.0.1", "--port", QString::number(terminal.port()), "listen", "--port",
            "0" });
    QVERIFY(p.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(terminal.requests().size(), 1, 10000);
    const QByteArray request = terminal.lastRequest();
    const quint16 port = quint16((quint8(request[wire::DebugAddrFrame::kPort]) << 8)
        | quint8(request[wire::DebugAddrFrame::kPort + 1]));
    QTcpSocket push;
    push.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(push.waitForConnected(5000));
    push.write(delivery);
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains('\n'), 10000);
    const QJsonObject line = QJsonDocument::fromJson(out.left(out.indexOf('\n'))).object();
    QCOMPARE(line.value("text").toString(), text);
    p.terminate();
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 0);
}

// More users than the window shows (20 000) in a list larger than its buffer
// (800 KB): every one is printed.
void tst_Manovactl::usersListIsWhole_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("lines") << false;
    QTest::newRow("json") << true;
}

void tst_Manovactl::usersListIsWhole()
{
    QFETCH(bool, json);
    constexpr int kUsers = 20100;
    if (!m_crowded.isRunning())
        QVERIFY2(m_crowded.start({ "--users", QString::number(kUsers), "--max-users", "30000" }),
            qPrintable(m_crowded.errorString()));
    const Run r = runCtl(m_crowded.port(),
        json ? QStringList { "users", "list", "--json" } : QStringList { "users", "list" });
    QVERIFY2(r.code == 0, r.err);
    QVERIFY2(r.err.isEmpty(), r.err.left(400));
    if (json) {
        const QJsonArray users = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(users.size(), kUsers);
        QCOMPARE(users.last().toObject().value("id").toString(), QString::number(kUsers));
    } else {
        const QList<QByteArray> lines = r.out.trimmed().split('\n');
        QCOMPARE(lines.size(), kUsers);
        QVERIFY2(lines.last().startsWith(QByteArray::number(kUsers) + '\t'), lines.last());
    }
}

// A terminal that takes the request and never answers: exit 3, and standard
// error says what failed, in the window's words where it has them.
void tst_Manovactl::silentTerminalSaysWhatFailed_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");
    const QString image = m_dir.filePath("silent.png");
    QTest::newRow("mode get") << QStringList { "mode", "get" } << "Fail to get mode.";
    QTest::newRow("mode set empty")
        << QStringList { "mode", "set", "empty" } << "Instruction sending failed.";
    QTest::newRow("mode set local-recognition")
        << QStringList { "mode", "set", "local-recognition" } << "Fail to set mode.";
    QTest::newRow("clock get") << QStringList { "clock", "get" } << "Fail to get RTC.";
    QTest::newRow("clock set") << QStringList { "clock", "set", "--now" } << "RTC time set failed.";
    QTest::newRow("distance get") << QStringList { "distance", "get" }
                                  << "Image acquisition failed.";
    QTest::newRow("capture palmprint") << QStringList { "capture", "palmprint", "-o", image }
                                       << "Palmprint image acquisition failed.";
    QTest::newRow("capture vein") << QStringList { "capture", "vein", "-o", image }
                                  << "Palm vein image acquisition failed.";
    QTest::newRow("capture joint")
        << QStringList { "capture", "joint", "-o", image } << "Image acquisition failed.";
    QTest::newRow("users clear") << QStringList { "users", "clear" }
                                 << "manovactl: users clear: no whole reply from the terminal in "
                                    "time.";
}

void tst_Manovactl::silentTerminalSaysWhatFailed()
{
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    QTcpServer silent; // the connection waits in its backlog, read by no one
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const Run r = runCtl(silent.serverPort(), args);
    QCOMPARE(r.code, 3);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(err.toUtf8()), r.err);
    QVERIFY(!QFileInfo::exists(m_dir.filePath("silent.png")));
}
