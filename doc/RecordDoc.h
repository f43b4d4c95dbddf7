#pragma once

// Access records and the terminal's record-file list as plain functions over
// bytes, so the dialog only moves lines into the hint log and the export file.

#include "doc/ListDoc.h"
#include "link/Wire.h"

#include <QString>
#include <QVector>
#include <QtGlobal>

namespace records {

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

// The records a page really carries: the announced count, but never more
// whole records than its `bytes` hold.
quint32 recordsInPage(quint32 count, quint32 bytes);

// The first index that Load Logs shows of a page of `count` records.
quint32 firstShown(quint32 count);

// The record-file list document: "record_files", an array whose elements are
// shown as text.
struct RecordFileList : listdoc::Outcome
{
    struct Item
    {
        bool ok = false; // false: an array or object element, not shown
        QString text;
    };
    QVector<Item> items;
};
RecordFileList readRecordFiles(const char* data, qsizetype size);

} // namespace records
