#pragma once

// Access records and the terminal's record-file list as plain functions over
// bytes, so the dialog only moves lines into the hint log and the export file.

#include "data/ListDocument.h"

#include <QString>
#include <QVector>
#include <QtGlobal>

namespace records {

// Load Logs shows at most this many records, the last ones of the first page.
constexpr quint32 kShownRecords = 100;
// Export Logs asks for a failed page this many times in all before it gives up.
constexpr int kPageAttempts = 3;

// Layout of one 100-byte access record.
constexpr int kKindOffset = 0;
constexpr int kText1Offset = 4;
constexpr int kText1Width = 16;
constexpr int kText2Offset = 20;
constexpr int kText2Width = 16;
constexpr int kText3Offset = 36;
constexpr int kText3Width = 32;
constexpr int kText4Offset = 68;
constexpr int kText4Width = 32;

// "Palm" for 0, "Card" for 1, empty text for any other kind byte.
QString kindText(quint8 kind);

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
