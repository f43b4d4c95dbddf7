#pragma once

// Reading and writing the files the operator names, for the window and for
// manovactl alike. Qt Core only.
//
// A file is read only when it is a regular file: a pipe would block the reader
// until something writes to it and a device need never end, so the file is
// opened without waiting and its type checked on the opened handle.
//
// A file is written whole or not at all: into a temporary file in the target's
// folder, every write checked, flushed to the disk and closed, then renamed
// over the target. An earlier file of that name survives a failed write. A
// target that exists and is not a regular file (a device such as /dev/null,
// a pipe, /dev/stdout) is never replaced: it is written directly, and every
// write and the close are checked.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace files::localfile {

enum class Read {
    Ok,
    Failed, // could not be opened or read; `reason` says why
    NotRegular, // a folder, a device or a pipe; nothing was read
};

// Reads at most `limit` + 1 bytes of `path` into `out`: one byte more than
// fits tells a file that is too large, also where its size is not known in
// advance. `reason` (when given) receives the system's reason on Failed.
Read read(const QString& path, qint64 limit, QByteArray* out, QString* reason = nullptr);

// The line that refuses a file that is not a regular file; "%1" is `path`.
QString notRegularLine(const QString& path);

// Puts `size` bytes of `data` in place as the whole of `path`; false with the
// system's reason (strerror text) in `reason` when given.
bool write(const QString& path, const char* data, qint64 size, QString* reason = nullptr);
inline bool write(const QString& path, const QByteArray& data, QString* reason = nullptr)
{
    return write(path, data.constData(), data.size(), reason);
}

} // namespace files::localfile
