#pragma once

// Export of one month's access records, page by page, without widgets: the
// access-record dialog and the command-line tool both run it.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

class CmdClient;
class QIODevice;

namespace recordexport {

// An export ends at this many records of one month, far above what any
// terminal keeps, so a terminal that never sends a short page cannot fill the
// disk.
constexpr quint64 kMaxMonthRecords = 10000000;

struct ExportOptions
{
    // Appends the output of one record (with its line end) to the bytes of
    // its page, which are written at once; by default the record line the
    // window shows, followed by '\n'.
    std::function<void(QByteArray& page, const char* record, quint32 index)> appendRecord;
    // Written once before the first record (for instance a CSV header row).
    QByteArray header;
    // A line about the export that is not its end (a page that is read again).
    std::function<void(const QString& line)> note;
    // Called after each page with the records that reached the device so far.
    std::function<void(quint64 written)> progress;
    // Asked before each page request; true ends the export (for instance when
    // its dialog was closed during a wait).
    std::function<bool()> cancelled;
    // Index of the first record to ask for (0: the whole month).
    quint32 firstIndex = 0;
    // No page is asked for at or beyond this index.
    quint64 maxRecords = kMaxMonthRecords;
};

struct ExportResult
{
    bool complete = false; // the month ended with a short page
    quint64 written = 0; // records that reached the device (after its flush)
    quint64 bytes = 0; // bytes of the header and of those records
    quint32 nextIndex = 0; // start index of the first page not written
    QString stopLine; // why the export stopped early; empty when complete
    QString stopReason; // the stop line's first sentence, without the count
};

// Reads the month's pages from `client` and writes them to `out`, which is
// open for writing.
ExportResult exportMonth(CmdClient& client, quint16 year, quint8 month, QIODevice& out,
    const ExportOptions& options = {});

struct FileExportResult : ExportResult
{
    QString path; // the export's file, complete when `complete`
    QString partialPath; // where the records of a stopped export were kept
    // Why the file could not be begun (the system's reason, or what the
    // target is); nothing was then asked of the terminal.
    QString saveError;
};

// The same into the file `path`: the month is written into a temporary file
// in the same folder and put in place only when it is complete, so an earlier
// complete export is never destroyed; when the export stops early the records
// read so far are kept in `partialPath`, which the stop line names.
FileExportResult exportMonthToFile(CmdClient& client, quint16 year, quint8 month,
    const QString& path, const ExportOptions& options = {});

} // namespace recordexport
