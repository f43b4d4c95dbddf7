/*
 * Checks a raw request target as a whole, splits it while it is still encoded, then decodes the
 * path and each name and value separately. Splitting first keeps escaped delimiters as data:
 * "a%26b=1" is one parameter named "a&b". Results gather in a local Target, copied out only at the
 * end.
 */
#include "http/Target.h"

namespace http {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decodes `part` into `out`; false for a bad escape, bytes that are
// not UTF-8, or a control character.
bool decode(const QByteArray& part, bool plusIsSpace, QString* out)
{
    QByteArray bytes;
    bytes.reserve(part.size());
    for (int i = 0; i < part.size(); ++i) {
        const char c = part.at(i);
        if (c == '%') {
            // Both digits must lie inside the part: "%41" passes with 2 < 3, "%4" fails with 2 >=
            // 2.
            if (i + 2 >= part.size())
                return false;
            const int hi = hexDigit(part.at(i + 1));
            const int lo = hexDigit(part.at(i + 2));
            if (hi < 0 || lo < 0)
                return false;
            bytes.append(char(hi * 16 + lo));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            bytes.append(' ');
        } else {
            bytes.append(c);
        }
    }
    // Checked after decoding, since an escape such as "%0A" is visible ASCII until then. Bytes
    // from 0x80 up are left to the UTF-8 check.
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        if (u < 0x20 || u == 0x7f)
            return false;
    }
    const QString text = QString::fromUtf8(bytes);
    // Valid UTF-8 comes back byte for byte; anything else was replaced.
    if (text.toUtf8() != bytes)
        return false;
    *out = text;
    return true;
}

} // namespace

TargetError parseTarget(const QByteArray& raw, int maxBytes, int maxParameters, Target* out)
{
    if (raw.size() > maxBytes)
        return TargetError::TooLong;
    if (!raw.startsWith('/'))
        return TargetError::Malformed;
    for (const char c : raw) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || c == '#')
            return TargetError::Malformed;
    }
    // Only the first '?' separates; later ones belong to the query.
    const int mark = raw.indexOf('?');
    Target t;
    if (!decode(mark < 0 ? raw : raw.left(mark), false, &t.path))
        return TargetError::Malformed;
    if (mark >= 0) {
        const QList<QByteArray> pairs = raw.mid(mark + 1).split('&');
        for (const QByteArray& pair : pairs) {
            if (pair.isEmpty())
                continue;
            // Tested before appending, so exactly maxParameters are accepted; skipped empty pairs
            // don't count.
            if (t.query.size() == maxParameters)
                return TargetError::TooManyParameters;
            // The first '=' splits, so "a=b=c" gives "a" and "b=c".
            const int eq = pair.indexOf('=');
            QString name, value;
            if (!decode(eq < 0 ? pair : pair.left(eq), true, &name)
                || (eq >= 0 && !decode(pair.mid(eq + 1), true, &value)))
                return TargetError::Malformed;
            // Repeated names are all kept, in request order.
            t.query.append({ name, value });
        }
    }
    *out = t;
    return TargetError::None;
}

} // namespace http
