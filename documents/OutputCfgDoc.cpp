/*
 * Binds the general configuration reader and writer to one table of the output document's members.
 * Reading, writing and the check for missing blocks all pass that same table, so a row added or
 * changed there takes effect in all three at once. The functions hold no state of their own.
 */
#include "documents/OutputCfgDoc.h"

#include <iterator>

namespace documents::outputcfg {

namespace {

using documents::cfgdoc::Kind;
using documents::cfgdoc::Member;

// Block names are matched byte for byte against the JSON keys, so a changed letter would make the
// whole block count as absent.
constexpr const char* kData = "data block";
constexpr const char* kRecg = "recg info block";
constexpr const char* kOutput = "cfg output block";

// Rows of one block stay adjacent, because the reader looks a block up only when the name changes;
// row order also sets the order of hint lines. The two zeros in the "sys mode" row only fill the
// places before the message, as that kind ignores both limits. A "max palm fail cnt" of 30 is
// dropped with its message, while a "remote port" of 0 is dropped silently because that row has
// none.
const Member kMembers[] = {
    { kData, "sys mode", Kind::SysMode, 0, 0,
        QT_TRANSLATE_NOOP("CfgDoc", "Wrong parameter of system mode.") },
    { kData, "sys http version", Kind::Range, 0, 9 },
    { kData, "remote ip", Kind::Address },
    { kData, "remote port", Kind::Range, 1, 65535 },

    { kRecg, "palm recg mode", Kind::Range, 0, 3,
        QT_TRANSLATE_NOOP("CfgDoc", "Wrong data of recognition mode.") },
    { kRecg, "fake detect", Kind::Switch },
    { kRecg, "max palm fail cnt", Kind::Range, 1, 29,
        QT_TRANSLATE_NOOP("CfgDoc", "Wrong parameter of max recognition count.") },
    { kRecg, "detect similar hand", Kind::Range, 0, 1 },
    { kRecg, "use card", Kind::Switch },
    { kRecg, "card forward type", Kind::Range, 0, 2,
        QT_TRANSLATE_NOOP("CfgDoc", "Wrong data of card pass-through mode.") },
    { kRecg, "use qrcode", Kind::Switch },
    { kRecg, "qrcode server ip", Kind::Address },
    { kRecg, "qrcode server port", Kind::Any },
    { kRecg, "qrcode forward type", Kind::Range, 0, 1 },

    { kOutput, "record upload func", Kind::Switch },
    { kOutput, "record server ip", Kind::Address },
    { kOutput, "record server port", Kind::Any },
    { kOutput, "record server protocal", Kind::Switch },
    { kOutput, "rs485 output res func", Kind::Switch },
    { kOutput, "rs485 output type", Kind::Range, 0, 2 },
    { kOutput, "relay output func", Kind::Switch },
    { kOutput, "wegen output func", Kind::Switch },
    { kOutput, "weigen type", Kind::Range, 0, 1 },
    { kOutput, "weigen content", Kind::Range, 0, 1 },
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
    return documents::cfgdoc::write(kMembers, int(std::size(kMembers)), values);
}

} // namespace documents::outputcfg
