#pragma once

// The terminal's serial number: 15 digits and ASCII letters. A generated one is
// "CV", the year modulo 100 and the month (two digits each), then nine random
// digits and letters.

#include <QString>
#include <QtGlobal>

class QDate;
class QTime;

namespace dialogs::serialnumber {

constexpr int kLength = 15;

// The generator's seed: milliseconds since midnight, so two clicks within one
// millisecond give the same number.
quint32 seedAt(const QTime& time);

QString generate(const QDate& date, quint32 seed);

} // namespace dialogs::serialnumber
