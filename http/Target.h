#pragma once

// The request target of an HTTP request line ("/records?month=2026-12&q=a%20b")
// read into its decoded path and query parameters, within bounds.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace http {

struct Target
{
    QString path;
    QList<QPair<QString, QString>> query;
};

enum class TargetError {
    None,
    TooLong, // more than maxBytes: 414
    Malformed, // not "/..." of visible ASCII, a bad escape, not UTF-8, a control character: 400
    TooManyParameters, // 400
};

// Reads an origin-form target: a path that starts with '/', then optionally
// '?' and parameters "name=value" joined by '&' (empty ones skipped, a name
// without '=' has an empty value). Path, names and values are percent-decoded
// ('+' is a space in the query only) and must be UTF-8 without control
// characters once decoded. A fragment ('#') or a raw byte outside visible
// ASCII is malformed. `out` is filled only when the answer is None.
TargetError parseTarget(const QByteArray& raw, int maxBytes, int maxParameters, Target* out);

} // namespace http
