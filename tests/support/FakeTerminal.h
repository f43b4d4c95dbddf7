#pragma once

// A scripted stand-in for the terminal, in-process: it records every request
// frame it receives and answers each with the bytes that the test queued,
// optionally in pieces, late, or followed by closing the connection.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

class QTcpSocket;

class FakeTerminal : public QObject
{
    Q_OBJECT
public:
    struct Reply
    {
        QByteArray bytes;
        int pieceSize = 0; // 0: all at once
        int delayMs = 0; // before the first piece, and between pieces
        bool closeAfter = false; // close the connection once sent
        // When above 0: the first `splitAt` bytes go at once, the rest
        // `restDelayMs` later (after a wait has given up, say), on the same
        // connection even when another one has come meanwhile.
        int splitAt = 0;
        int restDelayMs = 0;
    };

    explicit FakeTerminal(QObject* parent = nullptr);
    ~FakeTerminal() override;

    quint16 port() const { return m_server.serverPort(); }

    // Queues the answer to the next request that has none yet.
    void enqueue(const QByteArray& bytes);
    void enqueue(const Reply& reply);
    // Sends bytes now, unasked.
    void push(const QByteArray& bytes);
    // Closes the current connection from the terminal's side.
    void closeConnection();

    const QList<QByteArray>& requests() const { return m_requests; }
    QByteArray lastRequest() const
    {
        return m_requests.isEmpty() ? QByteArray() : m_requests.last();
    }
    int connectionsAccepted() const { return m_accepted; }
    bool hasPeer() const;
    void clearRequests() { m_requests.clear(); }

    // `bytes` one byte at a time, one every `everyMs` ms: a reply that keeps
    // a wait going while it barely moves.
    static Reply trickle(const QByteArray& bytes, int everyMs);

    // Answers by content where no reply is queued: the system information
    // names `serial`; a record page of any month holds `records` from its
    // index on, and after `replaceAfter` pages the month is `replacement`
    // instead; a delete of it leaves it empty.
    struct RecordMonth
    {
        QByteArray serial;
        QByteArray records; // wire::kRecordSize bytes each, in index order
        QByteArray replacement;
        int replaceAfter = -1; // record pages sent before the month is replaced; -1: never
    };
    void serveRecords(const RecordMonth& month);
    const RecordMonth& servedRecords() const { return m_month; }

    // Reply frames: header with the length field, then the payload.
    static QByteArray frame(const QByteArray& payload);
    static QByteArray status(quint8 code, const QByteArray& data = QByteArray());

signals:
    void requestReceived(const QByteArray& frame);

private:
    void onNewConnection();
    void onReadyRead();
    void sendReply(const Reply& reply);
    QByteArray answer(const QByteArray& request);
    void sendPieces(
        QPointer<QTcpSocket> peer, QByteArray rest, int pieceSize, int delayMs, bool closeAfter);

    QTcpServer m_server;
    QPointer<QTcpSocket> m_peer;
    QByteArray m_in;
    QList<QByteArray> m_requests;
    QList<Reply> m_queue;
    int m_accepted = 0;
    bool m_serving = false;
    RecordMonth m_month;
    int m_pagesSent = 0;
};
