#pragma once

// The system-information document: the terminal's name, serial number,
// versions, capacities and network address, read into the lines that the
// Settings panel shows.

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

namespace documents::sysinfo {

struct Read
{
    struct Item
    {
        QString member; // the document's name for it, e.g. "dev_name"
        QString value; // as its line shows it
    };

    bool parsed = false; // false: not JSON; `lines` then holds "JSON parsing failed."
    QStringList lines; // one line per member shown, and a line per member skipped
    QVector<Item> items; // the members shown, in the order of their lines
    QStringList skipped; // the lines about members skipped
};

Read read(const char* data, qsizetype size);

} // namespace documents::sysinfo
