/*
 * Merges the output of several terminals into one stream, marking each row or JSON value with the
 * terminal it came from. Bytes given to feed() wait in a buffer per terminal name; the line forms
 * release whole lines as they complete, while the JSON array and object forms hold everything
 * until finish() parses it. The terminals share two flags, one for the header row and one for the
 * opened array, so close() belongs after the last finish(). Output is returned to the caller, not
 * written.
 */
#include "tools/manovactl/SiteOutput.h"

#include "tools/manovactl/Output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ctl::site {

namespace {

QByteArray nameJson(const QString& name)
{
    return jsonString(name).toUtf8();
}

// A QJsonDocument holds an array or object at its top, so a bare value is wrapped in an array and
// the brackets are cut off: 5 becomes [5], then 5.
QByteArray compact(const QJsonValue& value)
{
    const QByteArray array = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray member(const QString& name, const char* key, const QByteArray& json)
{
    return "{\"terminal\":" + nameJson(name) + ",\"" + key + "\":" + json + '}';
}

QByteArray textMember(const QString& name, const QByteArray& text)
{
    return member(name, "text", nameJson(QString::fromUtf8(text)));
}

QByteArray objectWithTerminal(const QString& name, QJsonObject object)
{
    // withTerminal() splices text without looking for an existing member, so a duplicate key has
    // to go first.
    object.remove(QStringLiteral("terminal")); // the site's name for it counts
    return withTerminal(name, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

QByteArray withTerminal(const QString& name, const QByteArray& object)
{
    const QByteArray trimmed = object.trimmed();
    if (!trimmed.startsWith('{'))
        return textMember(name, trimmed);
    const QByteArray rest = trimmed.mid(1).trimmed();
    const QByteArray head = "{\"terminal\":" + nameJson(name);
    // An empty object takes no comma: {} gives {"terminal":"x"}, {"a":1} gives
    // {"terminal":"x","a":1}.
    return rest.startsWith('}') ? head + rest : head + ',' + rest;
}

SiteOutput::SiteOutput(Form form)
    : m_form(form)
{
}

QByteArray SiteOutput::feed(const QString& name, const QByteArray& piece)
{
    Pending& p = m_pending[name];
    p.tail += piece;
    if (m_form == Form::JsonArray || m_form == Form::JsonObject)
        return {};
    return takeLines(name, p, false);
}

QByteArray SiteOutput::finish(const QString& name)
{
    // Taking the entry out drops its quote and header state, so the same name fed later starts
    // afresh.
    Pending p = m_pending.take(name);
    if (m_form == Form::JsonArray || m_form == Form::JsonObject)
        return json(name, p.tail);
    return takeLines(name, p, true);
}

QByteArray SiteOutput::header(const QString& columns)
{
    if (m_form != Form::Lines || columns.isEmpty() || m_headerWritten)
        return {};
    m_headerWritten = true;
    return QStringLiteral("terminal\t%1\n").arg(columns).toUtf8();
}

QByteArray SiteOutput::close()
{
    if (m_form != Form::JsonArray)
        return {};
    return m_arrayOpen ? QByteArray("]\n") : QByteArray("[]\n");
}

QByteArray SiteOutput::takeLines(const QString& name, Pending& p, bool all)
{
    QByteArray out;
    qsizetype start = 0;
    if (m_form == Form::Csv) {
        // Rows end at a line feed outside quotes; a quoted field may hold one.
        for (qsizetype i = p.scanned; i < p.tail.size(); ++i) {
            const char c = p.tail.at(i);
            if (c == '"')
                p.inQuotes = !p.inQuotes;
            else if (c == '\n' && !p.inQuotes) {
                out += line(name, p.tail.mid(start, i - start), p);
                start = i + 1;
            }
        }
    } else {
        for (qsizetype end = p.tail.indexOf('\n'); end >= 0; end = p.tail.indexOf('\n', start)) {
            out += line(name, p.tail.mid(start, end - start), p);
            start = end + 1;
        }
    }
    p.tail.remove(0, start);
    p.scanned = p.tail.size();
    // The last line may lack its line feed; at the end it is sent anyway, even inside an open
    // quote.
    if (all && !p.tail.isEmpty()) {
        out += line(name, p.tail, p);
        p.tail.clear();
    }
    return out;
}

QByteArray SiteOutput::line(const QString& name, const QByteArray& line, Pending& p)
{
    switch (m_form) {
    case Form::Lines:
        return name.toUtf8() + '\t' + line + '\n';
    case Form::JsonLines:
        return line.trimmed().isEmpty() ? QByteArray() : withTerminal(name, line) + '\n';
    case Form::Csv:
        // Each terminal's first CSV row is its header: the first to arrive is kept for the whole
        // stream, the others are dropped.
        if (!p.headerSeen) {
            p.headerSeen = true;
            if (m_headerWritten)
                return {};
            m_headerWritten = true;
            return "terminal," + line + '\n';
        }
        return name.toUtf8() + ',' + line + '\n';
    case Form::JsonArray:
    case Form::JsonObject:
        break;
    }
    return {};
}

QByteArray SiteOutput::json(const QString& name, const QByteArray& bytes)
{
    if (bytes.trimmed().isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (m_form == Form::JsonObject) {
        if (doc.isObject())
            return objectWithTerminal(name, doc.object()) + '\n';
        if (doc.isArray())
            return member(name, "value", doc.toJson(QJsonDocument::Compact)) + '\n';
        return textMember(name, bytes.trimmed()) + '\n';
    }
    if (doc.isObject())
        return element(objectWithTerminal(name, doc.object()));
    if (!doc.isArray())
        return element(textMember(name, bytes.trimmed()));
    // An array is flattened into the site's array: [1,2] adds two elements, [] adds none.
    QByteArray out;
    for (const QJsonValue& v : doc.array())
        out += element(v.isObject() ? objectWithTerminal(name, v.toObject())
                                    : member(name, "value", compact(v)));
    return out;
}

QByteArray SiteOutput::element(const QByteArray& element)
{
    const char* before = m_arrayOpen ? "," : "[";
    m_arrayOpen = true;
    return before + element;
}

} // namespace ctl::site
