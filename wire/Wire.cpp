/*
 * Holds the table of the terminal's commands and the rules for building and reading their frames.
 * A caller looks up an operation with spec(), fills a frame with writeHeader() and putTextField(),
 * and bounds its wait with waitDeadlineMs(), belowRateFloor() and packetComplete(). The finished
 * reply goes to one of the decode functions, which share openReply(), and a bad status is turned
 * into text by statusMessage(). Nothing here does input or output or keeps state between calls;
 * the decoders return pointers into the caller's buffer.
 */
#include "wire/Wire.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>

namespace wire {

namespace {

// Marks a text for the translation tools but leaves it untranslated, so the table holds source
// texts that have to be translated in the "CmdClient" context when shown. Changing a text here,
// even its case or its colon, makes it a new key without its translations.
#define TXT(s) QT_TRANSLATE_NOOP("CmdClient", s)

const char* const kUnknown = TXT("Unknown error.");
const char* const kUnknownLower = TXT("unknown error.");
const char* const kUnknownArg = TXT("Unknown error: %1");
const char* const kWrongParameter = TXT("Wrong parameter.");
const char* const kProcessing = TXT("The device is processing tasks, the deletion is failed.");
const char* const kDeviceBusy = TXT("The device is busy.");
const char* const kDevicePrompts = TXT("Device prompts failed：%1");

// A null text ends each list, and statusMessage() stops on nothing else, so a new list needs this
// last entry too. This one has no texts of its own and leads straight to the command's catch-all.
const StatusText kNone[] = { { 0, nullptr } };
const StatusText kAddUser[]
    = { { StatusBusy, TXT("The system is busy.") }, { StatusUserExists, TXT("User ID exists.") },
          { StatusStoreFull, TXT("The user database is full.") }, { 0, nullptr } };
// Also used by clearUserFeat, so a change here shows in both commands.
const StatusText kDelUser[]
    = { { StatusBusy, kProcessing }, { StatusNoUser, TXT("User doesn't exist.") },
          { StatusWrongParameter, kWrongParameter }, { 0, nullptr } };
const StatusText kEmptyUid[] = { { StatusBusy, TXT("The system is busy.") },
    { StatusStoreFull, TXT("The user database is full.") }, { 0, nullptr } };
const StatusText kEnroll[] = { { StatusWrongParameter, kWrongParameter },
    { StatusBusy, kDeviceBusy }, { StatusNoUser, TXT("User ID doesn't exist.") },
    { StatusUserFeatureFull, TXT("The current user feature buffer is full.") }, { 0, nullptr } };
const StatusText kImport[] = { { StatusBusy, kProcessing },
    { StatusNoUser, TXT("User doesn't exist.") }, { StatusWrongParameter, kWrongParameter },
    { StatusStoreFull, TXT("The user feature buffer is full.") }, { 0, nullptr } };
const StatusText kAddQr[] = { { StatusQrFull, TXT("The QR code database is full.") },
    { StatusQrDuplicate, TXT("Duplicate QR code data.") },
    { StatusWrongParameter, kWrongParameter }, { 0, nullptr } };
const StatusText kDelQr[] = { { StatusWrongParameter, kWrongParameter },
    { StatusQrMissing, TXT("QR code doesn't exist.") }, { 0, nullptr } };
const StatusText kRemoteEnroll[]
    = { { StatusWrongParameter, kWrongParameter }, { StatusBusy, kDeviceBusy }, { 0, nullptr } };
const StatusText kWrongOnly[] = { { StatusWrongParameter, kWrongParameter }, { 0, nullptr } };

constexpr int P = kDefaultPolls;
using F = ReplyForm;
using W = WaitKind;

// code, frame length (the request layout's; 0 where the payload varies), reply
// form, wait, polls, "Fail to accept ACK." on timeout, status messages, catch-all.
const CommandSpec kTable[] = {
    { Op::AddUser, "addUser", 0x30, AddUserFrame::kLength, F::Status, W::Ack, 6, P, true, kAddUser,
        kUnknownArg, true },
    { Op::DelUser, "delUser", 0x31, UserIdFrame::kLength, F::Status, W::Ack, 6, P, true, kDelUser,
        kUnknown, false },
    { Op::ClearUserFeat, "clearUserFeat", 0x34, UserIdFrame::kLength, F::Status, W::Ack, 6, P, true,
        kDelUser, kUnknown, false },
    { Op::ClearUser, "clearUser", 0x0E, kMinFrame, F::Status, W::Ack, 6, P, false, kNone,
        TXT("Fail to clear users：%1"), true },
    { Op::GetEmptyUID, "getEmptyUID", 0x33, kMinFrame, F::Document, W::Packet, 10, P, true,
        kEmptyUid, kUnknownLower, false },
    { Op::GetUserList, "getUserList", 0x10, kMinFrame, F::Document, W::Packet, 800000, P, true,
        kNone, kUnknownArg, true },
    { Op::EnrollPalm, "enrollPalm", 0x04, ModeUserFrame::kLength, F::Status, W::Ack, 6, P, false,
        kEnroll, kDevicePrompts, true },
    { Op::SetMode, "setMode", 0x04, SetModeFrame::kLength, F::Status, W::Ack, 6, P, false, kNone,
        TXT("Mode set failed: %1"), true },
    { Op::GetMode, "getMode", 0x05, kMinFrame, F::Raw, W::Ack, 6, P, false, kNone, nullptr, false },
    { Op::ImportFeature, "importFeature", 0x2A, 0, F::Status, W::Ack, 6, P, true, kImport, kUnknown,
        false },
    { Op::GetTofDist, "getTofDist", 0x00, kMinFrame, F::Raw, W::Ack, 7, P, false, kNone, nullptr,
        false },
    { Op::GetRgbImg, "getRgbImg", 0x01, kMinFrame, F::Raw, W::Ack, kImgBytes + kHeaderSize, P,
        false, kNone, nullptr, false },
    { Op::GetIrImg, "getIrImg", 0x02, kMinFrame, F::Raw, W::Ack, kImgBytes + kHeaderSize, P, false,
        kNone, nullptr, false },
    { Op::GetMixImg, "getMixImg", 0x03, kMinFrame, F::Raw, W::Ack, kMixBytes + kHeaderSize, P,
        false, kNone, nullptr, false },
    { Op::GetSysInfo, "getSysInfo", 0x17, kMinFrame, F::Document, W::Packet, 2500, P, true, kNone,
        kUnknown, false },
    { Op::GetVendorCfg, "getVendorCfg", 0x18, kMinFrame, F::Document, W::Packet, 2500, P, true,
        kNone, kUnknown, false },
    { Op::SetVendorCfg, "setVendorCfg", 0x19, 0, F::Status, W::Ack, 6, P, true, kNone, kUnknown,
        false },
    { Op::GetOutputCfg, "getOutputCfg", 0x1A, kMinFrame, F::Document, W::Packet, 2500, P, true,
        kNone, kUnknown, false },
    { Op::SetOutputCfg, "setOutputCfg", 0x1B, 0, F::Status, W::Ack, 6, P, true, kNone, kUnknown,
        false },
    { Op::GetRtc, "getRtc", 0x06, kMinFrame, F::Raw, W::Ack, kHeaderSize + kClockBytes, P, false,
        kNone, nullptr, false },
    { Op::SetRtc, "setRtc", 0x07, ClockFrame::kLength, F::Status, W::Ack, 6, P, false, kNone,
        TXT("Fail to set RTC time：%1"), true },
    { Op::SetDebugAddr, "setDebugAddr", 0x08, DebugAddrFrame::kLength, F::Status, W::Ack, 6, P,
        false, kNone, TXT("Fail to set Debug address：%1"), true },
    { Op::CalibTofBias, "calibTofBias", 0x0A, TofBiasFrame::kLength, F::Status, W::Ack, 6, P, false,
        kNone, TXT("Fail to set TOF correct value：%1"), true },
    { Op::GetTofBias, "getTofBias", 0x0B, kMinFrame, F::Raw, W::Ack, 7, P, false, kNone, nullptr,
        false },
    { Op::SetSerial, "setSerial", 0x50, SerialFrame::kLength, F::Status, W::Ack, 6, P, true, kNone,
        TXT("Unknown error:%1"), true },
    { Op::Reboot, "reboot", 0xEF, kMinFrame, F::Status, W::Ack, 6, P, true, kNone,
        TXT("Fail to reboot the system：%1"), true },
    { Op::GetRecordFiles, "getRecordFiles", 0x40, kMinFrame, F::Document, W::Packet, 2500, P, true,
        kNone, kUnknown, false },
    { Op::DelRecord, "delRecord", 0x41, MonthFrame::kLength, F::Status, W::Ack, 6, P, true, kNone,
        kUnknown, false },
    { Op::ClearRecord, "clearRecord", 0x42, kMinFrame, F::Status, W::Ack, 6, P, true, kNone,
        kUnknown, false },
    { Op::ReadRecord, "readRecord", 0x43, ReadRecordFrame::kLength, F::Document, W::Packet, 320000,
        P, true, kNone, kUnknownArg, true },
    { Op::AddQrCode, "addQrCode", 0x60, QrCodeFrame::kLength, F::Status, W::Ack, 6, P, true, kAddQr,
        kUnknown, false },
    { Op::ClearQrCode, "clearQrCode", 0x61, kMinFrame, F::Status, W::Ack, 6, P, true, kNone,
        kUnknown, false },
    { Op::DelQrByData, "delQrByData", 0x62, QrKeyFrame::kLength, F::Status, W::Ack, 6, P, true,
        kDelQr, kUnknownLower, false },
    { Op::DelQrByNote, "delQrByNote", 0x62, QrKeyFrame::kLength, F::Status, W::Ack, 6, P, true,
        kDelQr, kUnknown, false },
    { Op::GetQrList, "getQrList", 0x63, kMinFrame, F::Document, W::Packet, 614400, kQrListPolls,
        true, kNone, kUnknown, false },
    { Op::RemoteEnroll, "remoteEnroll", 0x04, ModeUserFrame::kLength, F::Status, W::Ack, 6, P,
        false, kRemoteEnroll, kDevicePrompts, true },
    { Op::GetRemoteEnrollImg, "getRemoteEnrollImg", 0x27, RemoteImageFrame::kLength, F::Document,
        W::Packet, kMixBytes + kMinFrame, P, true, kWrongOnly, kUnknown, false },
    { Op::GetRemoteEnrollFeat, "getRemoteEnrollFeat", 0x28, UserIdFrame::kLength, F::Document,
        W::Packet, kFeatureBytes + kMinFrame, P, true, kWrongOnly, kUnknown, false },
};

// Only the number of rows is checked. spec() uses the operation as the index, so the rows must
// also stand in the order of Op; two swapped rows would still compile.
static_assert(sizeof(kTable) / sizeof(kTable[0]) == size_t(Op::Count), "one entry per operation");

#undef TXT

} // namespace

// There is no range check: `op` must be an operation with a row, which Op::Count is not.
const CommandSpec& spec(Op op)
{
    return kTable[int(op)];
}

// Codes are not unique, and the first row wins: 0x04 gives enrollPalm, though setMode and
// remoteEnroll send it too, and 0x62 gives delQrByData, not delQrByNote. The result tells what the
// code is, not which operation was meant. An unknown code gives null.
const CommandSpec* specByCode(quint8 code)
{
    for (const CommandSpec& s : kTable) {
        if (s.code == code)
            return &s;
    }
    return nullptr;
}

// The second value tells whether the text has a %1 for the status. A listed status has a fixed
// text, so it is false there; for setMode, which lists none, each status gives "Mode set failed:
// %1" and true. The commands with a Raw reply have no catch-all, so their text is null.
StatusMessage statusMessage(Op op, quint8 status)
{
    const CommandSpec& s = spec(op);
    for (const StatusText* t = s.statuses; t->text; ++t) {
        if (t->status == status)
            return { t->text, false };
    }
    return { s.catchAll, s.catchAllArg };
}

// `length` is that of the whole frame and must be at least kHeaderSize, as the subtraction is
// unsigned. The field counts only what follows the header, high byte first: 70 000 bytes after it
// are written as 01 11 70. Three bytes hold at most 0xFFFFFF.
void writeHeader(quint8* frame, quint32 length)
{
    const quint32 l = length - kHeaderSize;
    frame[0] = kMagic0;
    frame[1] = kMagic1;
    frame[2] = quint8(l >> 16);
    frame[3] = quint8(l >> 8);
    frame[4] = quint8(l);
}

// Zeroing the whole field first leaves no old bytes behind a short text: "abc" in a width of 5
// becomes a, b, c, 0, 0. A longer text is cut at `width`, and one that fills the field has no
// terminating zero.
void putTextField(quint8* field, int width, const QByteArray& text)
{
    std::memset(field, 0, size_t(width));
    std::memcpy(field, text.constData(), size_t(std::min<qsizetype>(text.size(), width)));
}

// Reads back what putTextField() writes. The search stops at `width`, so a full field without a
// zero is taken whole and nothing after it is read. The result is a copy and may outlive the
// frame.
QByteArray textField(const quint8* field, int width)
{
    const void* zero = std::memchr(field, 0, size_t(width));
    const int n = zero ? int(static_cast<const quint8*>(zero) - field) : width;
    return QByteArray(reinterpret_cast<const char*>(field), n);
}

qint64 waitDeadlineMs(int polls)
{
    // Widened to 64 bits before multiplying, so that a large poll count does not overflow; a
    // negative one counts as 0.
    const qint64 nominalUs = qint64(std::max(polls, 0)) * kPollSleepUs;
    // Multiplies before it divides, so that the margin is not lost to integer rounding.
    return nominalUs * (100 + kWaitMarginPercent) / 100 / 1000;
}

// Each byte received earns more time: at a floor of 10 000 bytes a second, 50 000 bytes allow 5
// 000 ms on top of the grace period. A floor of 0 or less turns the check off and also keeps the
// division from being reached.
bool belowRateFloor(qint64 elapsedMs, qint64 received, qint64 minRate)
{
    return minRate > 0 && elapsedMs > kReplyRateGraceMs + received * 1000 / minRate;
}

// Judges only the bytes that are there, so it can be asked while a reply is still arriving: an
// empty one passes, and a single byte needs to match only the first magic value.
bool startsLikeFrame(const char* reply, qsizetype size)
{
    return (size < 1 || quint8(reply[0]) == kMagic0) && (size < 2 || quint8(reply[1]) == kMagic1);
}

qint64 lengthField(const char* reply, qsizetype size)
{
    // -1 means that the field has not arrived yet, which callers must tell apart from a field of
    // 0.
    if (size < kHeaderSize)
        return -1;
    return getU24(reinterpret_cast<const quint8*>(reply) + 2);
}

// The size of the largest frame whose data still fits `capacity`, for use as packetComplete()'s
// `fitBytes`. A negative capacity counts as 0, and `limit` caps the result.
qint64 fittingFrame(qint64 capacity, int head, qint64 limit)
{
    return std::min<qint64>(kMinFrame + head + std::max<qint64>(capacity, 0), limit);
}

// Decides when to stop reading. With 3 000 bytes announced and a cap of 2 500, a `fitBytes` of 4
// 000 keeps the wait going past the cap until the whole frame is in, while one of 2 600 ends it at
// 2 500 bytes.
bool packetComplete(const char* reply, qsizetype size, int capBytes, qint64 fitBytes)
{
    const qint64 l = lengthField(reply, size);
    if (l >= 0 && size >= l + kHeaderSize)
        return true;
    // A frame that the caller has room for is waited for in full, whatever the cap says.
    if (l >= 0 && l + kHeaderSize <= fitBytes)
        return false;
    // The cap decides only where the length is unknown or too large to fit.
    return size >= capBytes;
}

namespace {

// The checks every reply starts with: its sizes, then the status byte. False,
// with the result set, when the reply ends there.
bool openReply(const char* reply, qsizetype size, DocumentReply* r)
{
    // Both sizes are recorded before any check, so that a rejected reply still carries them.
    r->received = size;
    r->announced = lengthField(reply, size);
    if (size < kMinFrame || !startsLikeFrame(reply, size)) {
        r->result = Decode::Malformed;
        return false;
    }
    // A non-zero status is the terminal's answer even when the length field
    // leaves it out (0): the command's message says more than "malformed".
    r->status = quint8(reply[5]);
    if (r->status != StatusOk) {
        r->result = Decode::BadStatus;
        return false;
    }
    return true;
}

// A reply with a status byte and `head` bytes of fixed fields before its data.
DocumentReply decodeFramed(const char* reply, qsizetype size, qint64 capacity, int head)
{
    DocumentReply r;
    if (!openReply(reply, size, &r))
        return r;
    // The announced length counts the status byte and the fixed fields, so a smaller one
    // contradicts itself. This also keeps dataLength from going negative: 103 announced with a
    // head of 2 leaves 100 bytes of data.
    if (r.announced < head + 1) {
        r.result = Decode::Malformed;
        return r;
    }
    r.dataLength = r.announced - 1 - head;
    // Tested before the capacity, so a reply that is both cut short and too large is reported as
    // Incomplete. Bytes beyond the announced length are ignored.
    if (size < r.announced + kHeaderSize) {
        r.result = Decode::Incomplete;
        return r;
    }
    if (r.dataLength > capacity) {
        r.result = Decode::TooLarge;
        return r;
    }
    // Points into `reply`, which must outlive the result.
    r.data = reply + kMinFrame + head;
    r.result = Decode::Ok;
    return r;
}

} // namespace

DocumentReply decodeDocument(const char* reply, qsizetype size, qint64 capacity)
{
    return decodeFramed(reply, size, capacity, 0);
}

RecordPage decodeRecordPage(const char* reply, qsizetype size, qint64 capacity)
{
    RecordPage p;
    // Fills the base part of the page; the count is read only once the fixed fields are known to
    // have arrived.
    static_cast<DocumentReply&>(p) = decodeFramed(reply, size, capacity, kRecordPageHead);
    if (p.result != Decode::Ok)
        return p;
    p.count = getU16(reinterpret_cast<const quint8*>(reply) + kMinFrame);
    // A count that disagrees with the bytes is no page: it may be the tail of
    // another reply, and an empty page would end the month.
    if (qint64(p.count) * kRecordSize != p.dataLength) {
        // The pointer is cleared so that no records are read by a wrong count. A count of 0 with
        // no data passes as an empty page.
        p.result = Decode::Malformed;
        p.data = nullptr;
    }
    return p;
}

// For replies whose size is known beforehand: the bytes received are checked against `fixed`, and
// the announced length is recorded but not compared. A reply with a length field of 0 therefore
// still decodes, unlike in decodeFramed().
DocumentReply decodeFixed(const char* reply, qsizetype size, qint64 fixed)
{
    DocumentReply r;
    if (!openReply(reply, size, &r))
        return r;
    if (size < kMinFrame + fixed) {
        r.result = Decode::Incomplete;
        return r;
    }
    r.dataLength = fixed;
    r.data = reply + kMinFrame;
    r.result = Decode::Ok;
    return r;
}

} // namespace wire
