#include "files/OutputDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryFile>

namespace files::outputdir {

namespace {

// Creating a file is the one test that also holds for read-only mounts,
// access lists and a program folder that no longer exists.
bool canWrite(const QString& dir)
{
    if (dir.isEmpty() || !QDir(dir).exists())
        return false;
    QTemporaryFile probe(dir + QStringLiteral("/.manova-probe-XXXXXX"));
    return probe.open();
}

} // namespace

QString pathFor(const QString& programDir)
{
    if (canWrite(programDir))
        return programDir;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The captures and the remote enrollment write into these folders; beside
    // the program they are the operator's to make, here they are ours.
    QDir().mkpath(data + QStringLiteral("/img"));
    QDir().mkpath(data + QStringLiteral("/remote"));
    return data;
}

QString path()
{
    return pathFor(QCoreApplication::applicationDirPath());
}

} // namespace files::outputdir
