#pragma once

// A month of access records as the store keys it ("2026-12") and as the
// terminal's record-file list names it.

#include <QString>
#include <QtGlobal>

namespace store {

struct Month
{
    quint16 year = 0;
    quint8 month = 0;

    // "yyyy-MM", the store's key and the export's month column.
    QString label() const;
    bool operator<(const Month& o) const
    {
        return year != o.year ? year < o.year : month < o.month;
    }
    bool operator==(const Month& o) const { return year == o.year && month == o.month; }
};

// "YYYY-MM" with a month from 01 to 12; false for anything else.
bool parseMonth(const QString& text, Month* out);
// The month that an entry of the record-file list names, by its first
// "YYYY_MM" or "YYYY-MM" (record_2026_12.dat); false when it names none.
bool monthOfRecordFile(const QString& item, Month* out);

} // namespace store
