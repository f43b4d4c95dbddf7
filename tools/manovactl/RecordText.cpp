#include "tools/manovactl/RecordText.h"

#include "doc/RecordDoc.h"
#include "link/Wire.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace recordtext {

namespace {

struct Fields
{
    QByteArray kind;
    QByteArray texts[4];
};

// The texts as valid UTF-8: a field cut inside a character, or bytes that are
// not UTF-8, become U+FFFD as the window's line shows them.
QByteArray utf8(const quint8* field, int width)
{
    return QString::fromUtf8(wire::textField(field, width)).toUtf8();
}

Fields fields(const char* record)
{
    const auto* r = reinterpret_cast<const quint8*>(record);
    Fields f;
    f.kind = records::kindText(r[records::kKindOffset]).toUtf8();
    f.texts[0] = utf8(r + records::kText1Offset, records::kText1Width);
    f.texts[1] = utf8(r + records::kText2Offset, records::kText2Width);
    f.texts[2] = utf8(r + records::kText3Offset, records::kText3Width);
    f.texts[3] = utf8(r + records::kText4Offset, records::kText4Width);
    return f;
}

} // namespace

QByteArray csvHeader()
{
    return QByteArrayLiteral("month,index,kind,text1,text2,text3,text4\r\n");
}

QByteArray csvField(const QByteArray& utf8)
{
    bool quote = false;
    for (const char c : utf8) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote)
        return utf8;
    QByteArray out;
    out.reserve(utf8.size() + 8);
    out += '"';
    for (const char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

QByteArray csvRow(const char* record, quint32 index, const QByteArray& month)
{
    const Fields f = fields(record);
    QByteArray row;
    row.reserve(160);
    row += month;
    row += ',';
    row += QByteArray::number(index);
    row += ',';
    row += csvField(f.kind);
    for (const QByteArray& t : f.texts) {
        row += ',';
        row += csvField(t);
    }
    row += "\r\n";
    return row;
}

QByteArray jsonLine(const char* record, quint32 index, const QByteArray& month)
{
    const Fields f = fields(record);
    QJsonObject o;
    o.insert(QStringLiteral("month"), QString::fromUtf8(month));
    o.insert(QStringLiteral("index"), qint64(index));
    o.insert(QStringLiteral("kind"), QString::fromUtf8(f.kind));
    for (int i = 0; i < 4; ++i)
        o.insert(QStringLiteral("text%1").arg(i + 1), QString::fromUtf8(f.texts[i]));
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace recordtext
