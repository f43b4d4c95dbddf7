#pragma once

// Where a command's output goes: standard output and standard error, or,
// while one terminal of a site runs on a thread of its own, that terminal's
// capture, which the site's main thread writes (tools/manovactl/SiteRun).

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>

class QHostAddress;
class QJsonValue;

namespace ctl {

// What one terminal's command wrote. `out` is handed on through `spill` in
// pieces once it grows past kSpillBytes (never in the middle of a byte of
// course, but anywhere in a line), and each standard-error line as it comes
// through `line`.
struct Capture
{
    static constexpr int kSpillBytes = 1 << 16;

    QByteArray out;
    std::function<void(QByteArray piece)> spill; // empty: `out` keeps everything
    std::function<void(const QString& line)> line; // empty: kept in `lines`
    QStringList lines;
    QString lastLine; // the last standard-error line
    // A body's own word for the summary ("flagged") and what it adds to it
    // ("3 added"); empty: the summary takes them from the exit code.
    QString verdict;
    QString note;
};

// Sets where this thread's output goes; nullptr: the process's streams.
void setCapture(Capture* capture);
Capture* capture();

// Bytes for standard output; false when standard output refused them.
bool writeStdout(const char* data, qsizetype size);
inline bool writeStdout(const QByteArray& bytes)
{
    return writeStdout(bytes.constData(), bytes.size());
}
// Whether what was written reached standard output (true for a capture).
bool flushStdout();
// One line on standard output, in UTF-8.
void printLine(const QString& line);
// A JSON value on one line of standard output.
void printJson(const QJsonValue& value);
// A JSON string literal of `text`, quotes included.
QString jsonString(const QString& text);

// The JSON line listen prints for one delivery: its time, the peer and the
// text of every byte (WatchServer::dataText), members in that order.
QString deliveryLine(const QHostAddress& peer, quint16 peerPort, const QByteArray& bytes);

// Standard output as a device, for writers that take one (the month export):
// it writes through writeStdout; a refused write or flush leaves the
// system's reason in errorString().
class StdoutDevice : public QIODevice
{
public:
    StdoutDevice() { open(QIODevice::WriteOnly); }
    // flushStdout().
    bool flush();

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;
};

} // namespace ctl
