/*
 * Reads the files a command names and writes its results, turning each failure into a line for the
 * user. checkOutput is meant to run before a request goes out and looks only at permissions and
 * file types, while writeOutput and OutputStream do the writing afterwards. An OutputStream picks
 * its device when it is constructed; the caller then opens it, writes to device() and calls
 * finish(), without which a regular file is not put in place.
 */
#include "tools/manovactl/FileArgs.h"

#include "files/LocalFile.h"
#include "tools/manovactl/Output.h"
#include "tools/manovactl/Session.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ctl {

bool readInput(const QString& path, qint64 limit, QByteArray* out)
{
    QString reason;
    switch (files::localfile::read(path, limit, out, &reason)) {
    case files::localfile::Read::Ok:
        return true;
    case files::localfile::Read::Failed:
        message(QStringLiteral("manovactl: cannot read %1: %2").arg(path, reason));
        return false;
    case files::localfile::Read::NotRegular:
        message(QStringLiteral("manovactl: ") + files::localfile::notRegularLine(path));
        return false;
    }
    return false;
}

bool readWhole(const QString& path, qint64 limit, const QString& what, QByteArray* out)
{
    if (!readInput(path, limit, out))
        return false;
    // readInput hands over at most limit + 1 bytes: with a limit of 100, a file of 5000 bytes
    // arrives as 101 and is refused here.
    if (out->size() <= limit)
        return true;
    message(QStringLiteral("manovactl: %1 is larger than %2 may be (%3 bytes)")
                .arg(path, what)
                .arg(limit));
    return false;
}

int writeOutput(const QString& path, const QByteArray& data)
{
    QString reason;
    if (files::localfile::write(path, data, &reason))
        return Done;
    message(QStringLiteral("manovactl: cannot write %1: %2").arg(path, reason));
    return Refused;
}

namespace {

// Where a temporary file for `name` goes: the folder of the file it names
// (through a link, the linked file's). A new file's folder is its name's
// folder part as given, not a cleaned path: the system walks "missing/..",
// so a missing component makes the target unwritable.
QByteArray folderOf(const QByteArray& name)
{
    // With a null buffer realpath allocates the result, which has to be freed here. It fails for a
    // target that does not exist yet, and the name itself is then cut up below.
    if (char* real = ::realpath(name.constData(), nullptr)) {
        const QString file = QFile::decodeName(QByteArray(real));
        std::free(real);
        return QFile::encodeName(QFileInfo(file).absolutePath());
    }
    // "out.json" gives ".", "/out.json" gives "/" and "a/b/out.json" gives "a/b".
    const int slash = name.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : name.left(slash);
}

// The false it returns is checkOutput's own result, so a refusal there is a single return
// statement.
bool refuse(const QString& path, const QString& reason)
{
    refuseOutput(path, reason);
    return false;
}

bool refuse(const QString& path, int error)
{
    return refuse(path, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

bool checkOutput(const QString& path)
{
    if (path.isEmpty())
        return refuse(path, ENOENT);
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    // Only ENOENT goes on to the folder check, as a file still to be created. The other errors,
    // such as a folder on the way that may not be searched, are final.
    if (::stat(name.constData(), &st) != 0) {
        if (errno != ENOENT)
            return refuse(path, errno);
    } else if (S_ISDIR(st.st_mode)) {
        return refuse(path, QStringLiteral("it is a folder"));
    } else if (::access(name.constData(), W_OK) != 0) {
        return refuse(path, errno);
    } else if (!S_ISREG(st.st_mode)) {
        return true; // a device or a pipe, written in place
    }
    // The folder takes the temporary file that is renamed over the target.
    const QByteArray folder = folderOf(name);
    // Creating and renaming an entry takes write permission on the folder, and reaching names
    // inside it takes search permission.
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return refuse(path, errno);
    return true;
}

int refuseOutput(const QString& path, const QString& reason)
{
    message(QStringLiteral("manovactl: cannot write %1: %2; nothing was sent.").arg(path, reason));
    return Usage;
}

bool isDeviceOrPipe(const QString& path)
{
    struct stat st;
    // A path that does not exist gives false, so OutputStream treats a new name as a regular file.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)
        && !S_ISDIR(st.st_mode);
}

OutputStream::OutputStream(const QString& path)
    : m_path(path)
    , m_wholeFile(!path.isEmpty() && !isDeviceOrPipe(path))
{
    if (path.isEmpty()) {
        m_device = std::make_unique<StdoutDevice>();
    } else if (m_wholeFile) {
        auto file = std::make_unique<QSaveFile>(path);
        // A second, non-owning pointer to the object that m_device keeps alive; finish() needs it
        // because commit() is not part of QIODevice.
        m_saveFile = file.get();
        m_device = std::move(file);
    } else {
        m_device = std::make_unique<QFile>(path);
    }
}

// Defined here because the header only declares QIODevice, and unique_ptr needs the complete type
// to delete it.
OutputStream::~OutputStream() = default;

bool OutputStream::open()
{
    // A second call on an open device succeeds without opening it again.
    return m_device->isOpen() || m_device->open(QIODevice::WriteOnly);
}

// The casts follow the constructor's choice: an empty path made a StdoutDevice, any other a QFile
// or a QSaveFile, both QFileDevices. A failed flush returns before commit(), so the old content of
// a regular file stays in place.
bool OutputStream::finish()
{
    if (m_path.isEmpty())
        return static_cast<StdoutDevice&>(*m_device).flush();
    if (!static_cast<QFileDevice&>(*m_device).flush())
        return false;
    return !m_saveFile || m_saveFile->commit();
}

int OutputStream::cannotWrite() const
{
    message(QStringLiteral("manovactl: cannot write %1: %2")
                .arg(m_path.isEmpty() ? QStringLiteral("standard output") : m_path,
                    m_device->errorString()));
    return Refused;
}

} // namespace ctl
