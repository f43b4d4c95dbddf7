#pragma once

// The terminal's command protocol as plain functions over bytes: frame layout,
// the command table, the status-message table and the reply decoders. Qt Core
// only, so the simulator, the fuzz targets and the benchmarks share it.

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace wire {

// Frame layout: 0xEA 0xC5, a 24-bit big-endian length of what follows the
// 5-byte header, then the command code (requests) or status/value (replies).
constexpr quint8 kMagic0 = 0xEA;
constexpr quint8 kMagic1 = 0xC5;
constexpr int kHeaderSize = 5;
constexpr int kMinFrame = 6;
constexpr int kSendBufferSize = 65536;
constexpr int kMaxPayload = kSendBufferSize - kMinFrame;
constexpr quint32 kMaxLengthField = 0xFFFFFF;

constexpr int kDefaultPolls = 1000;
constexpr int kQrListPolls = 2000;
constexpr int kPollSleepUs = 1000;
// A wait also ends on the clock: its polls' nominal length plus this share,
// so events that take long (a flood of pushes) cannot stretch it.
constexpr int kWaitMarginPercent = 25;
// A patient wait (see CmdClient::setPatient) goes on while bytes keep coming,
// but a reply must keep this average rate, in bytes per second, after its
// first bytes and a grace of kReplyRateGraceMs: a slow link (even a modem's
// 9600 bit/s) stays far above it, a terminal that trickles a byte now and then
// does not. A 300 000-byte record page may so take at most about 10 minutes.
constexpr qint64 kReplyMinRate = 500;
constexpr qint64 kReplyRateGraceMs = 1000;

// Fixed sizes of the data that the commands carry.
constexpr int kImgWidth = 540;
constexpr int kImgHeight = 720;
constexpr int kImgBytes = kImgWidth * kImgHeight; // 388800
constexpr int kMixBytes = 2 * kImgBytes; // 777600
constexpr int kFeatureBytes = 10240;
constexpr int kUserTextField = 32;
constexpr int kQrDataField = 512;
constexpr int kQrNoteField = 32;
constexpr int kQrKeyField = 32;
constexpr int kQrTimeField = 7;
constexpr int kSerialBytes = 15;
constexpr int kClockBytes = 6; // year - 1970, month, day, hour, minute, second
constexpr int kIpv4Bytes = 4;
constexpr int kTofBiasOffset = 1000;
// The distance correction the dialogs and the command-line tool accept.
constexpr int kTofBiasMin = -100;
constexpr int kTofBiasMax = 200;
// The user ID under which a remote enrollment runs and its results are read.
constexpr int kRemoteEnrollUserId = 255;
constexpr int kRecordSize = 100;
constexpr int kRecordPageMax = 3000;
// A record page's data starts with a 16-bit record count.
constexpr int kRecordPageHead = 2;
// Layout of one access record: a kind byte, three unused bytes, four texts.
constexpr int kRecordKindOffset = 0;
constexpr int kRecordText1Offset = 4;
constexpr int kRecordText1Width = 16;
constexpr int kRecordText2Offset = 20;
constexpr int kRecordText2Width = 16;
constexpr int kRecordText3Offset = 36;
constexpr int kRecordText3Width = 32;
constexpr int kRecordText4Offset = 68;
constexpr int kRecordText4Width = 32;
constexpr quint8 kRecordKindPalm = 0;
constexpr quint8 kRecordKindCard = 1;
constexpr int kRemoteImages = 5;

// Buffers that the callers hand to the document reads.
constexpr int kUserListCapacity = 819200;
constexpr int kDocCapacity = 3076;
constexpr int kRecordFilesCapacity = 4224;
constexpr int kRecordPageCapacity = 409600;
constexpr int kQrListCapacity = 819200;
// The most a reply buffer holds: above every reply that a command can use
// (819206 bytes for a full user or QR list), so a peer that keeps sending
// cannot grow the tool's memory; bytes past it are dropped.
constexpr int kReplyLimit = (1 << 20) + (1 << 16);
// The largest frame a length field can announce: the most a patient link
// (see CmdClient::setPatient) holds.
constexpr qint64 kFrameLimit = kHeaderSize + qint64(kMaxLengthField);

// A QR-code entry as addQrCode sends it. Times are century, year % 100,
// month, day, hour, minute, second.
struct QrEntry
{
    QByteArray data; // at most 512 bytes are sent
    QByteArray note; // at most 32 bytes are sent
    quint8 validFrom[kQrTimeField] = {};
    quint8 validUntil[kQrTimeField] = {};
};

// Request layouts: the frame offset of each payload field and, where it is
// fixed, the frame length that the command table gives. Numbers are
// big-endian (putU16, putU32), texts zero-padded fields (putTextField). The
// client writes its requests by these names and the simulator reads them, so
// a layout changes here alone.
struct UserIdFrame // delUser, clearUserFeat, getRemoteEnrollFeat
{
    static constexpr int kId = kMinFrame;
    static constexpr int kLength = kId + 4;
};
struct AddUserFrame
{
    static constexpr int kId = kMinFrame;
    static constexpr int kCard = kId + 4;
    static constexpr int kName = kCard + 4;
    static constexpr int kDepartment = kName + kUserTextField;
    static constexpr int kLength = kDepartment + kUserTextField;
};
struct SetModeFrame
{
    static constexpr int kMode = kMinFrame;
    static constexpr int kLength = kMode + 1;
};
struct ModeUserFrame // enrollPalm, remoteEnroll: a work mode for one user
{
    static constexpr int kMode = kMinFrame;
    static constexpr int kId = kMode + 1;
    static constexpr int kLength = kId + 4;
};
struct ImportFeatureFrame // the feature data runs to the frame's end
{
    static constexpr int kValue = kMinFrame;
    static constexpr int kId = kValue + 1;
    static constexpr int kData = kId + 4;
};
struct DocumentFrame // setVendorCfg, setOutputCfg: the text runs to the frame's end
{
    static constexpr int kText = kMinFrame;
};
struct ClockFrame // setRtc
{
    static constexpr int kClock = kMinFrame;
    static constexpr int kLength = kClock + kClockBytes;
};
struct DebugAddrFrame
{
    static constexpr int kIpv4 = kMinFrame;
    static constexpr int kPort = kIpv4 + kIpv4Bytes;
    static constexpr int kLength = kPort + 2;
};
struct TofBiasFrame // the correction + kTofBiasOffset
{
    static constexpr int kCorrection = kMinFrame;
    static constexpr int kLength = kCorrection + 2;
};
struct SerialFrame // the serial number, then a zero byte
{
    static constexpr int kSerial = kMinFrame;
    static constexpr int kLength = kSerial + kSerialBytes + 1;
};
struct MonthFrame // delRecord
{
    static constexpr int kYear = kMinFrame;
    static constexpr int kMonth = kYear + 2;
    static constexpr int kLength = kMonth + 1;
};
struct ReadRecordFrame // the month, then the index of the first record wanted
{
    static constexpr int kYear = MonthFrame::kYear;
    static constexpr int kMonth = MonthFrame::kMonth;
    static constexpr int kStart = MonthFrame::kLength;
    static constexpr int kLength = kStart + 4;
};
struct QrCodeFrame // addQrCode; the fields travel in another order than QrEntry's
{
    static constexpr int kNote = kMinFrame;
    static constexpr int kValidFrom = kNote + kQrNoteField;
    static constexpr int kValidUntil = kValidFrom + kQrTimeField;
    static constexpr int kData = kValidUntil + kQrTimeField;
    static constexpr int kLength = kData + kQrDataField;
};
struct QrKeyFrame // delQrByData, delQrByNote
{
    static constexpr int kKind = kMinFrame;
    static constexpr int kKey = kKind + 1;
    static constexpr int kLength = kKey + kQrKeyField;
};
struct RemoteImageFrame // getRemoteEnrollImg
{
    static constexpr int kId = kMinFrame;
    static constexpr int kNumber = kId + 4;
    static constexpr int kLength = kNumber + 1;
};

// Work mode values (command 0x04 payload byte, command 0x05 reply).
enum Mode : quint8 {
    ModeEmpty = 0,
    ModeEnroll = 1,
    ModeLocalRecognition = 3,
    ModeRemoteRecognition = 4,
    ModeRemoteEnroll = 6,
};

// Key kinds of command 0x62.
constexpr quint8 kQrKeyNote = 1;
constexpr quint8 kQrKeyData = 2;

// Status codes that the client tells apart.
enum Status : quint8 {
    StatusOk = 0,
    StatusBusy = 1,
    StatusWrongParameter = 2,
    StatusUserExists = 20,
    StatusNoUser = 21,
    StatusStoreFull = 22,
    StatusUserFeatureFull = 24,
    StatusQrFull = 30,
    StatusQrDuplicate = 31,
    StatusQrMissing = 32,
};

// Every command operation, one entry each in the command table.
enum class Op {
    AddUser,
    DelUser,
    ClearUserFeat,
    ClearUser,
    GetEmptyUID,
    GetUserList,
    EnrollPalm,
    SetMode,
    GetMode,
    ImportFeature,
    GetTofDist,
    GetRgbImg,
    GetIrImg,
    GetMixImg,
    GetSysInfo,
    GetVendorCfg,
    SetVendorCfg,
    GetOutputCfg,
    SetOutputCfg,
    GetRtc,
    SetRtc,
    SetDebugAddr,
    CalibTofBias,
    GetTofBias,
    SetSerial,
    Reboot,
    GetRecordFiles,
    DelRecord,
    ClearRecord,
    ReadRecord,
    AddQrCode,
    ClearQrCode,
    DelQrByData,
    DelQrByNote,
    GetQrList,
    RemoteEnroll,
    GetRemoteEnrollImg,
    GetRemoteEnrollFeat,
    Count
};

enum class WaitKind {
    Ack, // waitAck(wait, polls): a fixed number of bytes
    Packet, // waitPacket(wait, polls): a whole frame by its length field, or the cap
};

enum class ReplyForm {
    Status, // byte 5 is a status, nothing follows
    Raw, // the value itself from byte 5, no status
    Document, // byte 5 status, then data
};

struct StatusText
{
    quint8 status;
    const char* text; // untranslated source text, context "CmdClient"
};

struct CommandSpec
{
    Op op;
    const char* name;
    quint8 code;
    int frameLength; // 0 when the frame length depends on the payload
    ReplyForm form;
    WaitKind waitKind;
    int wait; // waitAck minimum or waitPacket cap
    int polls;
    bool ackMessage; // whether a timed-out wait writes "Fail to accept ACK."
    const StatusText* statuses; // terminated by an entry with text == nullptr
    const char* catchAll; // message for any other non-zero status
    bool catchAllArg; // whether the catch-all takes the status as %1
};

const CommandSpec& spec(Op op);
// The command whose request code is `code`; 0x04 and 0x62 map to one of their
// operations. nullptr for an unknown code.
const CommandSpec* specByCode(quint8 code);

// The untranslated message for a non-zero status and whether it carries %1.
struct StatusMessage
{
    const char* text;
    bool hasArg;
};
StatusMessage statusMessage(Op op, quint8 status);

// Request side: the header in front of a frame of `length` bytes.
void writeHeader(quint8* frame, quint32 length);
inline void putU16(quint8* p, quint16 v)
{
    p[0] = quint8(v >> 8);
    p[1] = quint8(v);
}
inline void putU32(quint8* p, quint32 v)
{
    p[0] = quint8(v >> 24);
    p[1] = quint8(v >> 16);
    p[2] = quint8(v >> 8);
    p[3] = quint8(v);
}
inline quint16 getU16(const quint8* p)
{
    return quint16((p[0] << 8) | p[1]);
}
inline quint32 getU32(const quint8* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}
inline quint32 getU24(const quint8* p)
{
    return (quint32(p[0]) << 16) | (quint32(p[1]) << 8) | quint32(p[2]);
}

// Copies `text` into a zero-padded field of `width` bytes; a text of exactly
// `width` bytes fills it without a terminator, a longer one is cut.
void putTextField(quint8* field, int width, const QByteArray& text);
// The text of a zero-padded field: up to the first zero byte, never past `width`.
QByteArray textField(const quint8* field, int width);

// The longest a wait of `polls` polls may last on the clock, in milliseconds.
qint64 waitDeadlineMs(int polls);
// Whether a reply that began `elapsedMs` ago and has brought `received` bytes
// since is below the floor of `minRate` bytes per second: it may take the
// grace plus its bytes at that rate. A `minRate` of 0 sets no floor.
bool belowRateFloor(qint64 elapsedMs, qint64 received, qint64 minRate);

// Reply side. Whether the bytes so far can begin a reply frame: true until a
// byte differs from the frame's magic (0xEA 0xC5).
bool startsLikeFrame(const char* reply, qsizetype size);

// The length field of a reply (bytes 2..4), or -1 when fewer than
// five bytes have arrived.
qint64 lengthField(const char* reply, qsizetype size);

// The largest reply frame whose data fits a caller's buffer of `capacity`
// bytes after `head` bytes of fixed fields; never above `limit`.
qint64 fittingFrame(qint64 capacity, int head = 0, qint64 limit = kReplyLimit);

// Whether waitPacket may stop: a whole frame by its length field, or the cap.
// A frame whose announced length is at most `fitBytes` (see fittingFrame; 0
// for none) is waited for until it is whole: a document that arrives in
// pieces is not cut at the cap when the caller's buffer holds it.
bool packetComplete(const char* reply, qsizetype size, int capBytes, qint64 fitBytes = 0);

// Outcome of decoding a reply that carries a status and data.
enum class Decode {
    Ok,
    BadStatus, // non-zero status: the command's status message
    Malformed, // no magic or status byte, a length field too small for status 0's form,
               // or a record page whose count does not match its bytes
    Incomplete, // fewer bytes than the length field announces (wait ended on its cap)
    TooLarge, // more data than the caller's buffer holds
};

struct DocumentReply
{
    Decode result = Decode::Malformed;
    quint8 status = 0;
    qint64 announced = 0; // the length field L
    qint64 received = 0; // bytes in the reply buffer
    qint64 dataLength = 0; // L - 1 (document) or L - 3 (record page)
    const char* data = nullptr; // inside the reply, valid while the reply is
};

// Document reply: status at byte 5, L - 1 data bytes from byte 6.
DocumentReply decodeDocument(const char* reply, qsizetype size, qint64 capacity);

// Record page reply: status, a 16-bit record count, L - 3 record bytes from
// byte 8; the count must be (L - 3) / 100 exactly.
struct RecordPage : DocumentReply
{
    quint16 count = 0;
};
RecordPage decodeRecordPage(const char* reply, qsizetype size, qint64 capacity);

// Status with a fixed amount of data (free user ID, remote images, features):
// success needs status 0 and at least 6 + `fixed` bytes.
DocumentReply decodeFixed(const char* reply, qsizetype size, qint64 fixed);

} // namespace wire
