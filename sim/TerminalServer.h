#pragma once

// The simulated terminal on the network: accepts command connections, cuts
// the byte stream into request frames, asks the model and writes its reply,
// with optional faults for tests. It also pushes the model's messages to the
// address that command 0x08 gave.

#include "sim/TerminalModel.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

namespace sim {

// Faults applied to replies, for tests of the tool's error paths.
struct FaultOptions
{
    int pieceSize = 0; // > 0: write each reply in pieces of this many bytes
    int delayMs = 0; // wait before each reply
    int closeAfter = 0; // > 0: close a connection after this many replies
    QHash<quint8, quint8> forceStatus; // command code -> status sent instead of executing it
    // command code -> statuses for its requests in turn, the last one repeating
    QHash<quint8, QList<quint8>> statusSequence;
    QSet<quint8> garbage; // command codes answered with random bytes of the reply's length
    // > 0: the faults above apply only to the first this many replies, counted
    // over all connections; later replies are sound, as from a terminal that
    // has recovered.
    int faultReplies = 0;
    int soundReplies = 0; // the faults start after this many sound replies
    int floodBytes = 0; // > 0: this many unasked bytes follow each faulty reply
    int cutAfter = 0; // > 0: send only this many bytes of a faulty reply, then close
};

class TerminalServer : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 20086;
    static constexpr int kTickMs = 100; // the model's clock step
    static constexpr int kPushRetryMs = 2000;
    static constexpr int kSendBuffer = 2 << 20;

    explicit TerminalServer(
        const ModelOptions& options = ModelOptions(), QObject* parent = nullptr);
    ~TerminalServer() override;

    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 serverPort() const { return m_server.serverPort(); }
    QHostAddress serverAddress() const { return m_server.serverAddress(); }
    QString errorString() const { return m_server.errorString(); }

    void setFaults(const FaultOptions& faults) { m_faults = faults; }
    const FaultOptions& faults() const { return m_faults; }

    TerminalModel& model() { return m_model; }
    int connectionCount() const { return m_connections.size(); }
    bool pushConnected() const;

signals:
    // One request frame answered (or its reply scheduled).
    void requestHandled(quint8 code);

private:
    struct Connection;

    void onNewConnection();
    void onReadyRead(Connection* c);
    void answer(Connection* c, const QByteArray& frame);
    void pump(Connection* c);
    struct Reply;
    void writeReply(Connection* c, const Reply& reply, int offset);
    void replyDone(Connection* c, const Reply& reply);
    static void sendWhole(QTcpSocket* socket, const QByteArray& bytes);
    void flood(Connection* c);
    void drop(Connection* c);
    QByteArray garbageFor(const QByteArray& reply);

    void tick();
    void followPushAddress();
    void openPush();
    void flushPush();

    TerminalModel m_model;
    FaultOptions m_faults;
    QTcpServer m_server;
    QList<Connection*> m_connections;
    QTimer m_clock;
    quint64 m_garbageCount = 0;
    int m_replyCount = 0; // replies formed so far, over all connections
    QHash<quint8, int> m_sequenced; // requests answered from statusSequence, by code

    QPointer<QTcpSocket> m_push;
    int m_pushGeneration = 0;
    QList<QByteArray> m_pushQueue;
    QTimer m_pushRetry;
};

} // namespace sim
