#include "sim/TerminalServer.h"

#include "sim/ImageBank.h"
#include "sim/SimLog.h"
#include "wire/Wire.h"

#include <QTcpSocket>

#include <algorithm>
#include <sys/socket.h>
#include <utility>

using namespace wire;

namespace sim {

namespace {

constexpr int kPieceGapMs = 1;
// The flood follows its reply after a pause, so that it arrives between
// commands rather than as the tail of the reply.
constexpr int kFloodGapMs = 20;
constexpr char kFloodByte = 0x5A;
constexpr int kMaxPushQueue = 200;

} // namespace

struct TerminalServer::Reply
{
    QByteArray bytes;
    bool faulty = true; // whether the fault options apply to it
};

// One command connection, a child of its socket: it lives until the socket is
// deleted, and as the context of the socket's signals and of the delayed
// writes, nothing reaches it after that. Between the end of the connection
// and the socket's deferred deletion, `closed` stops the writes.
struct TerminalServer::Connection : QObject
{
    explicit Connection(QTcpSocket* s)
        : QObject(s)
        , socket(s)
    {
    }

    QTcpSocket* socket;
    QByteArray in;
    QList<Reply> pending; // replies not yet written, oldest first
    bool writing = false; // a reply is being delayed or written in pieces
    int replies = 0;
    bool closing = false; // no more requests are answered
    bool closed = false; // the socket has disconnected
};

TerminalServer::TerminalServer(const ModelOptions& options, QObject* parent)
    : QObject(parent)
    , m_model(options)
{
    ImageBank::shared(); // draw the frames now, not on the first image request
    connect(&m_server, &QTcpServer::newConnection, this, &TerminalServer::onNewConnection);
    m_clock.setInterval(kTickMs);
    connect(&m_clock, &QTimer::timeout, this, &TerminalServer::tick);
    m_clock.start();
    m_pushRetry.setSingleShot(true);
    m_pushRetry.setInterval(kPushRetryMs);
    connect(&m_pushRetry, &QTimer::timeout, this, &TerminalServer::openPush);
}

TerminalServer::~TerminalServer()
{
    for (Connection* c : std::exchange(m_connections, {})) {
        QTcpSocket* socket = c->socket;
        socket->disconnect();
        socket->abort();
        delete socket;
    }
    if (m_push)
        m_push->abort();
}

bool TerminalServer::listen(const QHostAddress& address, quint16 port)
{
    return m_server.listen(address, port);
}

bool TerminalServer::pushConnected() const
{
    return m_push && m_push->state() == QAbstractSocket::ConnectedState;
}

void TerminalServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        auto* c = new Connection(socket);
        // Room for a whole joint frame in the kernel, so one write hands it over.
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSendBuffer);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_connections.append(c);
        qCDebug(lcSim) << "command connection from" << socket->peerAddress().toString()
                       << socket->peerPort();
        connect(socket, &QTcpSocket::readyRead, c, [this, c] { onReadyRead(c); });
        connect(socket, &QTcpSocket::disconnected, c, [this, c] { drop(c); });
    }
}

void TerminalServer::onReadyRead(Connection* c)
{
    if (c->closing || c->closed) {
        c->socket->readAll();
        return;
    }
    c->in += c->socket->readAll();
    for (;;) {
        // Resynchronise on the frame start if the peer sent something else.
        const char magic[] = { char(kMagic0), char(kMagic1) };
        const int start = c->in.indexOf(QByteArray::fromRawData(magic, 2));
        if (start < 0) {
            c->in = c->in.right(c->in.endsWith(magic[0]) ? 1 : 0);
            return;
        }
        if (start > 0) {
            qCDebug(lcSim) << "skipped" << start << "bytes outside a frame";
            c->in.remove(0, start);
        }
        if (c->in.size() < kHeaderSize)
            return;
        const quint32 l = quint32(lengthField(c->in.constData(), c->in.size()));
        if (l == 0) {
            c->in.remove(0, kHeaderSize);
            answer(c, QByteArray());
            if (c->closed || c->closing)
                return;
            continue;
        }
        if (l + kHeaderSize > quint32(kSendBufferSize)) {
            // No request is that long; the rest of the stream cannot be trusted.
            qCDebug(lcSim) << "frame length" << l << "too large, closing";
            c->in.clear();
            answer(c, QByteArray());
            c->closing = true;
            pump(c);
            return;
        }
        if (quint32(c->in.size()) < l + kHeaderSize)
            return;
        const QByteArray frame = c->in.left(int(l) + kHeaderSize);
        c->in.remove(0, frame.size());
        answer(c, frame);
        // Answering may have ended the connection.
        if (c->closed || c->closing)
            return;
    }
}

void TerminalServer::answer(Connection* c, const QByteArray& frame)
{
    const quint8 code = frame.size() > kHeaderSize ? quint8(frame[kHeaderSize]) : 0;
    ++m_replyCount;
    const int n = m_replyCount - m_faults.soundReplies;
    const bool faulty = n > 0 && (m_faults.faultReplies <= 0 || n <= m_faults.faultReplies);
    QByteArray reply;
    const bool request = faulty && frame.size() > kHeaderSize;
    if (request && m_faults.statusSequence.contains(code)) {
        const QList<quint8>& statuses = m_faults.statusSequence[code];
        const int i = std::min(m_sequenced[code]++, int(statuses.size()) - 1);
        reply = TerminalModel::statusFrame(statuses.at(i));
    } else if (request && m_faults.forceStatus.contains(code)) {
        reply = TerminalModel::statusFrame(m_faults.forceStatus.value(code));
    } else {
        reply = m_model.handle(frame);
        if (faulty && frame.size() > kHeaderSize && m_faults.garbage.contains(code))
            reply = garbageFor(reply);
    }
    c->pending.append({ reply, faulty });
    emit requestHandled(code);
    pump(c);
    if (m_model.pushGeneration() != m_pushGeneration)
        followPushAddress();
    flushPush();
}

void TerminalServer::pump(Connection* c)
{
    if (c->writing || c->closed)
        return;
    if (c->pending.isEmpty()) {
        if (c->closing)
            c->socket->disconnectFromHost();
        return;
    }
    const Reply reply = c->pending.takeFirst();
    if (reply.faulty && m_faults.delayMs > 0) {
        c->writing = true;
        QTimer::singleShot(m_faults.delayMs, c, [this, c, reply] {
            if (!c->closed)
                writeReply(c, reply, 0);
        });
        return;
    }
    writeReply(c, reply, 0);
}

void TerminalServer::writeReply(Connection* c, const Reply& reply, int offset)
{
    if (reply.faulty && m_faults.cutAfter > 0 && m_faults.cutAfter < reply.bytes.size()) {
        // The terminal goes away in the middle of its answer.
        qCDebug(lcSim) << "closing after" << m_faults.cutAfter << "bytes of a reply";
        c->socket->write(reply.bytes.left(m_faults.cutAfter));
        c->pending.clear();
        c->closing = true;
        c->writing = false;
        c->socket->disconnectFromHost();
        return;
    }
    const int piece = reply.faulty ? m_faults.pieceSize : 0;
    if (piece <= 0) {
        sendWhole(c->socket, reply.bytes);
        replyDone(c, reply);
        return;
    }
    const int n = std::min(piece, int(reply.bytes.size()) - offset);
    c->socket->write(reply.bytes.constData() + offset, n);
    c->socket->flush();
    if (offset + n >= reply.bytes.size()) {
        replyDone(c, reply);
        return;
    }
    c->writing = true;
    QTimer::singleShot(kPieceGapMs, c, [this, c, reply, offset, n] {
        if (!c->closed)
            writeReply(c, reply, offset + n);
    });
}

void TerminalServer::sendWhole(QTcpSocket* socket, const QByteArray& bytes)
{
    // A frame goes to the kernel at once when nothing is queued before it:
    // the socket's own write would copy it into its buffer first and send it
    // only on the next pass of the event loop, which delays every image.
    qint64 sent = 0;
    if (socket->bytesToWrite() == 0 && socket->socketDescriptor() >= 0) {
        sent = ::send(int(socket->socketDescriptor()), bytes.constData(), size_t(bytes.size()),
            MSG_DONTWAIT | MSG_NOSIGNAL);
        sent = std::max<qint64>(sent, 0);
    }
    if (sent < bytes.size())
        socket->write(bytes.constData() + sent, bytes.size() - sent);
}

void TerminalServer::replyDone(Connection* c, const Reply& reply)
{
    c->writing = false;
    ++c->replies;
    if (reply.faulty && m_faults.floodBytes > 0)
        QTimer::singleShot(kFloodGapMs, c, [this, c] {
            if (!c->closed)
                flood(c);
        });
    if (reply.faulty && m_faults.closeAfter > 0 && c->replies >= m_faults.closeAfter) {
        qCDebug(lcSim) << "closing after" << c->replies << "replies";
        c->pending.clear();
        c->closing = true;
    }
    pump(c);
}

void TerminalServer::flood(Connection* c)
{
    qCDebug(lcSim) << "flooding" << m_faults.floodBytes << "unasked bytes";
    c->socket->write(QByteArray(m_faults.floodBytes, kFloodByte));
}

void TerminalServer::drop(Connection* c)
{
    if (c->closed)
        return;
    c->closed = true;
    m_connections.removeOne(c);
    qCDebug(lcSim) << "command connection closed";
    c->socket->deleteLater(); // and the connection with it
}

QByteArray TerminalServer::garbageFor(const QByteArray& reply)
{
    QByteArray out(std::max(int(reply.size()), kMinFrame), Qt::Uninitialized);
    quint64 s = m_model.options().seed * 0x9e3779b97f4a7c15ULL + ++m_garbageCount;
    for (char& ch : out) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        ch = char(s >> 56);
    }
    return out;
}

// ---- the terminal's clock and its pushed messages ------------------------

void TerminalServer::tick()
{
    m_model.advance(kTickMs);
    if (m_model.pushGeneration() != m_pushGeneration)
        followPushAddress();
    flushPush();
}

void TerminalServer::followPushAddress()
{
    m_pushGeneration = m_model.pushGeneration();
    m_pushRetry.stop();
    if (m_push) {
        m_push->disconnect(this);
        m_push->abort();
        m_push->deleteLater();
    }
    m_pushQueue.clear();
    if (m_model.pushPort() != 0)
        openPush();
}

void TerminalServer::openPush()
{
    if (m_model.pushPort() == 0)
        return;
    if (m_push) {
        m_push->disconnect(this);
        m_push->deleteLater();
    }
    m_push = new QTcpSocket(this);
    const QHostAddress address(m_model.pushAddress());
    const quint16 port = m_model.pushPort();
    qCDebug(lcSim) << "pushing messages to" << address.toString() << port;
    connect(m_push, &QTcpSocket::connected, this, [this] {
        qCDebug(lcSim) << "message connection open";
        m_pushQueue.prepend(m_model.helloMessage());
        flushPush();
    });
    connect(m_push, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        qCDebug(lcSim) << "message connection:" << e
                       << (m_push ? m_push->errorString() : QString());
        if (!m_pushRetry.isActive())
            m_pushRetry.start();
    });
    // A terminal has one address: its messages come from the address it
    // listens on, so that terminals on several loopback addresses can be told apart.
    const QHostAddress own = m_server.serverAddress();
    if (own != QHostAddress::Any && own != QHostAddress::AnyIPv4 && own != QHostAddress::AnyIPv6)
        m_push->bind(own);
    m_push->connectToHost(address, port);
}

void TerminalServer::flushPush()
{
    const QList<QByteArray> lines = m_model.takeMessages();
    if (m_model.pushPort() == 0)
        return; // no address: the terminal has nobody to tell
    m_pushQueue += lines;
    while (m_pushQueue.size() > kMaxPushQueue)
        m_pushQueue.removeFirst();
    if (!pushConnected())
        return;
    for (const QByteArray& line : qAsConst(m_pushQueue))
        m_push->write(line);
    m_pushQueue.clear();
}

} // namespace sim
