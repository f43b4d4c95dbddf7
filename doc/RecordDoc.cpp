/*
 * Turns raw access records into display lines and a JSON list document into text items. A record
 * line is put together from the kind byte and four fixed-width fields, while two small helpers
 * bound how many records of a page are used.
 */
#include "doc/RecordDoc.h"

#include "link/Wire.h"

#include <QByteArray>

namespace records {

QString kindText(quint8 kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral("Palm");
    case 1:
        return QStringLiteral("Card");
    default:
        return QString();
    }
}

QString recordText(const char* record, int i)
{
    static constexpr int kOffsets[kRecordTexts]
        = { kText1Offset, kText2Offset, kText3Offset, kText4Offset };
    static constexpr int kWidths[kRecordTexts]
        = { kText1Width, kText2Width, kText3Width, kText4Width };
    return QString::fromUtf8(
        wire::textField(reinterpret_cast<const quint8*>(record) + kOffsets[i], kWidths[i]));
}

QString recordLine(const char* record, quint32 index)
{
    // The texts go in through one arg() call, so a "%3" inside a record's text is not taken for a
    // placeholder.
    return QStringLiteral("Index%1: (%2, %3, %4, %5, %6)")
        .arg(index)
        .arg(recordText(record, 0), recordText(record, 1), kindText(quint8(record[kKindOffset])),
            recordText(record, 2), recordText(record, 3));
}

quint32 recordsInPage(quint32 count, quint32 bytes)
{
    // With 100-byte records, an announced count of 5 in 250 bytes gives 2; the cut-off third
    // record is ignored.
    return qMin(count, bytes / quint32(wire::kRecordSize));
}

quint32 firstShown(quint32 count)
{
    // The test also keeps the unsigned subtraction from wrapping: 250 gives 150, while 40 gives 0.
    return count > kShownRecords ? count - kShownRecords : 0;
}

RecordFileList readRecordFiles(const char* data, qsizetype size)
{
    RecordFileList list;
    Json::Value root;
    const Json::Value* files = listdoc::open(data, size, "record_files", &root, &list);
    if (!files)
        return list;
    list.items.reserve(int(files->size()));
    for (const Json::Value& v : *files) {
        RecordFileList::Item item;
        // Strings unchanged, numbers and booleans as their JSON text, null empty.
        item.ok = !v.isArray() && !v.isObject();
        if (item.ok)
            item.text = QString::fromStdString(v.asString());
        list.items.append(item);
    }
    return list;
}

} // namespace records
