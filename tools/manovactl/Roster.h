#pragma once

// A site's user roster: a CSV file (RFC 4180, UTF-8, the header row
// id,name,card,department) read strictly, and what it takes to bring a
// terminal's user list to it: the users to add, those to remove (with
// --prune) and those whose name or card differ, which are only reported,
// since replacing a user removes their enrolled palms.

#include "documents/UserListDoc.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

namespace ctl::roster {

// The most a roster file may hold.
constexpr qint64 kFileLimit = 64 << 20;

struct User
{
    quint32 id = 0;
    QString name;
    quint32 card = 0; // 0: none
    QString department;
    int line = 0; // where its row starts
};

// Reads the roster's bytes; false with `error` ("users.csv:7: ...").
bool parse(const QString& path, const QByteArray& bytes, QVector<User>* out, QString* error);

struct Change
{
    enum class Kind {
        Add,
        Remove,
        Changed, // reported, never done
    };
    Kind kind = Kind::Add;
    quint32 id = 0;
    User wanted; // the roster's (Add, Changed)
    documents::userlist::UserListEntry present; // the terminal's (Remove, Changed)
};

struct Diff
{
    QVector<Change> changes; // by ID
    int extra = 0; // users the roster lacks, left alone without prune
    QStringList skipped; // lines about terminal entries without a usable ID
};

Diff diff(const QVector<User>& roster, const QVector<documents::userlist::UserListEntry>& present,
    bool prune);

// "add", "remove" or "changed".
QString kindName(Change::Kind kind);

} // namespace ctl::roster
