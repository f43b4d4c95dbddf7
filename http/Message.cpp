/*
 * Builds the plain response values that handlers return and looks up query parameters; each
 * factory sets only what differs from the struct's defaults, so html() and json() keep status 200
 * and error() goes through text().
 */
#include "http/Message.h"

#include <microhttpd.h>

namespace http {

QString Request::queryValue(const QString& name, const QString& fallback) const
{
    for (const auto& p : query) {
        if (p.first == name)
            return p.second;
    }
    return fallback;
}

Response Response::text(int status, const QByteArray& body)
{
    Response r;
    r.status = status;
    r.body = body;
    return r;
}

Response Response::html(const QByteArray& body)
{
    Response r;
    r.contentType = "text/html; charset=utf-8";
    r.body = body;
    return r;
}

Response Response::json(const QByteArray& body)
{
    Response r;
    r.contentType = "application/json";
    r.body = body;
    return r;
}

Response Response::error(int status)
{
    return text(status, QByteArray::number(status) + ' ' + reasonPhrase(status) + '\n');
}

QByteArray reasonPhrase(int status)
{
    // The library takes an unsigned code, so a negative status is caught first: -1 would turn into
    // 4294967295.
    return status < 0 ? QByteArray("Unknown")
                      : QByteArray(MHD_get_reason_phrase_for(unsigned(status)));
}

} // namespace http
