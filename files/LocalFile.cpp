#include "files/LocalFile.h"

#include <QCoreApplication>
#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QFileInfo>
#include <QSaveFile>
#endif

namespace files::localfile {

namespace {

#ifdef Q_OS_UNIX

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes all `size` bytes, through short writes and signals; false with errno.
bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(qMin<qint64>(size, SSIZE_MAX)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Closes `fd`; false with errno when `ok` was already false (errno kept) or
// the close failed.
bool closeChecked(int fd, bool ok)
{
    const int earlier = errno;
    if (::close(fd) != 0)
        return false;
    errno = earlier;
    return ok;
}

// A device or a pipe is written in place: it cannot be replaced.
bool writeDirect(const QByteArray& name, const char* data, qint64 size)
{
    const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    return closeChecked(fd, writeAll(fd, data, size));
}

// Opens a new file beside `target`; -1 with errno when the folder takes none.
int openTemporary(const QByteArray& target, QByteArray* name)
{
    const QByteArray base = target + '.' + QByteArray::number(qint64(::getpid()));
    for (int n = 0; n < 100; ++n) {
        *name = base + (n == 0 ? QByteArray() : '-' + QByteArray::number(n)) + ".tmp";
        const int fd = ::open(name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Writes a temporary file beside `target` and renames it over `target` once
// it is on the disk; `earlier` (when there is one) gives the mode to keep.
bool replaceWhole(
    const QByteArray& target, const struct stat* earlier, const char* data, qint64 size)
{
    QByteArray temp;
    const int fd = openTemporary(target, &temp);
    if (fd < 0)
        return false;
    const bool written = (!earlier || ::fchmod(fd, earlier->st_mode & 07777) == 0)
        && writeAll(fd, data, size) && ::fsync(fd) == 0;
    if (closeChecked(fd, written) && ::rename(temp.constData(), target.constData()) == 0)
        return true;
    const int error = errno;
    ::unlink(temp.constData());
    errno = error;
    return false;
}

bool writeUnix(const QString& path, const char* data, qint64 size)
{
    if (path.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0)
        return errno == ENOENT && replaceWhole(name, nullptr, data, size);
    if (!S_ISREG(st.st_mode))
        return writeDirect(name, data, size);
    // A file the user may not write is not replaced behind that protection.
    if (::access(name.constData(), W_OK) != 0)
        return false;
    // Through a link, the file it names is replaced and the link kept.
    char* real = ::realpath(name.constData(), nullptr);
    const QByteArray target = real ? QByteArray(real) : name;
    std::free(real);
    return replaceWhole(target, &st, data, size);
}

#endif

} // namespace

Read read(const QString& path, qint64 limit, QByteArray* out, QString* reason)
{
    QFile file;
#ifdef Q_OS_UNIX
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (reason)
            *reason = systemReason(errno);
        return Read::Failed;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        if (reason)
            *reason = systemReason(error);
        return Read::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Read::NotRegular;
    }
    // Reading a regular file never waits, so the flag may stay.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (reason)
            *reason = file.errorString();
        return Read::Failed;
    }
#else
    file.setFileName(path);
    if (QFileInfo::exists(path) && !QFileInfo(path).isFile())
        return Read::NotRegular;
    if (!file.open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = file.errorString();
        return Read::Failed;
    }
#endif
    *out = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError) {
        if (reason)
            *reason = file.errorString();
        return Read::Failed;
    }
    return Read::Ok;
}

QString notRegularLine(const QString& path)
{
    return QCoreApplication::translate(
        "LocalFile", "%1 is not a regular file (a folder, a device or a pipe); nothing was sent.")
        .arg(path);
}

bool write(const QString& path, const char* data, qint64 size, QString* reason)
{
#ifdef Q_OS_UNIX
    const bool written = writeUnix(path, data, size);
    if (!written && reason)
        *reason = systemReason(errno);
    return written;
#else
    QSaveFile file(path);
    const bool written
        = file.open(QIODevice::WriteOnly) && file.write(data, size) == size && file.commit();
    if (!written && reason)
        *reason = file.errorString();
    return written;
#endif
}

} // namespace files::localfile
