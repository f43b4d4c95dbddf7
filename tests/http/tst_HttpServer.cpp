// http::Server on a real socket (loopback, port 0) with a raw client, so that
// every byte of a request is the test's: what a handler gets and what goes
// back, the methods and targets refused before a handler runs, the limits on
// connections per address and on idle time, and stop() with connections open
// and a handler running. Waits are generous bounds on what must happen.

#include "http/Server.h"

#include <QtNetwork>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

constexpr int kWaitMs = 30000;

struct Reply
{
    int status = 0; // 0: no status line came back
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

Reply parseReply(const QByteArray& data)
{
    Reply r;
    const int end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return r;
    const QList<QByteArray> lines = data.left(end).split('\n');
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    r.status = status.value(1).toInt();
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            r.headers.insert(
                lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    r.body = data.mid(end + 4);
    return r;
}

// Reads until the server closes the connection.
QByteArray readToClose(QTcpSocket& s)
{
    QByteArray data;
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(kWaitMs))
        data += s.readAll();
    return data + s.readAll();
}

// One request on a connection of its own, sent as given.
Reply exchange(quint16 port, const QByteArray& request)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(kWaitMs))
        return {};
    s.write(request);
    return parseReply(readToClose(s));
}

// The next reply on a kept connection, read as far as its Content-Length says.
Reply readReply(QTcpSocket& s)
{
    QByteArray data;
    while (s.waitForReadyRead(kWaitMs)) {
        data += s.readAll();
        const Reply r = parseReply(data);
        if (r.status && r.body.size() >= r.headers.value("content-length").toInt())
            return r;
    }
    return {};
}

// One request on a kept connection, and its reply.
Reply roundTrip(QTcpSocket& s, const QByteArray& target)
{
    s.write("GET " + target + " HTTP/1.1\r\nHost: test\r\n\r\n");
    return readReply(s);
}

// Connects every socket of `sockets` to the server.
template <int N> bool connectAll(QTcpSocket (&sockets)[N], quint16 port)
{
    for (QTcpSocket& s : sockets) {
        s.connectToHost(QHostAddress::LocalHost, port);
        if (!s.waitForConnected(kWaitMs))
            return false;
    }
    return true;
}

QByteArray get(const QByteArray& target, const QByteArray& method = "GET")
{
    return method + ' ' + target + " HTTP/1.1\r\nHost: test\r\nConnection: close\r\n\r\n";
}

// A handler that echoes what it got, or answers what a path names.
http::Response echo(const http::Request& r)
{
    if (r.path == "/page")
        return http::Response::html("<p>page</p>");
    if (r.path == "/cached") {
        http::Response c = http::Response::text(200, "c");
        c.addHeader("Cache-Control", "max-age=60");
        return c;
    }
    if (r.path == "/injected") {
        http::Response c = http::Response::text(200, "i");
        c.addHeader("X-Name", "a\r\nSet-Cookie: x=1");
        return c;
    }
    if (r.path == "/throws")
        throw std::runtime_error("handler fault");
    QByteArray body = r.method + ' ' + r.path.toUtf8() + " from " + r.peer.toUtf8();
    for (const auto& q : r.query)
        body += '\n' + q.first.toUtf8() + '=' + q.second.toUtf8();
    return http::Response::text(200, body);
}

} // namespace

class tst_HttpServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void answers();
    void headers_data();
    void headers();
    void refusedBeforeHandler_data();
    void refusedBeforeHandler();
    void hugeRequestLine();
    void keepAlive();
    void perAddressLimit();
    void connectionLimit();
    void idleClientClosed();
    void stopClosesConnections();
    void stopWaitsForHandler();
    void startErrors();

private:
    // Starts `server` on loopback, port 0.
    bool startLoopback(http::Server& server);
    std::unique_ptr<http::Server> m_server;
    std::atomic<int> m_calls { 0 };
};

bool tst_HttpServer::startLoopback(http::Server& server)
{
    QString error;
    const bool ok = server.start("127.0.0.1", 0, &error);
    if (!ok)
        qWarning("%s", qPrintable(error));
    return ok && server.port() != 0;
}

void tst_HttpServer::init()
{
    m_calls = 0;
    m_server = std::make_unique<http::Server>([this](const http::Request& r) {
        ++m_calls;
        return echo(r);
    });
    QVERIFY(startLoopback(*m_server));
}

void tst_HttpServer::cleanup()
{
    m_server.reset();
}

void tst_HttpServer::answers()
{
    const Reply r = exchange(m_server->port(), get("/hello?name=a%20b&x=1+2"));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, QByteArray("GET /hello from 127.0.0.1\nname=a b\nx=1 2"));
    QCOMPARE(r.headers.value("content-type"), QByteArray("text/plain; charset=utf-8"));

    const Reply head = exchange(m_server->port(), get("/hello?name=a%20b&x=1+2", "HEAD"));
    QCOMPARE(head.status, 200);
    QCOMPARE(head.body, QByteArray());
    QCOMPARE(head.headers.value("content-length"),
        QByteArray::number(QByteArray("HEAD /hello from 127.0.0.1\nname=a b\nx=1 2").size()));
    QCOMPARE(m_calls.load(), 2);
}

// The headers every response carries, and those a handler may or may not set.
void tst_HttpServer::headers_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("cacheControl");
    QTest::addColumn<QByteArray>("policy");

    QTest::newRow("text") << QByteArray("/") << 200 << QByteArray("no-store") << QByteArray();
    QTest::newRow("html") << QByteArray("/page") << 200 << QByteArray("no-store")
                          << QByteArray("default-src 'self'");
    QTest::newRow("handler's cache control")
        << QByteArray("/cached") << 200 << QByteArray("max-age=60") << QByteArray();
    QTest::newRow("value with CR LF is 500")
        << QByteArray("/injected") << 500 << QByteArray("no-store") << QByteArray();
    QTest::newRow("handler throws")
        << QByteArray("/throws") << 500 << QByteArray("no-store") << QByteArray();
    QTest::newRow("refused by the server")
        << QByteArray("/%zz") << 400 << QByteArray("no-store") << QByteArray();
}

void tst_HttpServer::headers()
{
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QByteArray, cacheControl);
    QFETCH(QByteArray, policy);
    const Reply r = exchange(m_server->port(), get(target));
    QCOMPARE(r.status, status);
    QCOMPARE(r.headers.value("cache-control"), cacheControl);
    QCOMPARE(r.headers.value("x-content-type-options"), QByteArray("nosniff"));
    QCOMPARE(r.headers.value("content-security-policy"), policy);
    QVERIFY(!r.headers.contains("set-cookie"));
}

// Requests answered by the server itself: the handler never sees them.
void tst_HttpServer::refusedBeforeHandler_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");

    QTest::newRow("POST") << get("/", "POST") << 405;
    QTest::newRow("PUT with a body") << QByteArray(
        "PUT / HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc")
                                     << 405;
    QTest::newRow("DELETE") << get("/", "DELETE") << 405;
    QTest::newRow("OPTIONS *") << get("*", "OPTIONS") << 405;
    QTest::newRow("GET with a body") << QByteArray(
        "GET / HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc")
                                     << 413;
    QTest::newRow("GET chunked") << QByteArray(
        "GET / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n"
        "Connection: close\r\n\r\n3\r\nabc\r\n0\r\n\r\n")
                                 << 413;
    QTest::newRow("bad escape") << get("/a%g1") << 400;
    QTest::newRow("NUL") << get("/?q=%00") << 400;
    QTest::newRow("absolute form") << get("http://test/") << 400;
    QTest::newRow("too many parameters") << get("/?" + QByteArray("a=1&").repeated(33)) << 400;
    QTest::newRow("long target") << get("/" + QByteArray(5000, 'a')) << 414;
}

void tst_HttpServer::refusedBeforeHandler()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    const Reply r = exchange(m_server->port(), request);
    QCOMPARE(r.status, status);
    if (status == 405)
        QCOMPARE(r.headers.value("allow"), QByteArray("GET, HEAD"));
    QCOMPARE(m_calls.load(), 0);
}

// A request line longer than a connection's memory: the library answers (or
// closes) without reading it whole, and the server goes on serving.
void tst_HttpServer::hugeRequestLine()
{
    const Reply r = exchange(m_server->port(), get("/" + QByteArray(200000, 'a')));
    QVERIFY2(r.status == 0 || r.status == 414 || r.status == 431, QByteArray::number(r.status));
    QCOMPARE(m_calls.load(), 0);
    QCOMPARE(exchange(m_server->port(), get("/")).status, 200);
}

// Two requests on one connection: the target of each is its own.
void tst_HttpServer::keepAlive()
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(s.waitForConnected(kWaitMs));
    s.write("GET /first?a=1 HTTP/1.1\r\nHost: t\r\n\r\n");
    QByteArray data;
    while (!data.endsWith("a=1") && s.waitForReadyRead(kWaitMs))
        data += s.readAll();
    QVERIFY2(data.endsWith("GET /first from 127.0.0.1\na=1"), data.constData());
    s.write(get("/second"));
    const Reply second = parseReply(readToClose(s));
    QCOMPARE(second.body, QByteArray("GET /second from 127.0.0.1"));
}

// One address holds at most its limit of connections; another address (also
// loopback) is not held back by it, and the held ones still work.
void tst_HttpServer::perAddressLimit()
{
    http::ServerLimits limits;
    limits.connectionsPerAddress = 2;
    http::Server server(echo, limits);
    QVERIFY(startLoopback(server));

    QTcpSocket held[2];
    QVERIFY(connectAll(held, server.port()));
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 2, kWaitMs);

    QTcpSocket extra;
    extra.connectToHost(QHostAddress::LocalHost, server.port());
    QTRY_COMPARE_WITH_TIMEOUT(extra.state(), QAbstractSocket::UnconnectedState, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(server.refusedConnections(), quint64(1), kWaitMs);

    QTcpSocket other;
    QVERIFY(other.bind(QHostAddress("127.0.0.2")));
    other.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(other.waitForConnected(kWaitMs));
    other.write(get("/"));
    QCOMPARE(parseReply(readToClose(other)).body, QByteArray("GET / from 127.0.0.2"));

    for (QTcpSocket& s : held) {
        s.write(get("/"));
        QCOMPARE(parseReply(readToClose(s)).status, 200);
    }
    QCOMPARE(server.refusedConnections(), quint64(1));
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, kWaitMs);
}

// Past the limit in all, a connection waits until one of those open
// closes: the held ones keep being served meanwhile, the waiting one never.
void tst_HttpServer::connectionLimit()
{
    http::ServerLimits limits;
    limits.connections = 2;
    std::atomic<int> waited { 0 };
    http::Server server(
        [&](const http::Request& r) {
            if (r.path == "/waited")
                ++waited;
            return echo(r);
        },
        limits);
    QVERIFY(startLoopback(server));

    QTcpSocket held[2];
    QVERIFY(connectAll(held, server.port()));
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 2, kWaitMs);

    QTcpSocket waiting;
    waiting.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(waiting.waitForConnected(kWaitMs)); // the kernel's listening queue
    waiting.write("GET /waited HTTP/1.1\r\nHost: test\r\n\r\n");
    QVERIFY(waiting.waitForBytesWritten(kWaitMs));
    // Requests of a held connection pass through the server's loop, which
    // would have taken the waiting one in by now if it could.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(roundTrip(held[0], "/held").body, QByteArray("GET /held from 127.0.0.1"));
    QCOMPARE(waited.load(), 0);
    QCOMPARE(server.openConnections(), 2);

    held[0].disconnectFromHost();
    QCOMPARE(readReply(waiting).body, QByteArray("GET /waited from 127.0.0.1"));
    QCOMPARE(waited.load(), 1);
    QCOMPARE(server.refusedConnections(), quint64(0));
}

// Half a request, then nothing: the connection is closed after the time-out,
// without an answer and without the handler.
void tst_HttpServer::idleClientClosed()
{
    http::ServerLimits limits;
    limits.timeoutSeconds = 1;
    std::atomic<int> calls { 0 };
    http::Server server(
        [&](const http::Request& r) {
            ++calls;
            return echo(r);
        },
        limits);
    QVERIFY(startLoopback(server));

    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(slow.waitForConnected(kWaitMs));
    slow.write("GET / HTTP/1.1\r\nHost: t\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(slow.state(), QAbstractSocket::UnconnectedState, kWaitMs);
    QVERIFY(!slow.readAll().startsWith("HTTP/1.1 200"));
    QCOMPARE(calls.load(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, kWaitMs);
}

// stop() closes an idle kept-alive connection and one that is half sent,
// and the port no longer answers.
void tst_HttpServer::stopClosesConnections()
{
    QTcpSocket held[2];
    QVERIFY(connectAll(held, m_server->port()));
    QTcpSocket& idle = held[0];
    QTcpSocket& half = held[1];
    idle.write("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(idle.bytesAvailable() > 0, kWaitMs);
    half.write("GET / HTT");
    QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), 2, kWaitMs);

    const quint16 port = m_server->port();
    m_server->stop();
    QVERIFY(!m_server->isRunning());
    QCOMPARE(m_server->openConnections(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(idle.state(), QAbstractSocket::UnconnectedState, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(half.state(), QAbstractSocket::UnconnectedState, kWaitMs);

    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!late.waitForConnected(kWaitMs));
    QCOMPARE(late.error(), QAbstractSocket::ConnectionRefusedError);
    m_server->stop(); // twice is harmless
}

// stop() called while a handler runs returns only after the handler has.
void tst_HttpServer::stopWaitsForHandler()
{
    QSemaphore entered, release;
    std::atomic<bool> handlerDone { false };
    auto server = std::make_unique<http::Server>([&](const http::Request&) {
        entered.release();
        release.acquire();
        handlerDone = true;
        return http::Response::text(200, "late");
    });
    QVERIFY(startLoopback(*server));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server->port());
    QVERIFY(client.waitForConnected(kWaitMs));
    client.write(get("/"));
    QVERIFY(client.waitForBytesWritten(kWaitMs));
    QVERIFY(entered.tryAcquire(1, kWaitMs));

    std::atomic<bool> stopping { false }, doneWhenStopped { false }, stopped { false };
    std::thread stopper([&] {
        stopping = true;
        server->stop();
        doneWhenStopped = handlerDone.load();
        stopped = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(stopping.load(), kWaitMs);
    release.release();
    stopper.join();
    QVERIFY(stopped);
    QVERIFY(doneWhenStopped);
}

void tst_HttpServer::startErrors()
{
    http::Server second(echo);
    QString error;
    QVERIFY(!second.start("127.0.0.1", m_server->port(), &error));
    QVERIFY2(error.startsWith(QString("cannot listen on 127.0.0.1:%1: ").arg(m_server->port()))
            && error.contains(QString::fromLocal8Bit(strerror(EADDRINUSE))),
        qPrintable(error));
    QVERIFY(!second.isRunning());

    for (const char* bad : { "localhost", "::1", "127.0.0.256", "" }) {
        error.clear();
        QVERIFY(!second.start(bad, 0, &error));
        QVERIFY2(error.endsWith(QString("%1 is not an IPv4 address").arg(bad)), qPrintable(error));
    }
    // The server that holds the port is untouched.
    QCOMPARE(exchange(m_server->port(), get("/")).status, 200);
}

QTEST_GUILESS_MAIN(tst_HttpServer)
#include "tst_HttpServer.moc"
