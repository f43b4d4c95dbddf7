// What service::notify* send, read from a datagram socket of the test's own
// named by NOTIFY_SOCKET, as systemd would; and the watchdog's time-out from
// the variables systemd sets.

#include "service/Notify.h"

#include <QtTest>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>

using Call = std::function<bool()>;
// Binds a datagram socket in a temporary directory, points NOTIFY_SOCKET at it, runs the notify
// functions and compares the bytes that arrive. The socket is bound once for the whole run, but
// the variable is set again before each test, because withoutManager() removes and redirects it.
// The message rows carry the call itself, which needs this metatype declaration to pass through
// QtTest's data table. The watchdog rows use no socket: they set or clear two variables and
// compare the time-out read from them.
Q_DECLARE_METATYPE(Call)

class tst_Notify : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void messages_data();
    void messages();
    void withoutManager();
    void watchdog_data();
    void watchdog();

private:
    // The next datagram, or empty after a generous wait.
    QByteArray receive();
    QTemporaryDir m_dir;
    int m_socket = -1;
    QByteArray m_path;
};

void tst_Notify::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_path = QFile::encodeName(m_dir.filePath("notify"));
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The strict comparison leaves room for a zero byte after the path, which the zero-initialised
    // addr already holds. A temporary directory with too long a name fails here instead of
    // overrunning sun_path.
    QVERIFY(size_t(m_path.size()) < sizeof addr.sun_path);
    memcpy(addr.sun_path, m_path.constData(), size_t(m_path.size()));
    m_socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    QVERIFY(m_socket >= 0);
    QVERIFY(bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
}

void tst_Notify::cleanupTestCase()
{
    // QtTest calls this even when initTestCase() failed, so the socket may still be -1.
    if (m_socket >= 0)
        close(m_socket);
}

void tst_Notify::init()
{
    qputenv("NOTIFY_SOCKET", m_path);
}

QByteArray tst_Notify::receive()
{
    pollfd p { m_socket, POLLIN, 0 };
    // A time-out gives 0 and an error -1. Both end as an empty array, which no row expects, so a
    // message that never comes fails the comparison instead of hanging the test.
    if (poll(&p, 1, 30000) != 1)
        return {};
    char buf[4096];
    // One recv() takes one whole datagram, so two messages can't run together into one result.
    const ssize_t n = recv(m_socket, buf, sizeof buf, 0);
    return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
}

void tst_Notify::messages_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("ready") << Call([] { return service::notifyReady(); }) << QByteArray("READY=1");
    QTest::newRow("ready with status")
        << Call([] { return service::notifyReady("serving 12 terminals"); })
        << QByteArray("READY=1\nSTATUS=serving 12 terminals");
    QTest::newRow("watchdog") << Call(service::notifyWatchdog) << QByteArray("WATCHDOG=1");
    QTest::newRow("reloading") << Call(service::notifyReloading) << QByteArray("RELOADING=1");
    QTest::newRow("stopping") << Call(service::notifyStopping) << QByteArray("STOPPING=1");
    // The UTF-16 string has to arrive as UTF-8, with the u-umlaut as the two bytes C3 BC.
    QTest::newRow("status") << Call([] {
        return service::notifyStatus(QString::fromUtf8("2 down: T\xc3\xbcr"));
    }) << QByteArray("STATUS=2 down: T\xc3\xbcr");
    // A newline would begin a second assignment. Newline, carriage return and tab each become one
    // space, so "\r\t" leaves two.
    QTest::newRow("status cannot add an assignment")
        << Call([] { return service::notifyStatus("door\nREADY=1\r\tx"); })
        << QByteArray("STATUS=door READY=1  x");
}

void tst_Notify::messages()
{
    QFETCH(Call, call);
    QFETCH(QByteArray, sent);
    QVERIFY(call());
    QCOMPARE(receive(), sent);
}

// Not started by a manager: nothing is sent and the caller is told.
void tst_Notify::withoutManager()
{
    qunsetenv("NOTIFY_SOCKET");
    QVERIFY(!service::notifyReady("x"));
    QVERIFY(!service::notifyWatchdog());
    // Nothing is bound at this path, so the variable is set but the send has no receiver.
    qputenv("NOTIFY_SOCKET", m_path + ".gone");
    QVERIFY(!service::notifyWatchdog());
}

void tst_Notify::watchdog_data()
{
    QTest::addColumn<QByteArray>("usec");
    QTest::addColumn<QByteArray>("pid"); // "self" for this process
    QTest::addColumn<qint64>("timeout");

    // The count is in microseconds: 20000000 is 20 seconds. Without a pid the value applies to
    // whichever process reads it.
    QTest::newRow("set, no pid") << QByteArray("20000000") << QByteArray() << qint64(20000000);
    QTest::newRow("set for this process")
        << QByteArray("3000000") << QByteArray("self") << qint64(3000000);
    QTest::newRow("set for another process")
        << QByteArray("3000000") << QByteArray("1") << qint64(0);
    QTest::newRow("unset") << QByteArray() << QByteArray() << qint64(0);
    QTest::newRow("garbage") << QByteArray("soon") << QByteArray() << qint64(0);
    QTest::newRow("zero") << QByteArray("0") << QByteArray() << qint64(0);
}

void tst_Notify::watchdog()
{
    QFETCH(QByteArray, usec);
    QFETCH(QByteArray, pid);
    QFETCH(qint64, timeout);
    // An empty column removes the variable; it doesn't set it to an empty value.
    if (usec.isEmpty())
        qunsetenv("WATCHDOG_USEC");
    else
        qputenv("WATCHDOG_USEC", usec);
    if (pid.isEmpty())
        qunsetenv("WATCHDOG_PID");
    else
        qputenv("WATCHDOG_PID", pid == "self" ? QByteArray::number(qint64(getpid())) : pid);
    QCOMPARE(qint64(service::watchdogTimeout().count()), timeout);
    qunsetenv("WATCHDOG_USEC");
    qunsetenv("WATCHDOG_PID");
}

QTEST_GUILESS_MAIN(tst_Notify)
#include "tst_Notify.moc"
