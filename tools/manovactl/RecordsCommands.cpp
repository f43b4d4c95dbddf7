// The access records' commands of manovactl (RecordsCommands.h).

#include "tools/manovactl/RecordsCommands.h"

#include "documents/RecordDoc.h"
#include "recordexport/RecordExport.h"
#include "store/Sync.h"
#include "tools/manovactl/CommandCall.h"
#include "tools/manovactl/FileArgs.h"
#include "tools/manovactl/Interrupt.h"
#include "tools/manovactl/Output.h"
#include "tools/manovactl/RecordText.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QJsonArray>

namespace ctl {

// An empty month drops the month and its colon: 5 records give "manovactl: 5 records", or
// "manovactl: 2026-03: 5 records" with the month.
QString progressRecords(quint64 records, const QString& month)
{
    return QStringLiteral("manovactl: %1%2 records")
        .arg(month.isEmpty() ? QString() : month + QStringLiteral(": "),
            store::groupedNumber(records));
}

int recordsMonths(Call& c)
{
    QByteArray doc;
    if (const int e = fetchDocument(c, &CmdClient::getRecordFiles, &doc))
        return e;
    const documents::records::RecordFileList list
        = documents::records::readRecordFiles(doc.constData(), doc.size());
    if (list.result != documents::listdoc::Result::Ok)
        return c.session.fail(
            QStringLiteral("manovactl: the record-file list is not a JSON object"));
    QJsonArray items;
    for (const documents::records::RecordFileList::Item& item : list.items) {
        // Items that could not be read are passed over in both forms, without a message.
        if (!item.ok)
            continue;
        if (c.options.isSet(QStringLiteral("json")))
            items.append(item.text);
        else
            printLine(item.text);
    }
    if (c.options.isSet(QStringLiteral("json")))
        printJson(items);
    return Done;
}

// Month, format and output path are checked in that order before the link is asked for, so a wrong
// command line ends as a usage error without troubling the terminal. The export then runs to a
// file or a stream, and its result is sorted into complete, interrupted or failed.
int recordsExport(Call& c)
{
    quint16 year = 0;
    quint8 month = 0;
    if (!monthArg(c.args.value(0), &year, &month))
        return Usage;
    const QString format = c.options.value(QStringLiteral("format"));
    recordexport::ExportOptions options;
    // Padded with zeros to the form RecordText expects: year 2026 and month 3 give "2026-03".
    const QByteArray label = QStringLiteral("%1-%2")
                                 .arg(int(year), 4, 10, QLatin1Char('0'))
                                 .arg(int(month), 2, 10, QLatin1Char('0'))
                                 .toUtf8();
    // Only csv sets a header, and "lines" sets neither header nor appendRecord. The callbacks hold
    // their own copy of the label.
    if (format == QLatin1String("csv")) {
        options.header = recordtext::csvHeader();
        options.appendRecord = [label](QByteArray& page, const char* record, quint32 index) {
            recordtext::appendCsvRow(page, record, index, label);
        };
    } else if (format == QLatin1String("jsonl")) {
        options.appendRecord = [label](QByteArray& page, const char* record, quint32 index) {
            recordtext::appendJsonLine(page, record, index, label);
        };
    } else if (format != QLatin1String("lines")) {
        return usage(QStringLiteral("unknown format \"%1\": lines, csv or jsonl").arg(format));
    }
    const QString path = c.options.value(QStringLiteral("output"));
    if (!path.isEmpty() && !checkOutput(path))
        return Usage;
    OutputStream output(path);
    // Asked before the export starts, because afterwards a file at this path would no longer tell
    // whether one had been there. It is used only for the line about an interrupted export.
    const bool earlier = output.wholeFile() && QFileInfo::exists(path);
    ProgressLine progress;
    options.note = [&progress](const QString& line) {
        if (Interrupt::received()) // pages read again once interrupted are no news
            return;
        // Wiped first, or the message would begin on top of the progress text still on the line.
        progress.clear();
        message(line);
    };
    // Left unset where progress is not shown, so the count is not formatted for nothing.
    if (progress.shown())
        options.progress
            = [&progress](quint64 written) { progress.show(progressRecords(written)); };
    CmdClient* client = c.session.link();
    if (!client)
        return NoLink;
    // SIGINT or SIGTERM stops the export before its next page; closing the
    // link ends a page read in progress once its wait has heard nothing for
    // its usual time. The file is then left as by any stopped export.
    const Interrupt interrupt([client] { client->disconnectDevice(); });
    // Interrupt::received() is read here, in the note callback and after the export, so all three
    // go by the same signal state.
    options.cancelled = [] { return Interrupt::received() != 0; };
    recordexport::FileExportResult result;
    if (output.wholeFile()) {
        result = recordexport::exportMonthToFile(*client, year, month, path, options);
        // The folder changed since the check: still nothing was asked.
        if (!result.saveError.isEmpty())
            return refuseOutput(path, result.saveError);
    } else {
        if (!output.open())
            return output.cannotWrite();
        // Assigns the base part alone; what FileExportResult adds keeps its defaults, and the
        // shared code below can read it after either kind of export.
        static_cast<recordexport::ExportResult&>(result)
            = recordexport::exportMonth(*client, year, month, output.device(), options);
    }
    // Keeps the last count on its own line, so the messages below start on a fresh one.
    progress.end();
    // Tested before the interrupt: a signal that comes once the last page is done does not turn a
    // complete export into a failed one, and the command still returns Done.
    if (result.complete) {
        // An empty export is written all the same; a script may not expect it.
        if (result.written == 0)
            message(QStringLiteral("manovactl: the terminal holds no records for %1.")
                        .arg(QString::fromUtf8(label)));
        return Done;
    }
    // Tested before the general failure, as closing the link also makes the export stop, and the
    // signal is then the reason to report. The line is built up from what holds: the count first,
    // the partial file if there is one, then the earlier export if one existed.
    if (Interrupt::received()) {
        c.session.clearLines(); // the closed link's lines
        QString line = QStringLiteral("manovactl: the export was ended by %1 after %2 records")
                           .arg(QLatin1String(Interrupt::name()))
                           .arg(result.written);
        if (!result.partialPath.isEmpty())
            line += QStringLiteral("; they were kept in %1").arg(result.partialPath);
        if (earlier)
            line += QStringLiteral("; the earlier export %1 is unchanged").arg(path);
        message(line + QLatin1Char('.'));
        return Interrupt::exitCode();
    }
    return c.session.fail(result.stopLine);
}

// Deletes a whole month. The argument is read before simple is called, so a month that cannot be
// read ends as Usage with no request made.
int deleteMonth(Call& c)
{
    quint16 year = 0;
    quint8 month = 0;
    if (!monthArg(c.args.value(0), &year, &month))
        return Usage;
    return simple(c, [&](CmdClient& client) { return client.delRecord(year, month); });
}

// Takes no month: unlike deleteMonth it reads nothing from the command line.
int recordsClear(Call& c)
{
    return simple(c, [](CmdClient& l) { return l.clearRecord(); });
}

} // namespace ctl
