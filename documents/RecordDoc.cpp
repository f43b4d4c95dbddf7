/*
 * Turns fixed-layout access records into text lines and reads the record-file list. A record's
 * texts can be had as a QString, or written as UTF-8 bytes straight into a caller's buffer. The
 * put functions return the end of what they wrote, so calls chain, and none of them checks for
 * room: the caller sizes the buffer first. recordLine() decodes what appendRecordLine() builds, so
 * the shown line and the exported bytes have one source.
 */
#include "documents/RecordDoc.h"

#include "wire/Wire.h"

#include <QByteArray>

#include <cstring>

namespace documents::records {

namespace {

// Both tables are indexed by the same text number, and nothing checks it: an index outside 0 to
// kRecordTexts - 1 reads past them.
constexpr int kOffsets[kRecordTexts] = { kText1Offset, kText2Offset, kText3Offset, kText4Offset };
constexpr int kWidths[kRecordTexts] = { kText1Width, kText2Width, kText3Width, kText4Width };

// The length of the valid UTF-8 sequence that starts at `s` with a byte of
// 0x80 or more, or 0: the rules of QString::fromUtf8, which also lets the
// non-characters (U+FFFE, U+FDD0, ...) through.
int sequenceLength(const uchar* s, const uchar* end)
{
    const uchar b = s[0];
    int length = 0;
    // The smallest code point that needs this many bytes; anything lower is an overlong form.
    uint least = 0;
    uint code = 0;
    if (b < 0xC2) // a continuation byte, or the start of an overlong pair
        return 0;
    if (b < 0xE0) {
        length = 2;
        least = 0x80;
        code = b & 0x1Fu;
    } else if (b < 0xF0) {
        length = 3;
        least = 0x800;
        code = b & 0x0Fu;
    } else if (b < 0xF5) {
        length = 4;
        least = 0x10000;
        code = b & 0x07u;
    } else {
        return 0;
    }
    // Must come before the loop, which would otherwise read past the end when a field cuts a
    // character short.
    if (end - s < length)
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((s[k] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (s[k] & 0x3Fu);
    }
    // E0 80 AF decodes to 0x2F, below the 0x800 that three bytes must reach, so it is refused; F4
    // 90 80 80 gives 0x110000, past the last code point.
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return length;
}

char* put(char* to, const char* text, int size)
{
    std::memcpy(to, text, size_t(size));
    return to + size;
}

char* put(char* to, QLatin1String text)
{
    return put(to, text.data(), text.size());
}

} // namespace

QString kindText(quint8 kind)
{
    const QLatin1String name = kindName(kind);
    return name.isEmpty() ? QString() : QString(name);
}

QLatin1String kindName(quint8 kind)
{
    switch (kind) {
    case 0:
        return QLatin1String("Palm");
    case 1:
        return QLatin1String("Card");
    default:
        return QLatin1String("");
    }
}

QString recordText(const char* record, int i)
{
    return QString::fromUtf8(
        wire::textField(reinterpret_cast<const quint8*>(record) + kOffsets[i], kWidths[i]));
}

char* putUtf8(char* to, const char* data, qsizetype size)
{
    auto s = reinterpret_cast<const uchar*>(data);
    const uchar* const end = s + size;
    // QString::fromUtf8 drops a byte order mark at the start.
    if (size >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
        s += 3;
    while (s < end) {
        if (*s < 0x80) {
            *to++ = char(*s++);
            continue;
        }
        const int length = sequenceLength(s, end);
        if (length > 0) {
            to = put(to, reinterpret_cast<const char*>(s), length);
            s += length;
        } else {
            // Only one byte is passed over, so the rest of a broken sequence is examined again: E2
            // 82 at the end gives two U+FFFD.
            to = put(to, "\xEF\xBF\xBD", 3);
            ++s;
        }
    }
    return to;
}

char* putRecordText(char* to, const char* record, int i)
{
    const char* field = record + kOffsets[i];
    // The search is bounded by the width because a full field has no zero to stop at.
    const void* zero = std::memchr(field, 0, size_t(kWidths[i]));
    const int size = zero ? int(static_cast<const char*>(zero) - field) : kWidths[i];
    return putUtf8(to, field, size);
}

char* putDecimal(char* to, quint32 value)
{
    // Ten digits hold the largest quint32, 4294967295.
    char digits[10];
    int n = 0;
    // The body runs once even for 0, which gives "0". Digits come out lowest first, 120 as 0, 2,
    // 1, and the loop below reverses them.
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (n)
        *to++ = digits[--n];
    return to;
}

QString recordLine(const char* record, quint32 index)
{
    QByteArray line;
    appendRecordLine(line, record, index);
    return QString::fromUtf8(line);
}

void appendRecordLine(QByteArray& out, const char* record, quint32 index)
{
    const int at = out.size();
    // Makes room for the longest possible line, so the writes below need no checks. The write
    // pointer is taken only afterwards, since resizing may move the buffer.
    out.resize(at + kRecordLineMax);
    char* p = put(out.data() + at, QLatin1String("Index"));
    p = putDecimal(p, index);
    p = put(p, QLatin1String(": ("));
    p = putRecordText(p, record, 0);
    p = put(p, QLatin1String(", "));
    p = putRecordText(p, record, 1);
    p = put(p, QLatin1String(", "));
    // An unknown kind adds no bytes but keeps its separators. Kind 1 at index 5 gives "Index5: (a,
    // b, Card, c, d)"; kind 7 gives "Index5: (a, b, , c, d)".
    p = put(p, kindName(quint8(record[kKindOffset])));
    p = put(p, QLatin1String(", "));
    p = putRecordText(p, record, 2);
    p = put(p, QLatin1String(", "));
    p = putRecordText(p, record, 3);
    *p++ = ')';
    // Cuts the unused room off again; what `out` held before the call stays in front.
    out.resize(int(p - out.constData()));
}

quint32 recordsInPage(quint32 count, quint32 bytes)
{
    // The division drops a record cut short: 950 bytes hold 9 whole records, even if 10 are
    // announced.
    return qMin(count, bytes / quint32(wire::kRecordSize));
}

quint32 firstShown(quint32 count)
{
    // 250 records start at 150. The comparison keeps the unsigned subtraction from wrapping for a
    // short page.
    return count > kShownRecords ? count - kShownRecords : 0;
}

RecordFileList readRecordFiles(const char* data, qsizetype size)
{
    RecordFileList list;
    Json::Value root;
    const Json::Value* files = documents::listdoc::open(data, size, "record_files", &root, &list);
    if (!files)
        return list;
    list.items.reserve(int(files->size()));
    for (const Json::Value& v : *files) {
        RecordFileList::Item item;
        // Strings unchanged, numbers and booleans as their JSON text, null empty.
        item.ok = !v.isArray() && !v.isObject();
        if (item.ok)
            item.text = QString::fromStdString(v.asString());
        // Refused elements are added too, so an item's position is its position in the array.
        list.items.append(item);
    }
    return list;
}

char* putJsonString(char* to, const char* text, const char* end)
{
    static const char kHex[] = "0123456789abcdef";
    *to++ = '"';
    for (const char* c = text; c != end; ++c) {
        // Unsigned, so that the bytes of multi-byte characters count as 0x80 or more and are
        // copied, not escaped as control characters.
        const uchar u = uchar(*c);
        if (u >= 0x20 && u != '"' && u != '\\') {
            *to++ = char(u);
            continue;
        }
        *to++ = '\\';
        switch (u) {
        case '"':
        case '\\':
            *to++ = char(u);
            break;
        case '\b':
            *to++ = 'b';
            break;
        case '\f':
            *to++ = 'f';
            break;
        case '\n':
            *to++ = 'n';
            break;
        case '\r':
            *to++ = 'r';
            break;
        case '\t':
            *to++ = 't';
            break;
        default:
            to = put(to, "u00", 3);
            *to++ = kHex[u >> 4];
            *to++ = kHex[u & 0xF];
        }
    }
    *to++ = '"';
    return to;
}

} // namespace documents::records
