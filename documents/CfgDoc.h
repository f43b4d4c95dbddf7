#pragma once

// The two configuration documents (output and vendor) as plain C++ over bytes.
// Each document is described by a table of its members; one reader turns the
// terminal's text into widget values by the table's acceptance rules, and one
// writer builds the document back from widget values. Neither ever throws: a
// member of another JSON type, or a block or root that is not an object, is
// skipped with a line for the hint log and reading goes on.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace documents::cfgdoc {

enum class Kind {
    Switch, // 0 -> item 0, any other value -> item 1; written as the index
    Range, // accepted from lo to hi (compared as unsigned), else `message` or nothing
    Any, // any integer, the spin box holds it within its range
    SysMode, // 0..4 as the index, 10 as index 5; index 5 is written as 10
    Text, // string, number, boolean or null (as its JSON text); written as typed
    String, // a JSON string only; written as typed
    Address, // a JSON string only; written only when it passes the address check
};

struct Member
{
    const char* block;
    const char* name;
    Kind kind;
    quint32 lo = 0;
    quint32 hi = 0;
    const char* message = nullptr; // untranslated, context "CfgDoc"
};

// Widget values by member name: combo box indexes and spin box values in
// `numbers`, line edit texts in `texts`.
struct Values
{
    QMap<QByteArray, int> numbers;
    QMap<QByteArray, QString> texts;
};

struct Read
{
    bool parsed = false; // false: not JSON; `lines` then holds "json parsing failed."
    Values values; // the members that were present and accepted
    QStringList lines; // hint-log lines in reading order
};

// Reads a document by its member table, in the table's order.
Read read(const Member* members, int count, const char* data, qsizetype size);

// Builds a document by its member table: every member that `values` holds
// (addresses only when they pass the check), `nullMembers` as null at the
// root, in the writer's text form.
QByteArray write(const Member* members, int count, const Values& values,
    const QStringList& nullMembers = QStringList());

// The first block of the member table that `data` does not hold as a JSON
// object, which tells a document of another kind (a vendor document given
// for an output one); empty when every block is there.
QString missingBlock(const Member* members, int count, const char* data, qsizetype size);

// The address check: exactly four pieces between dots (empty pieces kept),
// each converting to at most 255 as an unsigned number (a piece that does not
// convert counts as 0).
bool addressPasses(const QString& text);

} // namespace documents::cfgdoc
