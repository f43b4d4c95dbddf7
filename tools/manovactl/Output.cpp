#include "tools/manovactl/Output.h"

#include "listen/WatchServer.h"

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

namespace ctl {

namespace {

thread_local Capture* g_capture = nullptr;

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

void printJson(const QJsonValue& value)
{
    const QByteArray bytes = value.isArray()
        ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
        : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    writeStdout(bytes + '\n');
}

QString jsonString(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString deliveryLine(const QHostAddress& peer, quint16 peerPort, const QByteArray& bytes)
{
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
