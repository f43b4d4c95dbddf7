// Record-line formatting over arbitrary records. The first four bytes are the
// record's index, the next four a page's announced count; the record itself
// is copied into a buffer of exactly one record, so that reading past a field
// or past the record trips the sanitizers. A line never spans two lines of
// the export file unless the record's own texts hold a line break.

#include "doc/RecordDoc.h"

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
    const quint32 held = records::recordsInPage(count, quint32(size));
    if (held > count || quint64(held) * wire::kRecordSize > size)
        __builtin_trap();
    if (records::firstShown(count) > count)
        __builtin_trap();

    std::unique_ptr<char[]> record(new char[wire::kRecordSize]);
    std::memset(record.get(), 0, wire::kRecordSize);
    std::memcpy(record.get(), data, std::min<size_t>(size, wire::kRecordSize));
    const QString line = records::recordLine(record.get(), index);
    if (!line.startsWith(QStringLiteral("Index%1: (").arg(index))
        || !line.endsWith(QLatin1Char(')')))
        __builtin_trap();
    if (line.contains(QLatin1Char('\n'))
        && !QByteArray(record.get(), wire::kRecordSize).contains('\n'))
        __builtin_trap();
    return 0;
}
