#pragma once

// The tool's one link to the terminal: a TCP connection, a send buffer that
// every request is assembled in, a reply buffer that the waits fill, and one
// operation per command. Every operation returns true on success; on failure it
// has already reported its line through hintLine(), which the window shows in
// its hint log and the command-line tool on standard error.

#include "wire/Wire.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <vector>

class QHostAddress;
class QTcpSocket;

// A user record as addUser sends it.
struct UserRecord
{
    quint32 id = 0;
    quint32 card = 0;
    QByteArray name; // UTF-8, at most 32 bytes are sent
    QByteArray department; // UTF-8, at most 32 bytes are sent
};

class CmdClient : public QObject
{
    Q_OBJECT
public:
    explicit CmdClient(QObject* parent = nullptr);
    ~CmdClient() override;

    bool connectDevice(const char* host, quint16 port);
    bool disconnectDevice();
    bool isConnected() const { return m_connected; }
    // Whether the last exchange's reply frame arrived whole over a connection
    // that is still open: a failed command was then refused by the terminal,
    // not lost on the way.
    bool replyArrived() const;
    // The status byte of that reply (wire::StatusOk, wire::StatusStoreFull,
    // …); -1 when none arrived whole.
    int replyStatus() const;
    // The address the connection reached (a host name resolved by the
    // connect); null when not connected.
    QHostAddress peerAddress() const;
    // Why the last connect failed, as a clause ("the host name x does not
    // resolve (Host not found)", "the connection was refused"); empty after
    // one that succeeded.
    QString connectError() const { return m_connectError; }

    // True while a command is between its send and the end of its wait. A wait
    // processes events, so a timer can fire inside it: such a caller tests this
    // first and tries again later.
    bool isBusy() const { return m_busy; }

    // For scripts over slow or far links: a wait goes on while bytes keep
    // arriving and ends only after its usual time without a byte, and a reply
    // may be as long as its length field allows (wire::kFrameLimit), so a
    // document of any size reads whole into a buffer that holds it. The window
    // keeps the bounded waits and buffer.
    // A patient wait still ends once its reply falls below an average of
    // `bytesPerSecond` after its first second (wire::belowRateFloor), said in
    // a link note; 0 sets no floor.
    void setPatient(bool patient);
    void setMinRate(qint64 bytesPerSecond) { m_minRate = bytesPerSecond; }

    bool sendPacket(quint32 length);
    bool waitAck(int minBytes, int polls);
    // `fitBytes`: the largest frame the caller's buffer holds (wire::fittingFrame);
    // a frame announced within it is waited for until whole, past the cap.
    bool waitPacket(int capBytes, int polls, qint64 fitBytes = 0);

    // Users and work mode.
    bool addUser(const UserRecord& user);
    bool delUser(quint32 id);
    bool clearUserFeat(quint32 id);
    bool clearUser();
    bool getEmptyUID(quint32* id);
    bool getUserList(char* buffer, quint32* length, int capacity);
    bool enrollPalm(qint32 id);
    bool setMode(quint8 mode);
    bool getMode(quint8* mode);
    bool importFeature(qint32 id, quint8 value, const char* data, int length);

    // Images and sensor. Image buffers hold wire::kImgBytes each.
    bool getTofDist(quint16* distance);
    bool getRgbImg(uchar* buffer);
    bool getIrImg(uchar* buffer);
    bool getMixImg(uchar* rgbBuffer, uchar* irBuffer);

    // Configuration and system.
    bool getSysInfo(char* buffer, quint32* length, int capacity = wire::kDocCapacity);
    bool getVendorCfg(char* buffer, quint32* length, int capacity);
    bool setVendorCfg(const char* text, quint32 length);
    bool getOutputCfg(char* buffer, quint32* length, int capacity);
    bool setOutputCfg(const char* text, quint32 length);
    bool getRtc(quint8* clock); // 6 bytes: year - 1970, month, day, hour, minute, second
    bool setRtc(const quint8* clock);
    bool setDebugAddr(const quint8* ipv4, quint16 port);
    bool calibTofBias(qint16 correction);
    bool getTofBias(qint32* correction);
    bool setSerial(const char* serial, int length); // the first 15 bytes are sent
    bool reboot();

    // Records, QR codes and remote enrollment.
    bool getRecordFiles(char* buffer, qint32* length, int capacity);
    bool delRecord(quint16 year, quint8 month);
    bool clearRecord();
    // `bytes`, when given, receives the number of record bytes copied.
    bool readRecord(quint16 year, quint8 month, char* buffer, int capacity, quint32 start,
        quint32* count, quint32* bytes = nullptr);
    bool addQrCode(const wire::QrEntry& entry);
    bool clearQrCode();
    bool delQrByData(const char* data);
    bool delQrByNote(const char* note);
    bool getQrList(char* buffer, quint32* length, int capacity);
    bool remoteEnroll(qint32 id);
    bool getRemoteEnrollImg(uchar* buffer, int size, qint32 id, quint8 number);
    bool getRemoteEnrollFeat(uchar* buffer, int size, quint32 id);

    // The bytes of the last reply, as the last wait left them (for tests and
    // diagnostics).
    const QByteArray& reply() const { return m_reply; }

signals:
    // One line for the operator, in the order the client writes them.
    void hintLine(const QString& line);
    // Emitted just before hintLine for a line about the link itself (bytes
    // dropped, a reconnect) rather than a command's outcome: the command-line
    // tool shows these at once, even when the command succeeds.
    void linkNote(const QString& line);
    // True when a command starts its exchange, false when its wait is over.
    // The window shows that it is busy and drops the input given meanwhile.
    void busyChanged(bool busy);

public slots:
    void connected();
    void disconnected();
    void bytesWritten(qint64 bytes);
    void readyRead();

private:
    // The send buffer, where every request frame is assembled from byte 0.
    quint8* frame() { return m_send.data(); }
    // The most a reply buffer holds: a patient link takes a whole frame.
    qint64 replyLimit() const { return m_patient ? wire::kFrameLimit : wire::kReplyLimit; }
    void hint(const QString& line);
    void note(const QString& line);
    QString message(const char* text) const;

    // The shape of both waits: empty the reply buffer, then up to `polls`
    // times process events (not user input), test, sleep 1000 us.
    template <typename Done> bool poll(int polls, Done done);
    // The address to connect to: `host` itself when it is an address, else
    // the answer of a background lookup within `timeoutMs` (null when none).
    QHostAddress resolve(const QString& host, int timeoutMs);
    // Refuses a command while another one waits; false with a line.
    bool begin();
    void setBusy(bool busy);
    bool connectTo(const char* host, quint16 port);
    void sayClosed();
    // Says the owed close line once the client is no longer busy.
    void sayOwedClose();
    // Ends our side of the connection; the peer's end is then not reported.
    void dropConnection();
    // Waits up to `timeoutMs` for the socket to be connected (or, with
    // `connected` false, closed), processing events (not user input) meanwhile.
    bool waitForSocket(bool connected, int timeoutMs);
    // Opens the socket to `address` within `timeoutMs`; true when connected.
    bool openSocket(const QHostAddress& address, quint16 port, int timeoutMs);
    // Bytes read outside a wait: first the rest of the last reply's frame,
    // the others are counted as left over.
    void discard(qint64 bytes);
    // Before a request: drops what an earlier exchange left waiting and, when
    // the last reply did not end on its frame's boundary, reconnects, so that
    // a late reply can never be read as this request's. False with a line
    // when the reconnect fails.
    bool bringInStep();
    // After a wait: whether the link is known to be at a frame boundary.
    void settle(bool whole);
    // A frame of `length` bytes must fit the send buffer; false with a line.
    bool fits(qint64 length);
    // The frame length of a command whose payload has a fixed size.
    static quint32 fixedLength(wire::Op op) { return quint32(wire::spec(op).frameLength); }
    // The short command pattern: code and payload already in the send buffer;
    // the frame length is the command table's, or `length` where the payload
    // varies.
    bool shortCommand(wire::Op op);
    bool shortCommand(wire::Op op, quint32 length);
    // Sends the bare or prepared frame of `op` and runs its wait; `fitBytes`
    // as for waitPacket.
    bool exchange(wire::Op op, quint32 length, qint64 fitBytes = 0);
    // Reports a reply that is no frame of this request; the link is then out of step.
    void reportMalformed(wire::Op op);
    // Reports a non-zero status with the command's message.
    void reportStatus(wire::Op op, quint8 status);
    // Sends the request in the send buffer and copies the reply's `bytes`
    // fixed bytes of data into `out`; on failure the status line is reported.
    bool fixedReply(wire::Op op, qint64 bytes, uchar* out);
    // Reports a document reply that could not be used; false.
    bool reportDecode(wire::Op op, const wire::DocumentReply& r, qint64 capacity);
    // The document read pattern into a caller's buffer.
    bool readDocument(wire::Op op, char* buffer, qint64* length, int capacity);
    template <typename Length>
    bool readDocumentAs(wire::Op op, char* buffer, Length* length, int capacity);
    // The document setters: the text fills the payload.
    bool setDocument(wire::Op op, const char* text, quint32 length);
    // Work mode 1 or 6 for a user (enroll, remote enroll).
    bool modeForUser(wire::Op op, quint8 mode, qint32 id);
    // Raw reads: wait for the command's fixed size.
    bool readRaw(wire::Op op);
    bool delQr(wire::Op op, quint8 kind, const char* key, const char* tooLong);

    QTcpSocket* m_socket = nullptr;
    std::vector<quint8> m_send;
    QByteArray m_reply;
    // Where the connection goes, for a reconnect that brings the link in step.
    QString m_peer;
    quint16 m_peerPort = 0;
    QString m_connectError;
    // Bytes that arrived during the current wait, including those dropped
    // past the reply limit.
    qint64 m_received = 0;
    // Bytes of the last reply's frame still to come after its wait ended.
    qint64 m_owed = 0;
    // Bytes dropped outside waits that belong to no reply, not yet reported.
    qint64 m_leftOver = 0;
    // False when bytes of an earlier reply may still arrive.
    bool m_inStep = true;
    bool m_patient = false;
    qint64 m_minRate = wire::kReplyMinRate;
    // The last wait ended below the rate floor: how long its reply had been
    // coming and what it had brought (-1: it did not).
    qint64 m_slowMs = -1;
    // The terminal closed the connection while the client was busy: the
    // line is said after the command's own (before them when it failed).
    bool m_closeOwed = false;
    bool m_connected = false;
    bool m_busy = false;
    bool m_waiting = false;
};
