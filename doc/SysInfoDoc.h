#pragma once

// The system-information document: the terminal's name, serial number,
// versions, capacities and network address, read into the lines that the
// Settings panel shows.

#include <QStringList>
#include <QtGlobal>

namespace sysinfo {

struct Read
{
    bool parsed = false; // false: not JSON; `lines` then holds "JSON parsing failed."
    QStringList lines; // one line per member shown, and a line per member skipped
};

Read read(const char* data, qsizetype size);

} // namespace sysinfo
