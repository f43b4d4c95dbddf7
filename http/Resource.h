#pragma once

// Files of the Qt resources served as they are: a service's static page.

#include "http/Message.h"

namespace http {

// The content type of a file by its suffix: "text/html; charset=utf-8" for
// .html, "text/css; charset=utf-8", "text/javascript; charset=utf-8", "image/svg+xml",
// "image/png", "application/json", "text/plain; charset=utf-8";
// "application/octet-stream" for any other.
QByteArray contentTypeFor(const QString& fileName);

// The resource file `path` (":/site/index.html") as a 200 response with its
// content type and "Cache-Control: no-cache" (a browser asks again, so a new
// build's page is never stale); 404 when there is no such file.
Response resourceResponse(const QString& path);

} // namespace http
