/*
 * Turns the text of --db into a Location, and a Location back into text for messages.
 * parseLocation chooses by the scheme before the first colon and passes the rest of a PostgreSQL
 * URL to parsePostgres; a text without a scheme is a file path. Both fill a local Location and
 * copy it out at the end, so a refused text leaves *out unchanged. No file is opened and no server
 * is reached here.
 */
#include "store/Location.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace store {

namespace {

constexpr const char* kFileName = "records.sqlite";
// The window's identity: its data folder holds the store for every program.
constexpr const char* kOrganization = "Corvane";
constexpr const char* kProgram = "Manova";
constexpr int kDefaultPort = 5432;

// Returns false so that a parser can set the message and leave in one statement; `error` must not
// be null.
bool fail(QString* error, const QString& why)
{
    *error = why;
    return false;
}

// postgresql://[USER@]HOST[:PORT]/DBNAME; `rest` is what follows "://".
bool parsePostgres(const QString& rest, Location* out, QString* error)
{
    // The user part ends at the last '@': a password may hold any character.
    const int at = rest.lastIndexOf(QLatin1Char('@'));
    const QString userInfo = at >= 0 ? rest.left(at) : QString();
    if (userInfo.contains(QLatin1Char(':')))
        return fail(error,
            QStringLiteral("the PostgreSQL URL holds a password; give it in PGPASSWORD or "
                           "~/.pgpass instead (the URL is not repeated here)"));
    const QString afterUser = rest.mid(at + 1);
    // The first '/' ends the host, so a socket folder has to be written with %2F.
    const int slash = afterUser.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return fail(error,
            QStringLiteral("the PostgreSQL URL names no database: "
                           "postgresql://USER@HOST:PORT/DBNAME is expected"));
    const QString hostPort = afterUser.left(slash);
    const QString path = afterUser.mid(slash + 1);
    if (path.contains(QLatin1Char('?')) || path.contains(QLatin1Char('#')))
        return fail(error,
            QStringLiteral("the PostgreSQL URL takes no parameters; libpq reads the PG* "
                           "environment variables (PGSSLMODE, PGCONNECT_TIMEOUT, ...)"));

    Location l;
    l.kind = Location::Kind::PostgreSQL;
    // Decoded only after the URL is split and the colon looked for: a%3Ab is a user name, kept as
    // a:b.
    l.user = QUrl::fromPercentEncoding(userInfo.toUtf8());
    l.database = QUrl::fromPercentEncoding(path.toUtf8());
    // Tested on the decoded name, so db%2Fx is refused as db/x is.
    if (l.database.isEmpty() || l.database.contains(QLatin1Char('/')))
        return fail(error,
            QStringLiteral("the PostgreSQL URL names no database: "
                           "postgresql://USER@HOST:PORT/DBNAME is expected"));

    // HOST, [IPv6] or a percent-encoded socket folder; then :PORT.
    static const QRegularExpression form(
        QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[^:\\[\\]]+)(?::([^:]*))?$"));
    // For [::1]:5433 the groups are [::1] and 5433; a host without brackets can hold no colon.
    const QRegularExpressionMatch m = form.match(hostPort);
    if (!m.hasMatch())
        return fail(error,
            QStringLiteral("the PostgreSQL URL names no host: "
                           "postgresql://USER@HOST:PORT/DBNAME is expected"));
    l.host = QUrl::fromPercentEncoding(m.captured(1).toUtf8());
    if (l.host.startsWith(QLatin1Char('[')))
        l.host = l.host.mid(1, l.host.size() - 2);
    l.port = kDefaultPort;
    // "db" leaves the second group out and keeps the default port; "db:" captures it empty, which
    // toInt refuses.
    if (m.lastCapturedIndex() >= 2) {
        bool ok = false;
        const int port = m.captured(2).toInt(&ok, 10);
        if (!ok || port < 1 || port > 65535)
            return fail(error,
                QStringLiteral("the port of the PostgreSQL URL must be a number from 1 to "
                               "65535"));
        l.port = port;
    }
    *out = l;
    return true;
}

} // namespace

QString Location::text() const
{
    if (kind == Kind::SQLite)
        return path;
    // A colon is taken for an IPv6 address, whose brackets parsePostgres removed; without them the
    // port could not be told apart.
    const QString server = host.contains(QLatin1Char(':'))
        ? QStringLiteral("[%1]").arg(host)
        : QString::fromUtf8(QUrl::toPercentEncoding(host));
    // Put together, not through arg(): a percent-encoded part holds "%2F" and the like.
    return QStringLiteral("postgresql://")
        + (user.isEmpty() ? QString() : QString::fromUtf8(QUrl::toPercentEncoding(user)) + '@')
        + server + QLatin1Char(':') + QString::number(port) + QLatin1Char('/')
        + QString::fromUtf8(QUrl::toPercentEncoding(database));
}

QString defaultPath()
{
    // The window's AppDataLocation (GenericDataLocation/<organization>/<program>
    // on Linux and macOS), also when manovactl, with a name of its own, asks.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(
        QStringLiteral("%1/%2/%3")
            .arg(QLatin1String(kOrganization), QLatin1String(kProgram), QLatin1String(kFileName)));
}

// parseLocation leaves makeFolder false, so the same path given by --db needs its folder to exist
// before a sync.
Location defaultLocation()
{
    Location l;
    l.path = defaultPath();
    l.makeFolder = true;
    return l;
}

bool parseLocation(const QString& text, Location* out, QString* error)
{
    if (text.isEmpty())
        return fail(error, QStringLiteral("--db names no store"));
    // C:/data/a gives the name "c" without "//" and so ends up as a plain path; an unknown name
    // followed by "//" is refused.
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(//)?"));
    const QRegularExpressionMatch m = scheme.match(text);
    const QString name = m.hasMatch() ? m.captured(1).toLower() : QString();
    if (name == QLatin1String("postgresql") || name == QLatin1String("postgres")) {
        if (m.captured(2).isEmpty())
            return fail(error,
                QStringLiteral("a PostgreSQL store is named postgresql://USER@HOST:PORT/DBNAME"));
        return parsePostgres(text.mid(m.capturedLength()), out, error);
    }
    Location l;
    if (name == QLatin1String("sqlite")) {
        // Lower-casing keeps the length of an ASCII name, so this cuts just "sqlite:", in whatever
        // case; slashes after it stay in the path.
        l.path = text.mid(name.size() + 1);
    } else if (!m.captured(2).isEmpty()) {
        // Only the scheme is repeated, since the rest may hold a password.
        return fail(error,
            QStringLiteral("unknown store \"%1:\": a file path, sqlite:PATH or "
                           "postgresql://USER@HOST:PORT/DBNAME is expected")
                .arg(m.captured(1)));
    } else {
        l.path = text; // a path, also one with a colon in it
    }
    // Only a bare "sqlite:" arrives here empty; an empty text was refused first.
    if (l.path.isEmpty())
        return fail(error, QStringLiteral("sqlite: names no file"));
    *out = l;
    return true;
}

} // namespace store
