/*
 * Moves whole documents between a device client and files, and reports each outcome in a hint
 * view. Export fetches the document into memory before it opens the output file, so a failed fetch
 * leaves an existing file untouched. Import lets the user pick a file, checks its type and size,
 * and passes it to the setter in a single call. Both work through member pointers on `client`,
 * which must not be null.
 */
#include "config/CfgTransfer.h"

#include "link/CmdClient.h"
#include "link/HintLog.h"
#include "link/OutputDir.h"
#include "link/Wire.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cfgtransfer {

namespace {

// NotRegular is kept apart from No because importDoc words the two refusals differently.
enum class Opened { Yes, No, NotRegular };

// Opens `path` for reading only if it is a regular file. A pipe would block
// the window until something writes to it, and a device need never end, so
// the type is checked on the opened handle, which is opened without waiting.
Opened openRegular(QFile& file, const QString& path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A folder that cannot be opened still counts as NotRegular, not as a plain failure.
    if (fd < 0)
        return QFileInfo(path).isDir() ? Opened::NotRegular : Opened::No;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Opened::NotRegular;
    }
    // On success the QFile owns `fd` and closes it; on failure it is still ours to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Opened::No;
    }
    return Opened::Yes;
#else
    // A missing path passes this test and ends as No when the open fails.
    if (QFileInfo::exists(path) && !QFileInfo(path).isFile())
        return Opened::NotRegular;
    return file.open(QIODevice::ReadOnly) ? Opened::Yes : Opened::No;
#endif
}

} // namespace

bool fetch(CmdClient* client, Getter get, QByteArray* doc)
{
    QByteArray buffer(wire::kDocCapacity, '\0');
    quint32 length = 0;
    if (!(client->*get)(buffer.data(), &length, wire::kDocCapacity))
        return false;
    // The buffer starts at full capacity, so it is cut to the reported length; `doc` is written
    // only on success.
    buffer.truncate(int(length));
    *doc = buffer;
    return true;
}

void exportDoc(
    CmdClient* client, QTextEdit* hint, Getter get, const char* fileName, const ExportLines& lines)
{
    QByteArray doc;
    if (!fetch(client, get, &doc))
        return;
    hintlog::append(hint, lines.loaded.arg(doc.size()));
    const QString path = outputdir::path() + QLatin1String(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        hintlog::append(hint, lines.cannotSave.arg(path));
        return;
    }
    const bool written = file.write(doc) == doc.size();
    // Closing flushes buffered bytes, so a full disk may show only here; the error is therefore
    // read afterwards.
    file.close();
    if (written && file.error() == QFileDevice::NoError)
        hintlog::append(hint, lines.saved.arg(path));
    else
        hintlog::append(hint, lines.cannotSave.arg(path));
}

void importDoc(
    QWidget* parent, CmdClient* client, QTextEdit* hint, Setter set, const ImportLines& lines)
{
    const QString path = QFileDialog::getOpenFileName(parent,
        QCoreApplication::translate("CfgTransfer", "select fw"), outputdir::path(),
        QStringLiteral("*.cfg"));
    // A cancelled dialog gives an empty path and ends without a hint.
    if (path.trimmed().isEmpty())
        return;
    QFile file(path);
    switch (openRegular(file, path)) {
    case Opened::Yes:
        break;
    case Opened::No:
        hintlog::append(hint, lines.cannotOpen.arg(path));
        return;
    case Opened::NotRegular:
        hintlog::append(hint,
            QCoreApplication::translate("CfgTransfer",
                "%1 is not a regular file (a folder, a device or a pipe); nothing was sent.")
                .arg(path));
        return;
    }
    // One byte more than fits tells a file that is too large, also where the
    // size is not known in advance.
    const QByteArray doc = file.read(qint64(wire::kMaxPayload) + 1);
    // A failed read can also return no bytes, so the error tells it from an empty file, which is
    // sent with length 0.
    if (file.error() != QFileDevice::NoError) {
        hintlog::append(hint, lines.cannotOpen.arg(path));
        return;
    }
    if (doc.size() > wire::kMaxPayload) {
        hintlog::append(hint,
            QCoreApplication::translate("CfgTransfer",
                "The file %1 is larger than the %2 bytes that one request carries; nothing was "
                "sent.")
                .arg(path)
                .arg(wire::kMaxPayload));
        return;
    }
    if ((client->*set)(doc.constData(), quint32(doc.size())))
        hintlog::append(hint, lines.issued);
}

} // namespace cfgtransfer
