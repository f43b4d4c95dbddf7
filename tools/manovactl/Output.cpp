/*
 * Carries a command's results to standard output or into the calling thread's Capture, and forms
 * the lines that go with them: table headers, JSON, time stamps and progress. Text and JSON lines,
 * and the bytes given to StdoutDevice, all pass through writeStdout, which looks up the capture at
 * each call. A capture therefore has to be set on the thread before its command writes or builds a
 * ProgressLine.
 */
#include "tools/manovactl/Output.h"

#include "listen/WatchServer.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <unistd.h>

namespace ctl {

namespace {

// One pointer per thread, so terminals running side by side do not mix their output; a new thread
// starts with none and writes to the process's streams. The Capture is not owned and must outlive
// its use here.
thread_local Capture* g_capture = nullptr;
// Shared by all threads without a lock, so it is to be set before other threads start.
bool g_timestamps = false;

} // namespace

void setCapture(Capture* capture)
{
    g_capture = capture;
}

Capture* capture()
{
    return g_capture;
}

bool writeStdout(const char* data, qsizetype size)
{
    if (!g_capture)
        return std::fwrite(data, 1, size_t(size), stdout) == size_t(size);
    g_capture->out.append(data, int(size));
    // The exchange empties `out` before the callback runs, so each piece is handed on once. A
    // remainder under 65536 bytes stays in `out` for the capture's owner to collect.
    if (g_capture->spill && g_capture->out.size() >= Capture::kSpillBytes)
        g_capture->spill(std::exchange(g_capture->out, QByteArray()));
    return true;
}

bool flushStdout()
{
    return g_capture || std::fflush(stdout) == 0;
}

void printLine(const QString& line)
{
    writeStdout(line.toUtf8() + '\n');
}

QCommandLineOption timestampsOption()
{
    return { QStringLiteral("timestamps"),
        QStringLiteral("Begin every line on standard error with the time in UTC (ISO 8601).") };
}

void setTimestamps(bool on)
{
    g_timestamps = on;
}

QString stamped(const QString& line)
{
    if (!g_timestamps)
        return line;
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z' "))
        + line;
}

// Decided once, at construction: a capture set later does not silence this object.
ProgressLine::ProgressLine()
    : m_active(!g_capture && isatty(STDERR_FILENO))
{
}

void ProgressLine::show(const QString& text)
{
    if (!m_active)
        return;
    const QByteArray bytes = text.toLocal8Bit();
    // Spaces over what a longer line before left.
    const int pad = qMax(0, m_width - text.size());
    // The carriage return goes back to the line's start, and the padding covers what is left of a
    // longer text: 7 characters after 10 print 3 spaces. Only the new text's width is kept, since
    // the rest is blank by then.
    std::fprintf(stderr, "\r%s%*s", bytes.constData(), pad, "");
    std::fflush(stderr);
    m_width = int(text.size());
}

void ProgressLine::clear()
{
    if (!m_active || m_width == 0)
        return;
    // The second carriage return leaves the cursor at the line's start for the message that
    // follows.
    std::fprintf(stderr, "\r%*s\r", m_width, "");
    std::fflush(stderr);
    m_width = 0;
}

void ProgressLine::end()
{
    // With nothing on the line there is no line feed either, so end() after clear() adds no blank
    // line.
    if (!m_active || m_width == 0)
        return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    m_width = 0;
}

QCommandLineOption headerOption()
{
    return { QStringLiteral("header"),
        QStringLiteral("Print a header row (the default when standard output is a terminal).") };
}

bool headerWanted(const QCommandLineParser& options)
{
    return options.isSet(QStringLiteral("header")) || isatty(STDOUT_FILENO);
}

void printHeader(const QStringList& columns)
{
    const QString row = columns.join(QLatin1Char('\t'));
    if (g_capture)
        g_capture->header = row;
    else
        printLine(row);
}

void printJson(const QJsonValue& value)
{
    // The value must be an array or an object: toObject() makes any other kind an empty object,
    // printed as {}.
    const QByteArray bytes = value.isArray()
        ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
        : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    writeStdout(bytes + '\n');
}

QString jsonString(const QString& text)
{
    // The text is wrapped in an array to be escaped by QJsonDocument, then the brackets are cut
    // off: ["a"] is 5 bytes, and the 3 from the second on are "a" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString deliveryLine(const QHostAddress& peer, quint16 peerPort, const QByteArray& bytes)
{
    // A plain local time prints without its offset in ISO form; the conversion to a fixed offset
    // makes it appear, as in +02:00. The three values go into one arg() call, so a "%1" inside a
    // delivered text is not taken for a place to fill.
    const QDateTime now = QDateTime::currentDateTime();
    // Members in a fixed order (QJsonObject would sort them).
    return QStringLiteral("{\"time\":%1,\"peer\":%2,\"text\":%3}")
        .arg(jsonString(now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs)),
            jsonString(QStringLiteral("%1:%2").arg(peer.toString()).arg(peerPort)),
            jsonString(WatchServer::dataText(bytes)));
}

qint64 StdoutDevice::writeData(const char* data, qint64 size)
{
    if (writeStdout(data, qsizetype(size)))
        return size;
    // errno is read straight after the refused write, before another call can change it. A capture
    // does not get here, as writeStdout returns true for it.
    setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
    return -1;
}

bool StdoutDevice::flush()
{
    if (flushStdout())
        return true;
    setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

} // namespace ctl
