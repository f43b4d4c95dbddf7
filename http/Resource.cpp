/*
 * Serves files compiled into the Qt resources as HTTP responses, with the content type taken from
 * the file's suffix.
 */
#include "http/Resource.h"

#include <QFile>
#include <QFileInfo>

namespace http {

QByteArray contentTypeFor(const QString& fileName)
{
    static const struct
    {
        const char* suffix;
        const char* type;
    } types[] = {
        { "html", "text/html; charset=utf-8" },
        { "css", "text/css; charset=utf-8" },
        { "js", "text/javascript; charset=utf-8" },
        { "svg", "image/svg+xml" },
        { "png", "image/png" },
        { "ico", "image/x-icon" },
        { "json", "application/json" },
        { "txt", "text/plain; charset=utf-8" },
    };
    // Only the part after the last dot counts, in lower case: "App.min.JS" is looked up as "js".
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    for (const auto& t : types) {
        if (suffix == QLatin1String(t.suffix))
            return t.type;
    }
    return "application/octet-stream";
}

Response resourceResponse(const QString& path)
{
    QFile file(path);
    // The ":/" prefix limits this to the resource system, so a path on the disk gets the same 404
    // as a missing file or a folder.
    if (!path.startsWith(QLatin1String(":/")) || !QFileInfo(path).isFile()
        || !file.open(QIODevice::ReadOnly))
        return Response::error(404);
    Response r;
    r.contentType = contentTypeFor(path);
    r.body = file.readAll();
    r.addHeader("Cache-Control", "no-cache");
    return r;
}

} // namespace http
