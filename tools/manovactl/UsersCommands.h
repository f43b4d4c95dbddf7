#pragma once

// The users' commands of manovactl: users list, users add, users remove and
// remove-features (by ID), users clear, enroll and import-features; users
// diff and push are SiteUsers.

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
int usersRemove(Call& c);
int usersRemoveFeatures(Call& c);
int usersClear(Call& c);
int enroll(Call& c);
int importFeatures(Call& c);

} // namespace ctl
