// CmdClient's commands, one method each: every one fills its request in the
// send buffer and runs one of the exchange patterns of link/CmdClient.cpp.

#include "link/CmdClient.h"

#include <cstring>

using namespace wire;

// Narrows the qint64 length of readDocument to the caller's own type, quint32 for most callers and
// qint32 for getRecordFiles. On failure `*length` keeps its old value.
template <typename Length>
bool CmdClient::readDocumentAs(Op op, char* buffer, Length* length, int capacity)
{
    qint64 n = 0;
    if (!readDocument(op, buffer, &n, capacity))
        return false;
    *length = Length(n);
    return true;
}

// ---- users and work mode ----------------------------------------------------

bool CmdClient::addUser(const UserRecord& user)
{
    quint8* f = frame();
    putU32(f + AddUserFrame::kId, user.id);
    putU32(f + AddUserFrame::kCard, user.card);
    putTextField(f + AddUserFrame::kName, kUserTextField, user.name);
    putTextField(f + AddUserFrame::kDepartment, kUserTextField, user.department);
    return shortCommand(Op::AddUser);
}

bool CmdClient::delUser(quint32 id)
{
    putU32(frame() + UserIdFrame::kId, id);
    return shortCommand(Op::DelUser);
}

bool CmdClient::clearUserFeat(quint32 id)
{
    putU32(frame() + UserIdFrame::kId, id);
    return shortCommand(Op::ClearUserFeat);
}

// The request carries no payload, so nothing is written here; success still needs a reply with
// StatusOk.
bool CmdClient::clearUser()
{
    return shortCommand(Op::ClearUser);
}

// Unlike the raw reads, this goes through fixedReply, which tests a status before the data. `*id`
// is written only after the four bytes decoded well.
bool CmdClient::getEmptyUID(quint32* id)
{
    // A short reply with status 0 falls to the catch-all as well.
    uchar value[4];
    if (!fixedReply(Op::GetEmptyUID, sizeof value, value))
        return false;
    *id = getU32(value);
    return true;
}

bool CmdClient::getUserList(char* buffer, quint32* length, int capacity)
{
    return readDocumentAs(Op::GetUserList, buffer, length, capacity);
}

bool CmdClient::enrollPalm(qint32 id)
{
    return modeForUser(Op::EnrollPalm, ModeEnroll, id);
}

bool CmdClient::setMode(quint8 mode)
{
    frame()[SetModeFrame::kMode] = mode;
    return shortCommand(Op::SetMode);
}

// The reply carries the mode itself right after the header. readRaw tests no status byte, so its
// true is the only sign that this byte is there to read.
bool CmdClient::getMode(quint8* mode)
{
    if (!readRaw(Op::GetMode))
        return false;
    *mode = quint8(m_reply.at(kHeaderSize));
    return true;
}

bool CmdClient::importFeature(qint32 id, quint8 value, const char* data, int length)
{
    // The sum is made in qint64, so a large length cannot overflow int. A negative one is refused
    // first, as size_t would turn it into a huge count for memcpy. Both tests come before any
    // write into the send buffer.
    if (length < 0 || !fits(qint64(ImportFeatureFrame::kData) + length))
        return false;
    quint8* f = frame();
    f[ImportFeatureFrame::kValue] = value;
    putU32(f + ImportFeatureFrame::kId, quint32(id));
    // With no data the pointer is left unused, so it may be null; the request then ends where the
    // data would begin.
    if (length > 0)
        std::memcpy(f + ImportFeatureFrame::kData, data, size_t(length));
    // The frame length follows the data, so the length from the command table cannot serve here.
    return shortCommand(Op::ImportFeature, quint32(ImportFeatureFrame::kData + length));
}

// ---- images and sensor ------------------------------------------------------

bool CmdClient::getTofDist(quint16* distance)
{
    if (!readRaw(Op::GetTofDist))
        return false;
    *distance = getU16(reinterpret_cast<const quint8*>(m_reply.constData()) + kHeaderSize);
    return true;
}

// The caller's buffer must hold kImgBytes; it is left untouched when the read fails.
bool CmdClient::getRgbImg(uchar* buffer)
{
    if (!readRaw(Op::GetRgbImg))
        return false;
    std::memcpy(buffer, m_reply.constData() + kHeaderSize, kImgBytes);
    return true;
}

bool CmdClient::getIrImg(uchar* buffer)
{
    if (!readRaw(Op::GetIrImg))
        return false;
    std::memcpy(buffer, m_reply.constData() + kHeaderSize, kImgBytes);
    return true;
}

// One reply brings both images back to back, RGB first, so the IR image starts kImgBytes after the
// end of the header. Reading them in one exchange also means that both buffers are filled or
// neither is.
bool CmdClient::getMixImg(uchar* rgbBuffer, uchar* irBuffer)
{
    if (!readRaw(Op::GetMixImg))
        return false;
    std::memcpy(rgbBuffer, m_reply.constData() + kHeaderSize, kImgBytes);
    std::memcpy(irBuffer, m_reply.constData() + kHeaderSize + kImgBytes, kImgBytes);
    return true;
}

// ---- configuration and system -----------------------------------------------

bool CmdClient::getSysInfo(char* buffer, quint32* length, int capacity)
{
    return readDocumentAs(Op::GetSysInfo, buffer, length, capacity);
}

bool CmdClient::getVendorCfg(char* buffer, quint32* length, int capacity)
{
    return readDocumentAs(Op::GetVendorCfg, buffer, length, capacity);
}

bool CmdClient::getOutputCfg(char* buffer, quint32* length, int capacity)
{
    return readDocumentAs(Op::GetOutputCfg, buffer, length, capacity);
}

bool CmdClient::setVendorCfg(const char* text, quint32 length)
{
    return setDocument(Op::SetVendorCfg, text, length);
}

bool CmdClient::setOutputCfg(const char* text, quint32 length)
{
    return setDocument(Op::SetOutputCfg, text, length);
}

// `clock` receives kClockBytes as they came, with the year still counted from 1970: a first byte
// of 54 means 2024. setRtc takes the same layout, so a clock that was read can be sent back
// unchanged.
bool CmdClient::getRtc(quint8* clock)
{
    if (!readRaw(Op::GetRtc))
        return false;
    std::memcpy(clock, m_reply.constData() + kHeaderSize, kClockBytes);
    return true;
}

bool CmdClient::setRtc(const quint8* clock)
{
    std::memcpy(frame() + ClockFrame::kClock, clock, kClockBytes);
    return shortCommand(Op::SetRtc);
}

bool CmdClient::setDebugAddr(const quint8* ipv4, quint16 port)
{
    quint8* f = frame();
    std::memcpy(f + DebugAddrFrame::kIpv4, ipv4, kIpv4Bytes);
    putU16(f + DebugAddrFrame::kPort, port);
    return shortCommand(Op::SetDebugAddr);
}

bool CmdClient::calibTofBias(qint16 correction)
{
    // The field is unsigned, so the correction travels shifted up by kTofBiasOffset. The cast to
    // quint16 may wrap, but the sum is cut to 16 bits again: -5 becomes 65531, and adding the
    // offset leaves the offset minus 5.
    putU16(frame() + TofBiasFrame::kCorrection, quint16(quint16(correction) + kTofBiasOffset));
    return shortCommand(Op::CalibTofBias);
}

// Undoes the shift of calibTofBias: a field holding the offset minus 5 gives -5. The subtraction
// is done in 32 bits, so a field below the offset comes out negative instead of wrapping.
bool CmdClient::getTofBias(qint32* correction)
{
    if (!readRaw(Op::GetTofBias))
        return false;
    *correction = qint32(getU16(reinterpret_cast<const quint8*>(m_reply.constData()) + kHeaderSize))
        - kTofBiasOffset;
    return true;
}

bool CmdClient::setSerial(const char* serial, int /*length*/)
{
    // The serial number field is the first 15 bytes of the text, then a zero.
    quint8* f = frame();
    // The send buffer still holds bytes of earlier requests, so the whole field is cleared first;
    // a short serial would otherwise be followed by old payload.
    std::memset(f + SerialFrame::kSerial, 0, SerialFrame::kLength - SerialFrame::kSerial);
    // strnlen stops at the terminating zero or after kSerialBytes, whichever comes first, so a
    // longer text is cut and `length` plays no part.
    std::memcpy(f + SerialFrame::kSerial, serial, strnlen(serial, kSerialBytes));
    return shortCommand(Op::SetSerial);
}

bool CmdClient::reboot()
{
    return shortCommand(Op::Reboot);
}

// ---- records, QR codes, remote enrollment -----------------------------------

bool CmdClient::getRecordFiles(char* buffer, qint32* length, int capacity)
{
    return readDocumentAs(Op::GetRecordFiles, buffer, length, capacity);
}

bool CmdClient::delRecord(quint16 year, quint8 month)
{
    quint8* f = frame();
    putU16(f + MonthFrame::kYear, year);
    f[MonthFrame::kMonth] = month;
    return shortCommand(Op::DelRecord);
}

bool CmdClient::clearRecord()
{
    return shortCommand(Op::ClearRecord);
}

bool CmdClient::readRecord(quint16 year, quint8 month, char* buffer, int capacity, quint32 start,
    quint32* count, quint32* bytes)
{
    quint8* f = frame();
    putU16(f + ReadRecordFrame::kYear, year);
    f[ReadRecordFrame::kMonth] = month;
    putU32(f + ReadRecordFrame::kStart, start);
    // The third argument tells the wait how large a frame the caller's buffer can take, with the
    // page head counted beside the record bytes. A page within it is waited for until whole.
    if (!exchange(Op::ReadRecord, fixedLength(Op::ReadRecord),
            fittingFrame(capacity, kRecordPageHead, replyLimit())))
        return false;
    const RecordPage r = decodeRecordPage(m_reply.constData(), m_reply.size(), capacity);
    // The count is shown before the result is judged, so it also appears for an incomplete or too
    // large page. Only a malformed reply or a bad status leaves it out.
    if (r.result != Decode::Malformed && r.result != Decode::BadStatus)
        hint(tr("The loaded data count：%1").arg(r.announced));
    if (!reportDecode(Op::ReadRecord, r, capacity))
        return false;
    // Reached only with Decode::Ok, so `buffer`, `*count` and `*bytes` all stay as they were on
    // failure.
    std::memcpy(buffer, r.data, size_t(r.dataLength));
    *count = r.count;
    if (bytes)
        *bytes = quint32(r.dataLength);
    return true;
}

bool CmdClient::addQrCode(const wire::QrEntry& entry)
{
    quint8* f = frame();
    putTextField(f + QrCodeFrame::kNote, kQrNoteField, entry.note);
    // The two times are copied as raw fields of kQrTimeField bytes, with no conversion or check,
    // so the entry must already hold them in the form the terminal expects.
    std::memcpy(f + QrCodeFrame::kValidFrom, entry.validFrom, kQrTimeField);
    std::memcpy(f + QrCodeFrame::kValidUntil, entry.validUntil, kQrTimeField);
    putTextField(f + QrCodeFrame::kData, kQrDataField, entry.data);
    return shortCommand(Op::AddQrCode);
}

bool CmdClient::clearQrCode()
{
    return shortCommand(Op::ClearQrCode);
}

// Shared by both deletions, which differ in op, key kind and the message for a key that is too
// long. `key` must be a zero-terminated string.
bool CmdClient::delQr(Op op, quint8 kind, const char* key, const char* tooLong)
{
    const size_t n = std::strlen(key);
    // The limit counts bytes, not characters, so a key in Chinese reaches it sooner. A key of
    // exactly kQrKeyField bytes passes and fills the field with no zero after it. A longer one is
    // refused before anything is sent, since a cut key would be a different key.
    if (n > size_t(kQrKeyField)) {
        hint(message(tooLong));
        return false;
    }
    quint8* f = frame();
    f[QrKeyFrame::kKind] = kind;
    std::memset(f + QrKeyFrame::kKey, 0, kQrKeyField);
    std::memcpy(f + QrKeyFrame::kKey, key, n);
    return shortCommand(op);
}

bool CmdClient::delQrByData(const char* data)
{
    // QT_TRANSLATE_NOOP only marks the text for the translation tools and passes it on as it
    // stands; delQr hands it to message() if the key is too long.
    return delQr(
        Op::DelQrByData, kQrKeyData, data, QT_TRANSLATE_NOOP("CmdClient", "Wrong parameter."));
}

bool CmdClient::delQrByNote(const char* note)
{
    return delQr(Op::DelQrByNote, kQrKeyNote, note, QT_TRANSLATE_NOOP("CmdClient", "参数错误"));
}

bool CmdClient::getQrList(char* buffer, quint32* length, int capacity)
{
    return readDocumentAs(Op::GetQrList, buffer, length, capacity);
}

// Takes the same path as enrollPalm, with another op and mode byte.
bool CmdClient::remoteEnroll(qint32 id)
{
    return modeForUser(Op::RemoteEnroll, ModeRemoteEnroll, id);
}

// On success kMixBytes are copied, so the buffer must hold that many. `number` selects the image
// within the user's request.
bool CmdClient::getRemoteEnrollImg(uchar* buffer, int /*size*/, qint32 id, quint8 number)
{
    quint8* f = frame();
    putU32(f + RemoteImageFrame::kId, quint32(id));
    f[RemoteImageFrame::kNumber] = number;
    return fixedReply(Op::GetRemoteEnrollImg, kMixBytes, buffer);
}

// Copies kFeatureBytes on success, which the buffer must hold. The request has the same layout as
// delUser: the id alone.
bool CmdClient::getRemoteEnrollFeat(uchar* buffer, int /*size*/, quint32 id)
{
    putU32(frame() + UserIdFrame::kId, id);
    return fixedReply(Op::GetRemoteEnrollFeat, kFeatureBytes, buffer);
}
