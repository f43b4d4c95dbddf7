// The users' commands of manovactl (UsersCommands.h).

#include "tools/manovactl/UsersCommands.h"

#include "documents/UserListDoc.h"
#include "tools/manovactl/CommandCall.h"
#include "tools/manovactl/FileArgs.h"
#include "tools/manovactl/Output.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonObject>

namespace ctl {

// Fetching and parsing fail separately: an error from the fetch is passed on with its own code and
// leaves *out untouched, while a document that does not parse has already replaced *out. Callers
// may therefore use the list only when the result is Done.
int readUsers(Session& session, documents::userlist::UserList* out)
{
    QByteArray doc;
    if (const int e = session.document(&CmdClient::getUserList, &doc))
        return e;
    *out = documents::userlist::readUserList(
        doc.constData(), doc.size(), documents::userlist::UsersRead::All);
    // Tests the parse, not the number of users: a list that parsed but is empty still counts as
    // success.
    if (!out->parsed)
        return session.fail(QStringLiteral("manovactl: the user list is not JSON"));
    return Done;
}

int usersList(Call& c)
{
    documents::userlist::UserList list;
    if (const int e = readUsers(c.session, &list))
        return e;
    // The JSON form returns before the header is considered, so the header choice affects only the
    // tab-separated form. With no users it prints an empty array.
    if (c.options.isSet(QStringLiteral("json"))) {
        QJsonArray users;
        for (const documents::userlist::UserListEntry& u : list.users)
            users.append(
                QJsonObject { { "id", u.id }, { "card_id", u.cardId }, { "user_name", u.userName },
                    { "vein_cnt", u.veinCnt }, { "print_cnt", u.printCnt } });
        printJson(users);
        return Done;
    }
    if (headerWanted(c.options))
        printHeader({ QStringLiteral("id"), QStringLiteral("card_id"), QStringLiteral("user_name"),
            QStringLiteral("vein_cnt"), QStringLiteral("print_cnt") });
    for (const documents::userlist::UserListEntry& u : list.users)
        printLine(QStringLiteral("%1\t%2\t%3\t%4\t%5")
                      .arg(u.id, u.cardId, u.userName)
                      .arg(u.veinCnt)
                      .arg(u.printCnt));
    return Done;
}

// All options are checked before simple() runs the terminal calls, so a bad value ends in a usage
// error with no user added.
int usersAdd(Call& c)
{
    UserRecord user;
    qint64 v = 0;
    const bool haveId = c.options.isSet(QStringLiteral("id"));
    if (haveId) {
        if (!numberArg(c.options.value(QStringLiteral("id")), "user ID",
                documents::userlist::kMinUserId, documents::userlist::kMaxUserId, &v))
            return Usage;
        user.id = quint32(v);
    }
    if (c.options.isSet(QStringLiteral("card"))) {
        // v is 64 bits wide, so the whole range up to 4294967295 can be checked before the cast,
        // which then loses nothing. Without --card the record keeps its default card.
        if (!numberArg(c.options.value(QStringLiteral("card")), "card number", 0, 0xFFFFFFFF, &v))
            return Usage;
        user.card = quint32(v);
    }
    const QString name = c.options.value(QStringLiteral("name"));
    const QString department = c.options.value(QStringLiteral("department"));
    const QString problem = documents::userlist::userTextProblem(name, department);
    if (!problem.isEmpty())
        return usage(problem);
    user.name = name.toUtf8();
    user.department = department.toUtf8();
    // With --id 7 the || skips getEmptyUID and addUser gets 7. Without --id, getEmptyUID fills
    // user.id first, and if it fails the && keeps addUser from being sent with an unset ID.
    if (const int e = simple(c, [&](CmdClient& client) {
            return (haveId || client.getEmptyUID(&user.id)) && client.addUser(user);
        }))
        return e;
    // The lambda captured user by reference, so this is the ID really used, including one the
    // terminal picked.
    printLine(QString::number(user.id));
    return Done;
}

namespace {

// users remove <id> and users remove-features <id>: `op` with the user's ID.
int userIdCommand(Call& c, bool (CmdClient::*op)(quint32))
{
    qint64 id = 0;
    // The range check must precede the cast to quint32, which would wrap silently: an unchecked
    // 4294967297 would become user 1.
    if (!numberArg(c.args.value(0), "user ID", documents::userlist::kMinUserId,
            documents::userlist::kMaxUserId, &id))
        return Usage;
    return simple(c, [&](CmdClient& client) { return (client.*op)(quint32(id)); });
}

} // namespace

int usersRemove(Call& c)
{
    return userIdCommand(c, &CmdClient::delUser);
}

int usersRemoveFeatures(Call& c)
{
    return userIdCommand(c, &CmdClient::clearUserFeat);
}

int usersClear(Call& c)
{
    return simple(c, [](CmdClient& l) { return l.clearUser(); });
}

int enroll(Call& c)
{
    qint64 id = 0;
    if (!numberArg(c.args.value(0), "user ID", documents::userlist::kMinUserId,
            documents::userlist::kMaxUserId, &id))
        return Usage;
    // This call takes a signed ID, so the cast keeps the value only while kMaxUserId stays within
    // 2147483647.
    return simple(c, [&](CmdClient& client) { return client.enrollPalm(qint32(id)); });
}

// The ID is checked first, so a bad one is refused before any input is read.
int importFeatures(Call& c)
{
    qint64 id = 0;
    if (!numberArg(c.args.value(0), "user ID", documents::userlist::kMinUserId,
            documents::userlist::kMaxUserId, &id))
        return Usage;
    QByteArray features;
    if (!readInput(c.args.value(1), wire::kFeatureBytes, &features))
        return Usage;
    // The size must match exactly; a file one byte short is refused here and never reaches
    // importFeature.
    if (features.size() != wire::kFeatureBytes)
        return usage(QStringLiteral("%1 is not a feature file of %2 bytes")
                         .arg(c.args.value(1))
                         .arg(wire::kFeatureBytes));
    return simple(c, [&](CmdClient& client) {
        return client.importFeature(qint32(id), 0, features.constData(), features.size());
    });
}

} // namespace ctl
