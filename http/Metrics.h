#pragma once

// Prometheus' text exposition format (version 0.0.4), written by plain
// functions: samples are added in any order and come out grouped by family,
// each family with its # HELP and # TYPE lines once.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVector>

namespace http {
namespace metrics {

// Label names and their values: {"terminal", "door-1"}. Values are escaped
// when written (backslash, double quote, newline); names are the caller's
// constants ([a-zA-Z_][a-zA-Z0-9_]*, never "le").
using Labels = QList<QPair<QByteArray, QString>>;

// Observations counted in buckets with fixed upper bounds. Not thread-safe:
// its owner copies it into the exposition.
class Histogram
{
public:
    // `bounds` ascending, without +Inf (always added).
    explicit Histogram(QVector<double> bounds = {});
    void observe(double value);

    const QVector<double>& bounds() const { return m_bounds; }
    // How many observations fell at or below each bound (cumulative), then
    // the count of all of them (+Inf).
    QVector<quint64> cumulative() const;
    double sum() const { return m_sum; }
    quint64 count() const { return m_count; }

private:
    QVector<double> m_bounds;
    QVector<quint64> m_buckets; // per bound, not cumulative; one more for +Inf
    double m_sum = 0;
    quint64 m_count = 0;
};

class Exposition
{
public:
    // A family is named by its first sample: names match
    // [a-zA-Z_:][a-zA-Z0-9_:]*, a counter's ends in "_total". A later sample
    // of the same family must give the same type and help.
    void gauge(
        const QByteArray& name, const QByteArray& help, double value, const Labels& labels = {});
    void counter(
        const QByteArray& name, const QByteArray& help, double value, const Labels& labels = {});
    void histogram(const QByteArray& name, const QByteArray& help, const Histogram& h,
        const Labels& labels = {});

    // The whole exposition, families in the order first added.
    QByteArray text() const;

private:
    struct Family
    {
        QByteArray name;
        QByteArray type;
        QByteArray help;
        QByteArray lines;
    };
    Family& family(const QByteArray& name, const char* type, const QByteArray& help);
    QList<Family> m_families;
};

// A label value or help text as the format wants it: backslash, newline and
// (in label values only) double quote escaped.
QByteArray escapeLabelValue(const QString& value);
QByteArray escapeHelp(const QByteArray& help);
// A sample value: the shortest decimal that reads back the same, "NaN",
// "+Inf", "-Inf".
QByteArray formatValue(double value);

// The content type of the exposition.
inline constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

} // namespace metrics
} // namespace http
