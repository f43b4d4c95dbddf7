/*
 * Turns the text of a site file into a list of terminals and picks from that list the ones a
 * comma-separated selection names. parseSite walks the lines once: a section line appends a
 * Terminal, and each key line fills the last one appended. A second pass then checks what can be
 * judged only when every section is known. The first problem ends the parse with a message. choose
 * relies on what parseSite has enforced, that names are non-empty, hold no comma, and never serve
 * as both a terminal and a group.
 */
#include "tools/manovactl/SiteFile.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QSet>

namespace ctl::site {

namespace {

constexpr int kNameMax = 64;
constexpr int kHostNameMax = 253;
constexpr int kLabelMax = 63;

// Keys match exactly, case included. A key added here also needs its own branch in parseSite,
// whose final else reads whatever is not host, port or listen-port as a list of groups.
const char* const kKeys[] = { "host", "port", "groups", "listen-port" };

// Compares ranges because QChar::isLetterOrNumber would also accept letters and digits outside
// ASCII.
bool isAsciiAlnum(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// An address, or a host name of letters, digits and hyphens between dots.
bool isHost(const QString& host)
{
    // Addresses are tried first, since the colons of an IPv6 address would fail the label check
    // below.
    if (QHostAddress().setAddress(host))
        return true;
    if (host.isEmpty() || host.size() > kHostNameMax)
        return false;
    // split keeps empty parts, so "a..b" and a trailing dot as in "a.b." each yield an empty label
    // and are refused.
    for (const QString& label : host.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > kLabelMax || label.startsWith(QLatin1Char('-'))
            || label.endsWith(QLatin1Char('-')))
            return false;
        for (const QChar c : label) {
            if (!isAsciiAlnum(c) && c != QLatin1Char('-'))
                return false;
        }
    }
    return true;
}

// Writes *out only on success. The digit check keeps out signs and spaces, which toInt would
// tolerate, and five digits cannot overflow an int. Leading zeros pass within that length: "00080"
// is 80, "000080" is refused.
bool portValue(const QString& text, quint16* out)
{
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    const int v = text.toInt();
    if (v < 1 || v > 65535)
        return false;
    *out = quint16(v);
    return true;
}

QString nameRule()
{
    return QStringLiteral("ASCII letters, digits, '.', '_' and '-', starting with a letter or a "
                          "digit, at most %1 characters")
        .arg(kNameMax);
}

// The value of a key=value line as QSettings reads it, for the values a site
// takes: a ';' outside quotes starts a comment, a value wholly in double
// quotes loses them. Escapes and continued lines are refused (`problem`).
QString valueOf(const QString& raw, QString* problem)
{
    const QString v = raw.trimmed();
    if (v.startsWith(QLatin1Char('"'))) {
        // For "a;b" ; note the closing quote is at index 4, the rest is a comment, and the inner
        // text is a;b with its ';' kept. An empty pair of quotes closes at index 1 and gives an
        // empty value.
        const int close = v.indexOf(QLatin1Char('"'), 1);
        if (close < 0) {
            *problem = QStringLiteral("a quoted value without its closing quote");
            return {};
        }
        const QString after = v.mid(close + 1).trimmed();
        if (!after.isEmpty() && !after.startsWith(QLatin1Char(';'))) {
            *problem = QStringLiteral("text after the quoted value");
            return {};
        }
        const QString inner = v.mid(1, close - 1);
        if (inner.contains(QLatin1Char('\\')))
            *problem = QStringLiteral("a backslash, which QSettings reads as an escape");
        // Spaces inside the quotes are kept. The text is returned even when a problem was set, so
        // the caller has to look at the problem before using the value.
        return inner;
    }
    // The comment is cut off before the checks, so a backslash or a quote after the ';' does no
    // harm.
    const QString value = v.section(QLatin1Char(';'), 0, 0).trimmed();
    if (value.contains(QLatin1Char('\\')))
        *problem = QStringLiteral("a backslash, which QSettings reads as an escape or a "
                                  "continued line");
    else if (value.contains(QLatin1Char('"')))
        *problem = QStringLiteral("a double quote inside the value");
    return value;
}

} // namespace

// The emptiness test has to come before at(0). As a comma is not allowed, lists of names can be
// split at commas without quoting.
bool isName(const QString& name)
{
    if (name.isEmpty() || name.size() > kNameMax || !isAsciiAlnum(name.at(0)))
        return false;
    for (const QChar c : name) {
        if (!isAsciiAlnum(c) && c != QLatin1Char('.') && c != QLatin1Char('_')
            && c != QLatin1Char('-'))
            return false;
    }
    return true;
}

// Builds the site in a local and assigns it at the very end, so *out is untouched on failure.
// *error is written only on failure.
bool parseSite(const QString& path, const QByteArray& bytes, Site* out, QString* error)
{
    auto fail = [&](int line, const QString& what) {
        *error = line > 0 ? QStringLiteral("%1:%2: %3").arg(path).arg(line).arg(what)
                          : QStringLiteral("%1: %2").arg(path, what);
        return false;
    };
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return fail(1,
            QStringLiteral("the file starts with a byte order mark, which QSettings reads as "
                           "part of the first line; save it without one"));
    Site site;
    site.path = path;
    // Holds indexes rather than pointers, because appending to the vector may move its elements.
    QHash<QString, int> sections; // name -> index
    QHash<QString, int> keyLines; // key of the current section -> its line
    const QList<QByteArray> lines = bytes.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int n = i + 1;
        QByteArray raw = lines[i];
        if (raw.endsWith('\r'))
            raw.chop(1);
        // Bytes that are not valid UTF-8 become replacement characters, which pass in a comment
        // but fail the checks on names, keys and values.
        const QString text = QString::fromUtf8(raw).trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char(';')))
            continue;
        if (text.startsWith(QLatin1Char('#')))
            return fail(n,
                QStringLiteral("'#' starts no comment in QSettings' INI files (it would be read "
                               "as a key); start a comment with ';'"));
        if (text.startsWith(QLatin1Char('['))) {
            const int close = text.indexOf(QLatin1Char(']'));
            if (close < 0)
                return fail(n, QStringLiteral("the section name has no closing ']'"));
            const QString after = text.mid(close + 1).trimmed();
            if (!after.isEmpty() && !after.startsWith(QLatin1Char(';')))
                return fail(n, QStringLiteral("text after the section's ']'"));
            const QString name = text.mid(1, close - 1).trimmed();
            // Needs its own test, as "general" would pass isName.
            if (name.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0)
                return fail(n,
                    QStringLiteral("[%1] is QSettings' top level, not a section; give the "
                                   "terminal another name")
                        .arg(name));
            if (!isName(name))
                return fail(
                    n, QStringLiteral("bad terminal name \"%1\": %2").arg(name, nameRule()));
            if (sections.contains(name))
                return fail(n,
                    QStringLiteral("[%1] again: line %2 begins its section already; each "
                                   "terminal has one section")
                        .arg(name)
                        .arg(site.terminals[sections.value(name)].line));
            // Must precede the append: the size is then the index the new terminal will get, 0 for
            // the first.
            sections.insert(name, site.terminals.size());
            Terminal t;
            t.name = name;
            t.line = n;
            site.terminals.append(t);
            keyLines.clear();
            continue;
        }
        // The first '=' separates key and value. A later one stays in the value, where the host,
        // port and group checks refuse it.
        const int eq = text.indexOf(QLatin1Char('='));
        if (eq < 0)
            return fail(
                n, QStringLiteral("neither a [section], a key=value line nor a comment (';')"));
        if (site.terminals.isEmpty())
            return fail(n,
                QStringLiteral("a key before the first [section]: every key belongs to a "
                               "terminal's section"));
        // The reference holds for this iteration, since nothing is appended once a key line is
        // being read.
        Terminal& t = site.terminals.last();
        const QString key = text.left(eq).trimmed();
        bool known = false;
        for (const char* k : kKeys)
            known = known || key == QLatin1String(k);
        if (!known)
            return fail(n,
                QStringLiteral("unknown key \"%1\" in [%2]: host, port, groups or listen-port")
                    .arg(key, t.name));
        if (keyLines.contains(key))
            return fail(n,
                QStringLiteral("%1= again in [%2] (line %3 gives it already)")
                    .arg(key, t.name)
                    .arg(keyLines.value(key)));
        keyLines.insert(key, n);
        QString problem;
        const QString value = valueOf(text.mid(eq + 1), &problem);
        if (!problem.isEmpty())
            return fail(n, QStringLiteral("%1= in [%2]: %3").arg(key, t.name, problem));
        if (key == QLatin1String("host")) {
            if (!isHost(value))
                return fail(n,
                    QStringLiteral("bad host \"%1\" in [%2]: an IPv4 or IPv6 address or a host "
                                   "name is expected")
                        .arg(value, t.name));
            t.host = value;
        } else if (key == QLatin1String("port") || key == QLatin1String("listen-port")) {
            // A port that is not given keeps its default. A listenPort of 0 can only mean "none
            // given", because portValue starts at 1.
            quint16& port = key == QLatin1String("port") ? t.port : t.listenPort;
            if (!portValue(value, &port))
                return fail(n,
                    QStringLiteral("bad %1 \"%2\" in [%3]: a whole number from 1 to 65535 is "
                                   "expected")
                        .arg(key, value, t.name));
        } else {
            // An empty value or a stray comma, as in "front,", yields an empty item, which isName
            // refuses. A group repeated in the list is kept once, without an error.
            for (const QString& item : value.split(QLatin1Char(','))) {
                const QString group = item.trimmed();
                if (!isName(group))
                    return fail(n,
                        QStringLiteral("bad group \"%1\" in [%2]: %3")
                            .arg(group, t.name, nameRule()));
                if (!t.groups.contains(group))
                    t.groups << group;
            }
        }
    }
    if (site.terminals.isEmpty())
        return fail(0,
            QStringLiteral("names no terminal: give each terminal a [section] with "
                           "host="));
    // Has to wait for the whole file: host= may stand anywhere in its section, and a group may be
    // named before the section of the same name appears. An empty host here means the key was
    // missing, since isHost refuses an empty value.
    for (const Terminal& t : qAsConst(site.terminals)) {
        if (t.host.isEmpty())
            return fail(t.line, QStringLiteral("[%1] has no host=").arg(t.name));
        for (const QString& group : t.groups) {
            if (sections.contains(group))
                return fail(t.line,
                    QStringLiteral("the group \"%1\" of [%2] is also a terminal's name (line "
                                   "%3): --only could not tell them apart")
                        .arg(group, t.name)
                        .arg(site.terminals[sections.value(group)].line));
        }
    }
    *out = site;
    return true;
}

bool choose(const Site& site, const QString& only, QVector<Terminal>* chosen, QString* error)
{
    // Only a wholly blank selection means all terminals. An empty item among others, as in
    // "door-1,", matches nothing and is an error.
    if (only.trimmed().isEmpty()) {
        *chosen = site.terminals;
        return true;
    }
    // A set, so a terminal named both directly and through its group is chosen once.
    QSet<QString> wanted;
    for (const QString& item : only.split(QLatin1Char(','))) {
        const QString name = item.trimmed();
        bool found = false;
        for (const Terminal& t : site.terminals) {
            if (t.name == name || t.groups.contains(name)) {
                wanted.insert(t.name);
                found = true;
            }
        }
        if (!found) {
            *error = QStringLiteral("--only: \"%1\" is neither a terminal nor a group of %2")
                         .arg(name, site.path);
            return false;
        }
    }
    // Cleared only after every item has matched, so a failure leaves *chosen as it was. Walking
    // the site instead of the selection makes "door-2,door-1" give door-1 first if the file lists
    // it first.
    chosen->clear();
    for (const Terminal& t : site.terminals) {
        if (wanted.contains(t.name))
            chosen->append(t);
    }
    return true;
}

} // namespace ctl::site
