#pragma once

// The floor of a month's export for the benchmarks: a blocking POSIX client
// of its own asks for the month's pages, sleeping the link's 1 ms poll
// between each request and reading its reply, forms each page's output (the
// window's lines, CSV or JSON lines) with plain byte-level code of its own,
// not the project's formatters, writes it with one write() per page, then
// fsyncs and renames the file into place. Nothing of the project's but the
// wire layout.

#include "RawClient.h"
#include "wire/Wire.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace exportfloor {

enum class Form { Lines, Csv, Jsonl };

// ---- the floor's own formatting: plain code over bytes ------------------------

namespace plain {

// The bytes of a zero-padded field as the window reads them (QString::fromUtf8):
// a leading byte order mark goes, each byte that does not start a well-formed
// sequence (Unicode's table of well-formed byte sequences) becomes EF BF BD.
inline char* text(char* o, const unsigned char* f, int width)
{
    int n = 0;
    while (n < width && f[n] != 0)
        ++n;
    int i = (n >= 3 && f[0] == 0xEF && f[1] == 0xBB && f[2] == 0xBF) ? 3 : 0;
    while (i < n) {
        const unsigned c = f[i];
        int len = 0;
        unsigned lo = 0x80, hi = 0xBF; // the second byte's range
        if (c < 0x80)
            len = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        bool ok = len > 0 && i + len <= n;
        if (ok && len > 1)
            ok = f[i + 1] >= lo && f[i + 1] <= hi;
        for (int k = 2; ok && k < len; ++k)
            ok = f[i + k] >= 0x80 && f[i + k] <= 0xBF;
        if (ok) {
            for (int k = 0; k < len; ++k)
                *o++ = char(f[i + k]);
            i += len;
        } else {
            *o++ = char(0xEF);
            *o++ = char(0xBF);
            *o++ = char(0xBD);
            i += 1;
        }
    }
    return o;
}

inline char* copy(char* o, const char* s)
{
    while (*s)
        *o++ = *s++;
    return o;
}

inline char* number(char* o, unsigned v)
{
    char d[10];
    int n = 0;
    do
        d[n++] = char('0' + v % 10);
    while ((v /= 10) != 0);
    while (n > 0)
        *o++ = d[--n];
    return o;
}

inline const char* kind(unsigned char k)
{
    return k == 0 ? "Palm" : k == 1 ? "Card" : "";
}

const int kAt[4] = { 4, 20, 36, 68 };
const int kWidth[4] = { 16, 16, 32, 32 };

inline char* line(char* o, const unsigned char* r, unsigned index)
{
    o = copy(o, "Index");
    o = number(o, index);
    o = copy(o, ": (");
    o = text(o, r + kAt[0], kWidth[0]);
    o = copy(o, ", ");
    o = text(o, r + kAt[1], kWidth[1]);
    o = copy(o, ", ");
    o = copy(o, kind(r[0]));
    o = copy(o, ", ");
    o = text(o, r + kAt[2], kWidth[2]);
    o = copy(o, ", ");
    o = text(o, r + kAt[3], kWidth[3]);
    return copy(o, ")\n");
}

inline char* csv(char* o, const unsigned char* r, unsigned index, const char* month)
{
    o = copy(o, month);
    *o++ = ',';
    o = number(o, index);
    *o++ = ',';
    o = copy(o, kind(r[0]));
    for (int i = 0; i < 4; ++i) {
        char t[96];
        const char* e = text(t, r + kAt[i], kWidth[i]);
        *o++ = ',';
        bool quote = false;
        for (const char* c = t; c < e; ++c)
            quote = quote || *c == ',' || *c == '"' || *c == '\r' || *c == '\n';
        if (quote)
            *o++ = '"';
        for (const char* c = t; c < e; ++c) {
            if (*c == '"')
                *o++ = '"';
            *o++ = *c;
        }
        if (quote)
            *o++ = '"';
    }
    return copy(o, "\r\n");
}

inline char* jsonString(char* o, const char* s, const char* e)
{
    *o++ = '"';
    for (; s < e; ++s) {
        const unsigned char c = (unsigned char)*s;
        const char* esc = c == '"' ? "\\\""
            : c == '\\'            ? "\\\\"
            : c == '\b'            ? "\\b"
            : c == '\f'            ? "\\f"
            : c == '\n'            ? "\\n"
            : c == '\r'            ? "\\r"
            : c == '\t'            ? "\\t"
                                   : nullptr;
        if (esc)
            o = copy(o, esc);
        else if (c < 0x20)
            o += std::snprintf(o, 7, "\\u%04x", c);
        else
            *o++ = char(c);
    }
    *o++ = '"';
    return o;
}

inline char* json(char* o, const unsigned char* r, unsigned index, const char* month)
{
    o = copy(o, "{\"index\":");
    o = number(o, index);
    o = copy(o, ",\"kind\":");
    const char* k = kind(r[0]);
    o = jsonString(o, k, k + std::strlen(k));
    o = copy(o, ",\"month\":");
    o = jsonString(o, month, month + std::strlen(month));
    for (int i = 0; i < 4; ++i) {
        char t[96];
        const char* e = text(t, r + kAt[i], kWidth[i]);
        o = copy(o, ",\"text");
        *o++ = char('1' + i);
        o = copy(o, "\":");
        o = jsonString(o, t, e);
    }
    return copy(o, "}\n");
}

} // namespace plain

// ---- the floor ----------------------------------------------------------------

// A readRecord request for `month`; its start index is set before each page.
inline std::vector<quint8> pageRequest(const QDate& month)
{
    using F = wire::ReadRecordFrame;
    const wire::CommandSpec& s = wire::spec(wire::Op::ReadRecord);
    std::vector<quint8> req(size_t(s.frameLength));
    req[wire::kHeaderSize] = s.code;
    wire::putU16(req.data() + F::kYear, quint16(month.year()));
    req[F::kMonth] = quint8(month.month());
    wire::writeHeader(req.data(), quint32(req.size()));
    return req;
}

inline bool writeAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// The whole month by the floor into `path`; returns the seconds taken.
inline double floorSeconds(quint16 port, const QDate& month, Form form, const QString& path)
{
    QElapsedTimer t;
    t.start();
    RawClient raw(port);
    const QByteArray label = month.toString(QStringLiteral("yyyy-MM")).toLatin1();
    const QByteArray temp = QFile::encodeName(path) + ".floor";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror("bench: floor file");
        std::exit(2);
    }
    // Room for a page of the longest rows: JSON of control characters.
    std::vector<char> out(size_t(wire::kRecordPageMax) * 1400);
    if (form == Form::Csv)
        writeAll(fd, "month,index,kind,text1,text2,text3,text4\r\n", 42);
    std::vector<quint8> req = pageRequest(month);
    for (quint32 start = 0;; start += wire::kRecordPageMax) {
        wire::putU32(req.data() + wire::ReadRecordFrame::kStart, start);
        if (!raw.exchangeFramed(req, wire::kPollSleepUs)) {
            std::fprintf(stderr, "bench: the floor's page exchange failed\n");
            std::exit(2);
        }
        const wire::RecordPage page
            = wire::decodeRecordPage(raw.data(), raw.framedSize(), wire::kRecordPageCapacity);
        if (page.result != wire::Decode::Ok) {
            std::fprintf(stderr, "bench: the floor's page is not a page\n");
            std::exit(2);
        }
        char* o = out.data();
        for (quint32 i = 0; i < page.count; ++i) {
            const auto* r = reinterpret_cast<const unsigned char*>(page.data) + i * 100u;
            o = form == Form::Lines ? plain::line(o, r, start + i)
                : form == Form::Csv ? plain::csv(o, r, start + i, label.constData())
                                    : plain::json(o, r, start + i, label.constData());
        }
        if (!writeAll(fd, out.data(), size_t(o - out.data()))) {
            std::perror("bench: floor write");
            std::exit(2);
        }
        if (page.count < quint32(wire::kRecordPageMax))
            break;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0
        || std::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        std::perror("bench: floor file");
        std::exit(2);
    }
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace exportfloor
