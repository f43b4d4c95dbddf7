/*
 * Plays the device end of a TCP connection on localhost: incoming bytes gather until a frame is
 * whole, then it is recorded, announced and answered. A queued reply goes first, the served record
 * month comes next, and with neither the request stays unanswered. Replies pass through
 * sendReply() into sendPieces(), which writes at once or by timer. All of it runs on Qt signals
 * and timers, so a test must let events be processed to get an answer.
 */
#include "FakeTerminal.h"

#include "wire/Wire.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

FakeTerminal::FakeTerminal(QObject* parent)
    : QObject(parent)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &FakeTerminal::onNewConnection);
}

FakeTerminal::~FakeTerminal()
{
    if (m_peer)
        m_peer->abort();
}

void FakeTerminal::enqueue(const QByteArray& bytes)
{
    Reply r;
    r.bytes = bytes;
    enqueue(r);
}

void FakeTerminal::enqueue(const Reply& reply)
{
    m_queue.append(reply);
}

void FakeTerminal::push(const QByteArray& bytes)
{
    if (m_peer)
        m_peer->write(bytes);
}

void FakeTerminal::closeConnection()
{
    if (m_peer)
        m_peer->disconnectFromHost();
}

bool FakeTerminal::hasPeer() const
{
    // The socket object outlives its disconnect until deleteLater() runs, so a non-null pointer
    // alone does not prove a connection.
    return m_peer && m_peer->state() == QAbstractSocket::ConnectedState;
}

FakeTerminal::Reply FakeTerminal::trickle(const QByteArray& bytes, int everyMs)
{
    Reply r;
    r.bytes = bytes;
    r.pieceSize = 1;
    r.delayMs = everyMs;
    return r;
}

QByteArray FakeTerminal::frame(const QByteArray& payload)
{
    QByteArray f(wire::kHeaderSize, 0);
    wire::writeHeader(
        reinterpret_cast<quint8*>(f.data()), quint32(payload.size() + wire::kHeaderSize));
    return f + payload;
}

QByteArray FakeTerminal::status(quint8 code, const QByteArray& data)
{
    return frame(QByteArray(1, char(code)) + data);
}

void FakeTerminal::onNewConnection()
{
    while (QTcpSocket* s = m_server.nextPendingConnection()) {
        ++m_accepted;
        if (m_peer)
            m_peer->deleteLater();
        m_peer = s;
        // Part of a frame left from the previous connection would otherwise be read as the start
        // of this one's first frame.
        m_in.clear();
        connect(s, &QTcpSocket::readyRead, this, &FakeTerminal::onReadyRead);
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
}

void FakeTerminal::onReadyRead()
{
    if (!m_peer)
        return;
    m_in += m_peer->readAll();
    for (;;) {
        // The length counts only what follows the header. One read may bring several frames or a
        // part of one: whole frames are taken in turn, the rest waits for the next readyRead.
        const qint64 l = wire::lengthField(m_in.constData(), m_in.size());
        if (l < 0 || m_in.size() < l + wire::kHeaderSize)
            return;
        const QByteArray f = m_in.left(int(l) + wire::kHeaderSize);
        m_in.remove(0, f.size());
        m_requests.append(f);
        // The queue is looked at after this signal, so a directly connected slot can still enqueue
        // the answer to this very request.
        emit requestReceived(f);
        if (!m_queue.isEmpty())
            sendReply(m_queue.takeFirst());
        else if (m_serving)
            sendReply({ answer(f) });
    }
}

void FakeTerminal::serveRecords(const RecordMonth& month)
{
    m_serving = true;
    m_month = month;
    m_pagesSent = 0;
}

QByteArray FakeTerminal::answer(const QByteArray& request)
{
    const auto* frame = reinterpret_cast<const quint8*>(request.constData());
    const quint8 code = request.size() > wire::kHeaderSize ? frame[wire::kHeaderSize] : 0;
    if (code == wire::spec(wire::Op::GetSysInfo).code)
        return status(0, "{\"dev_serial\":\"" + m_month.serial + "\"}");
    if (code == wire::spec(wire::Op::DelRecord).code)
        m_month.records.clear();
    if (code != wire::spec(wire::Op::ReadRecord).code
        || request.size() < wire::ReadRecordFrame::kLength)
        return status(0);
    // With replaceAfter 2, two pages come from the first records and the third from the
    // replacement; -1 then keeps the swap from happening again.
    if (m_month.replaceAfter >= 0 && m_pagesSent >= m_month.replaceAfter) {
        m_month.records = m_month.replacement;
        m_month.replaceAfter = -1;
    }
    ++m_pagesSent;
    const qint64 held = m_month.records.size() / wire::kRecordSize;
    const qint64 start = wire::getU32(frame + wire::ReadRecordFrame::kStart);
    // With 120 records held and start 118, count is at most 2; a start past the end gives a
    // negative difference, raised to 0, hence an empty page.
    const qint64 count = qBound(qint64(0), held - start, qint64(wire::kRecordPageMax));
    QByteArray data(wire::kRecordPageHead, '\0');
    wire::putU16(reinterpret_cast<quint8*>(data.data()), quint16(count));
    data += m_month.records.mid(int(start * wire::kRecordSize), int(count * wire::kRecordSize));
    return status(0, data);
}

void FakeTerminal::sendReply(const Reply& reply)
{
    // A split takes precedence over pieceSize and delayMs. For 10 bytes and splitAt 4, 4 go now
    // and 6 after restDelayMs; only the second part may close the connection.
    if (reply.splitAt > 0 && reply.splitAt < reply.bytes.size()) {
        sendPieces(m_peer, reply.bytes.left(reply.splitAt), reply.splitAt, 0, false);
        sendPieces(m_peer, reply.bytes.mid(reply.splitAt), reply.bytes.size(), reply.restDelayMs,
            reply.closeAfter);
        return;
    }
    const int piece = reply.pieceSize > 0 ? reply.pieceSize : reply.bytes.size();
    sendPieces(m_peer, reply.bytes, piece, reply.delayMs, reply.closeAfter);
}

void FakeTerminal::sendPieces(
    QPointer<QTcpSocket> peer, QByteArray rest, int pieceSize, int delayMs, bool closeAfter)
{
    // A reply goes to the connection its request came on.
    auto step = [this, peer, rest, pieceSize, delayMs, closeAfter]() {
        if (!peer)
            return;
        peer->write(rest.left(pieceSize));
        peer->flush();
        const QByteArray more = rest.mid(pieceSize);
        if (!more.isEmpty())
            sendPieces(peer, more, pieceSize, delayMs, closeAfter);
        else if (closeAfter)
            peer->disconnectFromHost();
    };
    // Three bytes with pieceSize 1 and delayMs 50 leave at about 50, 100 and 150 ms, each step
    // scheduling the next.
    if (delayMs > 0 || pieceSize < rest.size())
        QTimer::singleShot(delayMs, this, step);
    else
        step();
}
