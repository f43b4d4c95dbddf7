#pragma once

// Receives what the terminal sends on its own initiative: a TCP server that
// keeps one connection, from the terminal's address only, and reports every
// delivery of bytes as one text line (textLine) and as bytes (received).
// manovactl's site listener gives it the addresses of many terminals: it then
// keeps one connection from each, by the same rules.

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>

#include "wire/LineBounds.h"

class QTcpServer;
class QTcpSocket;
class QTimer;

class WatchServer : public QObject
{
    Q_OBJECT
public:
    // What one delivery may bring in at most; bytes past it wait in the
    // system's buffer for the next.
    static constexpr qint64 kDeliveryRead = 1 << 20;
    // Bytes of one delivery that its line shows; the rest is counted. Room is
    // left for "Data In:" and the note, so the line stays within the log's
    // bound.
    static constexpr int kDeliveryShown = wire::kLineLimit - 256;
    // Repeated refusals of one address show one line, then at most one line
    // per this many milliseconds with their count.
    static constexpr int kRefusedLineMs = 10000;
    // Addresses whose refusals are counted one by one; past this, together.
    static constexpr int kRefusedAddresses = 256;
    // TCP keep-alive on the held connection: probes after this many seconds
    // without traffic, this many seconds apart, this many unanswered before
    // the system drops it; a terminal that lost power frees the slot within
    // about a minute.
    static constexpr int kKeepAliveIdleS = 20;
    static constexpr int kKeepAliveIntervalS = 5;
    static constexpr int kKeepAliveCount = 4;
    // A held connection that has brought nothing for this long gives the
    // slot to the terminal when it connects again; a live one keeps it.
    static constexpr int kQuietHoldMs = 30000;
    // After a failed accept (out of file descriptors), accepting is tried
    // again this often until it succeeds.
    static constexpr int kAcceptRetryMs = 1000;

    // Its lines leave through textLine(); the window writes them into the
    // listening panel's text (hintlog::attach).
    explicit WatchServer(QObject* parent = nullptr);

    // Starts listening on every local IPv4 address. A port that cannot be
    // taken leaves the server not listening, with a line that says why; true
    // when listening (also when it already was).
    bool startListen(quint16 port);
    void stopListen();
    // The local IPv4 address that shares the terminal's first three octets.
    bool getLocalAddr(quint8* out, const QString& deviceIp);

    // The only address a connection is accepted from: the terminal's. Until
    // one is set, every connection is refused.
    void setExpectedPeer(const QHostAddress& address);
    QHostAddress expectedPeer() const { return m_expected; }
    // The addresses connections are accepted from, one held connection from
    // each (a site's terminals); replaces the expected peer.
    void setAllowedPeers(const QList<QHostAddress>& addresses);

    bool isListening() const { return m_listening; }
    // The port actually listened on (0 when not listening).
    quint16 serverPort() const;
    int connectionCount() const { return int(m_conns.size()); }
    // Connections refused since listening started, from addresses not allowed.
    int refusedCount() const { return m_refusedTotal; }

    // The text of one delivery of bytes as the listening panel shows it:
    // UTF-8, each run of zero bytes as one space, trimmed.
    static QString dataText(const QByteArray& bytes);
    // The listening panel's line for one delivery: its text after "Data In:".
    static QString dataLine(const QByteArray& bytes);

    // The interval between two count lines of refused connections (tests).
    void setRefusedLineInterval(int ms) { m_refusedLineMs = ms; }
    // How long a held connection may stay quiet before a new connection from
    // the terminal takes its place (tests).
    void setQuietHoldLimit(int ms) { m_quietHoldMs = ms; }
    // The interval between two attempts to accept after a failure (tests).
    void setAcceptRetryInterval(int ms);
signals:
    // One line for the listening panel, in order. `trouble` marks a line
    // about messages that may have been lost (a held connection closed, a
    // connection that could not be accepted): manovactl always shows those.
    void textLine(const QString& line, bool trouble = false);
    // One delivery of bytes from the terminal's connection.
    void received(const QHostAddress& peer, quint16 peerPort, const QByteArray& bytes);
    // A connection from `peer` is held (as an IPv4 address where it is one);
    // `again` when an earlier held connection from it ended (closed, or left
    // quiet and given way): the terminal came back, after a reboot, say.
    void peerConnected(const QHostAddress& peer, bool again);

public slots:
    void newConnAct();
    void disconnAct();
    void dataReadyAct();

private:
    struct Held
    {
        QTcpSocket* socket = nullptr;
        qint64 heardAtMs = 0; // when it was taken or last brought bytes
    };

    bool fromTerminal(const QTcpSocket* socket) const;
    QString listenFailedLine(quint16 port) const;
    // The held connection from the address of `socket`, or -1.
    int heldFrom(const QTcpSocket* socket) const;
    // Makes `socket` a held connection.
    void take(QTcpSocket* socket);
    // Whether held connection `i` has brought nothing for the quiet limit
    // and has nothing waiting to be read.
    bool heldIsQuiet(int i) const;
    // Closes held connection `i`, with a line, so that another can be taken.
    void dropQuietHeld(int i);
    // One delivery from held connection `i`.
    void deliver(int i);
    // Accepting paused after a failure: one line per episode, a retry later.
    void acceptFailed();
    void retryAccept();
    // Shows a refused connection, or counts it when its address had a line
    // within the interval.
    void refused(const QTcpSocket* socket);
    // One line per address whose refusals were counted since its last line
    // and whose interval is over; keeps the timer running while any wait.
    void showRefusedCounts();

    struct Refusals
    {
        qint64 lineAtMs = 0; // when its last line was shown
        int count = 0; // refused since then
    };

    QTcpServer* m_server = nullptr;
    bool m_listening = false;
    QList<Held> m_conns;
    QHostAddress m_expected;
    QSet<QHostAddress> m_allowed; // IPv4 addresses as IPv4, not mapped into IPv6
    QSet<QHostAddress> m_seen; // addresses that had a held connection (as m_allowed)
    int m_refusedTotal = 0;
    QHash<QString, Refusals> m_refused;
    QElapsedTimer m_clock;
    QTimer* m_refusedTimer = nullptr;
    int m_refusedLineMs = kRefusedLineMs;
    int m_quietHoldMs = kQuietHoldMs;
    QTimer* m_acceptRetryTimer = nullptr;
    bool m_acceptFailing = false; // an episode of failed accepts is shown
};
