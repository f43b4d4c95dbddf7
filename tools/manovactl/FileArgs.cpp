#include "tools/manovactl/FileArgs.h"

#include "link/LocalFile.h"
#include "tools/manovactl/Session.h"

namespace ctl {

bool readInput(const QString& path, qint64 limit, QByteArray* out)
{
    QString reason;
    switch (localfile::read(path, limit, out, &reason)) {
    case localfile::Read::Ok:
        return true;
    case localfile::Read::Failed:
        message(QStringLiteral("manovactl: cannot read %1: %2").arg(path, reason));
        return false;
    case localfile::Read::NotRegular:
        message(QStringLiteral("manovactl: ") + localfile::notRegularLine(path));
        return false;
    }
    return false;
}

int writeOutput(const QString& path, const QByteArray& data)
{
    QString reason;
    if (localfile::write(path, data, &reason))
        return Done;
    message(QStringLiteral("manovactl: cannot write %1: %2").arg(path, reason));
    return Refused;
}

} // namespace ctl
