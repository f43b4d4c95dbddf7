#pragma once

// Access records and record-page replies as the terminal sends them.

#include "FakeTerminal.h"
#include "wire/Wire.h"

#include <QByteArray>

namespace testrec {

// A 100-byte record: kind byte, three unused bytes, then the four text fields.
inline QByteArray record(quint8 kind, const QByteArray& t1, const QByteArray& t2,
    const QByteArray& t3, const QByteArray& t4)
{
    QByteArray r(wire::kRecordSize, '\0');
    r[0] = char(kind);
    r[1] = 'x'; // unused bytes are never shown
    auto put = [&r](int offset, int width, const QByteArray& t) {
        r.replace(offset, qMin(width, t.size()), t.left(width));
    };
    put(4, 16, t1);
    put(20, 16, t2);
    put(36, 32, t3);
    put(68, 32, t4);
    return r;
}

// Record `index` of a month: its texts carry the index, so lines can be checked.
inline QByteArray numbered(quint32 index)
{
    const QByteArray n = QByteArray::number(index);
    return record(quint8(index % 3), "u" + n, "c" + n, "2023-09-01 10:00", "door" + n);
}

inline QString numberedLine(quint32 index)
{
    static const char* kinds[] = { "Palm", "Card", "" };
    return QStringLiteral("Index%1: (u%1, c%1, %2, 2023-09-01 10:00, door%1)")
        .arg(index)
        .arg(QLatin1String(kinds[index % 3]));
}

// A month of `count` records whose texts carry `tag` and the index: two
// months of other tags differ in every record.
inline QByteArray month(const QByteArray& tag, quint32 count)
{
    QByteArray out;
    out.reserve(int(count) * wire::kRecordSize);
    for (quint32 i = 0; i < count; ++i) {
        const QByteArray n = tag + QByteArray::number(i);
        out += record(quint8(i % 2), "u" + n, "c" + n, "2026-11-02 10:00", "door" + n);
    }
    return out;
}

// A readRecord reply with `count` announced and records first .. first+held-1.
inline QByteArray page(quint32 first, quint32 held, quint32 count)
{
    QByteArray data(2, '\0');
    wire::putU16(reinterpret_cast<quint8*>(data.data()), quint16(count));
    for (quint32 i = 0; i < held; ++i)
        data += numbered(first + i);
    return FakeTerminal::status(0, data);
}

inline QByteArray page(quint32 first, quint32 count)
{
    return page(first, count, count);
}

} // namespace testrec
