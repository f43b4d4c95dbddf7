// The pieces of the simulated terminal's replies (sim/ReplyParts.h).

#include "sim/ReplyParts.h"

#include "sim/TerminalModel.h"

#include <QString>

#include <json/writer.h>

#include <algorithm>
#include <cstring>

using namespace wire;

namespace sim {

QByteArray frameOf(const QByteArray& payload)
{
    QByteArray f(kHeaderSize, Qt::Uninitialized);
    writeHeader(reinterpret_cast<quint8*>(f.data()), quint32(kHeaderSize + payload.size()));
    return f + payload;
}

QByteArray dataFrame(const QByteArray& data)
{
    return frameOf(QByteArray(1, char(StatusOk)) + data);
}

QByteArray bad()
{
    return TerminalModel::statusFrame(StatusWrongParameter);
}

QByteArray u16(quint16 v)
{
    QByteArray b(2, Qt::Uninitialized);
    putU16(reinterpret_cast<quint8*>(b.data()), v);
    return b;
}

QByteArray u32(quint32 v)
{
    QByteArray b(4, Qt::Uninitialized);
    putU32(reinterpret_cast<quint8*>(b.data()), v);
    return b;
}

// Documents that can grow large travel without indentation.
QByteArray compact(const Json::Value& root)
{
    Json::StreamWriterBuilder builder;
    builder["emitUTF8"] = true;
    builder["indentation"] = "";
    const std::string text = Json::writeString(builder, root);
    return QByteArray(text.data(), int(text.size()));
}

// Bytes from the wire as a JSON string: invalid UTF-8 becomes U+FFFD rather
// than a document that its reader cannot decode.
Json::Value jsonText(const QByteArray& bytes)
{
    return Json::Value(QString::fromUtf8(bytes).toUtf8().toStdString());
}

// Lays out one access record: the kind byte, then the user ID, the time as
// "MM-dd hh:mm:ss", the name and how the user passed, each in its zero-padded
// field. Formatted in place by hand: a page holds thousands of records.
void writeAccessRecord(quint8* out, const AccessRecord& r)
{
    auto number = [](char* p, quint32 v) {
        char digits[10];
        int n = 0;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        while (n)
            *p++ = digits[--n];
        *p = 0;
        return p;
    };
    auto two = [](char* p, int v) {
        p[0] = char('0' + v / 10 % 10);
        p[1] = char('0' + v % 10);
        return p + 2;
    };
    char text[4][40];
    number(text[0], r.id);
    char* t = two(text[1], r.month);
    *t++ = '-';
    t = two(t, r.day);
    *t++ = ' ';
    t = two(t, r.hour);
    *t++ = ':';
    t = two(t, r.minute);
    *t++ = ':';
    t = two(t, r.second);
    *t = 0;
    std::strncpy(text[2], r.name, sizeof text[2] - 1);
    text[2][sizeof text[2] - 1] = 0;
    if (r.card)
        number(std::strcpy(text[3], "card ") + 5, r.cardNumber);
    else
        std::strcpy(text[3], "palm vein + palmprint");
    std::memset(out, 0, kRecordSize);
    out[kRecordKindOffset] = r.card ? kRecordKindCard : kRecordKindPalm;
    const int offsets[4]
        = { kRecordText1Offset, kRecordText2Offset, kRecordText3Offset, kRecordText4Offset };
    const int widths[4]
        = { kRecordText1Width, kRecordText2Width, kRecordText3Width, kRecordText4Width };
    for (int i = 0; i < 4; ++i) {
        const size_t n = std::min(std::strlen(text[i]), size_t(widths[i]));
        std::memcpy(out + offsets[i], text[i], n);
    }
}

} // namespace sim
