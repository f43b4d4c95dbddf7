#include "tools/manovactl/RecordText.h"

#include "doc/RecordDoc.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace recordtext {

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
    QByteArray row;
    row.reserve(160);
    row += month;
    row += ',';
    row += QByteArray::number(index);
    row += ',';
    row += csvField(records::kindText(quint8(record[records::kKindOffset])).toUtf8());
    for (int i = 0; i < records::kRecordTexts; ++i) {
        row += ',';
        row += csvField(records::recordText(record, i).toUtf8());
    }
    row += "\r\n";
    return row;
}

QByteArray jsonLine(const char* record, quint32 index, const QByteArray& month)
{
    QJsonObject o;
    o.insert(QStringLiteral("month"), QString::fromUtf8(month));
    o.insert(QStringLiteral("index"), qint64(index));
    o.insert(QStringLiteral("kind"), records::kindText(quint8(record[records::kKindOffset])));
    for (int i = 0; i < records::kRecordTexts; ++i)
        o.insert(QStringLiteral("text%1").arg(i + 1), records::recordText(record, i));
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace recordtext
