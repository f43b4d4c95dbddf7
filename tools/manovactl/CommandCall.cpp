// The helpers of manovactl's command bodies (CommandCall.h).

#include "tools/manovactl/CommandCall.h"

#include "store/Month.h"
#include "tools/manovactl/FileArgs.h"
#include "tools/manovactl/Output.h"

#include <QCommandLineParser>
#include <QDateTime>

#include <cerrno>
#include <cstring>

namespace ctl {

// Prints the line and hands back the code, so a body can leave with return usage(...). The bool
// helpers below drop that code and return false, which leaves it to their caller to return Usage.
int usage(const QString& line)
{
    message(QStringLiteral("manovactl: ") + line);
    return Usage;
}

bool integer(const QString& text, qint64 min, qint64 max, qint64* out)
{
    bool ok = false;
    // A failed conversion, also of a number too large for qint64, yields 0, which may lie within
    // the range, so ok is tested as well. *out is written on success alone.
    const qint64 v = text.toLongLong(&ok, 10);
    if (!ok || v < min || v > max)
        return false;
    *out = v;
    return true;
}

bool numberArg(const QString& text, const char* what, qint64 min, qint64 max, qint64* out)
{
    if (integer(text, min, max, out))
        return true;
    usage(QStringLiteral("bad %1 \"%2\": a whole number from %3 to %4 is expected")
              .arg(QLatin1String(what), text)
              .arg(min)
              .arg(max));
    return false;
}

bool monthArg(const QString& text, quint16* year, quint8* month)
{
    store::Month m;
    if (store::parseMonth(text, &m)) {
        *year = m.year;
        *month = m.month;
        return true;
    }
    usage(QStringLiteral("bad month \"%1\": YYYY-MM is expected, for example 2026-12").arg(text));
    return false;
}

bool timeArg(const QString& text, QDateTime* out)
{
    // The form with a space is tried first and ISO 8601 second: 2026-12-24T08:30 fails here and is
    // read by the next attempt.
    QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid()) {
        usage(QStringLiteral("bad time \"%1\": \"YYYY-MM-DD hh:mm:ss\" is expected").arg(text));
        return false;
    }
    *out = t;
    return true;
}

int writeOut(const Call& c, const QByteArray& data)
{
    const QString path = c.options.value(QStringLiteral("output"));
    if (!path.isEmpty())
        return writeOutput(path, data);
    // Buffered output may fail as late as the flush, so both steps must succeed before Done is
    // returned.
    if (!writeStdout(data) || !flushStdout()) {
        message(QStringLiteral("manovactl: cannot write standard output: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return Refused;
    }
    return Done;
}

int simple(Call& c, const std::function<bool(CmdClient&)>& op, const QString& failLine)
{
    // Without a client op is not run and failLine is not shown; NoLink keeps a missing connection
    // apart from a terminal that answered with a failure.
    CmdClient* client = c.session.link();
    if (!client)
        return NoLink;
    return op(*client) ? Done : c.session.fail(failLine);
}

} // namespace ctl
