#include "listen/WatchServer.h"

#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcListen, "manova.listen", QtInfoMsg)

namespace {

// Keep-alive probes on `fd`, so that a peer gone without a word (power lost,
// cable pulled) ends its connection instead of holding it.
bool setKeepAlive(qintptr fd)
{
    const int options[][3] = {
        { SOL_SOCKET, SO_KEEPALIVE, 1 },
        { IPPROTO_TCP, TCP_KEEPIDLE, WatchServer::kKeepAliveIdleS },
        { IPPROTO_TCP, TCP_KEEPINTVL, WatchServer::kKeepAliveIntervalS },
        { IPPROTO_TCP, TCP_KEEPCNT, WatchServer::kKeepAliveCount },
    };
    for (const auto& o : options) {
        if (::setsockopt(int(fd), o[0], o[1], &o[2], sizeof o[2]) != 0)
            return false;
    }
    return true;
}

// IPv4 addresses as themselves, also when a socket reports one mapped into IPv6.
QHostAddress plain(const QHostAddress& address)
{
    bool v4 = false;
    const quint32 ip = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip) : address;
}

} // namespace

WatchServer::WatchServer(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_refusedTimer(new QTimer(this))
    , m_acceptRetryTimer(new QTimer(this))
{
    m_server->setMaxPendingConnections(1);
    connect(m_server, &QTcpServer::newConnection, this, &WatchServer::newConnAct);
    connect(m_server, &QTcpServer::acceptError, this, &WatchServer::acceptFailed);
    m_refusedTimer->setSingleShot(true);
    connect(m_refusedTimer, &QTimer::timeout, this, &WatchServer::showRefusedCounts);
    m_acceptRetryTimer->setSingleShot(true);
    m_acceptRetryTimer->setInterval(kAcceptRetryMs);
    connect(m_acceptRetryTimer, &QTimer::timeout, this, &WatchServer::retryAccept);
    m_clock.start();
}

void WatchServer::setAcceptRetryInterval(int ms)
{
    m_acceptRetryTimer->setInterval(ms);
}

quint16 WatchServer::serverPort() const
{
    return m_server->serverPort();
}

QString WatchServer::listenFailedLine(quint16 port) const
{
    return tr("Fail to listen on port %1: %2").arg(QString::number(port), m_server->errorString());
}

bool WatchServer::startListen(quint16 port)
{
    if (m_listening)
        return true;
    if (!m_server->listen(QHostAddress::AnyIPv4, port)) {
        emit textLine(listenFailedLine(port));
        return false;
    }
    m_listening = true;
    m_refusedTotal = 0;
    return true;
}

void WatchServer::setExpectedPeer(const QHostAddress& address)
{
    setAllowedPeers(address.isNull() ? QList<QHostAddress>() : QList<QHostAddress> { address });
}

void WatchServer::setAllowedPeers(const QList<QHostAddress>& addresses)
{
    m_expected = addresses.value(0);
    m_allowed.clear();
    for (const QHostAddress& a : addresses) {
        if (!a.isNull())
            m_allowed.insert(plain(a));
    }
}

void WatchServer::stopListen()
{
    if (!m_listening)
        return;
    const QList<Held> conns = m_conns;
    for (const Held& held : conns) {
        QTcpSocket* s = held.socket;
        s->disconnectFromHost();
        // Nothing is ever written to the peer, so this only matters if the
        // close could not finish at once; the connection must end here.
        if (s->state() != QAbstractSocket::UnconnectedState)
            s->abort();
    }
    m_listening = false;
    m_conns.clear();
    m_seen.clear();
    m_server->close();
    showRefusedCounts();
    m_refused.clear();
    m_refusedTimer->stop();
    m_acceptRetryTimer->stop();
    m_acceptFailing = false;
}

bool WatchServer::getLocalAddr(quint8* out, const QString& deviceIp)
{
    const QStringList parts = deviceIp.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 4)
        return false;
    quint8 device[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint v = parts[i].toUInt(&ok, 10);
        if (!ok)
            return false;
        device[i] = quint8(v);
    }
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
        if (a.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        const quint32 v = a.toIPv4Address();
        out[0] = quint8(v >> 24);
        out[1] = quint8(v >> 16);
        out[2] = quint8(v >> 8);
        out[3] = quint8(v);
        if (out[0] == device[0] && out[1] == device[1] && out[2] == device[2])
            return true;
    }
    return false;
}

bool WatchServer::fromTerminal(const QTcpSocket* socket) const
{
    return m_allowed.contains(plain(socket->peerAddress()));
}

int WatchServer::heldFrom(const QTcpSocket* socket) const
{
    const QHostAddress from = plain(socket->peerAddress());
    for (int i = 0; i < m_conns.size(); ++i) {
        if (plain(m_conns[i].socket->peerAddress()) == from)
            return i;
    }
    return -1;
}

void WatchServer::newConnAct()
{
    qCDebug(lcListen) << "new conn";
    m_acceptFailing = false; // accepting works: a later failure is a new episode
    while (m_server->hasPendingConnections()) {
        QTcpSocket* s = m_server->nextPendingConnection();
        if (!fromTerminal(s)) {
            refused(s);
            s->abort();
            s->deleteLater();
            continue;
        }
        // The terminal connects again while its old connection says nothing:
        // that one was left behind, and the new one is where messages come.
        int held = heldFrom(s);
        if (held >= 0 && heldIsQuiet(held)) {
            dropQuietHeld(held);
            held = -1;
        }
        if (held < 0) {
            take(s);
        } else {
            qCDebug(lcListen) << "second connection closed:" << s->peerAddress().toString()
                              << s->peerPort();
            s->close();
            s->deleteLater();
        }
    }
}

void WatchServer::take(QTcpSocket* s)
{
    m_conns.append({ s, m_clock.elapsed() });
    const QHostAddress from = plain(s->peerAddress());
    const bool again = m_seen.contains(from);
    m_seen.insert(from);
    s->setReadBufferSize(kDeliveryRead);
    if (!setKeepAlive(s->socketDescriptor()))
        qCDebug(lcListen) << "keep-alive not set:" << std::strerror(errno);
    emit textLine(
        tr("Recieve connect: [%1:%2]").arg(s->peerAddress().toString()).arg(s->peerPort()));
    connect(s, &QTcpSocket::readyRead, this, &WatchServer::dataReadyAct);
    connect(s, &QTcpSocket::disconnected, this, &WatchServer::disconnAct);
    emit peerConnected(from, again);
}

bool WatchServer::heldIsQuiet(int i) const
{
    const QTcpSocket* held = m_conns[i].socket;
    if (m_clock.elapsed() - m_conns[i].heardAtMs < m_quietHoldMs || held->bytesAvailable() > 0)
        return false;
    // Bytes that the system holds and Qt has not read yet are news too.
    int waiting = 0;
    return ::ioctl(int(held->socketDescriptor()), FIONREAD, &waiting) != 0 || waiting == 0;
}

void WatchServer::dropQuietHeld(int i)
{
    const Held h = m_conns.takeAt(i);
    QTcpSocket* held = h.socket;
    emit textLine(tr("Closed the connection [%1:%2]: nothing came on it for %3 s, and the "
                     "terminal connected again.")
                      .arg(held->peerAddress().toString(), QString::number(held->peerPort()),
                          QString::number((m_clock.elapsed() - h.heardAtMs) / 1000)),
        true);
    // This line ends it, not "The connection is abandoned."
    disconnect(held, nullptr, this, nullptr);
    held->abort();
    held->deleteLater();
}

void WatchServer::acceptFailed()
{
    // QTcpServer has paused accepting for good; it starts again a moment later.
    if (!m_acceptFailing) {
        m_acceptFailing = true;
        emit textLine(tr("Fail to accept a connection: %1; trying again every %2 s.")
                          .arg(m_server->errorString(),
                              QString::number(m_acceptRetryTimer->interval() / 1000.0)),
            true);
    }
    m_acceptRetryTimer->start();
}

void WatchServer::retryAccept()
{
    if (!m_server->isListening())
        return;
    // After a failed accept, QTcpServer's socket engine reports that error
    // for every later accept, so the listening socket gets a fresh engine;
    // the socket itself, with the connections waiting on it, stays open.
    const quint16 port = m_server->serverPort();
    const int fd = ::fcntl(int(m_server->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return m_acceptRetryTimer->start(); // still none to spare
    m_server->close();
    if (!m_server->setSocketDescriptor(fd)) {
        ::close(fd);
        m_listening = false;
        emit textLine(listenFailedLine(port), true);
    }
}

void WatchServer::refused(const QTcpSocket* socket)
{
    ++m_refusedTotal;
    const QString address = socket->peerAddress().toString();
    const qint64 now = m_clock.elapsed();
    auto it = m_refused.find(address);
    if (it == m_refused.end() && m_refused.size() >= kRefusedAddresses)
        it = m_refused.find(QString()); // every further address, together
    if (it == m_refused.end()) {
        emit textLine(tr("Refused connect: [%1:%2] is not the terminal's address.")
                          .arg(address)
                          .arg(socket->peerPort()));
        m_refused.insert(m_refused.size() < kRefusedAddresses ? address : QString(), { now, 0 });
        return;
    }
    ++it->count;
    if (!m_refusedTimer->isActive())
        m_refusedTimer->start(int(qMax<qint64>(0, it->lineAtMs + m_refusedLineMs - now)));
}

void WatchServer::showRefusedCounts()
{
    const qint64 now = m_clock.elapsed();
    qint64 nextMs = -1;
    for (auto it = m_refused.begin(); it != m_refused.end(); ++it) {
        if (it->count == 0)
            continue;
        const qint64 due = it->lineAtMs + m_refusedLineMs;
        if (due > now && m_listening) {
            nextMs = nextMs < 0 ? due - now : qMin(nextMs, due - now);
            continue;
        }
        emit textLine(it.key().isEmpty()
                ? tr("Refused %1 more connects from other addresses than the terminal's.")
                      .arg(it->count)
                : tr("Refused %1 more connects from %2, which is not the terminal's address.")
                      .arg(QString::number(it->count), it.key()));
        it->count = 0;
        it->lineAtMs = now;
    }
    if (nextMs >= 0)
        m_refusedTimer->start(int(nextMs));
}

void WatchServer::disconnAct()
{
    int gone = -1;
    for (int i = 0; i < m_conns.size(); ++i) {
        if (m_conns[i].socket == sender())
            gone = i;
    }
    if (gone < 0)
        return;
    m_conns.takeAt(gone).socket->deleteLater();
    emit textLine(tr("The connection is abandoned."));
}

void WatchServer::dataReadyAct()
{
    for (int i = 0; i < m_conns.size(); ++i) {
        if (m_conns[i].socket->bytesAvailable() > 0)
            deliver(i);
    }
}

void WatchServer::deliver(int i)
{
    QTcpSocket* s = m_conns[i].socket;
    const QByteArray bytes = s->readAll();
    m_conns[i].heardAtMs = m_clock.elapsed();
    emit received(s->peerAddress(), s->peerPort(), bytes);
    if (bytes.size() <= kDeliveryShown)
        return emit textLine(dataLine(bytes));
    // Cut at the start of a UTF-8 sequence, so no character is shown half.
    int shown = kDeliveryShown;
    while (shown > kDeliveryShown - 3 && (quint8(bytes[shown]) & 0xC0) == 0x80)
        --shown;
    emit textLine(dataLine(QByteArray::fromRawData(bytes.constData(), shown))
        + tr(" … [%1 more bytes of this delivery not shown]").arg(bytes.size() - shown));
}

QString WatchServer::dataLine(const QByteArray& bytes)
{
    return tr("Data In:%1").arg(dataText(bytes));
}

QString WatchServer::dataText(const QByteArray& bytes)
{
    // Every byte is decoded, zero bytes too: the terminal ends its texts with
    // one, and a delivery can hold several texts. Each run of zero bytes shows
    // as one space, so that no text is lost and no control character reaches
    // the panel.
    QString text = QString::fromUtf8(bytes.constData(), bytes.size());
    int out = 0;
    bool inZeros = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isNull() && inZeros)
            continue;
        inZeros = c.isNull();
        text[out++] = inZeros ? QChar(QLatin1Char(' ')) : c;
    }
    text.truncate(out);
    return text.trimmed();
}
