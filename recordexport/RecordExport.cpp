#include "recordexport/RecordExport.h"

#include "documents/RecordDoc.h"
#include "link/CmdClient.h"
#include "wire/Wire.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QPointer>

#include <limits>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cstdio>
#include <unistd.h>
#endif

namespace recordexport {

using namespace documents::records;

namespace {

constexpr quint64 kLastIndex = std::numeric_limits<quint32>::max();

QString tr(const char* text)
{
    return QCoreApplication::translate("RecordExport", text);
}

void appendDefaultRecord(QByteArray& page, const char* record, quint32 index)
{
    appendRecordLine(page, record, index);
    page += '\n';
}

// Writes all of `bytes` and, for a file, hands them on to the system, so that
// what is counted afterwards has reached the file. A file that takes only part
// of them (a disk that fills during the write) is given the rest again: Qt
// reports such a short write without a reason, the next one fails with the
// system's ("No space left on device").
bool writeThrough(QIODevice& out, const QByteArray& bytes)
{
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 n = out.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    if (auto* file = qobject_cast<QFileDevice*>(&out))
        return file->flush();
    return true;
}

// Opens a new file beside `path` for the month; false when none can be made.
bool openTemporary(QFile& file, const QString& path)
{
    const QString base = QStringLiteral("%1.%2").arg(path).arg(QCoreApplication::applicationPid());
    for (int n = 0; n < 100; ++n) {
        file.setFileName(
            n == 0 ? base + QStringLiteral(".tmp") : QStringLiteral("%1-%2.tmp").arg(base).arg(n));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        if (!file.exists())
            return false; // not a name clash: the folder refuses new files
    }
    return false;
}

// Flushes, syncs and closes; false when any of it failed.
bool syncAndClose(QFile& file)
{
    bool ok = file.flush();
#ifndef Q_OS_WIN
    ok = ok && ::fsync(file.handle()) == 0;
#endif
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}

// Puts `from` in the place of `to` in one step, replacing what is there.
bool replaceFile(const QString& from, const QString& to)
{
#ifdef Q_OS_WIN
    const QString source = QDir::toNativeSeparators(from);
    const QString target = QDir::toNativeSeparators(to);
    return MoveFileExW(reinterpret_cast<LPCWSTR>(source.utf16()),
               reinterpret_cast<LPCWSTR>(target.utf16()),
               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
        != 0;
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

// Two 32-bit hashes of a page's records under different seeds: pages of
// different bytes share one with a chance of about 2^-64.
quint64 pageFingerprint(const char* page, quint32 records)
{
    const size_t n = size_t(records) * wire::kRecordSize;
    return (quint64(qHashBits(page, n, 0x9e3779b9u)) << 32) | qHashBits(page, n, 0x85ebca6bu);
}

// record_2023_9.txt -> record_2023_9.partial.txt, beside it (the folder as
// `path` names it).
QString partialPathOf(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = path.left(path.size() - info.fileName().size());
    const QString suffix = info.suffix();
    return folder + info.completeBaseName() + QStringLiteral(".partial")
        + (suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix);
}

} // namespace

ExportResult exportMonth(
    CmdClient& client, quint16 year, quint8 month, QIODevice& out, const ExportOptions& options)
{
    ExportResult result;
    const std::function<void(QByteArray&, const char*, quint32)> append
        = options.appendRecord ? options.appendRecord : appendDefaultRecord;
    // A wait processes events: the client can be destroyed during one.
    const QPointer<CmdClient> link(&client);
    auto stop = [&result](const QString& reason) {
        result.stopReason = reason;
        result.stopLine
            = tr("%1 %2 records were written.").arg(reason, QString::number(result.written));
        return result;
    };
    auto writeFailed = [&] {
        return stop(
            tr("Export stopped: the records could not be written (%1).").arg(out.errorString()));
    };
    auto pastLastIndex = [&](quint64 index) {
        return stop(tr("Export stopped: index %1 is past the largest index a request can ask "
                       "for (%2).")
                        .arg(index)
                        .arg(kLastIndex));
    };

    if (!options.header.isEmpty() && !writeThrough(out, options.header))
        return writeFailed();
    result.bytes = quint64(options.header.size());

    std::vector<char> pageBuffer(wire::kRecordPageCapacity);
    // A terminal that ignores the start index, or answers with a few pages in
    // turn, repeats itself: each page's fingerprint is kept with its index.
    QHash<quint64, quint64> seen;
    quint64 start = options.firstIndex;
    // One page's output, its storage kept from page to page.
    QByteArray chunk;
    chunk.reserve(wire::kRecordPageMax * 128);
    for (;;) {
        result.nextIndex = quint32(start);
        if (start >= options.maxRecords)
            return stop(tr("Export stopped: the month passes %1 records, more than a terminal "
                           "keeps in a month.")
                            .arg(options.maxRecords));
        if (options.cancelled && options.cancelled())
            return stop(tr("Export stopped before the page from index %1.").arg(start));

        char* page = pageBuffer.data();
        quint32 count = 0;
        quint32 bytes = 0;
        bool read = false;
        for (int attempt = 0; attempt < kPageAttempts && !read && link; ++attempt) {
            if (attempt > 0 && options.note)
                options.note(tr("The page from index %1 is read again (attempt %2 of %3).")
                                 .arg(start)
                                 .arg(attempt + 1)
                                 .arg(kPageAttempts));
            read = link->readRecord(
                year, month, page, int(wire::kRecordPageCapacity), quint32(start), &count, &bytes);
        }
        if (!read)
            return stop(tr("Export stopped: the page from index %1 could not be read in %2 "
                           "attempts.")
                            .arg(start)
                            .arg(kPageAttempts));

        // The link refuses a page whose count disagrees with its bytes.
        const quint32 held = count;
        if (held > 0) {
            const quint64 fingerprint = pageFingerprint(page, held);
            const auto earlier = seen.constFind(fingerprint);
            if (earlier != seen.constEnd())
                return stop(tr("Export stopped: the page from index %1 repeats the page from "
                               "index %2 byte for byte.")
                                .arg(start)
                                .arg(earlier.value()));
            seen.insert(fingerprint, start);
        }

        // Only records whose index fits 32 bits are numbered.
        const quint32 usable = quint32(qMin<quint64>(held, kLastIndex + 1 - start));
        chunk.resize(0);
        for (quint32 i = 0; i < usable; ++i)
            append(chunk, page + size_t(i) * wire::kRecordSize, quint32(start + i));
        if (!writeThrough(out, chunk))
            return writeFailed();
        result.written += usable;
        result.bytes += quint64(chunk.size());
        if (options.progress)
            options.progress(result.written);
        if (usable < held)
            return pastLastIndex(start + usable);

        if (held < quint32(wire::kRecordPageMax)) {
            result.complete = true;
            result.nextIndex = quint32(qMin(start + held, kLastIndex));
            return result;
        }
        const quint64 next = start + quint64(wire::kRecordPageMax);
        if (next > kLastIndex) {
            result.nextIndex = quint32(kLastIndex);
            return pastLastIndex(next);
        }
        start = next;
    }
}

FileExportResult exportMonthToFile(CmdClient& client, quint16 year, quint8 month,
    const QString& path, const ExportOptions& options)
{
    FileExportResult result;
    result.path = path;
    const QFileInfo target(path);
    const bool earlier = target.exists();
    QFile temp;
    // Nothing is asked for when the file could never be put in place.
    if (earlier && !target.isFile())
        result.saveError = tr("it is not a regular file");
    else if (earlier && !target.isWritable())
        result.saveError = tr("it may not be written");
    else if (!openTemporary(temp, path))
        result.saveError
            = tr("no temporary file can be made beside it (%1)").arg(temp.errorString());
    if (!result.saveError.isEmpty()) {
        result.stopReason = result.stopLine = tr("Fail to save the data file.");
        return result;
    }

    static_cast<ExportResult&>(result) = exportMonth(client, year, month, temp, options);
    const bool synced = syncAndClose(temp);
    if (result.complete) {
        if (synced && replaceFile(temp.fileName(), path))
            return result;
        // The whole month is then kept like a stopped export's records.
        result.complete = false;
        result.stopReason = tr("Export stopped: the finished month could not be put in place "
                               "of %1.")
                                .arg(path);
    }

    const QString unchanged
        = earlier ? tr(" The earlier export %1 is unchanged.").arg(path) : QString();
    if (result.written == 0) {
        temp.remove();
        result.stopLine = tr("%1 No record was kept.%2").arg(result.stopReason, unchanged);
        return result;
    }
    // A page whose write failed may have left part of its bytes: the kept
    // records end with the last whole page.
    QFile::resize(temp.fileName(), qint64(result.bytes));
    result.partialPath = partialPathOf(path);
    if (!replaceFile(temp.fileName(), result.partialPath))
        result.partialPath = temp.fileName();
    result.stopLine = tr("%1 %2 records were kept in %3.%4")
                          .arg(result.stopReason, QString::number(result.written),
                              result.partialPath, unchanged);
    return result;
}

} // namespace recordexport
