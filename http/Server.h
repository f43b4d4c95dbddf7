#pragma once

// An HTTP server over libmicrohttpd for a service's page and its operators'
// tools: GET and HEAD only, no request body, bounded targets and bounded
// connections (in all, per client address, and idle time), so that a slow or
// flooding client cannot hold it.
//
// Threads: the handler runs on the server's own thread (libmicrohttpd's
// internal polling thread), one request at a time, never on the thread that
// called start(). It must not touch QObjects of other threads: it answers
// from a snapshot its owner publishes under a lock, or from a connection of
// its own. stop() returns only when that thread has ended, so no handler runs
// any more once it has.

#include "http/Message.h"

#include <QString>

#include <functional>
#include <memory>

namespace http {

using Handler = std::function<Response(const Request&)>;

struct ServerLimits
{
    int connections = 64; // open at once; more wait in the listening queue
    int connectionsPerAddress = 8; // open at once from one address; more are closed at once
    // A connection idle this long is closed. Idle: a client that sends a byte
    // now and then keeps its connection, but holds no more than its address's
    // share, and a request no longer than a connection's memory (32 KiB).
    int timeoutSeconds = 15;
    int maxTargetBytes = 4096; // the request target ("/path?query"); longer is 414
    int maxQueryParameters = 32; // more is 400
};

// An IPv4 address and a port, as given to --http ("127.0.0.1:8620").
struct Endpoint
{
    QString address;
    quint16 port = 0;
};

// Reads "ADDRESS:PORT" (an IPv4 address in dotted form, a port 0 to 65535);
// false with *error saying why.
bool parseEndpoint(const QString& text, Endpoint* out, QString* error);

class Server
{
public:
    explicit Server(Handler handler, ServerLimits limits = {});
    ~Server(); // stops
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on an IPv4 address ("127.0.0.1") and port (0: a free one, then
    // port() tells which). False with *error a line that says what failed,
    // "cannot listen on 127.0.0.1:8620: Address already in use", when the
    // address is not IPv4, the port cannot be bound or the server not started.
    bool start(const QString& address, quint16 port, QString* error);
    // Closes the listening socket and every connection and waits for the
    // server's thread to end. Harmless when not running.
    void stop();

    bool isRunning() const;
    QString address() const;
    quint16 port() const;
    const ServerLimits& limits() const;
    // Connections open now, and refused since start() (over the limit per
    // address); both may be read from any thread.
    int openConnections() const;
    quint64 refusedConnections() const;

    struct State;

private:
    std::unique_ptr<State> d;
};

} // namespace http
