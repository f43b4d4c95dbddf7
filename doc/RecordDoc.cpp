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

namespace {

QString field(const char* record, int offset, int width)
{
    return QString::fromUtf8(
        wire::textField(reinterpret_cast<const quint8*>(record) + offset, width));
}

} // namespace

QString recordLine(const char* record, quint32 index)
{
    return QStringLiteral("Index%1: (%2, %3, %4, %5, %6)")
        .arg(index)
        .arg(field(record, kText1Offset, kText1Width), field(record, kText2Offset, kText2Width),
            kindText(quint8(record[kKindOffset])), field(record, kText3Offset, kText3Width),
            field(record, kText4Offset, kText4Width));
}

quint32 recordsInPage(quint32 count, quint32 bytes)
{
    return qMin(count, bytes / quint32(wire::kRecordSize));
}

quint32 firstShown(quint32 count)
{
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
