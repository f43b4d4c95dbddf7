// The user-list reader over arbitrary bytes. Besides never crashing, what it
// shows must agree with itself: one "User count" line for an array, at most
// one user per array element.

#include "documents/UserListDoc.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const documents::userlist::UserList list
        = documents::userlist::readUserList(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!list.parsed && (!list.users.isEmpty() || !list.lines.isEmpty()))
        __builtin_trap();
    if (!list.users.isEmpty() && list.lines.size() < list.users.size() + 1)
        __builtin_trap();
    return 0;
}
