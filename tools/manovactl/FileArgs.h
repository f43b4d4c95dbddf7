#pragma once

// The files a command line names: read only when they are regular files,
// written whole (files/LocalFile). A failure is one line on standard error.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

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

// Whether `path` exists and is a device or a pipe rather than a regular file.
bool isDeviceOrPipe(const QString& path);

} // namespace ctl
