#pragma once

// What a handler of http::Server gets and gives: plain values, copied
// across threads freely.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace http {

struct Request
{
    QByteArray method; // "GET" or "HEAD": the server answers every other with 405
    QString path; // percent-decoded, as UTF-8: "/", "/records"
    QList<QPair<QString, QString>> query; // decoded, in the order sent, repeats kept
    QString peer; // the client's IPv4 address, "127.0.0.1"

    // The first value of the parameter `name`, or `fallback` when absent.
    QString queryValue(const QString& name, const QString& fallback = {}) const;
};

struct Response
{
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body;
    // Further headers. A Cache-Control here replaces the server's default
    // (no-store); a name or value with a control character makes the
    // response a 500, so a value built from outside text cannot add a header.
    QList<QPair<QByteArray, QByteArray>> headers;

    void addHeader(const QByteArray& name, const QByteArray& value)
    {
        headers.append({ name, value });
    }

    static Response text(int status, const QByteArray& body);
    static Response html(const QByteArray& body);
    static Response json(const QByteArray& body);
    // A plain-text page naming the status, "404 Not Found".
    static Response error(int status);
};

// The reason phrase of an HTTP status, "Not Found"; "Unknown" for a code
// without one.
QByteArray reasonPhrase(int status);

} // namespace http
