// Record-line formatting over arbitrary records. The first four bytes are the
// record's index, the next four a page's announced count; the record itself
// is copied into a buffer of exactly one record, so that reading past a field
// or past the record trips the sanitizers. A line never spans two lines of
// the export file unless the record's own texts hold a line break, and its
// texts are those QString::fromUtf8 reads from the fields.

#include "documents/RecordDoc.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    const quint32 index = wire::getU32(data);
    const quint32 count = wire::getU32(data + 4);
    data += 8;
    size -= 8;

    // The page arithmetic: never more records than the bytes hold.
    const quint32 held = documents::records::recordsInPage(count, quint32(size));
    if (held > count || quint64(held) * wire::kRecordSize > size)
        __builtin_trap();
    if (documents::records::firstShown(count) > count)
        __builtin_trap();

    std::unique_ptr<char[]> record(new char[wire::kRecordSize]);
    std::memset(record.get(), 0, wire::kRecordSize);
    std::memcpy(record.get(), data, std::min<size_t>(size, wire::kRecordSize));
    const QString line = documents::records::recordLine(record.get(), index);
    // The line is formed from bytes; its texts must read as QString::fromUtf8
    // reads each field.
    const char* r = record.get();
    if (line
        != QStringLiteral("Index%1: (%2, %3, %4, %5, %6)")
               .arg(index)
               .arg(documents::records::recordText(r, 0), documents::records::recordText(r, 1),
                   documents::records::kindText(quint8(r[documents::records::kKindOffset])),
                   documents::records::recordText(r, 2), documents::records::recordText(r, 3)))
        __builtin_trap();
    if (!line.startsWith(QStringLiteral("Index%1: (").arg(index))
        || !line.endsWith(QLatin1Char(')')))
        __builtin_trap();
    if (line.contains(QLatin1Char('\n'))
        && !QByteArray(record.get(), wire::kRecordSize).contains('\n'))
        __builtin_trap();
    return 0;
}
