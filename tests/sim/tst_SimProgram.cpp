// manova-sim, the program: it says the free port it listens on and answers
// there, and refuses bad options with exit code 2.

#include "ServerFixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace simtest;

// Runs the simulator as a child process and judges it from outside, by its output, its exit code
// and its answers over TCP. One test reads the port from the first output line and connects to it;
// the other passes one bad option per row and expects the program to end by itself. The fixture
// also starts its own in-process server for each test, but only its client matters here.
class tst_SimProgram : public QObject, protected simtest::ServerFixture
{
    Q_OBJECT

private slots:
    void init() { startServer(); }
    void cleanup() { stopServer(); }

    void programAnswersOnAFreePort();
    void programRefusesBadOptions_data();
    void programRefusesBadOptions();
};

void tst_SimProgram::programAnswersOnAFreePort()
{
    QProcess sim;
    sim.start(QStringLiteral(MANOVA_SIM_PATH), { "--port", "0", "--users", "5" });
    QVERIFY(sim.waitForStarted());
    QTRY_VERIFY(sim.canReadLine());
    const QString line = QString::fromUtf8(sim.readLine()).trimmed();
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$")).match(line);
    QVERIFY2(m.hasMatch(), qPrintable(line));
    // The program was given port 0, so a port other than 0 shows that it prints the one the system
    // chose.
    const quint16 port = quint16(m.captured(1).toUInt());
    QVERIFY(port != 0);

    QVERIFY(m_client->connectDevice("127.0.0.1", port));
    // The fixture's own server has three users, so five proves that the client now talks to the
    // child process.
    QCOMPARE(userIds().size(), 5);
    sim.kill();
    sim.waitForFinished();
}

void tst_SimProgram::programRefusesBadOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("port") << QStringList { "--port", "70000" } << "--port";
    QTest::newRow("listen") << QStringList { "--listen", "localhostx" } << "--listen";
    QTest::newRow("records") << QStringList { "--records-per-month", "-1" }
                             << "--records-per-month";
    QTest::newRow("force-status") << QStringList { "--force-status", "0x30" } << "--force-status";
    QTest::newRow("serial") << QStringList { "--serial", "no spaces" } << "--serial";
    QTest::newRow("record months") << QStringList { "--record-months", "0" } << "--record-months";
    QTest::newRow("garbage") << QStringList { "--garbage", "300" } << "--garbage";
    QTest::newRow("unknown") << QStringList { "--fast" } << "fast";
}

void tst_SimProgram::programRefusesBadOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QProcess sim;
    sim.start(QStringLiteral(MANOVA_SIM_PATH), args);
    // A program that took the bad option would go on serving, and this wait would time out.
    QVERIFY(sim.waitForFinished());
    // The exit code means something only after a normal exit, so this comes first.
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 2);
    const QString err = QString::fromUtf8(sim.readAllStandardError());
    QVERIFY2(err.contains(message), qPrintable(err));
    QVERIFY(sim.readAllStandardOutput().isEmpty());
}

QTEST_MAIN(tst_SimProgram)
#include "tst_SimProgram.moc"
