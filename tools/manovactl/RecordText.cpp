/*
 * Turns the bytes of one access record into a CSV row or a JSON line, with or without the terminal
 * and generation that the records store adds. The append functions do the work on the caller's
 * buffer, and csvRow and jsonLine wrap them round an empty array. Both CSV forms meet in
 * appendCsvColumns, which takes whatever precedes the index as a finished lead; the stored JSON
 * line is the export's line joined behind two more members. Nothing is kept between calls.
 */
#include "tools/manovactl/RecordText.h"

#include "documents/RecordDoc.h"

#include <QVarLengthArray>

#include <cstring>

namespace ctl::recordtext {

namespace {

// The most bytes of one CSV field: a text's UTF-8 (a quote, once doubled,
// takes fewer bytes than a U+FFFD) between two quotes.
constexpr int kCsvFieldMax = documents::records::kTextUtf8Max + 2;
// The most bytes of one JSON string: each byte of the widest field escaped as
// \u00XX.
constexpr int kJsonTextMax = 6 * documents::records::kText3Width + 2;

// Returns the position after the copied bytes, so calls chain through one pointer. It does not
// check for room: the caller has sized the buffer.
char* put(char* to, const char* text, int size)
{
    std::memcpy(to, text, size_t(size));
    return to + size;
}

bool needsQuotes(const char* text, const char* end)
{
    for (const char* c = text; c != end; ++c) {
        if (*c == ',' || *c == '"' || *c == '\r' || *c == '\n')
            return true;
    }
    return false;
}

// Writes one field at `to` and returns its end. At worst it needs twice the text plus 2 bytes:
// a"b, 3 bytes, becomes "a""b", 7 with the outer quotes. The source must not overlap the target.
char* putCsvField(char* to, const char* text, const char* end)
{
    if (!needsQuotes(text, end)) {
        std::memcpy(to, text, size_t(end - text));
        return to + (end - text);
    }
    *to++ = '"';
    for (const char* c = text; c != end; ++c) {
        if (*c == '"')
            *to++ = '"';
        *to++ = *c;
    }
    *to++ = '"';
    return to;
}

} // namespace

QByteArray csvHeader()
{
    return QByteArrayLiteral("month,index,kind,text1,text2,text3,text4\r\n");
}

QByteArray csvField(const QByteArray& utf8)
{
    const char* end = utf8.constData() + utf8.size();
    if (!needsQuotes(utf8.constData(), end))
        return utf8;
    // Room for the worst case, every byte a quote; the resize below cuts it to what was written.
    QByteArray out(2 * utf8.size() + 2, Qt::Uninitialized);
    out.resize(int(putCsvField(out.data(), utf8.constData(), end) - out.constData()));
    return out;
}

namespace {

// The columns from the index on, after those before it (`lead`, as it is).
void appendCsvColumns(QByteArray& out, const QByteArray& lead, const char* record, quint32 index)
{
    // The row is written straight into the buffer of `out`: grown first, filled through p, then
    // cut back. Nothing may append to `out` in between, as that could move the buffer away from
    // under p.
    const int at = out.size();
    out.resize(at + lead.size() + 16 + documents::records::kRecordTexts * (kCsvFieldMax + 1));
    char* p = put(out.data() + at, lead.constData(), lead.size());
    *p++ = ',';
    p = documents::records::putDecimal(p, index);
    *p++ = ',';
    // The cast matters where char is signed: a kind byte from 0x80 up would otherwise be negative.
    const QLatin1String kind
        = documents::records::kindName(quint8(record[documents::records::kKindOffset]));
    p = put(p, kind.data(), kind.size());
    for (int i = 0; i < documents::records::kRecordTexts; ++i) {
        char text[documents::records::kTextUtf8Max];
        *p++ = ',';
        // putRecordText fills `text` while the arguments are evaluated and returns its end, so the
        // field is complete when putCsvField starts. The length comes from that pointer, not from
        // a closing NUL.
        p = putCsvField(p, text, documents::records::putRecordText(text, record, i));
    }
    *p++ = '\r';
    *p++ = '\n';
    out.resize(int(p - out.constData()));
}

} // namespace

void appendCsvRow(QByteArray& out, const char* record, quint32 index, const QByteArray& month)
{
    appendCsvColumns(out, month, record, index);
}

QByteArray csvRow(const char* record, quint32 index, const QByteArray& month)
{
    QByteArray row;
    appendCsvRow(row, record, index, month);
    return row;
}

void appendJsonLine(QByteArray& out, const char* record, quint32 index, const QByteArray& month)
{
    // The month is read as UTF-8 like the texts; six bytes at most for each of its bytes.
    QVarLengthArray<char, 64> monthText(3 * month.size());
    const char* monthEnd
        = documents::records::putUtf8(monthText.data(), month.constData(), month.size());

    const int at = out.size();
    // Grown, filled and cut back as in appendCsvColumns, with wider room because a byte can become
    // six in JSON.
    out.resize(at + 6 * month.size() + 64 + documents::records::kRecordTexts * (kJsonTextMax + 12));
    // QJsonObject keeps its members in the order of their names.
    char* p = put(out.data() + at, "{\"index\":", 9);
    p = documents::records::putDecimal(p, index);
    // The count is the literal's length without its NUL and has to change with the text: ,"kind":
    // is 8 bytes.
    p = put(p, ",\"kind\":", 8);
    const QLatin1String kind
        = documents::records::kindName(quint8(record[documents::records::kKindOffset]));
    p = documents::records::putJsonString(p, kind.data(), kind.data() + kind.size());
    p = put(p, ",\"month\":", 9);
    p = documents::records::putJsonString(p, monthText.constData(), monthEnd);
    for (int i = 0; i < documents::records::kRecordTexts; ++i) {
        char text[documents::records::kTextUtf8Max];
        // Spells ,"text1": for i = 0, ,"text2": for i = 1 and so on, 9 bytes within the 12 allowed
        // above. The array has no closing NUL, so its sizeof is the length. One digit serves up to
        // nine texts.
        const char name[] = { ',', '"', 't', 'e', 'x', 't', char('1' + i), '"', ':' };
        p = put(p, name, int(sizeof name));
        p = documents::records::putJsonString(
            p, text, documents::records::putRecordText(text, record, i));
    }
    p = put(p, "}\n", 2);
    out.resize(int(p - out.constData()));
}

QByteArray jsonLine(const char* record, quint32 index, const QByteArray& month)
{
    QByteArray line;
    appendJsonLine(line, record, index, month);
    return line;
}

QByteArray storeCsvHeader()
{
    return QByteArrayLiteral("terminal,month,generation,") + csvHeader().mid(6); // after "month,"
}

void appendStoreCsvRow(QByteArray& out, const char* record, quint32 index, const QByteArray& month,
    const QByteArray& terminal, int generation)
{
    // The terminal's name may hold a comma or a quote and goes through csvField; the month and the
    // number go in as they are. The name "Gate, north" with month 2026-03 and generation 4 gives
    // the lead "Gate, north",2026-03,4 with the quotes kept, and the index follows.
    appendCsvColumns(out, csvField(terminal) + ',' + month + ',' + QByteArray::number(generation),
        record, index);
}

void appendStoreJsonLine(QByteArray& out, const char* record, quint32 index,
    const QByteArray& month, const QByteArray& terminal, int generation)
{
    // Up to three bytes for each byte of the name, the size of a U+FFFD put in place of one that
    // is not UTF-8.
    QVarLengthArray<char, 64> text(3 * terminal.size());
    const char* textEnd
        = documents::records::putUtf8(text.data(), terminal.constData(), terminal.size());
    QVarLengthArray<char, 128> name(6 * text.size() + 2);
    out += "{\"terminal\":";
    out.append(name.constData(),
        int(documents::records::putJsonString(name.data(), text.constData(), textEnd)
            - name.constData()));
    out += ",\"generation\":";
    out += QByteArray::number(generation);
    out += ',';
    // The export's line without its opening brace.
    const int at = out.size();
    appendJsonLine(out, record, index, month);
    // Relies on appendJsonLine starting with exactly one brace at `at`. Without it the members run
    // on: {"terminal":"T1","generation":4,"index":7 and so forth, one object per line.
    out.remove(at, 1);
}

// Nothing is quoted or escaped, and no line feed is added: the caller appends the record's line
// right behind the last space.
void appendStoreLinePrefix(QByteArray& out, const QByteArray& month, const QByteArray& terminal)
{
    out += terminal;
    out += ' ';
    out += month;
    out += ' ';
}

} // namespace ctl::recordtext
