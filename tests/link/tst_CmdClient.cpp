// The command client against the scripted fake terminal: request bytes, reply
// decoding, status messages and documents. The waits, the connection and the
// busy guard are tested in tst_CmdClientLink, the hint-log writer in tst_HintLog.

#include "CmdClientFixture.h"

#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using Call = std::function<bool(CmdClient&)>;

namespace {

// Padding for fixed-width fields: a name field of 32 bytes holding "Alice" needs zeros(27).
QByteArray zeros(int n)
{
    return QByteArray(n, '\0');
}

// A frame built from its parts, with the length field filled in.
QByteArray request(const QByteArray& codeAndPayload)
{
    // Used for expected requests whose payload is long or mixed. It takes the fake terminal's own
    // frame builder, so the header itself is checked by the rows that spell it out in hex.
    return FakeTerminal::frame(codeAndPayload);
}

// The entry whose bytes the addQrCode row spells out. Both times are seven separate numbers with
// the year split in two: 20, 23, 3, 5, 8, 9, 10 stands for 2023-03-05 08:09:10.
wire::QrEntry sampleQr()
{
    wire::QrEntry e;
    e.data = "https://door.example/42";
    e.note = "visitor";
    const quint8 from[7] = { 20, 23, 3, 5, 8, 9, 10 };
    const quint8 until[7] = { 20, 24, 12, 31, 23, 59, 59 };
    std::copy(from, from + 7, e.validFrom);
    std::copy(until, until + 7, e.validUntil);
    return e;
}

// One command as a row of the table: how it is called, the exact bytes the terminal must receive,
// and a reply that lets the call succeed.
struct RequestCase
{
    const char* name;
    Call call;
    QByteArray expected;
    QByteArray reply;
};

// The table is built on the first call and kept, so the data function and the test see the same
// rows under the same index.
std::vector<RequestCase>& requestCases()
{
    static std::vector<RequestCase> cases;
    // Both users of the table call this function again for every row; only the first call gets
    // past this line.
    if (!cases.empty())
        return cases;
    // The lambdas below are stored and run long after this function has returned, so the buffers
    // they write to must be static. All rows share them, and their contents are not looked at
    // here; decodedReplies checks what is decoded.
    static char buf[wire::kUserListCapacity];
    // Large enough for the joint image: the getMixImg row passes its start for one picture and the
    // position kImgBytes further on for the other.
    static uchar img[wire::kMixBytes];
    static quint32 u32;
    static qint32 s32;
    static quint16 u16;
    static quint8 u8[8];
    const QByteArray ok = FakeTerminal::status(0);
    // Code 60, the note padded to 32 bytes (7 + 25), the two times of 7 bytes each, and the data
    // padded to 512 bytes (23 + 489). A change of any field's width shifts everything after it and
    // fails the row.
    const QByteArray qrPayload = hex("60") + QByteArray("visitor") + zeros(25)
        + hex("14 17 03 05 08 09 0A") + hex("14 18 0C 1F 17 3B 3B")
        + QByteArray("https://door.example/42") + zeros(512 - 23);
    // This array and the next are locals, so the rows that need them capture a copy; a reference
    // would dangle by the time the row runs.
    const QByteArray feature(wire::kFeatureBytes, 'f');
    // Together with the command code this makes 1001 bytes, 0003E9 in the length field, so a
    // length that needs more than one byte is covered.
    const QByteArray doc1000(1000, 'x');

    // In the expected bytes EAC5 is followed by three length bytes, then the command code and its
    // payload. The length counts from the code on: setMode(3) sends 04 03 and has length 2.
    // Numbers go out with the high byte first. In the setSerial row only the 15 bytes asked for
    // are sent, followed by one zero, though the string is longer.
    cases = {
        { "addUser",
            [](CmdClient& c) {
                // The id has four different bytes, so a wrong byte order shows. The name is padded
                // to its 32 bytes, while the department fills all of its 32 and leaves no room for
                // a terminating zero.
                UserRecord u;
                u.id = 0x01020304;
                u.card = 5;
                u.name = "Alice";
                u.department = QByteArray(32, 'D');
                return c.addUser(u);
            },
            request(hex("30 01020304 00000005") + "Alice" + zeros(27) + QByteArray(32, 'D')), ok },
        { "delUser", [](CmdClient& c) { return c.delUser(7); }, request(hex("31 00000007")), ok },
        { "clearUserFeat", [](CmdClient& c) { return c.clearUserFeat(7); },
            request(hex("34 00000007")), ok },
        { "clearUser", [](CmdClient& c) { return c.clearUser(); }, hex("EAC5000001 0E"), ok },
        { "getEmptyUID", [](CmdClient& c) { return c.getEmptyUID(&u32); }, hex("EAC5000001 33"),
            FakeTerminal::status(0, hex("00000009")) },
        { "getUserList", [](CmdClient& c) { return c.getUserList(buf, &u32, sizeof buf); },
            hex("EAC5000001 10"), FakeTerminal::status(0, "{}") },
        { "enrollPalm", [](CmdClient& c) { return c.enrollPalm(258); },
            hex("EAC5000006 04 01 00000102"), ok },
        { "setMode", [](CmdClient& c) { return c.setMode(3); }, hex("EAC5000002 04 03"), ok },
        { "getMode", [](CmdClient& c) { return c.getMode(u8); }, hex("EAC5000001 05"),
            FakeTerminal::frame(hex("03")) },
        { "importFeature",
            [feature](CmdClient& c) {
                // The length is 0x2806 = 10246: the code, the byte 00, four bytes of user id and
                // 10240 bytes of feature.
                return c.importFeature(9, 0, feature.constData(), feature.size());
            },
            hex("EAC5002806 2A 00 00000009") + feature, ok },
        { "getTofDist", [](CmdClient& c) { return c.getTofDist(&u16); }, hex("EAC5000001 00"),
            FakeTerminal::frame(hex("012C")) },
        { "getRgbImg", [](CmdClient& c) { return c.getRgbImg(img); }, hex("EAC5000001 01"),
            FakeTerminal::frame(QByteArray(wire::kImgBytes, 'r')) },
        { "getIrImg", [](CmdClient& c) { return c.getIrImg(img); }, hex("EAC5000001 02"),
            FakeTerminal::frame(QByteArray(wire::kImgBytes, 'i')) },
        { "getMixImg", [](CmdClient& c) { return c.getMixImg(img, img + wire::kImgBytes); },
            hex("EAC5000001 03"), FakeTerminal::frame(QByteArray(wire::kMixBytes, 'm')) },
        { "getSysInfo", [](CmdClient& c) { return c.getSysInfo(buf, &u32, wire::kDocCapacity); },
            hex("EAC5000001 17"), FakeTerminal::status(0) },
        { "getVendorCfg",
            [](CmdClient& c) { return c.getVendorCfg(buf, &u32, wire::kDocCapacity); },
            hex("EAC5000001 18"), FakeTerminal::status(0, "{}") },
        { "setVendorCfg", [](CmdClient& c) { return c.setVendorCfg("{}", 2); },
            hex("EAC5000003 19 7B7D"), ok },
        { "getOutputCfg",
            [](CmdClient& c) { return c.getOutputCfg(buf, &u32, wire::kDocCapacity); },
            hex("EAC5000001 1A"), FakeTerminal::status(0, "{}") },
        { "setOutputCfg",
            [doc1000](CmdClient& c) { return c.setOutputCfg(doc1000.constData(), 1000); },
            hex("EAC50003E9 1B") + doc1000, ok },
        { "getRtc", [](CmdClient& c) { return c.getRtc(u8); }, hex("EAC5000001 06"),
            FakeTerminal::frame(hex("350C1F173B3A")) },
        { "setRtc",
            [](CmdClient& c) {
                // Six different values, so that two swapped fields cannot go unnoticed; each goes
                // out as one byte in the order given here.
                const quint8 clock[6] = { 53, 12, 31, 23, 59, 58 };
                return c.setRtc(clock);
            },
            hex("EAC5000007 07 350C1F173B3A"), ok },
        { "setDebugAddr",
            [](CmdClient& c) {
                // The address goes out byte by byte in reading order, C0 A8 1F 14, and the port
                // 60086 as EAB6.
                const quint8 ip[4] = { 192, 168, 31, 20 };
                return c.setDebugAddr(ip, 60086);
            },
            hex("EAC5000007 08 C0A81F14 EAB6"), ok },
        { "calibTofBias -100", [](CmdClient& c) { return c.calibTofBias(-100); },
            hex("EAC5000003 0A 0384"), ok },
        { "calibTofBias 200", [](CmdClient& c) { return c.calibTofBias(200); },
            hex("EAC5000003 0A 04B0"), ok },
        { "getTofBias", [](CmdClient& c) { return c.getTofBias(&s32); }, hex("EAC5000001 0B"),
            FakeTerminal::frame(hex("0384")) },
        { "setSerial", [](CmdClient& c) { return c.setSerial("ABCDEFGHIJKLMNOPQRST", 15); },
            request(hex("50") + "ABCDEFGHIJKLMNO" + zeros(1)), ok },
        { "reboot", [](CmdClient& c) { return c.reboot(); }, hex("EAC5000001 EF"), ok },
        { "getRecordFiles",
            [](CmdClient& c) { return c.getRecordFiles(buf, &s32, wire::kRecordFilesCapacity); },
            hex("EAC5000001 40"), FakeTerminal::status(0, "{}") },
        { "delRecord", [](CmdClient& c) { return c.delRecord(2023, 3); },
            hex("EAC5000004 41 07E703"), ok },
        { "clearRecord", [](CmdClient& c) { return c.clearRecord(); }, hex("EAC5000001 42"), ok },
        { "readRecord",
            [](CmdClient& c) {
                // The request holds the year as 07E7, the month as 03 and the 3000 as four bytes,
                // 00000BB8. The reply's record count is 0: a page without records is a success.
                return c.readRecord(2023, 3, buf, wire::kRecordPageCapacity, 3000, &u32);
            },
            hex("EAC5000008 43 07E703 00000BB8"), FakeTerminal::status(0, hex("0000")) },
        { "addQrCode", [](CmdClient& c) { return c.addQrCode(sampleQr()); }, request(qrPayload),
            ok },
        { "clearQrCode", [](CmdClient& c) { return c.clearQrCode(); }, hex("EAC5000001 61"), ok },
        { "delQrByData", [](CmdClient& c) { return c.delQrByData("abc"); },
            request(hex("62 02") + "abc" + zeros(29)), ok },
        { "delQrByNote 32 bytes",
            [](CmdClient& c) { return c.delQrByNote("0123456789abcdef0123456789ABCDEF"); },
            request(hex("62 01") + "0123456789abcdef0123456789ABCDEF"), ok },
        { "getQrList", [](CmdClient& c) { return c.getQrList(buf, &u32, wire::kQrListCapacity); },
            hex("EAC5000001 63"), FakeTerminal::status(0, "{}") },
        { "remoteEnroll", [](CmdClient& c) { return c.remoteEnroll(255); },
            hex("EAC5000006 04 06 000000FF"), ok },
        { "getRemoteEnrollImg",
            [](CmdClient& c) { return c.getRemoteEnrollImg(img, wire::kMixBytes, 255, 3); },
            hex("EAC5000006 27 000000FF 03"),
            FakeTerminal::status(0, QByteArray(wire::kMixBytes, 'p')) },
        { "getRemoteEnrollFeat",
            [](CmdClient& c) { return c.getRemoteEnrollFeat(img, wire::kFeatureBytes, 255); },
            hex("EAC5000005 28 000000FF"),
            FakeTerminal::status(0, QByteArray(wire::kFeatureBytes, 'q')) },
    };
    return cases;
}

// A command the terminal refuses or answers with too little: the call must return false and leave
// exactly the given hint line.
struct StatusCase
{
    const char* name;
    Call call;
    QByteArray reply;
    QString line;
};

// Built once and kept, like requestCases(), and with static buffers for the same reason.
std::vector<StatusCase>& statusCases()
{
    static std::vector<StatusCase> cases;
    if (!cases.empty())
        return cases;
    static char buf[wire::kUserListCapacity];
    static uchar img[wire::kMixBytes];
    static quint32 u32;
    // Makes a reply that holds a status and no data. It is called while the table is being built
    // and not from the stored lambdas, so it may be a local.
    auto st = [](quint8 s) { return FakeTerminal::status(s); };
    // Calls that several rows share. Their arguments are the least that compiles and sends a
    // request, since the outcome rests on the status in the queued reply.
    const Call addUser = [](CmdClient& c) { return c.addUser(UserRecord {}); };
    const Call delUser = [](CmdClient& c) { return c.delUser(1); };
    const Call emptyUid = [](CmdClient& c) { return c.getEmptyUID(&u32); };
    const Call enroll = [](CmdClient& c) { return c.enrollPalm(1); };
    const Call import = [](CmdClient& c) { return c.importFeature(1, 0, "x", 1); };
    const Call addQr = [](CmdClient& c) { return c.addQrCode(wire::QrEntry {}); };
    const Call delData = [](CmdClient& c) { return c.delQrByData("a"); };
    const Call delNote = [](CmdClient& c) { return c.delQrByNote("a"); };
    const Call remote = [](CmdClient& c) { return c.remoteEnroll(255); };
    const Call remoteImg
        = [](CmdClient& c) { return c.getRemoteEnrollImg(img, wire::kMixBytes, 255, 0); };
    const Call remoteFeat
        = [](CmdClient& c) { return c.getRemoteEnrollFeat(img, wire::kFeatureBytes, 255); };

    // The same status reads differently from command to command: 22 is a full database for
    // addUser, a full feature buffer for importFeature and just an unknown error for delUser. So
    // each command has its own rows, usually with one status it has no text for. "getEmptyUID
    // short" reports status 0 but lacks the four bytes of the id, which must count as a failure.
    // Capitals and the wide colon in some lines are part of what is compared.
    cases = {
        { "addUser busy", addUser, st(1), "The system is busy." },
        { "addUser exists", addUser, st(20), "User ID exists." },
        { "addUser full", addUser, st(22), "The user database is full." },
        { "addUser other", addUser, st(9), "Unknown error: 9" },
        { "delUser busy", delUser, st(1),
            "The device is processing tasks, the deletion is failed." },
        { "delUser missing", delUser, st(21), "User doesn't exist." },
        { "delUser parameter", delUser, st(2), "Wrong parameter." },
        { "delUser other", delUser, st(22), "Unknown error." },
        { "clearUserFeat missing", [](CmdClient& c) { return c.clearUserFeat(3); }, st(21),
            "User doesn't exist." },
        { "clearUser", [](CmdClient& c) { return c.clearUser(); }, st(3),
            "Fail to clear users：3" },
        { "getEmptyUID busy", emptyUid, st(1), "The system is busy." },
        { "getEmptyUID full", emptyUid, st(22), "The user database is full." },
        { "getEmptyUID other", emptyUid, st(9), "unknown error." },
        { "getEmptyUID short", emptyUid, st(0), "unknown error." },
        { "getUserList", [](CmdClient& c) { return c.getUserList(buf, &u32, sizeof buf); }, st(5),
            "Unknown error: 5" },
        // A length field of 0 leaves the status out, yet the status is what the terminal said.
        { "getUserList length zero",
            [](CmdClient& c) { return c.getUserList(buf, &u32, sizeof buf); }, hex("EAC5000000 05"),
            "Unknown error: 5" },
        { "enrollPalm parameter", enroll, st(2), "Wrong parameter." },
        { "enrollPalm busy", enroll, st(1), "The device is busy." },
        { "enrollPalm missing", enroll, st(21), "User ID doesn't exist." },
        { "enrollPalm feature full", enroll, st(24), "The current user feature buffer is full." },
        { "enrollPalm other", enroll, st(9), "Device prompts failed：9" },
        { "setMode", [](CmdClient& c) { return c.setMode(3); }, st(7), "Mode set failed: 7" },
        { "importFeature full", import, st(22), "The user feature buffer is full." },
        { "importFeature other", import, st(9), "Unknown error." },
        { "getSysInfo", [](CmdClient& c) { return c.getSysInfo(buf, &u32); }, st(4),
            "Unknown error." },
        { "setOutputCfg", [](CmdClient& c) { return c.setOutputCfg("{}", 2); }, st(4),
            "Unknown error." },
        { "setRtc",
            [](CmdClient& c) {
                const quint8 clock[6] = {};
                return c.setRtc(clock);
            },
            st(3), "Fail to set RTC time：3" },
        { "setDebugAddr",
            [](CmdClient& c) {
                const quint8 ip[4] = {};
                return c.setDebugAddr(ip, 1);
            },
            st(3), "Fail to set Debug address：3" },
        { "calibTofBias", [](CmdClient& c) { return c.calibTofBias(0); }, st(3),
            "Fail to set TOF correct value：3" },
        { "setSerial", [](CmdClient& c) { return c.setSerial("123456789012345", 15); }, st(4),
            "Unknown error:4" },
        { "reboot", [](CmdClient& c) { return c.reboot(); }, st(3),
            "Fail to reboot the system：3" },
        { "delRecord", [](CmdClient& c) { return c.delRecord(2023, 1); }, st(3), "Unknown error." },
        { "readRecord",
            [](CmdClient& c) {
                return c.readRecord(2023, 1, buf, wire::kRecordPageCapacity, 0, &u32);
            },
            st(6), "Unknown error: 6" },
        { "addQrCode full", addQr, st(30), "The QR code database is full." },
        { "addQrCode duplicate", addQr, st(31), "Duplicate QR code data." },
        { "addQrCode parameter", addQr, st(2), "Wrong parameter." },
        { "addQrCode other", addQr, st(9), "Unknown error." },
        { "delQrByData missing", delData, st(32), "QR code doesn't exist." },
        { "delQrByData other", delData, st(9), "unknown error." },
        { "delQrByNote missing", delNote, st(32), "QR code doesn't exist." },
        { "delQrByNote other", delNote, st(9), "Unknown error." },
        { "remoteEnroll busy", remote, st(1), "The device is busy." },
        { "remoteEnroll other", remote, st(9), "Device prompts failed：9" },
        { "getRemoteEnrollImg parameter", remoteImg, st(2), "Wrong parameter." },
        { "getRemoteEnrollImg other", remoteImg, st(9), "Unknown error." },
        // A complete frame whose length field is 10240: one data byte too few.
        { "getRemoteEnrollFeat short", remoteFeat,
            FakeTerminal::status(0, QByteArray(wire::kFeatureBytes - 1, 'q')), "Unknown error." },
    };
    return cases;
}

// A document command as its caller uses it: the caller's buffer, its
// capacity and the data length read back.
using DocCall = std::function<bool(CmdClient&, char*, int, qint64*)>;

// Turns a document method into a DocCall. Length is the type the method writes its length to and
// has to be named by the caller, as n must match the pointer parameter exactly: qint32 for
// getRecordFiles, quint32 for the others. Method is deduced.
template <typename Length, typename Method> DocCall docCall(Method method)
{
    return [method](CmdClient& c, char* buf, int capacity, qint64* length) {
        // A method that fails without touching its length is read back as 0.
        Length n = 0;
        // The capacity is always passed, even to getSysInfo, which can also be called without one.
        const bool ok = (c.*method)(buf, &n, capacity);
        *length = qint64(n);
        return ok;
    };
}

struct DocCase
{
    // Not only the row's name: documentsInSegments looks for it in the hint line, so it must be
    // spelled as the client spells the command there.
    const char* name;
    DocCall call;
    int capacity; // what the command's caller hands over
    QByteArray head; // fixed fields before the data (a record page's count)
};

// The commands that fill a caller's buffer with data of varying length, each with the capacity
// that documentsInSegments fills exactly and then exceeds by one byte.
const std::vector<DocCase>& docCases()
{
    static const std::vector<DocCase> cases = {
        { "getUserList", docCall<quint32>(&CmdClient::getUserList), wire::kUserListCapacity, {} },
        { "getSysInfo", docCall<quint32>(&CmdClient::getSysInfo), wire::kDocCapacity, {} },
        { "getOutputCfg", docCall<quint32>(&CmdClient::getOutputCfg), wire::kDocCapacity, {} },
        { "getVendorCfg", docCall<quint32>(&CmdClient::getVendorCfg), wire::kDocCapacity, {} },
        { "getRecordFiles", docCall<qint32>(&CmdClient::getRecordFiles), wire::kRecordFilesCapacity,
            {} },
        { "getQrList", docCall<quint32>(&CmdClient::getQrList), wire::kQrListCapacity, {} },
        { "readRecord",
            [](CmdClient& c, char* buf, int capacity, qint64* length) {
                // readRecord has two results, the record count and the number of bytes, so docCall
                // does not fit it.
                quint32 count = 0, bytes = 0;
                const bool ok = c.readRecord(2023, 3, buf, capacity, 0, &count, &bytes);
                *length = bytes;
                // The count comes from the row's head, hex 1000 = 4096. Checking it here makes a
                // wrongly decoded count fail the row as a failed call would.
                return ok && count == 4096;
            },
            wire::kRecordPageCapacity, hex("1000") },
    };
    return cases;
}

} // namespace

// Every test queues the terminal's reply before it makes the call, because the call itself waits
// for the reply and returns with the result. The tables hold the commands and expectations; the
// test functions only run a row. The fixture gives each row a new terminal and client and an empty
// log.
class tst_CmdClient : public QObject, private CmdClientFixture
{
    Q_OBJECT

private slots:
    // QtTest finds init() and cleanup() among the slots of the test object. The fixture is no
    // QObject, so its functions have to be forwarded from here.
    void init() { CmdClientFixture::init(); }
    void cleanup() { CmdClientFixture::cleanup(); }

    void requestBytes_data();
    void requestBytes();
    void statusMessages_data();
    void statusMessages();
    void decodedReplies();
    void documentCopiesAreBounded_data();
    void documentCopiesAreBounded();
    void userListCountLine();
    void documentsInSegments_data();
    void documentsInSegments();
};

void tst_CmdClient::requestBytes_data()
{
    // Rows carry only an index into the table: a std::function is not a type that QFETCH knows
    // without being declared to Qt, and an int is.
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < requestCases().size(); ++i)
        QTest::newRow(requestCases()[i].name) << int(i);
}

void tst_CmdClient::requestBytes()
{
    QFETCH(int, index);
    const RequestCase& c = requestCases()[size_t(index)];
    m_term->enqueue(c.reply);
    // If the call fails, the client's hint lines are printed as the reason.
    QVERIFY2(c.call(*m_client), qPrintable(log().join('|')));
    // One call is one request; a command that sent its request twice would fail here even with the
    // right bytes.
    QCOMPARE(m_term->requests().size(), 1);
    // Compared as spaced hex so that a difference can be read, zero bytes included.
    QCOMPARE(m_term->lastRequest().toHex(' '), c.expected.toHex(' '));
}

void tst_CmdClient::statusMessages_data()
{
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < statusCases().size(); ++i)
        QTest::newRow(statusCases()[i].name) << int(i);
}

void tst_CmdClient::statusMessages()
{
    QFETCH(int, index);
    const StatusCase& c = statusCases()[size_t(index)];
    m_term->enqueue(c.reply);
    QVERIFY(!c.call(*m_client));
    // The whole log is compared, so a second line is a failure too. Lines from connecting are not
    // in it, as the fixture clears them before the test starts.
    QCOMPARE(log(), QStringList { c.line });
}

// Pairs of reply and call on one connection, each checking the decoded value. The log is not
// cleared in between: the check after the record page expects that page's line alone, so a command
// that writes a hint line cannot be put before it.
void tst_CmdClient::decodedReplies()
{
    quint16 distance = 0;
    // This reply has no status byte: both bytes are the value, 0x012C = 300.
    m_term->enqueue(FakeTerminal::frame(hex("012C")));
    QVERIFY(m_client->getTofDist(&distance));
    QCOMPARE(distance, quint16(300));

    // The joint reply: palmprint from the first half, palm vein from the second.
    std::vector<uchar> rgb(wire::kImgBytes), ir(wire::kImgBytes);
    // The 100 bytes behind the two pictures belong to neither and must be ignored.
    m_term->enqueue(FakeTerminal::frame(QByteArray(wire::kImgBytes, 'A')
        + QByteArray(wire::kImgBytes, 'B') + QByteArray(100, 'X')));
    QVERIFY(m_client->getMixImg(rgb.data(), ir.data()));
    // A count equal to the full size means that every byte came from the right half.
    QCOMPARE(int(std::count(rgb.begin(), rgb.end(), 'A')), wire::kImgBytes);
    QCOMPARE(int(std::count(ir.begin(), ir.end(), 'B')), wire::kImgBytes);

    qint32 bias = 0;
    // The value travels with 1000 added, so that it is never sent as a negative number here:
    // 0x0384 is 900, and 900 - 1000 = -100. The calibTofBias rows check the other direction, where
    // 200 becomes 1200 = 0x04B0.
    m_term->enqueue(FakeTerminal::frame(hex("0384")));
    QVERIFY(m_client->getTofBias(&bias));
    QCOMPARE(bias, -100);

    quint8 clock[6] = {};
    // Each byte equals its position, so a shift by one shows. The leading 00 is data and must not
    // be taken for a status.
    m_term->enqueue(FakeTerminal::frame(hex("00 01 02 03 04 05")));
    QVERIFY(m_client->getRtc(clock));
    QCOMPARE(QByteArray(reinterpret_cast<char*>(clock), 6), hex("00 01 02 03 04 05"));

    quint8 mode = 0;
    m_term->enqueue(FakeTerminal::frame(hex("02")));
    QVERIFY(m_client->getMode(&mode));
    QCOMPARE(mode, quint8(2));

    quint32 uid = 0;
    // After the status come four bytes of id. 0x0001002A is 65578; reading only the lower half
    // would give 42.
    m_term->enqueue(FakeTerminal::status(0, hex("0001002A")));
    QVERIFY(m_client->getEmptyUID(&uid));
    QCOMPARE(uid, quint32(0x1002A));

    // A record page of two records: count 2, 200 record bytes, L = 203.
    std::vector<char> page(wire::kRecordPageCapacity);
    quint32 count = 0, bytes = 0;
    // Status, two bytes of count and 200 bytes of records make the 203 of the hint line, while the
    // bytes handed back to the caller are the 200 without those three.
    m_term->enqueue(FakeTerminal::status(0, hex("0002") + QByteArray(200, 'r')));
    QVERIFY(m_client->readRecord(2023, 3, page.data(), int(page.size()), 0, &count, &bytes));
    QCOMPARE(count, quint32(2));
    QCOMPARE(bytes, quint32(200));
    QCOMPARE(log(), QStringList { "The loaded data count：203" });

    // A status reply with extra bytes is still success.
    m_term->enqueue(FakeTerminal::status(0, "trailing"));
    // Only the status decides here; the eight bytes behind it do not matter.
    QVERIFY(m_client->delUser(1));

    // An empty document reads as length 0.
    char doc[wire::kDocCapacity];
    // Starts at a value other than 0, so that the check below proves the command wrote the length.
    quint32 length = 99;
    m_term->enqueue(FakeTerminal::status(0));
    QVERIFY(m_client->getSysInfo(doc, &length));
    QCOMPARE(length, quint32(0));
}

// Three replies whose status is 0 but which must not be read: too much data for the buffer, a
// frame that ends early, and one whose length field contradicts the bytes sent.
void tst_CmdClient::documentCopiesAreBounded_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QString>("line");

    QTest::newRow("data larger than the buffer")
        << FakeTerminal::status(0, QByteArray(2000, 'a')) << 1000
        << "The terminal's reply to getSysInfo holds 2000 bytes of data, more than the 1000 bytes "
           "that fit; it was not read.";
    // The length field promises 5000 bytes; the wait ends on its 2500-byte cap.
    QTest::newRow("ended on the cap")
        << hex("EAC5001389 00") + QByteArray(3000, 'b') << wire::kDocCapacity
        << "The terminal's reply to getSysInfo is incomplete: 3006 of 5006 bytes received.";
    // A length of 0 leaves no room even for the status, so the sixth byte cannot turn this into an
    // empty document, although it is 0. A status other than 0 in the same place is reported as
    // such; see the length zero row in statusCases().
    QTest::newRow("length field zero") << hex("EAC5000000 00") << wire::kDocCapacity
                                       << "The terminal's reply to getSysInfo is malformed (6 "
                                          "bytes received).";
}

void tst_CmdClient::documentCopiesAreBounded()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, capacity);
    QFETCH(QString, line);
    // A guard zone after the caller's buffer must stay untouched.
    std::vector<char> buffer(size_t(capacity) + 64, '#');
    // Any value but 0 will do: a failed call must leave the caller's length alone, and 7 shows
    // that it did.
    quint32 length = 7;
    m_term->enqueue(reply);
    QVERIFY(!m_client->getSysInfo(buffer.data(), &length, capacity));
    QCOMPARE(length, quint32(7));
    // The replies hold no '#', so a full count means that neither the buffer nor the guard zone
    // was written to.
    QCOMPARE(int(std::count(buffer.begin(), buffer.end(), '#')), capacity + 64);
    QCOMPARE(log(), QStringList { line });
}

// The document has 16 characters. The caller gets 16 as the length, while the hint line says 17,
// as it counts the status byte too.
void tst_CmdClient::userListCountLine()
{
    std::vector<char> buffer(wire::kUserListCapacity);
    quint32 length = 0;
    m_term->enqueue(FakeTerminal::status(0, R"({"user_list":[]})"));
    QVERIFY(m_client->getUserList(buffer.data(), &length, int(buffer.size())));
    QCOMPARE(length, quint32(16));
    QCOMPARE(QByteArray(buffer.data(), int(length)), QByteArray(R"({"user_list":[]})"));
    QCOMPARE(log(), QStringList { "The loaded data count：17" });
}

void tst_CmdClient::documentsInSegments_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("extra"); // data bytes beyond the caller's capacity
    for (size_t i = 0; i < docCases().size(); ++i) {
        // Each command runs twice, at the last size that fits and the first that does not, where
        // an error by one in a bound would show.
        QTest::addRow("%s full buffer", docCases()[i].name) << int(i) << 0;
        QTest::addRow("%s one byte over", docCases()[i].name) << int(i) << 1;
    }
}

void tst_CmdClient::documentsInSegments()
{
    QFETCH(int, index);
    QFETCH(int, extra);
    const DocCase& c = docCases()[size_t(index)];
    // Data of distinct bytes, sent as a network sends it: in TCP segments.
    QByteArray data(c.capacity + extra, '\0');
    // The letters a to w in turn, never '#', which marks untouched buffer bytes below. As 1448 is
    // no multiple of 23, a lost or repeated segment of that size shifts the pattern and fails the
    // comparison.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char('a' + i % 23);
    FakeTerminal::Reply segments;
    // The head comes between the status and the data. It adds to the frame but not to what must
    // fit the caller's buffer.
    segments.bytes = FakeTerminal::status(0, c.head + data);
    // At most 16 pieces: every piece costs the in-process terminal an event
    // turn and the wait a poll, and the wait's polls are what is under test.
    segments.pieceSize = std::max(1448, (c.capacity + extra) / 16);
    // Small documents: a moment between segments, or they would all be in
    // before the first poll looks.
    segments.delayMs = c.capacity < 65536 ? 2 : 0;
    m_term->enqueue(segments);

    std::vector<char> buffer(size_t(c.capacity) + 64, '#');
    // A length that docCall cannot return for a document that was read, so a call that never
    // stored one is noticed.
    qint64 length = -1;
    const bool ok = c.call(*m_client, buffer.data(), c.capacity, &length);
    if (extra == 0) {
        // A document that fits its buffer is read whole, however it arrives.
        QVERIFY2(ok, qPrintable(log().join('|')));
        QCOMPARE(length, qint64(c.capacity));
        // Compared with QVERIFY, so a mismatch does not print the document.
        QVERIFY(QByteArray(buffer.data(), c.capacity) == data);
    } else {
        // One that does not fit keeps the cap: the wait ends there or on the
        // whole frame, whichever comes first, and nothing is copied.
        QVERIFY(!ok);
        // Which of the two messages comes depends on where the wait ended: short of the full frame
        // it is incomplete, with the full frame in hand it holds one byte too many. The size in
        // the second counts the data without the head.
        const QRegularExpression line(
            QString("^The terminal's reply to %1 (is incomplete|holds %2 bytes)")
                .arg(c.name)
                .arg(data.size()));
        QVERIFY2(line.match(log().last()).hasMatch(), qPrintable(log().join('|')));
        // Refused means not copied at all: not even the part that would have fitted may be in the
        // buffer.
        QCOMPARE(int(std::count(buffer.begin(), buffer.end(), '#')), c.capacity + 64);
    }
}

// Creates the application object, which the sockets and timed waits of these tests need, and then
// runs the slots.
QTEST_MAIN(tst_CmdClient)
#include "tst_CmdClient.moc"
