#pragma once

// A raw blocking POSIX client of our own for the benchmarks: one request,
// then read until the reply is complete, with nothing in between.

#include "wire/Wire.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

class RawClient
{
public:
    explicit RawClient(quint16 port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            std::perror("bench: connect");
            std::exit(2);
        }
        m_buf.resize(1 << 20);
    }
    ~RawClient() { ::close(m_fd); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // The bare request of a fixed-length command, then exactly its reply length.
    bool exchange(wire::Op op)
    {
        const wire::CommandSpec& s = wire::spec(op);
        quint8 req[wire::kMinFrame] = {};
        wire::writeHeader(req, wire::kMinFrame);
        req[wire::kHeaderSize] = s.code;
        return send(req, sizeof req) && readExactly(size_t(s.wait));
    }

    // A request frame with its payload, then a reply framed by its length
    // field; with `pauseUs`, a sleep of that long before the reply is read,
    // as the link sleeps its poll.
    bool exchangeFramed(const std::vector<quint8>& request, unsigned pauseUs = 0)
    {
        if (!send(request.data(), request.size()))
            return false;
        if (pauseUs > 0)
            usleep(pauseUs);
        if (!readExactly(wire::kHeaderSize))
            return false;
        const size_t rest = size_t(wire::lengthField(m_buf.data(), wire::kHeaderSize));
        return readExactly(rest, wire::kHeaderSize);
    }

    const char* data() const { return m_buf.data(); }
    // Bytes of the last framed reply: its header and what its length field announced.
    qsizetype framedSize() const
    {
        return wire::kHeaderSize + qsizetype(wire::lengthField(m_buf.data(), wire::kHeaderSize));
    }

private:
    bool send(const void* p, size_t n) { return ::write(m_fd, p, n) == ssize_t(n); }
    bool readExactly(size_t n, size_t at = 0)
    {
        if (m_buf.size() < at + n)
            m_buf.resize(at + n);
        size_t got = 0;
        while (got < n) {
            const ssize_t r = ::read(m_fd, m_buf.data() + at + got, n - got);
            if (r <= 0)
                return false;
            got += size_t(r);
        }
        return true;
    }

    int m_fd = -1;
    std::vector<char> m_buf;
};
