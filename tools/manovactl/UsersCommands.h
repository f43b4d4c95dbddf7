#pragma once

// The users' commands of manovactl: users list, users add, users remove and
// remove-features (by ID), enroll and import-features. users clear is a line
// of the table; users diff and push are SiteUsers.

#include <QtGlobal>

class CmdClient;

namespace documents::userlist {
struct UserList;
}

namespace ctl {

struct Call;
class Session;

// Every user of the terminal's user list: Done, or the exit code after the
// failure was reported (a list that is not JSON says so).
int readUsers(Session& session, documents::userlist::UserList* out);

int usersList(Call& c);
int usersAdd(Call& c);
// users remove <id> and users remove-features <id>: `op` with the user's ID.
int userIdCommand(Call& c, bool (CmdClient::*op)(quint32));
int enroll(Call& c);
int importFeatures(Call& c);

} // namespace ctl
