// CmdClient's exchange machinery: the connection and its waits, keeping the
// link in step with the replies, and sending frames. The reply patterns that
// the commands use are in link/CmdClientReplies.cpp, the one-method-per-command
// bodies in link/CmdClientCommands.cpp.

#include "link/CmdClient.h"

#include "link/LinkLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace wire;

namespace {

constexpr int kConnectTimeoutMs = 5000;
constexpr int kDisconnectTimeoutMs = 3000;
// Reserved once so that emptying and refilling the reply buffer for every
// frame reuses the same memory (a joint image is 777605 bytes).
constexpr int kReplyReserve = 1 << 20;
constexpr int kReceiveBuffer = 2 << 20;

} // namespace

CmdClient::CmdClient(QObject* parent)
    : QObject(parent)
    , m_socket(new QTcpSocket(this))
    , m_send(kSendBufferSize, 0)
{
    m_reply.reserve(kReplyReserve);
    connect(m_socket, &QTcpSocket::connected, this, &CmdClient::connected);
    connect(m_socket, &QTcpSocket::disconnected, this, &CmdClient::disconnected);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &CmdClient::bytesWritten);
    connect(m_socket, &QTcpSocket::readyRead, this, &CmdClient::readyRead);
}

CmdClient::~CmdClient()
{
    dropConnection();
}

void CmdClient::connected() { }

void CmdClient::disconnected()
{
    // Our own disconnects clear the flag first: only the terminal's close is
    // reported here, at once. The next command still fails when it sends.
    if (!m_connected)
        return;
    m_connected = false;
    // During a command (or a connect) the line waits for the command's own
    // lines: before a failure's, after a success's.
    if (m_busy)
        m_closeOwed = true;
    else
        sayClosed();
}

void CmdClient::sayClosed()
{
    m_closeOwed = false;
    hint(tr("The terminal closed the connection."));
}

void CmdClient::sayOwedClose()
{
    if (m_closeOwed && !m_busy)
        sayClosed();
}

void CmdClient::dropConnection()
{
    const bool was = m_connected;
    m_connected = false;
    if (was)
        m_socket->disconnectFromHost();
}

void CmdClient::bytesWritten(qint64) { }

void CmdClient::readyRead()
{
    const qint64 available = m_socket->bytesAvailable();
    qCDebug(lcLink).nospace() << "SDK: " << available;
    if (available <= 0) {
        // The socket is unbuffered: a notification with nothing to read is
        // the peer's end of stream, and only a read makes the socket see it
        // (and report it to the next write). It emits no disconnected() then,
        // so the close is reported from here.
        char probe;
        const qint64 got = m_socket->read(&probe, 1);
        if (got == 1 && m_waiting && m_reply.size() < replyLimit()) {
            m_reply.append(probe);
            ++m_received;
        } else if (got == 1 && !m_waiting)
            discard(1);
        else if (got < 0 || m_socket->state() == QAbstractSocket::UnconnectedState)
            disconnected();
        return;
    }
    if (!m_waiting) {
        // Bytes outside a wait are no reply of the next request: dropping them
        // here keeps a chattering peer from growing the buffer between commands.
        discard(std::max<qint64>(m_socket->skip(available), 0));
        return;
    }
    // During a wait the buffer takes what fits under the limit; the rest of a
    // flood is dropped, and the wait decides on what it holds.
    const int old = m_reply.size();
    const qint64 want = std::min<qint64>(available, std::max<qint64>(replyLimit() - old, 0));
    if (want > 0) {
        m_reply.resize(old + int(want));
        const qint64 got = m_socket->read(m_reply.data() + old, want);
        m_reply.resize(old + int(std::max<qint64>(got, 0)));
        m_received += std::max<qint64>(got, 0);
    }
    if (want < available)
        m_received += std::max<qint64>(m_socket->skip(available - want), 0);
}

void CmdClient::discard(qint64 bytes)
{
    const qint64 tail = std::min(bytes, m_owed);
    m_owed -= tail;
    m_leftOver += bytes - tail;
}

void CmdClient::hint(const QString& line)
{
    emit hintLine(line);
}

void CmdClient::note(const QString& line)
{
    emit linkNote(line);
    emit hintLine(line);
}

QString CmdClient::message(const char* text) const
{
    return QCoreApplication::translate("CmdClient", text);
}

bool CmdClient::connectDevice(const char* host, quint16 port)
{
    // A connect takes up to 5 s (and 3 s to end the old connection): the
    // window shows it as busy and drops the input given meanwhile.
    setBusy(true);
    const bool ok = connectTo(host, port);
    setBusy(false);
    return ok;
}

bool CmdClient::connectTo(const char* host, quint16 port)
{
    if (m_connected) {
        dropConnection();
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            waitForSocket(false, kDisconnectTimeoutMs);
    }
    // A socket left half-open (a dropped peer, an attempt that timed out) is
    // reset so that the new connection starts clean.
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    QElapsedTimer clock;
    clock.start();
    m_connectError.clear();
    const QHostAddress address = resolve(QString::fromUtf8(host), kConnectTimeoutMs);
    const int left = kConnectTimeoutMs - int(clock.elapsed());
    if (!address.isNull() && left > 0 && openSocket(address, port, left)) {
        m_connectError.clear();
        hint(tr("Device connected."));
        return true;
    }
    if (m_connectError.isEmpty())
        m_connectError = tr("no answer within %1 s").arg(kConnectTimeoutMs / 1000);
    hint(tr("Connecting failed."));
    return false;
}

bool CmdClient::openSocket(const QHostAddress& address, quint16 port, int timeoutMs)
{
    // Unbuffered: replies are read from the kernel straight into the reply
    // buffer, and a request leaves in the write itself. A joint frame is
    // then copied once instead of passing through the socket's own buffer.
    m_socket->connectToHost(address, port, QIODevice::ReadWrite | QIODevice::Unbuffered);
    if (!waitForSocket(true, timeoutMs)) {
        // A refusal (or an unreachable network) ends the attempt with its
        // reason; a time-out leaves none.
        if (m_socket->state() == QAbstractSocket::UnconnectedState
            && m_socket->error() != QAbstractSocket::UnknownSocketError)
            m_connectError = m_socket->error() == QAbstractSocket::ConnectionRefusedError
                ? tr("the connection was refused")
                : m_socket->errorString();
        // Stop the attempt, so that it cannot complete later behind the window's back.
        m_socket->abort();
        m_connected = false;
        return false;
    }
    // Room in the kernel for a whole joint frame: it then arrives in full
    // while the wait sleeps between two polls.
    m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBuffer);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_peer = address.toString();
    m_peerPort = port;
    m_owed = 0;
    m_leftOver = 0;
    m_inStep = true;
    m_connected = true;
    return true;
}

bool CmdClient::waitForSocket(bool connected, int timeoutMs)
{
    const QAbstractSocket::SocketState wanted
        = connected ? QAbstractSocket::ConnectedState : QAbstractSocket::UnconnectedState;
    // Polled with the events in between (not user input), as the command
    // waits do: the window keeps painting and shows that it is busy.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const QAbstractSocket::SocketState state = m_socket->state();
        if (state == wanted)
            return true;
        // A refused connect ends at once.
        if (state == QAbstractSocket::UnconnectedState)
            return false;
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return false;
        // The socket's own notifiers move it on; its blocking waits would
        // abort the attempt when a slice ran out.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (m_socket->state() != wanted)
            QThread::usleep(kPollSleepUs);
    }
}

bool CmdClient::bringInStep()
{
    // What the kernel holds but no notification has delivered yet.
    if (m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesAvailable() > 0)
        discard(std::max<qint64>(m_socket->skip(m_socket->bytesAvailable()), 0));
    if (m_owed > 0)
        m_inStep = false;
    if (m_leftOver > 0) {
        note(tr("%1 bytes left over from an earlier reply were dropped.").arg(m_leftOver));
        m_leftOver = 0;
    }
    // A connection that the terminal closed stays as it is: the send reports it.
    if (m_inStep || !m_connected)
        return true;
    note(tr("The last reply did not arrive whole; reconnecting, so that its late bytes cannot "
            "be read as the next reply."));
    m_connected = false;
    m_socket->abort();
    if (openSocket(QHostAddress(m_peer), m_peerPort, kConnectTimeoutMs))
        return true;
    hint(tr("Connecting failed."));
    return false;
}

void CmdClient::settle(bool whole)
{
    const qint64 length = lengthField(m_reply.constData(), m_reply.size());
    if (!whole || length < 0 || !startsLikeFrame(m_reply.constData(), m_reply.size())) {
        m_inStep = false;
        m_owed = 0;
        return;
    }
    // A wait that ended before its frame did (a fixed-size reply that
    // announces more, a cap) is in step once the rest has been dropped.
    m_owed = std::max<qint64>(kHeaderSize + length - m_received, 0);
}

QHostAddress CmdClient::resolve(const QString& host, int timeoutMs)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return literal;
    // A host name: QTcpSocket::waitForConnected would look it up in a blocking
    // call that its time-out does not bound. Look it up in the background and
    // poll for the answer as the command waits do, within the connect's time.
    struct Lookup
    {
        bool done = false;
        QHostInfo info;
    };
    const auto lookup = std::make_shared<Lookup>();
    const int id = QHostInfo::lookupHost(host, this, [lookup](const QHostInfo& info) {
        lookup->info = info;
        lookup->done = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!lookup->done && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!lookup->done)
            QThread::usleep(kPollSleepUs);
    }
    if (!lookup->done) {
        QHostInfo::abortHostLookup(id);
        m_connectError = tr("the host name %1 was not resolved within %2 s")
                             .arg(host, QString::number(timeoutMs / 1000));
        return {};
    }
    const QList<QHostAddress> found = lookup->info.addresses();
    if (found.isEmpty()) {
        m_connectError
            = tr("the host name %1 does not resolve (%2)").arg(host, lookup->info.errorString());
        return {};
    }
    // An IPv4 address first: the listening panel tells the terminal an IPv4 address.
    for (const QHostAddress& a : found)
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
    return found.isEmpty() ? QHostAddress() : found.first();
}

void CmdClient::setPatient(bool patient)
{
    m_patient = patient;
}

bool CmdClient::replyArrived() const
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    const qint64 length = lengthField(m_reply.constData(), m_reply.size());
    return length >= 0 && m_reply.size() >= kHeaderSize + length;
}

int CmdClient::replyStatus() const
{
    return replyArrived() && m_reply.size() > kHeaderSize ? quint8(m_reply.at(kHeaderSize)) : -1;
}

QHostAddress CmdClient::peerAddress() const
{
    return m_connected ? m_socket->peerAddress() : QHostAddress();
}

bool CmdClient::disconnectDevice()
{
    dropConnection();
    hint(tr("The connection is abandoned."));
    return true;
}

bool CmdClient::sendPacket(quint32 length)
{
    if (length < quint32(kMinFrame))
        return false;
    if (!fits(length))
        return false;
    writeHeader(m_send.data(), length);
    const qint64 written
        = m_socket->write(reinterpret_cast<const char*>(m_send.data()), qint64(length));
    if (written == qint64(length))
        return true;
    hint(tr("Fail to send the data packet：%1").arg(written));
    return false;
}

template <typename Done> bool CmdClient::poll(int polls, Done done)
{
    m_reply.resize(0);
    m_received = 0;
    m_waiting = true;
    m_slowMs = -1;
    QElapsedTimer clock;
    clock.start();
    // Since the reply's first byte, for the rate floor of a patient wait.
    QElapsedTimer coming;
    const qint64 deadline = waitDeadlineMs(polls);
    qint64 seen = 0;
    for (int i = 0; i < polls; ++i) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (m_patient && m_received > seen) {
            // Bytes are still coming: the wait starts over from here.
            if (seen == 0)
                coming.start();
            seen = m_received;
            i = 0;
            clock.restart();
        }
        // Bytes that cannot begin a frame end the wait at once: they are no
        // reply to this request.
        if (!startsLikeFrame(m_reply.constData(), m_reply.size()))
            break;
        if (done()) {
            m_waiting = false;
            qCDebug(lcLink).nospace() << "success data num: " << m_reply.size();
            return true;
        }
        if (clock.elapsed() >= deadline)
            break;
        // A trickle would restart the wait for hours.
        if (coming.isValid() && belowRateFloor(coming.elapsed(), m_received, m_minRate)) {
            m_slowMs = coming.elapsed();
            break;
        }
        QThread::usleep(kPollSleepUs);
    }
    m_waiting = false;
    qCDebug(lcLink).nospace() << "fail data num: " << m_reply.size();
    return false;
}

bool CmdClient::waitAck(int minBytes, int polls)
{
    return poll(polls, [&] { return m_reply.size() >= minBytes; });
}

bool CmdClient::waitPacket(int capBytes, int polls, qint64 fitBytes)
{
    return poll(polls,
        [&] { return packetComplete(m_reply.constData(), m_reply.size(), capBytes, fitBytes); });
}

bool CmdClient::begin()
{
    if (!m_busy)
        return true;
    hint(tr("Another command is still waiting for the terminal; try again when it is done."));
    return false;
}

void CmdClient::setBusy(bool busy)
{
    // The end of a wait is announced while the client still counts as busy:
    // whatever runs during the announcement (the window drains the input it
    // held back) cannot start a command before this one has read its reply.
    if (busy)
        m_busy = true;
    emit busyChanged(busy);
    if (busy)
        return;
    m_busy = false;
    // The caller's lines are written when it returns: a close that happened
    // meanwhile is said on the next turn of the event loop, at the latest
    // before the next command.
    if (m_closeOwed)
        QTimer::singleShot(0, this, &CmdClient::sayOwedClose);
}

bool CmdClient::fits(qint64 length)
{
    if (length <= kSendBufferSize)
        return true;
    hint(tr("The request of %1 bytes does not fit the %2-byte send buffer; nothing was sent.")
             .arg(length)
             .arg(kSendBufferSize));
    return false;
}

bool CmdClient::exchange(Op op, quint32 length, qint64 fitBytes)
{
    if (!begin())
        return false;
    sayOwedClose();
    const CommandSpec& s = spec(op);
    setBusy(true);
    m_send[kHeaderSize] = s.code;
    if (op == Op::GetTofDist)
        m_reply.resize(0);
    const bool sent = bringInStep() && sendPacket(length);
    bool ok = sent
        && (s.waitKind == WaitKind::Ack ? waitAck(s.wait, s.polls)
                                        : waitPacket(s.wait, s.polls, fitBytes));
    // A close that failed the command explains its failure: said first.
    if (m_closeOwed && !ok)
        sayClosed();
    if (!ok && m_slowMs >= 0)
        note(tr("The terminal's reply to %1 came too slowly: %2 bytes in %3 s, below the %4 "
                "bytes a second a reply must keep after its first second; the wait was ended.")
                 .arg(QLatin1String(s.name))
                 .arg(m_received)
                 .arg(double(m_slowMs) / 1000, 0, 'f', 1)
                 .arg(m_minRate));
    if (sent) {
        settle(ok);
        if (!startsLikeFrame(m_reply.constData(), m_reply.size()))
            reportMalformed(op);
        else if (!ok && s.ackMessage)
            hint(tr("Fail to accept ACK."));
    }
    setBusy(false);
    return ok;
}
