/*
 * Collects metric samples and renders them as Prometheus text. Each sample call finds or creates
 * its family and appends finished lines to it, so text() only joins the families under their
 * headers. A histogram stays with its owner as plain per-bucket counts and is made cumulative when
 * it is written. Metric and label names are the caller's to get right, checked by assertions;
 * label values and help texts are escaped on the way out.
 */
#include "http/Metrics.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace http {
namespace metrics {

namespace {

bool validMetricName(const QByteArray& name)
{
    static const QRegularExpression re(QStringLiteral("^[a-zA-Z_:][a-zA-Z0-9_:]*$"));
    return re.match(QString::fromLatin1(name)).hasMatch();
}

bool validLabelName(const QByteArray& name)
{
    static const QRegularExpression re(QStringLiteral("^[a-zA-Z_][a-zA-Z0-9_]*$"));
    // Prometheus reserves names that start with two underscores. The name "le" passes here, since
    // histogram() sends its own bound label through the same check.
    return re.match(QString::fromLatin1(name)).hasMatch() && !name.startsWith("__");
}

// One pass over the input, so a backslash added for a quote or newline is not escaped again.
QByteArray escape(const QByteArray& text, bool quote)
{
    QByteArray out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"' && quote)
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

QByteArray labelText(const Labels& labels)
{
    if (labels.isEmpty())
        return {};
    QByteArray out = "{";
    for (int i = 0; i < labels.size(); ++i) {
        Q_ASSERT_X(validLabelName(labels[i].first), "metrics", labels[i].first.constData());
        if (i)
            out += ',';
        out += labels[i].first + "=\"" + escapeLabelValue(labels[i].second) + '"';
    }
    return out + '}';
}

QByteArray sampleLine(const QByteArray& name, const Labels& labels, double value)
{
    return name + labelText(labels) + ' ' + formatValue(value) + '\n';
}

} // namespace

Histogram::Histogram(QVector<double> bounds)
    : m_bounds(std::move(bounds))
    , m_buckets(m_bounds.size() + 1, 0)
{
    Q_ASSERT(std::is_sorted(m_bounds.begin(), m_bounds.end()));
}

void Histogram::observe(double value)
{
    // Finds the first bound not below the value, so a value equal to a bound counts in that
    // bound's bucket. With bounds 1 and 5, the value 1 goes to bucket 0, 3 to bucket 1 and 9 to
    // bucket 2, the one for +Inf.
    const auto at = std::lower_bound(m_bounds.begin(), m_bounds.end(), value);
    ++m_buckets[int(at - m_bounds.begin())];
    m_sum += value;
    ++m_count;
}

QVector<quint64> Histogram::cumulative() const
{
    // A running total: bucket counts 2, 0, 3 come out as 2, 2, 5, the last being count().
    QVector<quint64> out;
    quint64 total = 0;
    for (const quint64 n : m_buckets) {
        total += n;
        out.append(total);
    }
    return out;
}

Exposition::Family& Exposition::family(
    const QByteArray& name, const char* type, const QByteArray& help)
{
    Q_ASSERT_X(validMetricName(name), "metrics", name.constData());
    for (Family& f : m_families) {
        if (f.name == name) {
            Q_ASSERT_X(f.type == type && f.help == help, "metrics", name.constData());
            return f;
        }
    }
    // The reference returned is for use at once: adding another family may move the elements of
    // the list.
    m_families.append({ name, type, help, {} });
    return m_families.last();
}

void Exposition::gauge(
    const QByteArray& name, const QByteArray& help, double value, const Labels& labels)
{
    family(name, "gauge", help).lines += sampleLine(name, labels, value);
}

void Exposition::counter(
    const QByteArray& name, const QByteArray& help, double value, const Labels& labels)
{
    Q_ASSERT_X(name.endsWith("_total"), "metrics", name.constData());
    family(name, "counter", help).lines += sampleLine(name, labels, value);
}

void Exposition::histogram(
    const QByteArray& name, const QByteArray& help, const Histogram& h, const Labels& labels)
{
    Family& f = family(name, "histogram", help);
    const QVector<quint64> counts = h.cumulative();
    // Runs one step past the last bound, and that extra step writes the +Inf bucket: two bounds
    // give three bucket lines.
    for (int i = 0; i <= h.bounds().size(); ++i) {
        Labels withBound = labels;
        withBound.append({ "le",
            i < h.bounds().size() ? QString::fromLatin1(formatValue(h.bounds()[i]))
                                  : QStringLiteral("+Inf") });
        f.lines += sampleLine(name + "_bucket", withBound, double(counts[i]));
    }
    f.lines += sampleLine(name + "_sum", labels, h.sum());
    f.lines += sampleLine(name + "_count", labels, double(h.count()));
}

QByteArray Exposition::text() const
{
    QByteArray out;
    for (const Family& f : m_families) {
        out += "# HELP " + f.name + ' ' + escapeHelp(f.help) + '\n';
        out += "# TYPE " + f.name + ' ' + f.type + '\n';
        out += f.lines;
    }
    return out;
}

QByteArray escapeLabelValue(const QString& value)
{
    return escape(value.toUtf8(), true);
}

QByteArray escapeHelp(const QByteArray& help)
{
    return escape(help, false);
}

QByteArray formatValue(double value)
{
    // NaN and the infinities come first because QByteArray::number would write them in lower case,
    // not as the format spells them.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    // Counts and whole seconds as integers ("1000000", not "1e+06").
    if (value == std::floor(value) && std::fabs(value) < 9007199254740992.0)
        return QByteArray::number(qint64(value));
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace metrics
} // namespace http
