/*
 * Compares a roster file with the users a terminal holds and either lists the differences or
 * carries them out. Both commands share one function: it reads and parses the roster, fetches the
 * terminal's list, has roster::diff() work out the changes, then walks through them once. When
 * pushing, each addition or removal is sent as its turn comes, and its row is put out only after
 * the terminal accepted it. The counts kept on the way make the closing note, and a failure during
 * the walk sets the exit code.
 */
#include "tools/manovactl/SiteUsers.h"

#include "link/CmdClient.h"
#include "tools/manovactl/CommandCall.h"
#include "tools/manovactl/FileArgs.h"
#include "tools/manovactl/Output.h"
#include "tools/manovactl/Roster.h"
#include "tools/manovactl/Session.h"
#include "tools/manovactl/UsersCommands.h"
#include "wire/Wire.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonObject>

namespace ctl {

namespace {

using roster::Change;

// The terminal takes card number 0 for none, which an empty roster field
// stands for: it is shown empty (JSON null) and pushed as 0.
QString cardText(quint32 card)
{
    return card == 0 ? QString() : QString::number(card);
}

// The members depend on the kind: an addition has no terminal_ members, a removal has only those
// beside action and id. `card` is a JSON number, passed as a double, which holds every 32-bit
// value exactly; `terminal_card` is a string.
QJsonObject changeJson(const Change& c)
{
    QJsonObject o { { "action", roster::kindName(c.kind) }, { "id", double(c.id) } };
    if (c.kind != Change::Kind::Remove) {
        o.insert(QStringLiteral("name"), c.wanted.name);
        o.insert(QStringLiteral("card"),
            c.wanted.card == 0 ? QJsonValue() : QJsonValue(double(c.wanted.card)));
        o.insert(QStringLiteral("department"), c.wanted.department);
    }
    if (c.kind != Change::Kind::Add) {
        o.insert(QStringLiteral("terminal_name"), c.present.userName);
        o.insert(QStringLiteral("terminal_card"), c.present.cardId);
    }
    return o;
}

// action, id, the roster's name and card, the terminal's name and card.
QString changeLine(const Change& c)
{
    // A row has six columns whatever the kind, the side that does not exist being empty, so that a
    // script can rely on their places: a removal has nothing in the third and fourth.
    const bool wanted = c.kind != Change::Kind::Remove;
    const bool present = c.kind != Change::Kind::Add;
    return QStringList { roster::kindName(c.kind), QString::number(c.id),
        wanted ? c.wanted.name : QString(), wanted ? cardText(c.wanted.card) : QString(),
        present ? c.present.userName : QString(), present ? c.present.cardId : QString() }
        .join(QLatin1Char('\t'));
}

QString count(int n, const char* what)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(what));
}

// diff (`push` false) or push.
int usersRoster(const QCommandLineParser& o, const QStringList& args, Session& session, bool push)
{
    // The roster is read and parsed before the session is used, so a bad file ends with Usage and
    // the terminal is not asked. The check round of a site run finds such a file the same way.
    const QString path = args.value(0);
    QByteArray bytes;
    if (!readWhole(path, roster::kFileLimit, QStringLiteral("a roster"), &bytes))
        return Usage;
    QVector<roster::User> users;
    QString error;
    if (!roster::parse(path, bytes, &users, &error)) {
        message(QStringLiteral("manovactl: ") + error);
        return Usage;
    }
    const bool prune = o.isSet(QStringLiteral("prune"));
    documents::userlist::UserList list;
    if (const int e = readUsers(session, &list))
        return e;
    const roster::Diff d = roster::diff(users, list.users, prune);
    for (const QString& line : d.skipped)
        message(QStringLiteral("manovactl: ") + line);

    // Used only when pushing; a diff walks through the same changes without sending any.
    CmdClient* client = session.link();
    int added = 0, removed = 0, changed = 0, failed = 0;
    // Once the terminal's user database is full, every further add would
    // fail alike: the rest are not tried, only counted.
    bool full = false;
    int notAdded = 0;
    QJsonArray shown;
    int code = Done;
    // JSON output gets no header row, and its elements are gathered in `shown` and printed after
    // the loop.
    if (!o.isSet(QStringLiteral("json")) && headerWanted(o))
        printHeader({ QStringLiteral("action"), QStringLiteral("id"), QStringLiteral("name"),
            QStringLiteral("card"), QStringLiteral("terminal_name"),
            QStringLiteral("terminal_card") });
    for (const Change& c : d.changes) {
        // Only additions are skipped once the database is full; removals and changed users further
        // on still get their turn.
        if (push && full && c.kind == Change::Kind::Add) {
            ++notAdded;
            continue;
        }
        // A changed user is never sent, not even by push: it goes straight to being counted and
        // printed.
        if (push && c.kind != Change::Kind::Changed) {
            bool ok = false;
            if (c.kind == Change::Kind::Add) {
                UserRecord r;
                r.id = c.id;
                r.card = c.wanted.card;
                r.name = c.wanted.name.toUtf8();
                r.department = c.wanted.department.toUtf8();
                ok = client->addUser(r);
            } else {
                ok = client->delUser(c.id);
            }
            if (!ok) {
                // The reply's status is looked at only after a failed addition, so a failed
                // removal counts as an ordinary failure.
                const bool isFull = c.kind == Change::Kind::Add
                    && client->replyStatus() == int(wire::StatusStoreFull);
                full = full || isFull;
                // The addition that met the full database counts as not added, not as failed. With
                // five to add and room for two, the note says 2 added and 3 not added, and the
                // terminal was asked three times.
                ++(isFull ? notAdded : failed);
                // Later successes leave `code` alone, so one failure is enough to show in the exit
                // code; among several, the last decides.
                code = session.fail(
                    QStringLiteral("manovactl: user %1 could not be %2")
                        .arg(c.id)
                        .arg(c.kind == Change::Kind::Add ? QStringLiteral("added")
                                                         : QStringLiteral("removed")));
                if (code == NoLink)
                    break; // the link is gone: the others would fail alike
                // Skips the counting and the row below, so the rows of a push never show an
                // addition or removal that failed.
                continue;
            }
            // Drops what a successful request left in the session before the next one is sent.
            session.clearLines();
        }
        (c.kind == Change::Kind::Add             ? added
                : c.kind == Change::Kind::Remove ? removed
                                                 : changed)++;
        if (o.isSet(QStringLiteral("json")))
            shown.append(changeJson(c));
        else
            printLine(changeLine(c));
    }
    // Also reached when the link broke halfway, so the output is still a complete array, of the
    // changes made up to then.
    if (o.isSet(QStringLiteral("json")))
        printJson(shown);

    // The first count is given even when it is 0, so the note is never empty; the others appear
    // only where they apply.
    QStringList note { count(added, push ? "added" : "to add") };
    if (prune)
        note << count(removed, push ? "removed" : "to remove");
    if (changed > 0)
        note << count(changed, "changed (another name or card), left as they are");
    if (d.extra > 0)
        note << count(d.extra, "not in the roster, kept (--prune removes them)");
    if (failed > 0)
        note << count(failed, "failed");
    if (notAdded > 0)
        note << count(notAdded, "not added: the terminal's user database is full");
    // Under a capture the note is handed over in it instead of being printed as a message here.
    if (Capture* c = capture())
        c->note = note.join(QStringLiteral(", "));
    else
        message(QStringLiteral("manovactl: ") + note.join(QStringLiteral(", ")));
    return code;
}

} // namespace

QList<QCommandLineOption> rosterOptions()
{
    using O = QCommandLineOption;
    return { O(QStringLiteral("prune"),
                 QStringLiteral("Also remove the terminal's users that the roster lacks.")),
        O(QStringLiteral("json"), QStringLiteral("Print JSON instead of plain text.")),
        headerOption() };
}

// The same walk as usersPush() with sending switched off, so the two cannot disagree about what
// would be done.
int usersDiff(Call& c)
{
    return usersRoster(c.options, c.args, c.session, false);
}

int usersPush(Call& c)
{
    return usersRoster(c.options, c.args, c.session, true);
}

} // namespace ctl
