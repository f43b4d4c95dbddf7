// The simulator's byte stream and connections: pushed messages that follow
// the address they are given, a stream cut into request frames, the fault
// options, and a delayed reply that stays with its connection.

#include "ServerFixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using namespace simtest;

class tst_TerminalServerStream : public QObject, protected simtest::ServerFixture
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function and each data row, so
    // every row of faults() gets its own startServer() and stopServer().
    void init() { startServer(); }
    void cleanup() { stopServer(); }

    void pushedMessagesFollowTheAddress();
    void streamIsCutIntoFrames();
    void faults_data();
    void faults();
    void delayedReplyStaysWithItsConnection();
};

void tst_TerminalServerStream::pushedMessagesFollowTheAddress()
{
    // Port 0 lets the system choose a free port for each listener.
    QTcpServer first, second;
    QVERIFY(first.listen(QHostAddress::LocalHost, 0));
    QVERIFY(second.listen(QHostAddress::LocalHost, 0));
    const quint8 loopback[4] = { 127, 0, 0, 1 };

    QVERIFY(m_client->setDebugAddr(loopback, first.serverPort()));
    QTRY_VERIFY(first.hasPendingConnections());
    QTcpSocket* peer = first.nextPendingConnection();
    QByteArray got;
    // TCP may deliver a message in pieces. QTRY_VERIFY evaluates its expression again on each try,
    // so each try appends what has come since the last one.
    QTRY_VERIFY((got += peer->readAll()).contains("\"online\""));

    QVERIFY(m_client->setMode(wire::ModeLocalRecognition));
    QTRY_VERIFY((got += peer->readAll()).contains("\"recognition\""));
    // Checked without a wait: this key must already be there by the time "recognition" has come.
    QVERIFY(got.contains("\"mode\""));
    // Each message is one line of JSON. split() gives an empty last element after the closing
    // newline, which is skipped, while half a message would fail the parse.
    for (const QByteArray& line : got.split('\n')) {
        if (line.isEmpty())
            continue;
        Json::Value v;
        QVERIFY2(
            documents::jsondoc::parse(line.constData(), line.size(), &v) && v["event"].isString(),
            line.constData());
    }

    QVERIFY(m_client->setDebugAddr(loopback, second.serverPort()));
    QTRY_VERIFY(second.hasPendingConnections());
    QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
    QTcpSocket* moved = second.nextPendingConnection();
    // Emptied so that the "online" sent to the first listener cannot satisfy the check on the
    // second.
    got.clear();
    QTRY_VERIFY2((got += moved->readAll()).contains("\"online\""), got.constData());

    const quint8 nowhere[4] = { 0, 0, 0, 0 };
    QVERIFY(!m_client->setDebugAddr(nowhere, 60086));
    QCOMPARE(lastHint(), QStringLiteral("Fail to set Debug address：2"));
}

void tst_TerminalServerStream::streamIsCutIntoFrames()
{
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, m_server->serverPort());
    QVERIFY(raw.waitForConnected());
    // Stray bytes, a request split in two writes, an empty frame.
    raw.write("junk\xEA");
    // The frame's EA ended the junk write and its C5 starts this one: EA C5, a length of 1 in
    // three bytes, then the command 05, which comes only after the pause. The explicit sizes are
    // needed because a QByteArray made from a plain C string would end at the first zero byte.
    raw.write(QByteArray("\xC5\x00\x00\x01", 4));
    raw.flush();
    QTest::qWait(20);
    raw.write(QByteArray("\x05\xEA\xC5\x00\x00\x00", 6));
    QByteArray got;
    // Two replies of six bytes each: the one to command 05 ends in 00, the one to the empty frame
    // in 02.
    QTRY_COMPARE((got += raw.readAll()).size(), 12);
    QCOMPARE(got, QByteArray("\xEA\xC5\x00\x00\x01\x00\xEA\xC5\x00\x00\x01\x02", 12));

    // A length that no request has: refused, and the connection is closed.
    raw.write(QByteArray("\xEA\xC5\x10\x00\x00\x10", 6));
    // The length sent was 0x100000, or 1048576. QTcpSocket keeps the bytes it has received
    // readable after the disconnect, so the refusal can be read once the state has changed.
    QTRY_COMPARE(raw.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(raw.readAll(), QByteArray("\xEA\xC5\x00\x00\x01\x02", 6));
}

void tst_TerminalServerStream::faults_data()
{
    QTest::addColumn<int>("piece");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("closeAfter");
    // In this column and the next -1 means that no command is affected; faults() sets the option
    // only for codes from 0 up.
    QTest::addColumn<int>("forceCode");
    QTest::addColumn<int>("garbageCode");
    QTest::addColumn<bool>("listOk");
    QTest::addColumn<bool>("addOk");
    QTest::addColumn<QString>("hint");
    // Each row reads the user list, then adds a user, with one fault set.
    QTest::newRow("pieces") << 97 << 0 << 0 << -1 << -1 << true << true << QString();
    QTest::newRow("delay") << 0 << 80 << 0 << -1 << -1 << true << true << QString();
    // The list uses up the one reply, so the add meets a closed connection.
    QTest::newRow("close after one reply") << 0 << 0 << 1 << -1 << -1 << true << false
                                           << QStringLiteral("Fail to send the data packet：-1");
    // 0x30 is the add's command, so the list before it still succeeds.
    QTest::newRow("forced status") << 0 << 0 << 0 << 0x30 << -1 << true << false
                                   << QStringLiteral("The user database is full.");
    // 0x10 is the list's command: its reply is spoilt, yet the add on the same connection must
    // still work.
    QTest::newRow("garbage") << 0 << 0 << 0 << -1 << 0x10 << false << true << QString();
}

void tst_TerminalServerStream::faults()
{
    QFETCH(int, piece);
    QFETCH(int, delay);
    QFETCH(int, closeAfter);
    QFETCH(int, forceCode);
    QFETCH(int, garbageCode);
    QFETCH(bool, listOk);
    QFETCH(bool, addOk);
    QFETCH(QString, hint);

    sim::FaultOptions f;
    f.pieceSize = piece;
    f.delayMs = delay;
    f.closeAfter = closeAfter;
    if (forceCode >= 0)
        f.forceStatus.insert(quint8(forceCode), wire::StatusStoreFull);
    if (garbageCode >= 0)
        f.garbage.insert(quint8(garbageCode));
    m_server->setFaults(f);

    QElapsedTimer timer;
    timer.start();
    // Three users is the full list here; a row with listOk false must give some other count.
    QCOMPARE(userIds().size() == 3, listOk);
    // Shows that the reply was really held back; with a delay of 0 it holds trivially.
    QVERIFY(timer.elapsed() >= delay);
    if (closeAfter) {
        QTRY_COMPARE(m_server->connectionCount(), 0);
        QTest::qWait(50); // the client's socket sees the close
    }

    UserRecord u;
    u.id = 77;
    QCOMPARE(m_client->addUser(u), addOk);
    // The garbage row fails its list but names no hint, so the hint is left unchecked there.
    if (!hint.isEmpty())
        QCOMPARE(lastHint(), hint);
    // A forced status answers without executing the command.
    QCOMPARE(m_server->model().user(77) != nullptr, addOk);
}

void tst_TerminalServerStream::delayedReplyStaysWithItsConnection()
{
    sim::FaultOptions f;
    f.delayMs = 150;
    m_server->setFaults(f);
    // The signal tells when the request has been handled, which is before its reply is due.
    // Aborting then, within the 150 ms delay, leaves a reply pending for a connection that is
    // gone.
    QSignalSpy handled(m_server.get(), &sim::TerminalServer::requestHandled);
    const QByteArray getMode("\xEA\xC5\x00\x00\x01\x05", 6);

    // The first peer asks and leaves before its delayed reply is written; the
    // next connection must not receive that reply.
    auto first = std::make_unique<QTcpSocket>();
    first->connectToHost(QHostAddress::LocalHost, m_server->serverPort());
    QVERIFY(first->waitForConnected());
    first->write(getMode);
    QTRY_COMPARE(handled.count(), 1);
    first->abort();
    first.reset();
    // The connection that remains is the fixture's own client; the next socket makes it two.
    QTRY_COMPARE(m_server->connectionCount(), 1);

    QTcpSocket next;
    next.connectToHost(QHostAddress::LocalHost, m_server->serverPort());
    QVERIFY(next.waitForConnected());
    QTRY_COMPARE(m_server->connectionCount(), 2);
    // 300 ms is twice the delay, so the orphaned reply has come due by the end of the wait.
    QTest::qWait(2 * f.delayMs);
    QCOMPARE(next.readAll(), QByteArray());

    next.write(getMode);
    // The silence above was not a dead connection: this peer's own request is answered, with
    // exactly one frame.
    QTRY_COMPARE(next.bytesAvailable(), qint64(wire::kMinFrame));
}

QTEST_MAIN(tst_TerminalServerStream)
#include "tst_TerminalServerStream.moc"
