// The Message Listening panel of the main window against the scripted
// terminal: starting with a connect, the address and port the terminal is
// told, a peer's lines, Clear, a foreign peer, and stopping with a peer.

#include "FakeTerminal.h"
#include "TestUtil.h"
#include "app/MainWindow.h"
#include "listen/WatchServer.h"
#include "wire/Wire.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>
#include <QtTest>

#include <memory>

// Runs a real MainWindow against a FakeTerminal and checks both sides of listening: the lines the
// panel shows and the frames the terminal receives. Qt Test calls init and cleanup around each
// test function and each data row, so no window, link or queued reply carries over. A test queues
// the terminal's reply first and then clicks a button, because the outcome is compared right after
// the click without waiting. Peers are plain sockets in the same thread, so the window notices
// them only while the event loop runs.
class tst_WatchPanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void connectStartsListening_data();
    void connectStartsListening();
    void portTakenIsNotListening();
    void peerLinesAndClear();
    void foreignPeerRefused();
    void stopWithPeerConnected();
    void hostNameTakesTheLinksAddress_data();
    void hostNameTakesTheLinksAddress();

private:
    template <typename T> T* child(const char* name) const
    {
        return testutil::child<T>(m_window.get(), name);
    }
    QStringList watch() const { return testutil::lines(child<QTextEdit>("watchText")); }
    QStringList hint() const { return testutil::lines(child<QTextEdit>("infoText")); }
    // Looked up anew at each call; the pointer is good only while m_window lives.
    WatchServer* server() const { return m_window->findChild<WatchServer*>(); }
    // Connects the window to the fake terminal, which answers setDebugAddr with `status`.
    void connectWindow(quint8 status = 0);
    std::unique_ptr<QTcpSocket> peer(const QHostAddress& from = QHostAddress::LocalHost);
    QList<QByteArray> debugAddrRequests() const;

    std::unique_ptr<FakeTerminal> m_term;
    std::unique_ptr<MainWindow> m_window;
    quint16 m_peerPort = 0; // the local port of the last peer()
};

void tst_WatchPanel::init()
{
    // The terminal comes first because its port goes into the window's port field below.
    m_term = std::make_unique<FakeTerminal>();
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The spaces belong to the test: the address shown and the address told to the terminal are
    // still expected to be plain 127.0.0.1.
    child<QLineEdit>("ipEdit")->setText(" 127.0.0.1 ");
    child<QSpinBox>("portSpin")->setValue(m_term->port());
    // With 0 the system picks a free port, so tests read the real one from server()->serverPort().
    child<QLineEdit>("watchPortEdit")->setText("0");
}

void tst_WatchPanel::cleanup()
{
    // The window goes first, so its link closes while the terminal is still there.
    m_window.reset();
    m_term.reset();
}

void tst_WatchPanel::connectWindow(quint8 status)
{
    m_term->enqueue(FakeTerminal::status(status));
    QTest::mouseClick(child<QPushButton>("openBtn"), Qt::LeftButton);
    // Expected even when status is not 0: a terminal that refuses the address does not stop the
    // listening. A failure here leaves only this helper, and the calling test runs on.
    QCOMPARE(child<QPushButton>("openWatchBtn")->text(), QString("Stop Listening"));
}

// Opens a connection to the window's server and returns once the panel has written a line about
// it. Null means that the bind or the connect failed, or that no line came in time. The caller
// owns the socket and must keep it, since destroying it closes the connection.
std::unique_ptr<QTcpSocket> tst_WatchPanel::peer(const QHostAddress& from)
{
    auto s = std::make_unique<QTcpSocket>();
    // Only a foreign source address needs a bind; port 0 leaves the port to the system.
    if (from != QHostAddress::LocalHost && !s->bind(from, 0))
        return nullptr;
    // Counted before connecting, so that the line this peer causes is seen as new.
    const int before = watch().size();
    s->connectToHost(QHostAddress::LocalHost, server()->serverPort());
    // The system completes the connection for a listening socket by itself. The server takes it up
    // later, when qWaitFor runs the event loop.
    if (!s->waitForConnected(5000))
        return nullptr;
    // Read now: a refused socket forgets its port once closed.
    m_peerPort = s->localPort();
    if (!QTest::qWaitFor([&] { return watch().size() > before; }))
        return nullptr;
    return s;
}

QList<QByteArray> tst_WatchPanel::debugAddrRequests() const
{
    QList<QByteArray> found;
    for (const QByteArray& f : m_term->requests()) {
        // The size check keeps the index inside the frame; the byte straight after the header
        // tells the requests apart.
        if (f.size() > wire::kHeaderSize && quint8(f[wire::kHeaderSize]) == 0x08)
            found << f;
    }
    return found;
}

void tst_WatchPanel::connectStartsListening_data()
{
    QTest::addColumn<bool>("chosenPort"); // false: "0", the system picks one
    QTest::addColumn<quint8>("status"); // the terminal's answer to setDebugAddr

    QTest::newRow("free port") << false << quint8(0);
    QTest::newRow("chosen port") << true << quint8(0);
    QTest::newRow("terminal refuses the address") << false << quint8(4);
}

void tst_WatchPanel::connectStartsListening()
{
    QFETCH(bool, chosenPort);
    QFETCH(quint8, status);

    quint16 wanted = 0;
    if (chosenPort) {
        QTcpServer probe;
        // The system names a port that is free now. The probe must let go of it before the window
        // can listen there.
        QVERIFY(probe.listen(QHostAddress::AnyIPv4, 0));
        wanted = probe.serverPort();
        probe.close();
        child<QLineEdit>("watchPortEdit")->setText(QString::number(wanted));
    }
    connectWindow(status);

    QVERIFY(server()->isListening());
    const quint16 port = server()->serverPort();
    // serverPort() is 0 when nothing listens, and the field may hold 0 too, so this shows that a
    // real port was taken.
    QVERIFY(port != 0);
    if (chosenPort)
        QCOMPARE(port, wanted);
    // The loopback address shares the terminal's first three numbers.
    QCOMPARE(watch(), QStringList { QString("Local Address：127.0.0.1: %1").arg(port) });
    // The terminal is told the address and the port really listened on.
    QByteArray told = QByteArray::fromHex("EAC500000708 7F000001") + QByteArray(2, '\0');
    wire::putU16(reinterpret_cast<quint8*>(told.data()) + 10, port);
    QCOMPARE(debugAddrRequests(), QList<QByteArray> { told });
    // The hint must appear exactly when the status is not 0, so both sides are compared as bools.
    QCOMPARE(hint().contains(QString("Fail to set Debug address：%1").arg(status)), status != 0);
}

void tst_WatchPanel::portTakenIsNotListening()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::AnyIPv4, 0));
    const quint16 taken = holder.serverPort();
    child<QLineEdit>("watchPortEdit")->setText(QString::number(taken));
    // connectWindow() does not fit here: it expects listening to succeed and queues a reply that
    // no request would use up.
    QTest::mouseClick(child<QPushButton>("openBtn"), Qt::LeftButton);
    QCOMPARE(child<QPushButton>("openBtn")->text(), QString("Refresh Connect"));

    // The failure alone: no address as if listening, the terminal told nothing.
    QCOMPARE(watch().size(), 1);
    QVERIFY2(watch().first().startsWith(QString("Fail to listen on port %1: ").arg(taken)),
        qPrintable(watch().first()));
    QCOMPARE(child<QPushButton>("openWatchBtn")->text(), QString("Start Listening"));
    QVERIFY(!server()->isListening());
    // Gives a wrongly sent request time to arrive before its absence is checked.
    QTest::qWait(50);
    QVERIFY(debugAddrRequests().isEmpty());

    // Once the port is free, the button takes it and tells the terminal.
    holder.close();
    m_term->enqueue(FakeTerminal::status(0));
    QTest::mouseClick(child<QPushButton>("openWatchBtn"), Qt::LeftButton);
    QCOMPARE(child<QPushButton>("openWatchBtn")->text(), QString("Stop Listening"));
    QCOMPARE(server()->serverPort(), taken);
    QCOMPARE(watch().last(), QString("Local Address：127.0.0.1: %1").arg(taken));
    // Exactly one: the failed start sent nothing, the button's start sent this.
    QCOMPARE(debugAddrRequests().size(), 1);
}

void tst_WatchPanel::peerLinesAndClear()
{
    connectWindow();
    auto terminal = peer();
    QVERIFY(terminal);
    QCOMPARE(watch().last(), QString("Recieve connect: [127.0.0.1:%1]").arg(m_peerPort));
    terminal->write("  hello\r\n");
    // Blanks and the line end are gone from the shown text. Waiting here also keeps the two writes
    // apart, which TCP could otherwise deliver as one piece.
    QTRY_COMPARE(watch().last(), QString("Data In:hello"));
    terminal->write("<img src=x>");
    // Markup from a peer must show as its own characters, not be rendered.
    QTRY_COMPARE(watch().last(), QString("Data In:<img src=x>"));

    const QStringList hintBefore = hint();
    // Without a line in the hint box, the comparison after Clear would prove nothing.
    QVERIFY(!hintBefore.isEmpty());
    QTest::mouseClick(child<QPushButton>("clearWatchTextBtn"), Qt::LeftButton);
    QVERIFY(watch().isEmpty());
    QCOMPARE(hint(), hintBefore);
}

void tst_WatchPanel::foreignPeerRefused()
{
    connectWindow();
    auto foreign = peer(QHostAddress("127.0.0.2"));
    if (!foreign)
        QSKIP("cannot connect from 127.0.0.2 here");
    // The connect itself succeeds; the server closes the socket after it has seen the address.
    QTRY_COMPARE(foreign->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(watch().last(),
        QString("Refused connect: [127.0.0.2:%1] is not the terminal's address.").arg(m_peerPort));
    QCOMPARE(server()->connectionCount(), 0);
}

void tst_WatchPanel::stopWithPeerConnected()
{
    connectWindow();
    auto terminal = peer();
    QVERIFY(terminal);
    QTest::mouseClick(child<QPushButton>("openWatchBtn"), Qt::LeftButton);
    QCOMPARE(child<QPushButton>("openWatchBtn")->text(), QString("Start Listening"));
    QTRY_COMPARE(terminal->state(), QAbstractSocket::UnconnectedState);
    // Leaves time for a second report of the same closing, so that the count of 1 means once.
    QTest::qWait(50);
    QCOMPARE(watch().count("The connection is abandoned."), 1);
    QCOMPARE(server()->connectionCount(), 0);
    QVERIFY(!server()->isListening());

    // Starting again tells the terminal once more.
    m_term->enqueue(FakeTerminal::status(0));
    QTest::mouseClick(child<QPushButton>("openWatchBtn"), Qt::LeftButton);
    QCOMPARE(debugAddrRequests().size(), 2);
    // The port is left open, since with 0 in the field the new start may get another one.
    QVERIFY(watch().last().startsWith("Local Address：127.0.0.1: "));
}

void tst_WatchPanel::hostNameTakesTheLinksAddress_data()
{
    QTest::addColumn<QString>("connectTo"); // the IP field when connecting
    QTest::addColumn<QString>("listenFor"); // the IP field when listening starts again

    // An empty listenFor means no restart: the listening begun by the connect is what gets
    // checked.
    QTest::newRow("localhost") << "localhost"
                               << "";
    // A name that resolves nowhere is not looked up: the linked terminal is the one told.
    QTest::newRow("name typed after connecting") << "127.0.0.1"
                                                 << "no-such-terminal.invalid";
}

void tst_WatchPanel::hostNameTakesTheLinksAddress()
{
    QFETCH(QString, connectTo);
    QFETCH(QString, listenFor);
    child<QLineEdit>("ipEdit")->setText(connectTo);
    connectWindow();
    if (!listenFor.isEmpty()) {
        child<QLineEdit>("ipEdit")->setText(listenFor);
        // This click stops the listening; the next one starts it with the unresolvable name in the
        // field.
        QTest::mouseClick(child<QPushButton>("openWatchBtn"), Qt::LeftButton);
        m_term->enqueue(FakeTerminal::status(0));
        QTest::mouseClick(child<QPushButton>("openWatchBtn"), Qt::LeftButton);
    }
    QCOMPARE(server()->expectedPeer(), QHostAddress(QHostAddress::LocalHost));
    const quint16 port = server()->serverPort();
    QCOMPARE(watch().last(), QString("Local Address：127.0.0.1: %1").arg(port));
    QByteArray told = QByteArray::fromHex("EAC500000708 7F000001") + QByteArray(2, '\0');
    wire::putU16(reinterpret_cast<quint8*>(told.data()) + 10, port);
    // The last request counts, because a restart adds a second one after that of the connect.
    QCOMPARE(debugAddrRequests().last(), told);
    // The terminal, connecting from that address, is let in.
    auto terminal = peer();
    QVERIFY(terminal);
    QCOMPARE(watch().last(), QString("Recieve connect: [127.0.0.1:%1]").arg(m_peerPort));
}

QTEST_MAIN(tst_WatchPanel)
#include "tst_WatchPanel.moc"
