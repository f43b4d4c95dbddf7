#pragma once

// Access records and the terminal's record-file list as plain functions over
// bytes, so the dialog only moves lines into the hint log and the export file.

#include "documents/ListDoc.h"
#include "wire/Wire.h"

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QVector>
#include <QtGlobal>

namespace documents::records {

// Load Logs shows at most this many records, the last ones of the first page.
constexpr quint32 kShownRecords = 100;
// Export Logs asks for a failed page this many times in all before it gives up.
constexpr int kPageAttempts = 3;

// Layout of one 100-byte access record (the wire's constants).
constexpr int kKindOffset = wire::kRecordKindOffset;
constexpr int kText1Offset = wire::kRecordText1Offset;
constexpr int kText1Width = wire::kRecordText1Width;
constexpr int kText2Offset = wire::kRecordText2Offset;
constexpr int kText2Width = wire::kRecordText2Width;
constexpr int kText3Offset = wire::kRecordText3Offset;
constexpr int kText3Width = wire::kRecordText3Width;
constexpr int kText4Offset = wire::kRecordText4Offset;
constexpr int kText4Width = wire::kRecordText4Width;

// "Palm" for 0, "Card" for 1, empty text for any other kind byte.
QString kindText(quint8 kind);

// The record's four texts, in field order.
constexpr int kRecordTexts = 4;
// Text `i` (0 to kRecordTexts - 1) of the record at `record`, decoded as the
// window shows it: a field cut inside a character, or bytes that are not
// UTF-8, give U+FFFD.
QString recordText(const char* record, int i);

// "Index%1: (%2, %3, %4, %5, %6)" for the record at `record`, which must hold
// a whole record. A text that fills its field without a zero byte ends with
// the field.
QString recordLine(const char* record, quint32 index);

// The same texts as bytes, for exports that form a page of output at a time
// without a string per field.

// The most bytes one text takes in UTF-8: every byte of the widest field
// replaced by U+FFFD, which takes three.
constexpr int kTextUtf8Max = 3 * kText3Width;
// The most bytes of a record line.
constexpr int kRecordLineMax = 32 + kRecordTexts * (kTextUtf8Max + 2);

// Writes `size` bytes at `to` as QString::fromUtf8(...).toUtf8() gives them:
// a leading byte order mark is dropped, and each byte that does not begin a
// whole, valid sequence (a stray continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF, a sequence cut short) becomes one
// U+FFFD. `to` has room for 3 * size bytes; returns the end of what was
// written.
char* putUtf8(char* to, const char* data, qsizetype size);
// Text `i` of the record as recordText(record, i).toUtf8() gives it, written
// at `to`, which has room for kTextUtf8Max bytes; returns the end.
char* putRecordText(char* to, const char* record, int i);
// `value` in decimal digits at `to` (room for 10); returns the end.
char* putDecimal(char* to, quint32 value);
// The valid UTF-8 from `text` to `end` as a quoted JSON string, escaped as
// QJsonDocument escapes it, at `to`, which has room for 6 bytes a byte and
// two; returns the end.
char* putJsonString(char* to, const char* text, const char* end);
// kindText() in bytes: "Palm", "Card" or empty.
QLatin1String kindName(quint8 kind);

// Appends recordLine(record, index).toUtf8() to `out`, without a line end.
void appendRecordLine(QByteArray& out, const char* record, quint32 index);

// The records a page really carries: the announced count, but never more
// whole records than its `bytes` hold.
quint32 recordsInPage(quint32 count, quint32 bytes);

// The first index that Load Logs shows of a page of `count` records.
quint32 firstShown(quint32 count);

// The record-file list document: "record_files", an array whose elements are
// shown as text.
struct RecordFileList : documents::listdoc::Outcome
{
    struct Item
    {
        bool ok = false; // false: an array or object element, not shown
        QString text;
    };
    QVector<Item> items;
};
RecordFileList readRecordFiles(const char* data, qsizetype size);

} // namespace documents::records
