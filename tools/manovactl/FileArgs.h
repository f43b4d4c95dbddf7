#pragma once

// The files a command line names: read only when they are regular files,
// written whole (files/LocalFile). A failure is one line on standard error.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

class QIODevice;
class QSaveFile;

namespace ctl {

// Reads at most `limit` + 1 bytes of `path` into `out`, so that a longer file
// shows; false after a usage line (the command then sends nothing).
bool readInput(const QString& path, qint64 limit, QByteArray* out);

// readInput for a whole file of at most `limit` bytes: false after a usage
// line also for a longer one, which says that `what` ("a site file") is never
// that large.
bool readWhole(const QString& path, qint64 limit, const QString& what, QByteArray* out);

// Puts `data` in place as the whole of `path`: Done, or Refused after a line
// with the path and the system's reason.
int writeOutput(const QString& path, const QByteArray& data);

// Whether `path` can be written as writeOutput writes it, checked before
// anything is sent: an existing target must be a writable regular file (its
// folder writable too, for the temporary file beside it) or a device or pipe
// written directly, such as /dev/null; a new one needs a writable folder.
// False after a usage line with the path and the reason.
bool checkOutput(const QString& path);

// "manovactl: cannot write PATH: reason; nothing was sent."; returns Usage.
int refuseOutput(const QString& path, const QString& reason);

// Whether `path` exists and is a device or a pipe rather than a regular file.
bool isDeviceOrPipe(const QString& path);

// Where a command streams what -o may send to a file: standard output (an
// empty path), a device or a pipe written in place (/dev/null, a FIFO,
// /dev/stdout), or a regular file written under a temporary name that
// finish() renames over it.
class OutputStream
{
public:
    explicit OutputStream(const QString& path);
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // A regular file, which a writer of its own may put in place instead.
    bool wholeFile() const { return m_wholeFile; }
    // False when the device cannot be opened (cannotWrite() says why).
    bool open();
    QIODevice& device() { return *m_device; }
    // Flushes what was written and puts a regular file in place.
    bool finish();
    // "manovactl: cannot write PATH: reason" (the path, or standard output);
    // returns Refused.
    int cannotWrite() const;

private:
    QString m_path;
    bool m_wholeFile;
    std::unique_ptr<QIODevice> m_device;
    QSaveFile* m_saveFile = nullptr; // m_device, for a regular file
};

} // namespace ctl
