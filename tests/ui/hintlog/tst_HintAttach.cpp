// hintlog::attach, how the window's logs get the lines of the link and the
// listener: every line as it was emitted, in order, as plain text; none
// once the log is gone.

#include "FakeTerminal.h"
#include "TestUtil.h"
#include "link/CmdClient.h"
#include "listen/WatchServer.h"
#include "ui/hintlog/HintLog.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>
#include <QtTest>

#include <memory>

class tst_HintAttach : public QObject
{
    Q_OBJECT

private slots:
    void clientLinesInOrder();
    void serverLinesArePlainText();
    void goneLogTakesNoLines();
};

void tst_HintAttach::clientLinesInOrder()
{
    FakeTerminal term;
    QTextEdit log;
    CmdClient client;
    QStringList emitted;
    connect(&client, &CmdClient::hintLine, this, [&](const QString& l) { emitted << l; });
    hintlog::attach(&client, &CmdClient::hintLine, &log);

    QVERIFY(client.connectDevice("127.0.0.1", term.port()));
    term.enqueue(FakeTerminal::status(1)); // a refusal: the command's status line
    QVERIFY(!client.setMode(wire::ModeEmpty));
    QVERIFY(emitted.size() >= 2);
    QCOMPARE(testutil::lines(&log), emitted);
}

void tst_HintAttach::serverLinesArePlainText()
{
    QTextEdit text;
    WatchServer server;
    QStringList emitted;
    connect(&server, &WatchServer::textLine, this, [&](const QString& l) { emitted << l; });
    hintlog::attach(&server, &WatchServer::textLine, &text);
    server.setExpectedPeer(QHostAddress::LocalHost);
    QVERIFY(server.startListen(0));

    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(peer.waitForConnected(5000));
    QTRY_COMPARE(emitted.size(), 1);
    peer.write("<b>door</b> &amp;");
    QTRY_COMPARE(emitted.size(), 2);
    QCOMPARE(emitted.last(), QString("Data In:<b>door</b> &amp;"));
    QCOMPARE(testutil::lines(&text), emitted);
    // Plain text: no markup reached the document's formatting.
    QVERIFY(!text.document()->toHtml().contains("<b>door"));
}

void tst_HintAttach::goneLogTakesNoLines()
{
    // A port that is taken: every start says so in a line.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::AnyIPv4, 0));
    WatchServer server;
    auto log = std::make_unique<QTextEdit>();
    hintlog::attach(&server, &WatchServer::textLine, log.get());
    hintlog::attach(&server, &WatchServer::textLine, static_cast<QTextEdit*>(nullptr));
    QVERIFY(!server.startListen(holder.serverPort()));
    QCOMPARE(testutil::lines(log.get()).size(), 1);
    // Once the log is deleted, the line goes nowhere (not into freed memory).
    log.reset();
    QVERIFY(!server.startListen(holder.serverPort()));
}

QTEST_MAIN(tst_HintAttach)
#include "tst_HintAttach.moc"
