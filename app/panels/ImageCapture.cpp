#include "app/panels/ImageCapture.h"

#include "link/Wire.h"

#include <QDateTime>

namespace capture {

QString pngName(const QString& appDir, const char* prefix, const QDateTime& when)
{
    // '/' is a separator on every platform Qt runs on.
    return appDir + QStringLiteral("/img/") + QLatin1String(prefix)
        + when.toString(QStringLiteral("yyMMddhhmmss")) + QStringLiteral(".png");
}

int pixelIndex(QPoint viewPos)
{
    // The view shows the image at 2/3 of its size.
    const qint64 column = (3 * qint64(viewPos.x())) / 2;
    const qint64 row = (3 * qint64(viewPos.y())) / 2;
    if (column < 0 || row < 0)
        return -1;
    const qint64 index = row * wire::kImgWidth + column;
    return index < wire::kImgBytes ? int(index) : -1;
}

} // namespace capture
