#pragma once

// Where a command's output goes: standard output and standard error, or,
// while one terminal of a site runs on a thread of its own, that terminal's
// capture, which the site's main thread writes (tools/manovactl/TerminalPool).

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>

class QCommandLineOption;
class QCommandLineParser;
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
    // A table's header row (printHeader), which the site writes once, before
    // the first terminal's rows.
    QString header;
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
// --timestamps (a global option): every line on standard error begins with
// the time in UTC, ISO 8601 ("2026-12-19T03:40:00Z "), for the logs cron keeps.
QCommandLineOption timestampsOption();
void setTimestamps(bool on);
// A line for standard error as it is written: with the time when asked for.
QString stamped(const QString& line);

// A line on standard error that the next line overwrites: progress, shown
// only where standard error is a terminal (and never for a terminal of a
// site, whose lines are captured). clear() wipes it before another line.
class ProgressLine
{
public:
    ProgressLine();
    bool shown() const { return m_active; }
    void show(const QString& text);
    void clear();
    // Leaves the last progress on its own line.
    void end();

private:
    bool m_active;
    int m_width = 0;
};

// --header, for the commands that print a table (tab-separated rows).
QCommandLineOption headerOption();
// Whether a table gets its header row: with --header, or when standard output
// is a terminal (a person reads it); a script's pipe or file gets rows only.
bool headerWanted(const QCommandLineParser& options);
// A table's header row, tab-separated: on standard output, or for a terminal
// of a site into its capture (the site writes it once, with "terminal" first).
void printHeader(const QStringList& columns);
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
