#pragma once

// The terminal's user-list document read into values and the hint-log lines
// that show it. Never throws: a member of an unexpected JSON type is shown as
// far as it can be, with a line that says what was skipped.

#include <QString>
#include <QStringList>
#include <QVector>

namespace documents::userlist {

// The user IDs that the terminal keeps, for every field and argument that
// names a user.
constexpr int kMinUserId = 1;
constexpr int kMaxUserId = 65536;

struct UserListEntry
{
    QString id;
    QString cardId;
    QString userName;
    qint64 veinCnt = 0;
    qint64 printCnt = 0;
};

struct UserList
{
    bool parsed = false; // false: the bytes are not JSON
    QVector<UserListEntry> users;
    // The lines to show after the read succeeded, in order: "User count：%1",
    // one line per user, and a line for each member that could not be read.
    // Unless every user is asked for, only the first wire::kEntryLimit
    // users are read, and a last line counts the rest.
    QStringList lines;
};

// Which users a read takes: as many as the hint log shows, or every one.
enum class UsersRead { Shown, All };

UserList readUserList(const char* data, qsizetype size, UsersRead read = UsersRead::Shown);

// The add-user dialog's checks of a new user's name and department (UTF-8,
// at most wire::kUserTextField bytes each, no control character): the first
// failing check's line, or an empty text when both pass.
QString userTextProblem(const QString& name, const QString& department);

} // namespace documents::userlist
