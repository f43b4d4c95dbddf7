/*
 * Describes the vendor configuration as one table of members and hands that table to
 * documents::cfgdoc for reading, writing and finding a missing block, so the three work from the
 * same names and limits. clockBytes() stands apart and packs a date and time into six bytes.
 */
#include "documents/VendorCfgDoc.h"

#include <QDateTime>

#include <iterator>

namespace documents::vendorcfg {

namespace {

using documents::cfgdoc::Kind;
using documents::cfgdoc::Member;

constexpr const char* kInfo = "dev info";
constexpr const char* kWork = "work param";

// The table's length is taken with std::size, so a new row needs no other change here.
const Member kMembers[] = {
    { kInfo, "manufacture name", Kind::Text },
    { kInfo, "dev notes", Kind::String },
    { kInfo, "dev location desc", Kind::Text },
    { kInfo, "sound volume", Kind::Range, 0, 31,
        QT_TRANSLATE_NOOP("CfgDoc", "Wrong volume data.") },
    { kInfo, "user dev type", Kind::Range, 0, 1 },

    { kWork, "local ip", Kind::Address },
    { kWork, "local port", Kind::Range, 1, 65535 },
    { kWork, "gateway ip", Kind::Address },
    { kWork, "auto reboot", Kind::Range, 0, 1 },
    { kWork, "auto reboot time", Kind::Range, 0, 1439 },
    { kWork, "remote enroll func", Kind::Switch },
};

} // namespace

documents::cfgdoc::Read read(const char* data, qsizetype size)
{
    return documents::cfgdoc::read(kMembers, int(std::size(kMembers)), data, size);
}

QString missingBlock(const char* data, qsizetype size)
{
    return documents::cfgdoc::missingBlock(kMembers, int(std::size(kMembers)), data, size);
}

QByteArray write(const documents::cfgdoc::Values& values)
{
    // "sys set" is named separately because no table row belongs to it.
    return documents::cfgdoc::write(
        kMembers, int(std::size(kMembers)), values, { QStringLiteral("sys set") });
}

std::array<quint8, 6> clockBytes(const QDateTime& local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    // 2024 is sent as 54. The cast keeps eight bits, so 2226 would give 0, the same as 1970;
    // callers must keep to kClockFirstYear through kClockLastYear.
    return { quint8(d.year() - kClockFirstYear), quint8(d.month()), quint8(d.day()),
        quint8(t.hour()), quint8(t.minute()), quint8(t.second()) };
}

} // namespace documents::vendorcfg
