/*
 * Runs an HTTP server for GET and HEAD on libmicrohttpd's internal thread. For a connection,
 * accept() applies the limit per address and notify() creates and frees its Connection; for each
 * request, uri() keeps the raw target, then answer() checks the request, parses the target, calls
 * the handler and passes the response to queue(). The callbacks reach the shared State through
 * their cls pointer, so it must outlive the daemon; the destructor therefore stops the daemon
 * first. The connection counters are atomic, so they can be read from other threads while the
 * server runs.
 */
#include "http/Server.h"

#include "http/Target.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

// Debug messages are off by default at this level, so refused connections and the library's own
// log lines show only when the category is turned up.
Q_LOGGING_CATEGORY(lcHttp, "manova.http", QtInfoMsg)

namespace http {

namespace {

// One TCP connection: its client and the target of the request being read
// (kept from the URI callback, before libmicrohttpd decodes it its own way).
struct Connection
{
    // In network byte order, as the socket address holds it. It stays 0 when the client's address
    // cannot be had; such connections share one count.
    quint32 ip = 0;
    QString peer;
    QByteArray target;
    // When set, the target is left empty and answer() sends 414 without parsing it.
    bool targetTooLong = false;
};

QString ipText(quint32 ipNetworkOrder)
{
    // Zeroed, so a failed conversion gives an empty text. The size holds the longest address, 15
    // characters, and the final null.
    char buf[INET_ADDRSTRLEN] = {};
    in_addr a {};
    a.s_addr = ipNetworkOrder;
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

bool validHeaderPart(const QByteArray& part, bool name)
{
    if (part.isEmpty() && name)
        return false;
    for (const char c : part) {
        // Where char is signed, the bytes of UTF-8 text are negative and would count as control
        // characters without this cast. Carriage return and line feed must be refused, since they
        // would end the header and start another.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || (name && (c == ':' || c == ' ')))
            return false;
    }
    return true;
}

bool hasHeader(const Response& r, const char* name)
{
    for (const auto& h : r.headers) {
        // Header names do not depend on case, so a handler's "cache-control" also stands in for
        // the default.
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

struct Server::State
{
    // The handler and the limits are set in the constructor, before a daemon exists, and only read
    // after that, so the server's thread uses them without a lock.
    Handler handler;
    ServerLimits limits;
    MHD_Daemon* daemon = nullptr;
    QString address;
    quint16 port = 0;
    std::atomic<int> open { 0 };
    // Runs on across restarts: start() does not reset it.
    std::atomic<quint64> refused { 0 };
    // Touched on the server's thread only.
    QHash<quint32, int> perAddress;
    // Guards lastLog, which the logger writes and start() quotes when the daemon does not come up.
    QMutex logMutex;
    QString lastLog;

    static MHD_Result accept(void* cls, const sockaddr* addr, socklen_t len);
    static void notify(
        void* cls, MHD_Connection*, void** socketContext, MHD_ConnectionNotificationCode code);
    static void* uri(void* cls, const char* uri, MHD_Connection* c);
    static MHD_Result answer(void* cls, MHD_Connection* c, const char* url, const char* method,
        const char* version, const char* uploadData, size_t* uploadSize, void** requestContext);
    static void log(void* cls, const char* format, va_list ap);

    MHD_Result queue(MHD_Connection* c, const Response& r) const;
};

// The limit per address is kept here rather than by the library's own
// option, which refuses before this callback and so without a count.
MHD_Result Server::State::accept(void* cls, const sockaddr* addr, socklen_t len)
{
    auto* s = static_cast<State*>(cls);
    // The cast below reads a sockaddr_in, so family and length must be right first.
    if (addr->sa_family != AF_INET || len < socklen_t(sizeof(sockaddr_in)))
        return MHD_NO;
    const quint32 ip = reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr;
    // This only looks; the count grows in notify() once the connection has started. With a limit
    // of 2, a third connection from one address finds 2 and is refused. value() gives 0 for an
    // unknown address without adding an entry.
    if (s->perAddress.value(ip) >= s->limits.connectionsPerAddress) {
        s->refused.fetch_add(1);
        qCDebug(lcHttp) << "refused a connection from" << ipText(ip) << "over its limit";
        return MHD_NO;
    }
    return MHD_YES;
}

void Server::State::notify(
    void* cls, MHD_Connection* c, void** socketContext, MHD_ConnectionNotificationCode code)
{
    auto* s = static_cast<State*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        auto* conn = new Connection;
        const MHD_ConnectionInfo* info
            = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        if (info && info->client_addr && info->client_addr->sa_family == AF_INET)
            conn->ip = reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr.s_addr;
        conn->peer = ipText(conn->ip);
        // Counted under the address stored in the Connection, so that closing takes it off the
        // same entry even when the address is 0.
        ++s->perAddress[conn->ip];
        s->open.fetch_add(1);
        *socketContext = conn;
    } else {
        auto* conn = static_cast<Connection*>(*socketContext);
        if (!conn)
            return;
        auto it = s->perAddress.find(conn->ip);
        // An entry is dropped at zero, so the table holds only addresses with open connections
        // instead of growing with every client that ever came.
        if (it != s->perAddress.end() && --it.value() <= 0)
            s->perAddress.erase(it);
        s->open.fetch_sub(1);
        delete conn;
        *socketContext = nullptr;
    }
}

void* Server::State::uri(void* cls, const char* uri, MHD_Connection* c)
{
    auto* s = static_cast<State*>(cls);
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    auto* conn = info ? static_cast<Connection*>(info->socket_context) : nullptr;
    if (conn) {
        // Looking one byte past the limit is enough to tell a target that is too long: with a
        // limit of 100, a target of 5000 bytes gives 101.
        const size_t n = strnlen(uri, size_t(s->limits.maxTargetBytes) + 1);
        conn->targetTooLong = n > size_t(s->limits.maxTargetBytes);
        conn->target = conn->targetTooLong ? QByteArray() : QByteArray(uri, int(n));
    }
    // The library uses this value as the initial request context. It must be null, because
    // answer() knows its first call by that.
    return nullptr;
}

void Server::State::log(void* cls, const char* format, va_list ap)
{
    auto* s = static_cast<State*>(cls);
    char buf[512];
    vsnprintf(buf, sizeof buf, format, ap);
    const QString line = QString::fromLocal8Bit(buf).trimmed();
    qCDebug(lcHttp) << line;
    // Locked because start() reads the line from its caller's thread.
    QMutexLocker lock(&s->logMutex);
    s->lastLog = line;
}

MHD_Result Server::State::queue(MHD_Connection* c, const Response& given) const
{
    Response r = given;
    bool valid = r.status >= 100 && r.status <= 599 && validHeaderPart(r.contentType, false);
    // One bad header rejects the whole response, rather than sending it with that header left out.
    for (const auto& h : r.headers)
        valid = valid && validHeaderPart(h.first, true) && validHeaderPart(h.second, false);
    if (!valid) {
        qCWarning(lcHttp) << "a handler's response has an invalid status or header: sent 500";
        r = Response::error(500);
    }
    // The library sends the body after this function has returned and r is gone, so it must take
    // its own copy.
    MHD_Response* m = MHD_create_response_from_buffer(
        size_t(r.body.size()), const_cast<char*>(r.body.constData()), MHD_RESPMEM_MUST_COPY);
    if (!m)
        return MHD_NO;
    MHD_add_response_header(m, MHD_HTTP_HEADER_CONTENT_TYPE, r.contentType.constData());
    if (!hasHeader(r, MHD_HTTP_HEADER_CACHE_CONTROL))
        MHD_add_response_header(m, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    MHD_add_response_header(m, "X-Content-Type-Options", "nosniff");
    // Under this policy a browser runs no inline scripts or styles: a page has to load them as
    // files from this server. A handler that adds its own policy does not loosen this one, since
    // browsers apply both.
    if (r.contentType.startsWith("text/html"))
        MHD_add_response_header(m, "Content-Security-Policy", "default-src 'self'");
    // HTTP requires a 405 to name the methods that are allowed.
    if (r.status == MHD_HTTP_METHOD_NOT_ALLOWED && !hasHeader(r, MHD_HTTP_HEADER_ALLOW))
        MHD_add_response_header(m, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    for (const auto& h : r.headers)
        MHD_add_response_header(m, h.first.constData(), h.second.constData());
    const MHD_Result result = MHD_queue_response(c, unsigned(r.status), m);
    // Gives up only this function's reference; a queued response is kept by the library until it
    // is sent.
    MHD_destroy_response(m);
    return result;
}

MHD_Result Server::State::answer(void* cls, MHD_Connection* c, const char*, const char* method,
    const char*, const char*, size_t* uploadSize, void** requestContext)
{
    // The first call comes once the headers are read. A request refused then
    // is answered at once, before any body is read (and the connection is
    // closed after); one that is served is answered at the second call, once
    // the library knows that no body follows, so the connection is kept.
    static char headersRead;
    // Only the address of the marker matters, not its value: a context that is no longer null
    // means the headers were already seen.
    const bool first = *requestContext == nullptr;
    *requestContext = &headersRead;
    auto* s = static_cast<State*>(cls);
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    auto* conn = info ? static_cast<Connection*>(info->socket_context) : nullptr;
    if (!conn)
        return MHD_NO;
    const QByteArray verb(method);
    // Method names are case-sensitive, so "get" is refused too.
    if (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_HEAD)
        return s->queue(c, Response::error(MHD_HTTP_METHOD_NOT_ALLOWED));
    // A body is refused before any of it is read.
    const char* length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Content-Length");
    const char* chunked = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Transfer-Encoding");
    // "Content-Length: 0" announces no body and passes; a Transfer-Encoding header of any kind
    // counts as a body.
    if (chunked || (length && QByteArray(length).trimmed() != "0") || *uploadSize != 0)
        return s->queue(c, Response::error(MHD_HTTP_CONTENT_TOO_LARGE));
    if (first)
        return MHD_YES;
    // Must come before parsing: the stored target is empty in this case, and parseTarget() would
    // judge that empty text instead.
    if (conn->targetTooLong)
        return s->queue(c, Response::error(MHD_HTTP_URI_TOO_LONG));
    Target target;
    switch (parseTarget(
        conn->target, s->limits.maxTargetBytes, s->limits.maxQueryParameters, &target)) {
    case TargetError::None:
        break;
    case TargetError::TooLong:
        return s->queue(c, Response::error(MHD_HTTP_URI_TOO_LONG));
    case TargetError::Malformed:
    case TargetError::TooManyParameters:
        return s->queue(c, Response::error(MHD_HTTP_BAD_REQUEST));
    }
    Request request;
    request.method = verb;
    request.path = target.path;
    request.query = target.query;
    request.peer = conn->peer;
    Response response;
    // An exception must not leave this callback, since its caller is C code that cannot unwind it.
    try {
        response = s->handler(request);
    } catch (...) {
        qCWarning(lcHttp) << "the handler of" << request.path << "threw: sent 500";
        response = Response::error(MHD_HTTP_INTERNAL_SERVER_ERROR);
    }
    return s->queue(c, response);
}

bool parseEndpoint(const QString& text, Endpoint* out, QString* error)
{
    static const QRegularExpression form(QStringLiteral("^([0-9.]+):([0-9]{1,5})$"));
    const QRegularExpressionMatch m = form.match(text);
    in_addr a {};
    const QByteArray host = m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
    const uint port = m.hasMatch() ? m.captured(2).toUInt() : 0;
    if (!m.hasMatch() || inet_pton(AF_INET, host.constData(), &a) != 1 || port > 65535) {
        *error = QStringLiteral("'%1' is not ADDRESS:PORT with an IPv4 address and a port 0 to "
                                "65535, for example 127.0.0.1:8620")
                     .arg(text);
        return false;
    }
    out->address = QString::fromLatin1(host);
    out->port = quint16(port);
    return true;
}

Server::Server(Handler handler, ServerLimits limits)
    : d(new State)
{
    d->handler = std::move(handler);
    d->limits = limits;
}

Server::~Server()
{
    stop();
}

bool Server::start(const QString& address, quint16 port, QString* error)
{
    // An earlier run ends before anything is checked, so a failed start leaves the server stopped,
    // with address() and port() still giving the values of the last successful start.
    stop();
    const QString where = QStringLiteral("%1:%2").arg(address).arg(port);
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr) != 1) {
        *error
            = QStringLiteral("cannot listen on %1: %2 is not an IPv4 address").arg(where, address);
        return false;
    }
    // The socket is made here, not by libmicrohttpd, so that a failure says why.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    // The message is built before the socket is closed, because close() may change errno.
    const auto failed = [&](const char* what) {
        *error = QStringLiteral("cannot listen on %1: %2: %3")
                     .arg(where, QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
        if (fd >= 0)
            close(fd);
        return false;
    };
    if (fd < 0)
        return failed("socket");
    // Lets a restarted program bind the port while connections of its last run still linger in the
    // system.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0)
        return failed("bind");
    if (listen(fd, SOMAXCONN) != 0)
        return failed("listen");
    // Port 0 lets the system choose a port, so the bound one is asked for here; port() then
    // reports it.
    sockaddr_in bound {};
    socklen_t boundLen = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLen) != 0)
        return failed("getsockname");

    const ServerLimits& l = d->limits;
    // No daemon runs at this point, so the table can be touched from this thread.
    d->perAddress.clear();
    // The library takes over the listening socket and closes it when the daemon stops; the port
    // argument of 0 is not used then. The limits are cast because the variable arguments are read
    // as unsigned int.
    d->daemon = MHD_start_daemon(MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ERROR_LOG, 0,
        &State::accept, d.get(), &State::answer, d.get(), MHD_OPTION_EXTERNAL_LOGGER, &State::log,
        d.get(), MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT, unsigned(l.connections),
        MHD_OPTION_CONNECTION_TIMEOUT, unsigned(l.timeoutSeconds), MHD_OPTION_URI_LOG_CALLBACK,
        &State::uri, d.get(), MHD_OPTION_NOTIFY_CONNECTION, &State::notify, d.get(),
        MHD_OPTION_END);
    if (!d->daemon) {
        QMutexLocker lock(&d->logMutex);
        *error = QStringLiteral("cannot serve on %1: %2")
                     .arg(where,
                         d->lastLog.isEmpty() ? QStringLiteral("the HTTP server did not start")
                                              : d->lastLog);
        // Whether a daemon that failed closed the socket it was given is not
        // documented: close it only when it is still open.
        if (fcntl(fd, F_GETFD) != -1)
            close(fd);
        return false;
    }
    d->address = address;
    d->port = ntohs(bound.sin_port);
    return true;
}

void Server::stop()
{
    if (!d->daemon)
        return;
    // Waits for the server's thread to end, including a handler call in progress, so no callback
    // uses State afterwards. A handler must not call stop(), as it would wait for its own thread.
    MHD_stop_daemon(d->daemon);
    d->daemon = nullptr;
}

bool Server::isRunning() const
{
    return d->daemon != nullptr;
}

QString Server::address() const
{
    return d->address;
}

quint16 Server::port() const
{
    return d->port;
}

const ServerLimits& Server::limits() const
{
    return d->limits;
}

int Server::openConnections() const
{
    return d->open.load();
}

quint64 Server::refusedConnections() const
{
    // Covers refusals over the limit per address only; the total connection limit is enforced by
    // the library and adds nothing here.
    return d->refused.load();
}

} // namespace http
