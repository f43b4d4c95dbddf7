#pragma once

// Where the records store is: one SQLite file (by default records.sqlite in
// the window's data folder) or a PostgreSQL database, as `--db` names it.
// Qt Core only.

#include <QString>

namespace store {

struct Location
{
    enum class Kind {
        SQLite,
        PostgreSQL,
    };
    Kind kind = Kind::SQLite;
    QString path; // SQLite: the file
    // SQLite: whether a missing folder is made on the first write; only the
    // default store's is, so that a mistyped --db makes no folders.
    bool makeFolder = false;
    // PostgreSQL: the password is never part of a location; libpq reads it
    // from PGPASSWORD or ~/.pgpass.
    QString user; // empty: libpq's default (PGUSER, else the login name)
    QString host; // a name, an address or a socket folder
    int port = 5432;
    QString database;

    // The location for messages: the file's path, or postgresql://USER@HOST:PORT/DBNAME.
    QString text() const;
};

// The default store: records.sqlite in the data folder of the Manova window
// (QStandardPaths::AppDataLocation of "Corvane/Manova", ~/.local/share/Corvane/Manova
// on Linux), whichever program asks.
QString defaultPath();
Location defaultLocation();

// Reads `--db`: a file path, sqlite:PATH, or postgresql://[USER@]HOST[:PORT]/DBNAME
// (also postgres://). False with `error` (a sentence without the text when
// the text may hold a password, which is refused).
bool parseLocation(const QString& text, Location* out, QString* error);

} // namespace store
