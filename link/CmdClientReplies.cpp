// CmdClient's reply patterns, which the commands run over the exchange of
// link/CmdClient.cpp: the short command, the document read and set, the raw
// and fixed-size reads, and the lines that say why a reply could not be used.

#include "link/CmdClient.h"

#include "link/LinkLog.h"

#include <cstring>

using namespace wire;

// Besides the line for the operator, this marks the link as out of step, so that the next request
// reconnects before it is sent.
void CmdClient::reportMalformed(Op op)
{
    // Whatever may follow is no more this request's reply than what came.
    m_inStep = false;
    hint(tr("The terminal's reply to %1 is malformed (%2 bytes received).")
             .arg(QLatin1String(spec(op).name))
             .arg(m_reply.size()));
}

void CmdClient::reportStatus(Op op, quint8 status)
{
    const StatusMessage m = statusMessage(op, status);
    // A status with no message for this op is passed over without a line.
    if (!m.text)
        return;
    // arg() is applied only to a text with a place for the number, as Qt warns when the marker is
    // missing.
    hint(m.hasArg ? message(m.text).arg(status) : message(m.text));
}

bool CmdClient::shortCommand(Op op)
{
    return shortCommand(op, fixedLength(op));
}

// Code and payload must already be in the send buffer. A false from exchange ends the command
// without a look at the reply, which may then be too short to hold the status byte after the
// header.
bool CmdClient::shortCommand(Op op, quint32 length)
{
    if (!exchange(op, length))
        return false;
    const quint8 status = quint8(m_reply.at(kHeaderSize));
    if (status == StatusOk)
        return true;
    reportStatus(op, status);
    return false;
}

// Turns a decode result into at most one line and a yes or no. readRecord passes its page through
// here as well, so both kinds of reply fail with the same wording.
bool CmdClient::reportDecode(Op op, const DocumentReply& r, qint64 capacity)
{
    switch (r.result) {
    case Decode::Ok:
        return true;
    case Decode::BadStatus:
        reportStatus(op, r.status);
        break;
    case Decode::Malformed:
        reportMalformed(op);
        break;
    case Decode::Incomplete:
        // The announced length leaves out the header, so kHeaderSize is added to give the size of
        // the whole frame.
        hint(tr("The terminal's reply to %1 is incomplete: %2 of %3 bytes received.")
                 .arg(QLatin1String(spec(op).name))
                 .arg(r.received)
                 .arg(r.announced + kHeaderSize));
        break;
    case Decode::TooLarge:
        hint(tr("The terminal's reply to %1 holds %2 bytes of data, more than the %3 bytes that "
                "fit; it was not read.")
                 .arg(QLatin1String(spec(op).name))
                 .arg(r.dataLength)
                 .arg(capacity));
        break;
    }
    return false;
}

bool CmdClient::readDocument(Op op, char* buffer, qint64* length, int capacity)
{
    if (!exchange(op, fixedLength(op), fittingFrame(capacity, 0, replyLimit())))
        return false;
    const DocumentReply r = decodeDocument(m_reply.constData(), m_reply.size(), capacity);
    if (op == Op::GetUserList && r.result != Decode::Malformed && r.result != Decode::BadStatus)
        hint(tr("The loaded data count：%1").arg(r.announced));
    if (!reportDecode(op, r, capacity))
        return false;
    // Copies the bare data and adds no terminating zero, so callers must go by the length.
    std::memcpy(buffer, r.data, size_t(r.dataLength));
    *length = r.dataLength;
    return true;
}

bool CmdClient::readRaw(Op op)
{
    return exchange(op, fixedLength(op));
}

bool CmdClient::setDocument(Op op, const char* text, quint32 length)
{
    // Widened to qint64 before the sum: a length of 4294967295 would wrap in 32 bits and pass as a
    // tiny frame.
    if (!fits(qint64(DocumentFrame::kText) + length))
        return false;
    // An empty text may come with a null pointer; the request is still sent, with no text in it.
    if (length > 0)
        std::memcpy(frame() + DocumentFrame::kText, text, length);
    return shortCommand(op, DocumentFrame::kText + length);
}

bool CmdClient::modeForUser(Op op, quint8 mode, qint32 id)
{
    qCDebug(lcLink).nospace() << "user id: " << id;
    quint8* f = frame();
    f[ModeUserFrame::kMode] = mode;
    // The cast keeps the bits, so an id of -1 goes out as 0xFFFFFFFF.
    putU32(f + ModeUserFrame::kId, quint32(id));
    return shortCommand(op);
}

// `out` must hold `bytes` bytes and is written only when the reply decodes as Ok. Any other result
// is reported through its status, even when that status is 0.
bool CmdClient::fixedReply(Op op, qint64 bytes, uchar* out)
{
    if (!readRaw(op))
        return false;
    const DocumentReply r = decodeFixed(m_reply.constData(), m_reply.size(), bytes);
    if (r.result != Decode::Ok) {
        reportStatus(op, r.status);
        return false;
    }
    std::memcpy(out, r.data, size_t(bytes));
    return true;
}
