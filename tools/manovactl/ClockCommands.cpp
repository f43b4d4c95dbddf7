// The clock and distance-sensor commands of manovactl (ClockCommands.h).

#include "tools/manovactl/ClockCommands.h"

#include "documents/VendorCfgDoc.h"
#include "tools/manovactl/CommandCall.h"
#include "tools/manovactl/Output.h"
#include "words/Words.h"

#include <QCommandLineParser>
#include <QDateTime>

#include <array>

namespace ctl {

// Reads or sets the terminal's clock, its measured distance and the distance correction. Each
// command passes simple() a lambda with one client call; the reading ones return a non-zero result
// as their exit code and print the value only after success. The setting ones check their argument
// first, so a bad value is refused before simple() is called.
int clockGet(Call& c)
{
    quint8 clock[6] = {};
    if (const int e = simple(
            c, [&](CmdClient& client) { return client.getRtc(clock); },
            QLatin1String(words::kGetRtcFailed)))
        return e;
    // The first byte counts years from kClockFirstYear, the others are used as they are: 5, 3, 9,
    // 7, 4, 2 prints that year plus 5, then "-03-09 07:04:02".
    printLine(QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d",
        clock[0] + documents::vendorcfg::kClockFirstYear, clock[1], clock[2], clock[3], clock[4],
        clock[5]));
    return Done;
}

int clockSet(Call& c)
{
    const bool now = c.options.isSet(QStringLiteral("now"));
    // Equal means both or neither were given: --now with a time is true == true, no argument at
    // all false == false. Either way the call is refused.
    if (now == !c.args.isEmpty())
        return usage(QStringLiteral("give either --now or a time \"YYYY-MM-DD hh:mm:ss\""));
    QDateTime when = QDateTime::currentDateTime();
    // With --now the computer's local time from the line above stays; otherwise timeArg() replaces
    // it.
    if (!now && !timeArg(c.args.value(0), &when))
        return Usage;
    const int year = when.date().year();
    // Checked before clockBytes(), as the year travels in one byte counted from the first year.
    if (year < documents::vendorcfg::kClockFirstYear || year > documents::vendorcfg::kClockLastYear)
        return usage(
            QStringLiteral("bad time \"%1\": the terminal's clock takes the years %2 to %3")
                .arg(now ? when.toString(Qt::ISODate) : c.args.value(0))
                .arg(documents::vendorcfg::kClockFirstYear)
                .arg(documents::vendorcfg::kClockLastYear));
    const std::array<quint8, 6> clock = documents::vendorcfg::clockBytes(when);
    return simple(
        c, [&](CmdClient& client) { return client.setRtc(clock.data()); },
        QLatin1String(words::kSetRtcFailed));
}

int distanceGet(Call& c)
{
    quint16 distance = 0;
    // The window's line when the palm height cannot be read.
    if (const int e = simple(
            c, [&](CmdClient& client) { return client.getTofDist(&distance); },
            QLatin1String(words::kImageFailed)))
        return e;
    printLine(QString::number(distance));
    return Done;
}

int correctionGet(Call& c)
{
    qint32 value = 0;
    // No failure line is passed here, unlike for the clock and the distance.
    if (const int e = simple(c, [&](CmdClient& client) { return client.getTofBias(&value); }))
        return e;
    printLine(QString::number(value));
    return Done;
}

int correctionSet(Call& c)
{
    qint64 value = 0;
    // The limits are applied before the cast to qint16 below, which would otherwise wrap silently:
    // 70000 would be sent as 4464.
    if (!numberArg(c.args.value(0), "correction", wire::kTofBiasMin, wire::kTofBiasMax, &value))
        return Usage;
    return simple(c, [&](CmdClient& client) { return client.calibTofBias(qint16(value)); });
}

} // namespace ctl
