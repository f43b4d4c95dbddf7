#pragma once

// The export forms of one access record besides the window's record line:
// a CSV row (RFC 4180 quoting, UTF-8) and a JSON line. Plain functions over
// the record's bytes.

#include <QByteArray>
#include <QtGlobal>

namespace ctl::recordtext {

// "month,index,kind,text1,text2,text3,text4" and CRLF.
QByteArray csvHeader();
// One field: quoted when it holds a comma, a quote, CR or LF; quotes doubled.
QByteArray csvField(const QByteArray& utf8);
// `month` is "yyyy-MM"; the row ends with CRLF.
QByteArray csvRow(const char* record, quint32 index, const QByteArray& month);
// One JSON object with the same members as the CSV columns, and a line feed.
QByteArray jsonLine(const char* record, quint32 index, const QByteArray& month);

// The same rows appended to `out`, for an export that forms a page of them
// into one buffer: no string or array of their own per field or per row.
void appendCsvRow(QByteArray& out, const char* record, quint32 index, const QByteArray& month);
void appendJsonLine(QByteArray& out, const char* record, quint32 index, const QByteArray& month);

// The rows of the records store (records query), which also name the
// terminal and the generation: CSV "terminal,month,generation,index,kind,
// text1,text2,text3,text4", and JSON lines with "terminal" and "generation"
// before the export's members.
QByteArray storeCsvHeader();
// What begins a stored record's line where a query spans several terminals
// or months: "TERMINAL yyyy-MM ".
void appendStoreLinePrefix(QByteArray& out, const QByteArray& month, const QByteArray& terminal);
void appendStoreCsvRow(QByteArray& out, const char* record, quint32 index, const QByteArray& month,
    const QByteArray& terminal, int generation);
void appendStoreJsonLine(QByteArray& out, const char* record, quint32 index,
    const QByteArray& month, const QByteArray& terminal, int generation);

} // namespace ctl::recordtext
