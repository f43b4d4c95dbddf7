// The command client's link against the scripted fake terminal: both waits,
// floods and stale bytes, the patient link, requests that do not fit, the
// busy guard, the connection and its close.

#include "CmdClientFixture.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <vector>

class tst_CmdClientLink : public QObject, private CmdClientFixture
{
    Q_OBJECT

private slots:
    void init() { CmdClientFixture::init(); }
    void cleanup() { CmdClientFixture::cleanup(); }

    void floodDuringImageIsDropped();
    void waitAckPiecesAndExtraBytes();
    void waitPacketByLengthAndCap();
    void timedOutWaits_data();
    void timedOutWaits();
    void waitsEndOnTheClock();
    void patientLinkReadsWhole_data();
    void patientLinkReadsWhole();
    void trickleEndsPatientWait_data();
    void trickleEndsPatientWait();
    void staleBytesAreDroppedAndSaid();
    void oversizedRequestIsRefused();
    void qrKeyTooLong();
    void busyGuardRefusesNestedCommand();
    void commandAtWaitEndIsRefused();
    void peerClosedConnection();
    void reconnectWhileConnected();
    void connectByHostName();
    void connectFailure();
};

void tst_CmdClientLink::floodDuringImageIsDropped()
{
    // A joint image followed by far more than a reply buffer holds, sent at
    // once: the wait takes up to the limit and drops the rest of the flood.
    std::vector<uchar> rgb(wire::kImgBytes), ir(wire::kImgBytes);
    m_term->enqueue(FakeTerminal::frame(QByteArray(wire::kImgBytes, 'A')
        + QByteArray(wire::kImgBytes, 'B') + QByteArray(wire::kReplyLimit, 'X')));
    QVERIFY(m_client->getMixImg(rgb.data(), ir.data()));
    QCOMPARE(ir.back(), uchar('B'));
    QVERIFY(m_client->reply().size() <= wire::kReplyLimit);

    // No byte of the flood reaches the next command's reply.
    quint16 distance = 0;
    m_term->enqueue(FakeTerminal::frame(hex("012C")));
    QVERIFY(m_client->getTofDist(&distance));
    QCOMPARE(distance, quint16(300));
    QCOMPARE(m_client->reply(), FakeTerminal::frame(hex("012C")));
}

void tst_CmdClientLink::waitAckPiecesAndExtraBytes()
{
    // A palm vein frame in 4096-byte pieces completes once all have arrived.
    std::vector<uchar> img(wire::kImgBytes);
    FakeTerminal::Reply pieces;
    pieces.bytes = FakeTerminal::frame(QByteArray(wire::kImgBytes, 'v'));
    pieces.pieceSize = 4096;
    m_term->enqueue(pieces);
    QVERIFY(m_client->getIrImg(img.data()));
    QCOMPARE(img.back(), uchar('v'));

    // Extra bytes beyond the minimum are accepted and then dropped by the next wait.
    m_term->enqueue(FakeTerminal::status(0) + QByteArray(50, char(9)));
    QVERIFY(m_client->clearRecord());
    m_term->enqueue(FakeTerminal::status(21));
    QVERIFY(!m_client->delUser(4));
    QCOMPARE(log(), QStringList { "User doesn't exist." });

    // A status byte delivered one byte at a time.
    FakeTerminal::Reply bytewise;
    bytewise.bytes = FakeTerminal::status(0);
    bytewise.pieceSize = 1;
    bytewise.delayMs = 2;
    m_term->enqueue(bytewise);
    QVERIFY(m_client->reboot());
}

void tst_CmdClientLink::waitPacketByLengthAndCap()
{
    QVERIFY(m_client->sendPacket(6));
    // Under 5 bytes there is no length field: only the cap can end the wait.
    m_term->push(hex("EAC500"));
    QVERIFY(!m_client->waitPacket(100, 30));
    QCOMPARE(m_client->reply().size(), 3);
    m_term->push(hex("EAC500"));
    QVERIFY(m_client->waitPacket(3, 30));

    // Complete by the length field, though the cap is far away.
    m_term->push(FakeTerminal::status(0, "abc"));
    QVERIFY(m_client->waitPacket(1 << 20, 200));
    QCOMPARE(m_client->reply().size(), 9);

    // The length field promises more than arrives: the cap ends the wait.
    m_term->push(hex("EAC5FFFFFF 00") + QByteArray(100, 'z'));
    QVERIFY(m_client->waitPacket(50, 200));
    QVERIFY(m_client->reply().size() >= 50);

    QVERIFY(!m_client->waitAck(1, 0));
    QVERIFY(!m_client->waitPacket(1, 0));
}

void tst_CmdClientLink::timedOutWaits_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("status reply") << 0 << QStringList { "Fail to accept ACK." };
    QTest::newRow("document reply") << 1 << QStringList { "Fail to accept ACK." };
    QTest::newRow("setMode writes nothing") << 2 << QStringList {};
    QTest::newRow("raw image writes nothing") << 3 << QStringList {};
}

void tst_CmdClientLink::timedOutWaits()
{
    QFETCH(int, which);
    QFETCH(QStringList, lines);
    std::vector<char> buf(wire::kMixBytes);
    quint32 length = 0;
    bool ok = true;
    switch (which) {
    case 0:
        ok = m_client->delUser(1);
        break;
    case 1:
        ok = m_client->getUserList(buf.data(), &length, int(buf.size()));
        break;
    case 2:
        ok = m_client->setMode(3);
        break;
    case 3:
        // A palmprint frame that stops short never completes.
        m_term->enqueue(FakeTerminal::frame(QByteArray(1000, 'r')));
        ok = m_client->getRgbImg(reinterpret_cast<uchar*>(buf.data()));
        break;
    }
    QVERIFY(!ok);
    QCOMPARE(log(), lines);
}

// Events that take long (a flood of pushes on the listening port) cannot
// stretch a wait past its polls' nominal length and the margin.
void tst_CmdClientLink::waitsEndOnTheClock()
{
    QTimer busy;
    busy.setInterval(0);
    connect(&busy, &QTimer::timeout, this, [] { QThread::msleep(20); });
    busy.start();
    QElapsedTimer clock;
    clock.start();
    std::vector<char> buf(wire::kDocCapacity);
    quint32 length = 0;
    QVERIFY(!m_client->getSysInfo(buf.data(), &length));
    const qint64 took = clock.elapsed();
    busy.stop();
    QCOMPARE(log(), QStringList { "Fail to accept ACK." });
    // 1000 polls of 20 ms each would be 20 s; the clock ends it near 1.25 s.
    QVERIFY2(took >= wire::waitDeadlineMs(wire::kDefaultPolls) && took < 5000,
        qPrintable(QString::number(took)));
}

void tst_CmdClientLink::patientLinkReadsWhole_data()
{
    QTest::addColumn<bool>("patient");
    QTest::addColumn<int>("documentBytes");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<int>("gapMs"); // between pieces
    QTest::addColumn<bool>("read");
    // A slow link: ten pieces 300 ms apart take 3 s, three times the wait.
    QTest::newRow("slow, window") << false << 3000 << 10 << 300 << false;
    QTest::newRow("slow, patient") << true << 3000 << 10 << 300 << true;
    // A pause longer than the wait ends even a patient one.
    QTest::newRow("stalled, patient") << true << 3000 << 2 << 1600 << false;
    // Larger than the window's reply limit, into a buffer that holds it.
    QTest::newRow("2 MiB, window") << false << (2 << 20) << 1 << 0 << false;
    QTest::newRow("2 MiB, patient") << true << (2 << 20) << 1 << 0 << true;
}

void tst_CmdClientLink::patientLinkReadsWhole()
{
    QFETCH(bool, patient);
    QFETCH(int, documentBytes);
    QFETCH(int, pieces);
    QFETCH(int, gapMs);
    QFETCH(bool, read);
    m_client->setPatient(patient);
    FakeTerminal::Reply slow;
    slow.bytes = FakeTerminal::status(0, QByteArray(documentBytes, 'u'));
    slow.pieceSize = (slow.bytes.size() + pieces - 1) / pieces;
    slow.delayMs = gapMs;
    m_term->enqueue(slow);
    std::vector<char> buf(static_cast<size_t>(documentBytes));
    quint32 length = 0;
    QCOMPARE(m_client->getUserList(buf.data(), &length, int(buf.size())), read);
    if (read)
        QCOMPARE(int(length), documentBytes);
}

// A reply that keeps a patient wait going one byte at a time ends once it
// falls below the rate floor, with a line, and the link reconnects for the
// next command; with no floor the same trickle is read whole.
void tst_CmdClientLink::trickleEndsPatientWait_data()
{
    QTest::addColumn<qint64>("minRate");
    QTest::addColumn<int>("documentBytes");
    QTest::addColumn<int>("everyMs");
    QTest::addColumn<bool>("read");
    // 3000 bytes at one every 500 ms would take 25 minutes.
    QTest::newRow("one byte every 500 ms") << wire::kReplyMinRate << 3000 << 500 << false;
    QTest::newRow("no floor") << qint64(0) << 4 << 200 << true;
}

void tst_CmdClientLink::trickleEndsPatientWait()
{
    QFETCH(qint64, minRate);
    QFETCH(int, documentBytes);
    QFETCH(int, everyMs);
    QFETCH(bool, read);
    m_client->setPatient(true);
    m_client->setMinRate(minRate);
    m_term->enqueue(
        FakeTerminal::trickle(FakeTerminal::status(0, QByteArray(documentBytes, 'u')), everyMs));
    std::vector<char> buf(static_cast<size_t>(documentBytes));
    quint32 length = 0;
    QCOMPARE(m_client->getUserList(buf.data(), &length, int(buf.size())), read);
    if (read) {
        QCOMPARE(int(length), documentBytes);
        return;
    }
    const QStringList lines = log();
    QCOMPARE(lines.size(), 2);
    static const QRegularExpression slow(
        "^The terminal's reply to getUserList came too slowly: \\d+ bytes in [\\d.]+ s, below "
        "the 500 bytes a second a reply must keep after its first second; the wait was ended\\.$");
    QVERIFY2(slow.match(lines.first()).hasMatch(), qPrintable(lines.first()));
    QCOMPARE(lines.last(), QString("Fail to accept ACK."));
    // The rest of the trickle is never read as the next reply.
    m_term->enqueue(FakeTerminal::status(0));
    QVERIFY(m_client->reboot());
    QCOMPARE(m_term->connectionsAccepted(), 2);
}

// Bytes that arrive between commands belong to no reply: dropped and counted
// before the next request, which then reads its own reply.
void tst_CmdClientLink::staleBytesAreDroppedAndSaid()
{
    m_term->push(QByteArray(70, 'q'));
    QTest::qWait(50); // the bytes arrive between commands
    m_term->enqueue(FakeTerminal::status(0));
    QVERIFY(m_client->reboot());
    QCOMPARE(log(), QStringList { "70 bytes left over from an earlier reply were dropped." });

    // A reply that is not a frame of this request ends the wait at once, and
    // the next request goes over a new connection.
    m_term->enqueue(hex("93E3000BB8 00 0000"));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!m_client->reboot());
    QVERIFY(clock.elapsed() < 1000);
    m_term->enqueue(FakeTerminal::status(0));
    QVERIFY(m_client->reboot());
    QCOMPARE(log().mid(1),
        (QStringList { "The terminal's reply to reboot is malformed (8 bytes received).",
            "The last reply did not arrive whole; reconnecting, so that its late bytes cannot "
            "be read as the next reply." }));
    QCOMPARE(m_term->connectionsAccepted(), 2);
}

void tst_CmdClientLink::oversizedRequestIsRefused()
{
    const QByteArray doc(wire::kSendBufferSize, '{');
    QVERIFY(!m_client->setOutputCfg(doc.constData(), quint32(doc.size())));
    QVERIFY(!m_client->importFeature(1, 0, doc.constData(), wire::kSendBufferSize - 10));
    QTest::qWait(50);
    QVERIFY(m_term->requests().isEmpty());
    QCOMPARE(log().size(), 2);
    QVERIFY(log().first().startsWith("The request of 65542 bytes does not fit"));

    // The largest frame that fits is sent.
    m_term->enqueue(FakeTerminal::status(0));
    QVERIFY(m_client->setVendorCfg(doc.constData(), wire::kMaxPayload));
    QCOMPARE(m_term->lastRequest().size(), wire::kSendBufferSize);
}

void tst_CmdClientLink::qrKeyTooLong()
{
    const char* key33 = "0123456789abcdef0123456789ABCDEF!";
    QVERIFY(!m_client->delQrByNote(key33));
    QVERIFY(!m_client->delQrByData(key33));
    QTest::qWait(50);
    QVERIFY(m_term->requests().isEmpty());
    QCOMPARE(log(), (QStringList { "参数错误", "Wrong parameter." }));
}

void tst_CmdClientLink::busyGuardRefusesNestedCommand()
{
    // The terminal answers the first command late; meanwhile a timer (as the
    // preview's) tries to send its own command inside the wait.
    FakeTerminal::Reply late;
    late.bytes = FakeTerminal::status(0, hex("00000042"));
    late.delayMs = 100;
    m_term->enqueue(late);
    bool nestedResult = true;
    bool busySeen = false;
    QTimer::singleShot(20, m_client.get(), [&] {
        busySeen = m_client->isBusy();
        quint16 d = 0;
        nestedResult = m_client->getTofDist(&d);
    });
    quint32 uid = 0;
    QVERIFY(m_client->getEmptyUID(&uid));
    QCOMPARE(uid, quint32(0x42));
    QVERIFY(busySeen);
    QVERIFY(!nestedResult);
    QVERIFY(!m_client->isBusy());
    QCOMPARE(m_term->requests().size(), 1);
    QCOMPARE(log().size(), 1);
    QVERIFY(log().first().startsWith("Another command is still waiting"));
}

void tst_CmdClientLink::commandAtWaitEndIsRefused()
{
    // What runs while the end of a wait is announced (the window drains held
    // input there) cannot send a command that would overwrite this one's reply.
    m_term->enqueue(FakeTerminal::status(0, hex("00000042")));
    m_term->enqueue(FakeTerminal::status(0));
    bool nestedResult = true;
    bool busySeen = false;
    bool tried = false;
    connect(m_client.get(), &CmdClient::busyChanged, this, [&](bool busy) {
        if (busy || tried)
            return;
        tried = true;
        busySeen = m_client->isBusy();
        quint16 d = 0;
        nestedResult = m_client->getTofDist(&d);
    });
    quint32 uid = 0;
    QVERIFY(m_client->getEmptyUID(&uid));
    disconnect(m_client.get(), &CmdClient::busyChanged, this, nullptr);
    QCOMPARE(uid, quint32(0x42));
    QVERIFY(busySeen);
    QVERIFY(!nestedResult);
    QVERIFY(!m_client->isBusy());
    QCOMPARE(m_term->requests().size(), 1);
}

void tst_CmdClientLink::peerClosedConnection()
{
    m_term->closeConnection();
    // Said at once, before any command, and once.
    QTRY_COMPARE(log(), QStringList { "The terminal closed the connection." });
    QVERIFY(!m_client->isConnected());
    QTest::qWait(50);
    QVERIFY(!m_client->delUser(1));
    QVERIFY(!m_client->setMode(0));
    QCOMPARE(log(),
        (QStringList { "The terminal closed the connection.", "Fail to send the data packet：-1",
            "Fail to send the data packet：-1" }));
    // Connecting again brings the commands back.
    QVERIFY(connectClient());
    m_term->enqueue(FakeTerminal::status(0));
    QVERIFY(m_client->delUser(1));
}

void tst_CmdClientLink::reconnectWhileConnected()
{
    QCOMPARE(m_term->connectionsAccepted(), 1);
    QVERIFY(connectClient());
    QTRY_COMPARE(m_term->connectionsAccepted(), 2);
    QCOMPARE(log(), QStringList { "Device connected." });
    m_term->enqueue(FakeTerminal::status(0));
    QVERIFY(m_client->reboot());
    QVERIFY(m_client->disconnectDevice());
    QVERIFY(!m_client->isConnected());
    QTRY_VERIFY(!m_term->hasPeer());
    QTest::qWait(50);
    // Our own ends of the connection are not the terminal closing it.
    QCOMPARE(log(), (QStringList { "Device connected.", "The connection is abandoned." }));
}

void tst_CmdClientLink::connectByHostName()
{
    // A name is looked up in the background, its IPv4 address is connected to.
    QVERIFY(m_client->connectDevice("localhost", m_term->port()));
    QTRY_COMPARE(m_term->connectionsAccepted(), 2);
    QCOMPARE(m_client->peerAddress(), QHostAddress(QHostAddress::LocalHost));
    m_term->enqueue(FakeTerminal::status(0));
    QVERIFY(m_client->reboot());
    // A name that does not resolve fails like a refused connect.
    m_lines.clear();
    QVERIFY(!m_client->connectDevice("no-such-terminal.invalid", m_term->port()));
    QVERIFY(!m_client->isConnected());
    QCOMPARE(log(), QStringList { "Connecting failed." });
}

void tst_CmdClientLink::connectFailure()
{
    // A port nobody listens on: refused at once.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 freePort = probe.serverPort();
    probe.close();
    QVERIFY(!m_client->connectDevice("127.0.0.1", freePort));
    QVERIFY(!m_client->isConnected());
    QCOMPARE(log(), QStringList { "Connecting failed." });
    QVERIFY(!m_client->reboot());
    QCOMPARE(log().last(), QString("Fail to send the data packet：-1"));
}

QTEST_MAIN(tst_CmdClientLink)
#include "tst_CmdClientLink.moc"
