/*
 * Reads a month from text by an exact pattern or a searching one; both share one range check,
 * which sets *out only for a valid month.
 */
#include "store/Month.h"

#include <QRegularExpression>

namespace store {

namespace {

bool fromMatch(const QRegularExpressionMatch& m, Month* out)
{
    if (!m.hasMatch())
        return false;
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    if (year < 1 || month < 1 || month > 12)
        return false;
    out->year = quint16(year);
    out->month = quint8(month);
    return true;
}

} // namespace

QString Month::label() const
{
    // The zeros make text order month order, which RecordStore::query needs for its bounds: 2026-9
    // would sort after 2026-12.
    return QStringLiteral("%1-%2")
        .arg(int(year), 4, 10, QLatin1Char('0'))
        .arg(int(month), 2, 10, QLatin1Char('0'));
}

bool parseMonth(const QString& text, Month* out)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})$"));
    return fromMatch(form.match(text), out);
}

bool monthOfRecordFile(const QString& item, Month* out)
{
    // The digit guards refuse longer numbers: 2026_123 names no month. Only the first match
    // counts, even when its month is out of range.
    static const QRegularExpression form(QStringLiteral("(?<!\\d)(\\d{4})[_-](\\d{1,2})(?!\\d)"));
    return fromMatch(form.match(item), out);
}

} // namespace store
