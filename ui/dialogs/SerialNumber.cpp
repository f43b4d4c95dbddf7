#include "ui/dialogs/SerialNumber.h"

#include <QDate>
#include <QRandomGenerator>
#include <QTime>

namespace dialogs::serialnumber {

quint32 seedAt(const QTime& time)
{
    return quint32(QTime(0, 0).msecsTo(time));
}

QString generate(const QDate& date, quint32 seed)
{
    QString serial = QStringLiteral("CV%1%2")
                         .arg(date.year() % 100, 2, 10, QLatin1Char('0'))
                         .arg(date.month(), 2, 10, QLatin1Char('0'));
    QRandomGenerator random(seed);
    while (serial.size() < kLength) {
        // A byte at a time, kept only when it is a digit or an ASCII letter.
        const char c = char(random.generate() % 256);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            serial += QLatin1Char(c);
    }
    return serial;
}

} // namespace dialogs::serialnumber
