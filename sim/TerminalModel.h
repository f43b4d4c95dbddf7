#pragma once

// The simulated terminal's state and its answer to one request frame. No
// sockets: TerminalServer feeds it frames and a clock, so the model can be
// tested and fuzzed alone.

#include "wire/Wire.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QSet>
#include <QVector>

#include <json/value.h>

#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

namespace sim {

struct ModelOptions
{
    quint32 seed = 1; // records, user names, feature blocks
    int recordsPerMonth = 10000;
    int users = 3; // pre-created, IDs 1..users
    int maxUsers = 5000;
    int maxQrCodes = 500;
    int enrollMs = 3000; // how long a (remote) enrollment takes
    int recognitionMs = 3000; // time between two recognitions in recognition mode
    // Months that hold records, the current one and those before it.
    int recordMonths = 37;
    qint64 maxRecords = 1000000; // the record capacity the system information states
    QByteArray serial; // the serial number; empty: one drawn from the seed
    bool macGiven = false; // false: a MAC address drawn from the seed
    QByteArray mac; // with macGiven: the MAC address named; empty: none named
    // A terminal that keeps its message address over a reboot, and so
    // connects to it again after one (the default one forgets it).
    bool keepPushAddress = false;
    QDate today = QDate::currentDate(); // anchors the months that hold records
};

struct SimUser
{
    quint32 id = 0;
    quint32 card = 0;
    QByteArray name;
    QByteArray department;
    int veinCount = 0;
    int printCount = 0;
    QByteArray features; // wire::kFeatureBytes
};

struct SimQrCode
{
    QByteArray note;
    QByteArray data;
    QByteArray validFrom; // 7 bytes: century, year % 100, month, day, hour, minute, second
    QByteArray validUntil;
};

class TerminalModel
{
public:
    static constexpr int kMaxFeaturesPerKind = 4;
    static constexpr int kMonthsBack = 36; // the oldest month that holds records by default
    static constexpr int kMaxDocument = wire::kDocCapacity;

    explicit TerminalModel(const ModelOptions& options = ModelOptions());

    // The reply bytes for one complete request frame (header included). Every
    // malformed frame gets a status-2 reply; the result is never empty.
    QByteArray handle(const QByteArray& frame);
    // A bare status reply: header and one status byte.
    static QByteArray statusFrame(quint8 status);

    // Moves the terminal's own time on: enrollment stages, recognitions.
    void advance(int ms);

    // Text lines (each ending in '\n') that the terminal wants to push to its
    // message address, oldest first; taking them empties the queue.
    QList<QByteArray> takeMessages();
    // A line that greets a freshly opened message connection.
    QByteArray helloMessage() const;

    // The message address that command 0x08 gave; the generation counts the
    // commands, so a caller sees a repeated address as a move, too.
    quint32 pushAddress() const { return m_pushIp; }
    quint16 pushPort() const { return m_pushPort; }
    int pushGeneration() const { return m_pushGeneration; }

    // State, for tests and diagnostics.
    const ModelOptions& options() const { return m_options; }
    const SimUser* user(quint32 id) const;
    int userCount() const { return int(m_users.size()); }
    quint8 mode() const { return m_mode; }
    int qrCount() const { return m_qr.size(); }
    int recordCount(int year, int month) const;
    const QByteArray& outputCfg() const { return m_outputCfg; }
    const QByteArray& vendorCfg() const { return m_vendorCfg; }
    QByteArray serial() const { return m_serial; }
    qint32 tofBias() const { return m_tofBias; }
    int reboots() const { return m_reboots; }

    // One access record, 100 bytes, as readRecord serves it.
    QByteArray record(int year, int month, int index) const;

private:
    struct Enrollment
    {
        bool active = false;
        bool remote = false;
        quint32 id = 0;
        int elapsedMs = 0;
        int stage = 0;
    };

    QByteArray dispatch(const wire::CommandSpec& spec, const quint8* frame, int size);

    // Users and mode.
    QByteArray addUser(const quint8* f);
    // The user that a per-user command acts on, or the reply that refuses it.
    SimUser* userFor(quint32 id, QByteArray* refusal);
    QByteArray delUser(quint32 id);
    QByteArray clearUserFeat(quint32 id);
    QByteArray clearUser();
    QByteArray emptyUid();
    QByteArray userList() const;
    QByteArray setMode(quint8 mode);
    QByteArray startEnroll(bool remote, quint32 id);
    QByteArray importFeature(quint32 id, const quint8* data, int size);
    // Images and sensor.
    QByteArray image(wire::Op op);
    QByteArray tofDistance();
    // Configuration and system.
    QByteArray sysInfo() const;
    QByteArray setDocument(QByteArray* doc, const quint8* data, int size);
    QByteArray rtc() const;
    QByteArray setRtc(const quint8* clock);
    QByteArray setDebugAddr(const quint8* f);
    QByteArray calibTof(quint16 raw);
    QByteArray setSerial(const quint8* f);
    QByteArray reboot();
    // Records, QR codes, remote enrollment.
    QByteArray recordFiles() const;
    QByteArray delRecord(int year, int month);
    QByteArray clearRecord();
    QByteArray readRecord(int year, int month, quint32 start) const;
    // Record `index` of a month into `out`: this run's recognitions after
    // the current month's own, the others drawn from the seed.
    void writeRecord(quint8* out, int year, int month, int index) const;
    QByteArray addQr(const quint8* f);
    QByteArray delQr(quint8 kind, const quint8* key);
    QByteArray qrList() const;
    QByteArray remoteImage(quint32 id, quint8 number) const;
    QByteArray remoteFeature(quint32 id) const;

    void finishEnrollment();
    void recognise();
    using Fields = std::initializer_list<std::pair<const char*, Json::Value>>;
    void push(const char* event, Fields fields = {});
    void pushModeChange();
    SimUser makeUser(quint32 id) const;
    quint32 userCard(quint32 id) const;
    QByteArray featureBlock(quint32 id, int salt) const;
    // Month key year * 12 + month - 1; whether it is inside the record range.
    int monthKey(int year, int month) const { return year * 12 + month - 1; }
    bool monthHoldsRecords(int key) const;
    quint64 hash(quint64 a, quint64 b = 0, quint64 c = 0) const;

    ModelOptions m_options;
    std::map<quint32, SimUser> m_users;
    mutable QByteArray m_userList; // the list document, empty when a user changed
    quint8 m_mode = wire::ModeEmpty;
    Enrollment m_enroll;
    std::map<quint32, QByteArray> m_remoteFeatures; // finished remote enrollments
    QByteArray m_outputCfg;
    QByteArray m_vendorCfg;
    QByteArray m_serial;
    qint64 m_clockOffsetSecs = 0;
    qint32 m_tofBias = 0;
    int m_reboots = 0;
    quint32 m_pushIp = 0;
    quint16 m_pushPort = 0;
    int m_pushGeneration = 0;
    QList<QByteArray> m_messages;
    int m_recogElapsedMs = 0;
    quint64 m_recogCount = 0;
    int m_frame = 0;
    int m_firstMonth = 0; // month keys of the record range, inclusive
    int m_lastMonth = 0;
    QSet<int> m_deletedMonths;
    QVector<QByteArray> m_liveRecords; // recognitions of this run, after the current month's own
    QVector<SimQrCode> m_qr;
};

} // namespace sim
