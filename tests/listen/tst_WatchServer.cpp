// The listening server alone, with plain sockets as peers: the lines it shows,
// one connection at a time, only the terminal's address, stopping with a peer,
// a quiet connection giving way, accepting again after descriptors ran out.

#include "listen/WatchServer.h"
#include "wire/LineBounds.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

class tst_WatchServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void peerLinesAndData_data();
    void peerLinesAndData();
    void oneConnectionAtATime();
    void refusesForeignPeer_data();
    void refusesForeignPeer();
    void repeatedRefusalsCollapse();
    void onePerAllowedAddress();
    void longDeliveryIsCut();
    void stopWithPeerConnected();
    void peerLeavesAndComesBack();
    void heldConnectionKeepsAlive();
    void quietConnectionGivesWay_data();
    void quietConnectionGivesWay();
    void acceptResumesWhenDescriptorsAreBack();
    void failedListenIsShown();
    void localAddress();

private:
    // A peer connected from `from`; waits until the server has seen it.
    std::unique_ptr<QTcpSocket> connectPeer(const QHostAddress& from = QHostAddress::LocalHost);
    QStringList lines() const { return m_lines; }
    // Lowers the open-file limit and opens files until none more can be.
    bool exhaustDescriptors();
    void releaseDescriptors();

    QStringList m_lines; // the server's text lines, in order
    std::unique_ptr<WatchServer> m_server;
    quint16 m_peerPort = 0; // the local port of the last connectPeer()
    std::vector<int> m_spare; // descriptors opened by exhaustDescriptors()
    rlimit m_fileLimit {};
    bool m_fileLimitLowered = false;
};

Q_DECLARE_METATYPE(QHostAddress)

void tst_WatchServer::init()
{
    m_lines.clear();
    m_server = std::make_unique<WatchServer>();
    connect(m_server.get(), &WatchServer::textLine, this,
        [this](const QString& line) { m_lines << line; });
    m_server->setExpectedPeer(QHostAddress::LocalHost);
    m_server->startListen(0);
    QVERIFY(m_server->isListening());
    QVERIFY(m_server->serverPort() != 0);
}

void tst_WatchServer::cleanup()
{
    releaseDescriptors();
    m_server.reset();
}

bool tst_WatchServer::exhaustDescriptors()
{
    if (::getrlimit(RLIMIT_NOFILE, &m_fileLimit) != 0)
        return false;
    rlimit low = m_fileLimit;
    low.rlim_cur = std::min<rlim_t>(low.rlim_cur, 1024);
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0)
        return false;
    m_fileLimitLowered = true;
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return errno == EMFILE;
        m_spare.push_back(fd);
    }
}

void tst_WatchServer::releaseDescriptors()
{
    for (int fd : m_spare)
        ::close(fd);
    m_spare.clear();
    if (m_fileLimitLowered)
        ::setrlimit(RLIMIT_NOFILE, &m_fileLimit);
    m_fileLimitLowered = false;
}

std::unique_ptr<QTcpSocket> tst_WatchServer::connectPeer(const QHostAddress& from)
{
    auto peer = std::make_unique<QTcpSocket>();
    if (from != QHostAddress::LocalHost && !peer->bind(from, 0))
        return nullptr;
    const int before = lines().size();
    peer->connectToHost(QHostAddress::LocalHost, m_server->serverPort());
    if (!peer->waitForConnected(5000))
        return nullptr;
    // Read now: a refused socket forgets its port once closed.
    m_peerPort = peer->localPort();
    // Every accepted or refused peer shows a line, except a second one while a
    // first is connected: for that, give the server a moment.
    (void)QTest::qWaitFor([&] { return lines().size() > before; }, 300);
    return peer;
}

void tst_WatchServer::peerLinesAndData_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("line");

    QTest::newRow("trimmed") << QByteArray("  hello\r\n") << "Data In:hello";
    QTest::newRow("markup stays text")
        << QByteArray("<b>door</b> &amp;") << "Data In:<b>door</b> &amp;";
    QTest::newRow("utf-8") << QByteArray("门已开") << "Data In:门已开";
    QTest::newRow("invalid utf-8") << QByteArray("a\xFF"
                                                 "b")
                                   << QString("Data In:a%1b").arg(QChar(0xFFFD));
    // Zero bytes end the terminal's texts: every text is shown, each run of
    // zeros as one space.
    QTest::newRow("texts ended by zero bytes") << QByteArray("enroll finished\0recognized 12\0", 31)
                                               << "Data In:enroll finished recognized 12";
    QTest::newRow("leading zero bytes")
        << QByteArray("\0\0\0door \0\0open", 15) << "Data In:door  open";
    QTest::newRow("zeros only") << QByteArray(4, '\0') << "Data In:";
}

void tst_WatchServer::peerLinesAndData()
{
    QFETCH(QByteArray, sent);
    QFETCH(QString, line);

    auto peer = connectPeer();
    QVERIFY(peer);
    QCOMPARE(m_server->connectionCount(), 1);
    QCOMPARE(lines(), QStringList { QString("Recieve connect: [127.0.0.1:%1]").arg(m_peerPort) });
    peer->write(sent);
    QTRY_COMPARE(lines().size(), 2);
    QCOMPARE(lines().last(), line);
}

void tst_WatchServer::oneConnectionAtATime()
{
    auto first = connectPeer();
    QVERIFY(first);
    auto second = connectPeer();
    QVERIFY(second);
    QTRY_COMPARE(second->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(m_server->connectionCount(), 1);
    QCOMPARE(lines().size(), 1); // the second is refused silently

    // The first still delivers.
    first->write("still here");
    QTRY_COMPARE(lines().last(), QString("Data In:still here"));
    QCOMPARE(first->state(), QAbstractSocket::ConnectedState);
}

void tst_WatchServer::refusesForeignPeer_data()
{
    QTest::addColumn<QHostAddress>("expected");
    QTest::addColumn<QHostAddress>("from");

    QTest::newRow("another address")
        << QHostAddress(QHostAddress::LocalHost) << QHostAddress("127.0.0.2");
    QTest::newRow("no terminal address known")
        << QHostAddress() << QHostAddress(QHostAddress::LocalHost);
}

void tst_WatchServer::refusesForeignPeer()
{
    QFETCH(QHostAddress, expected);
    QFETCH(QHostAddress, from);

    m_server->setExpectedPeer(expected);
    auto foreign = connectPeer(from);
    if (!foreign)
        QSKIP("cannot connect from that address here");
    QTRY_COMPARE(foreign->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(m_server->connectionCount(), 0);
    QCOMPARE(lines(),
        QStringList { QString("Refused connect: [%1:%2] is not the terminal's address.")
                          .arg(from.toString())
                          .arg(m_peerPort) });

    // The terminal itself is still accepted afterwards.
    m_server->setExpectedPeer(QHostAddress::LocalHost);
    auto terminal = connectPeer();
    QVERIFY(terminal);
    QCOMPARE(m_server->connectionCount(), 1);
    QVERIFY(lines().last().startsWith("Recieve connect: [127.0.0.1:"));
}

void tst_WatchServer::repeatedRefusalsCollapse()
{
    const int intervalMs = 500;
    m_server->setRefusedLineInterval(intervalMs);
    const QHostAddress foreign("127.0.0.2");
    QElapsedTimer clock;
    clock.start();
    const int attempts = 40;
    for (int i = 0; i < attempts; ++i) {
        QTcpSocket peer;
        if (!peer.bind(foreign, 0))
            QSKIP("cannot connect from that address here");
        peer.connectToHost(QHostAddress::LocalHost, m_server->serverPort());
        QVERIFY(peer.waitForConnected(5000));
        QTRY_COMPARE(peer.state(), QAbstractSocket::UnconnectedState);
    }
    const qint64 burstMs = clock.elapsed();
    // One line for the first, then lines that count the rest, at most one per interval.
    const QRegularExpression more(
        "^Refused (\\d+) more connects from 127.0.0.2, which is not the terminal's address.$");
    auto counted = [&] {
        int n = 0;
        for (const QString& line : lines().mid(1))
            n += more.match(line).captured(1).toInt();
        return n;
    };
    QTRY_COMPARE(counted(), attempts - 1);
    QVERIFY(lines().first().startsWith("Refused connect: [127.0.0.2:"));
    QVERIFY2(lines().size() <= 2 + burstMs / intervalMs, qPrintable(lines().join('\n')));
    const int shown = lines().size();
    QTest::qWait(2 * intervalMs);
    QCOMPARE(lines().size(), shown); // nothing more to count

    // The terminal itself is accepted as ever.
    auto terminal = connectPeer();
    QVERIFY(terminal);
    QCOMPARE(m_server->connectionCount(), 1);
}

// A site's listener: one held connection from each allowed address, each
// delivering on its own; others are refused and counted.
void tst_WatchServer::onePerAllowedAddress()
{
    const QHostAddress two("127.0.0.2");
    m_server->setAllowedPeers({ QHostAddress(QHostAddress::LocalHost), two });
    QSignalSpy received(m_server.get(), &WatchServer::received);
    auto first = connectPeer();
    QVERIFY(first);
    auto second = connectPeer(two);
    if (!second)
        QSKIP("cannot connect from that address here");
    QCOMPARE(m_server->connectionCount(), 2);
    auto again = connectPeer(two); // that terminal is held already
    QVERIFY(again);
    QTRY_COMPARE(again->state(), QAbstractSocket::UnconnectedState);
    auto stranger = connectPeer(QHostAddress("127.0.0.3"));
    QVERIFY(stranger);
    QTRY_COMPARE(stranger->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(m_server->connectionCount(), 2);
    QCOMPARE(m_server->refusedCount(), 1);

    second->write("from two");
    QTRY_COMPARE(received.count(), 1);
    first->write("from one");
    QTRY_COMPARE(received.count(), 2);
    QCOMPARE(received[0][0].value<QHostAddress>(), two);
    QCOMPARE(received[0][2].toByteArray(), QByteArray("from two"));
    QCOMPARE(received[1][0].value<QHostAddress>().toIPv4Address(),
        QHostAddress(QHostAddress::LocalHost).toIPv4Address());
    QCOMPARE(received[1][2].toByteArray(), QByteArray("from one"));

    // One leaving leaves the other held.
    first->disconnectFromHost();
    QTRY_COMPARE(m_server->connectionCount(), 1);
    QCOMPARE(lines().last(), QString("The connection is abandoned."));
    second->write("still here");
    QTRY_COMPARE(lines().last(), QString("Data In:still here"));
}

// A delivery of 1 MiB without a line break: each line shows at most the
// bound and counts the bytes it left out; together they account for all.
void tst_WatchServer::longDeliveryIsCut()
{
    auto peer = connectPeer();
    QVERIFY(peer);
    const qint64 sent = 1 << 20;
    peer->write(QByteArray(int(sent), 'x'));
    const QRegularExpression cut(
        "^Data In:(x*)(?: … \\[(\\d+) more bytes of this delivery not shown\\])?$");
    qint64 accounted = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            accounted = 0;
            for (const QString& line : lines().mid(1)) {
                const QRegularExpressionMatch m = cut.match(line);
                if (!m.hasMatch() || m.capturedLength(1) > WatchServer::kDeliveryShown)
                    return false;
                accounted += m.capturedLength(1) + m.captured(2).toLongLong();
            }
            return accounted >= sent;
        },
        20000));
    QCOMPARE(accounted, sent);
    QVERIFY(lines().size() > 1);
    for (const QString& line : lines())
        QVERIFY(line.size() <= wire::kLineLimit);
}

void tst_WatchServer::stopWithPeerConnected()
{
    auto peer = connectPeer();
    QVERIFY(peer);
    const quint16 port = m_server->serverPort();
    m_server->stopListen();
    QCOMPARE(m_server->connectionCount(), 0);
    QVERIFY(!m_server->isListening());
    QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
    QTest::qWait(50);
    QCOMPARE(lines().count("The connection is abandoned."), 1);
    QCOMPARE(lines().last(), QString("The connection is abandoned."));

    // Nobody listens any more.
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!late.waitForConnected(1000));
}

// The terminal's first connection is no news; one after its earlier one
// ended is signalled, so that a site listener tells it again.
void tst_WatchServer::peerLeavesAndComesBack()
{
    QSignalSpy back(m_server.get(), &WatchServer::peerConnected);
    auto peer = connectPeer();
    QVERIFY(peer);
    QCOMPARE(back.count(), 1);
    QCOMPARE(back.takeFirst().at(1).toBool(), false);
    peer->disconnectFromHost();
    QTRY_COMPARE(m_server->connectionCount(), 0);
    QCOMPARE(lines().last(), QString("The connection is abandoned."));
    auto again = connectPeer();
    QVERIFY(again);
    QCOMPARE(m_server->connectionCount(), 1);
    QCOMPARE(back.count(), 1);
    QCOMPARE(back.first().at(0).value<QHostAddress>(), QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(back.first().at(1).toBool(), true);
    again->write("back");
    QTRY_COMPARE(lines().last(), QString("Data In:back"));
}

// A terminal gone without a word (power lost) is found out by keep-alive
// probes on the held connection, within about a minute.
void tst_WatchServer::heldConnectionKeepsAlive()
{
    auto peer = connectPeer();
    QVERIFY(peer);
    const QList<QTcpSocket*> accepted = m_server->findChildren<QTcpSocket*>();
    QCOMPARE(accepted.size(), 1);
    const int fd = int(accepted.first()->socketDescriptor());
    auto option = [fd](int level, int name) {
        int value = -1;
        socklen_t size = sizeof value;
        return ::getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
    };
    QCOMPARE(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    QCOMPARE(option(IPPROTO_TCP, TCP_KEEPIDLE), WatchServer::kKeepAliveIdleS);
    QCOMPARE(option(IPPROTO_TCP, TCP_KEEPINTVL), WatchServer::kKeepAliveIntervalS);
    QCOMPARE(option(IPPROTO_TCP, TCP_KEEPCNT), WatchServer::kKeepAliveCount);
    QVERIFY(WatchServer::kKeepAliveIdleS
            + WatchServer::kKeepAliveIntervalS * WatchServer::kKeepAliveCount
        <= 60);
}

void tst_WatchServer::quietConnectionGivesWay_data()
{
    QTest::addColumn<QByteArray>("sent"); // by the held connection, after the limit
    QTest::addColumn<int>("quietMs"); // after its line, before the terminal connects again
    QTest::addColumn<bool>("givesWay");

    QTest::newRow("never sent") << QByteArray() << 0 << true;
    QTest::newRow("sent, then quiet past the limit") << QByteArray("door 3 open") << 800 << true;
    QTest::newRow("sent within the limit") << QByteArray("door 3 open") << 50 << false;
    // Not yet read when the terminal connects again: still news, kept.
    QTest::newRow("sending as the terminal connects") << QByteArray("door 3 open") << -1 << false;
}

// The slot is held by one connection at a time. When the terminal connects
// again, a held connection that brought nothing for the limit is closed with
// a line and the new one is taken; a live one keeps the slot and loses nothing.
void tst_WatchServer::quietConnectionGivesWay()
{
    QFETCH(QByteArray, sent);
    QFETCH(int, quietMs);
    QFETCH(bool, givesWay);

    const int limitMs = 600;
    m_server->setQuietHoldLimit(limitMs);
    QSignalSpy spy(m_server.get(), &WatchServer::textLine);
    auto held = connectPeer();
    QVERIFY(held);
    const quint16 heldPort = m_peerPort;
    QTest::qWait(limitMs + 200); // since it was taken
    if (!sent.isEmpty()) {
        held->write(sent);
        QVERIFY(held->waitForBytesWritten(5000));
    }
    if (quietMs >= 0) {
        QTRY_VERIFY(sent.isEmpty() || lines().contains("Data In:" + sent));
        QTest::qWait(quietMs);
    }
    spy.clear();
    QSignalSpy taken(m_server.get(), &WatchServer::peerConnected);
    auto again = connectPeer();
    QVERIFY(again);
    if (!sent.isEmpty())
        QTRY_VERIFY(lines().contains("Data In:" + sent)); // nothing is dropped
    QCOMPARE(m_server->connectionCount(), 1);
    QCOMPARE(taken.count(), givesWay ? 1 : 0);
    if (givesWay)
        QCOMPARE(taken.first().at(1).toBool(), true);
    QTcpSocket* holder = givesWay ? again.get() : held.get();
    QTcpSocket* closed = givesWay ? held.get() : again.get();
    QTRY_COMPARE(closed->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(holder->state(), QAbstractSocket::ConnectedState);
    holder->write("after");
    QTRY_COMPARE(lines().last(), QString("Data In:after"));
    QVERIFY(!lines().contains("The connection is abandoned."));
    if (!givesWay)
        return;
    const QStringList l = lines();
    const int at = l.indexOf(QRegularExpression(
        QString("^Closed the connection \\[127\\.0\\.0\\.1:%1\\]: nothing came on it for "
                "\\d+ s, and the terminal connected again\\.$")
            .arg(heldPort)));
    QVERIFY2(at >= 0, qPrintable(l.join('\n')));
    QCOMPARE(l.at(at + 1), QString("Recieve connect: [127.0.0.1:%1]").arg(m_peerPort));
    // A line manovactl shows without --verbose; the new connection's is not.
    QVERIFY(spy.size() >= 2);
    QCOMPARE(spy.at(0).at(1).toBool(), true);
    QCOMPARE(spy.at(1).at(1).toBool(), false);
}

// Out of file descriptors, an accept fails and QTcpServer pauses accepting:
// one line says so, and accepting resumes once descriptors are free again.
void tst_WatchServer::acceptResumesWhenDescriptorsAreBack()
{
    m_server->setAcceptRetryInterval(50);
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, m_server->serverPort());
    QVERIFY(peer.waitForConnected(5000)); // waits in the backlog until accepted
    QVERIFY(exhaustDescriptors());
    auto failures = [&] {
        return lines()
            .filter(
                QRegularExpression("^Fail to accept a connection: .+; trying again every 0.05 s.$"))
            .size();
    };
    QTRY_COMPARE(failures(), 1);
    QTest::qWait(300); // retries fail meanwhile, without more lines
    QCOMPARE(failures(), 1);
    QCOMPARE(m_server->connectionCount(), 0);

    releaseDescriptors();
    QTRY_COMPARE(m_server->connectionCount(), 1);
    QCOMPARE(lines().last(), QString("Recieve connect: [127.0.0.1:%1]").arg(peer.localPort()));
    peer.write("back");
    QTRY_COMPARE(lines().last(), QString("Data In:back"));

    // Accepting stays as it was before the failure.
    peer.disconnectFromHost();
    QTRY_COMPARE(m_server->connectionCount(), 0);
    auto next = connectPeer();
    QVERIFY(next);
    QCOMPARE(m_server->connectionCount(), 1);
    QTest::qWait(200);
    QCOMPARE(failures(), 1);
    QCOMPARE(lines().last(), QString("Recieve connect: [127.0.0.1:%1]").arg(m_peerPort));
}

void tst_WatchServer::failedListenIsShown()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::AnyIPv4, 0));
    QStringList l;
    WatchServer server;
    connect(&server, &WatchServer::textLine, this, [&l](const QString& line) { l << line; });
    const quint16 port = holder.serverPort();
    QVERIFY(!server.startListen(port));
    QVERIFY(!server.isListening());
    QCOMPARE(l.size(), 1);
    QVERIFY2(l.first().startsWith(QString("Fail to listen on port %1: ").arg(port)),
        qPrintable(l.first()));
    // Once the port is free, the next start takes it.
    holder.close();
    QVERIFY(server.startListen(port));
    QVERIFY(server.isListening());
    QCOMPARE(server.serverPort(), port);
    server.stopListen();
    QVERIFY(!server.isListening());
}

void tst_WatchServer::localAddress()
{
    quint8 out[4] = { 9, 9, 9, 9 };
    // Not four numbers: false, and the output is left as it was.
    for (const char* bad : { "", "192.168.31", "192.168.31.5.1", "192.168..5", "a.b.c.d" }) {
        QVERIFY2(!m_server->getLocalAddr(out, bad), bad);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 4), QByteArray(4, 9));
    }
    // The loopback interface shares the first three numbers of 127.0.0.5.
    QVERIFY(m_server->getLocalAddr(out, "127.0.0.5"));
    QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 3), QByteArray::fromHex("7F0000"));
}

QTEST_MAIN(tst_WatchServer)
#include "tst_WatchServer.moc"
