#pragma once

// How much of what the terminal sends the hint log and the listening panel
// show. Qt Core only, so the readers that build the lines can use it without
// widgets. The log lays out one unbroken text in a time that grows with the
// square of its length, and every line makes later ones dearer, so one line
// and one reply are bounded.

#include <QCoreApplication>
#include <QString>

namespace wire {

// Characters of one line that the log shows (16 KiB; one unbroken line of it
// is laid out in about 0.1 s, one of 64 KiB in more than 1 s).
constexpr int kLineLimit = 16 * 1024;
// Entries of one reply (users, QR codes) shown as lines; the
// rest is counted in one line.
constexpr int kEntryLimit = 20000;
// `line` as the log shows it: cut after kLineLimit characters, with a note of
// how many were left out.
inline QString bounded(const QString& line)
{
    if (line.size() <= kLineLimit)
        return line;
    // Never cut between the two halves of a surrogate pair.
    const int shown = line.at(kLineLimit - 1).isHighSurrogate() ? kLineLimit - 1 : kLineLimit;
    return line.left(shown)
        + QCoreApplication::translate("hintlog", " … [%1 more characters not shown]")
              .arg(line.size() - shown);
}

// The line after the first kEntryLimit entries of a reply of `entries`.
inline QString entriesLeftOut(qsizetype entries)
{
    return QCoreApplication::translate(
        "hintlog", "%1 more entries were left out; only the first %2 are shown.")
        .arg(entries - kEntryLimit)
        .arg(kEntryLimit);
}

} // namespace wire
