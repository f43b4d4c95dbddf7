#pragma once

// The files a command line names: read only when they are regular files,
// written whole (link/LocalFile). A failure is one line on standard error.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace ctl {

// Reads at most `limit` + 1 bytes of `path` into `out`, so that a longer file
// shows; false after a usage line (the command then sends nothing).
bool readInput(const QString& path, qint64 limit, QByteArray* out);

// Puts `data` in place as the whole of `path`: Done, or Refused after a line
// with the path and the system's reason.
int writeOutput(const QString& path, const QByteArray& data);

} // namespace ctl
