/*
 * Reads the system information by walking a fixed table of members, so lines come in the table's
 * order, not the document's. Each row says which types its value may have and which line shows it.
 * A value that fits gives a line and an item; one that does not gives a skip line, and reading
 * goes on with the next row.
 */
#include "documents/SysInfoDoc.h"

#include "documents/JsonDoc.h"

#include <QCoreApplication>

#include <json/value.h>

namespace documents::sysinfo {

namespace {

// Text and Count report a value of the wrong type; StringOnly passes over it without a line.
enum class Shown {
    Text, // a string, or a number or boolean as its JSON text
    Count, // an unsigned integer
    StringOnly, // shown only when it is a string
};

struct Member
{
    const char* name;
    Shown shown;
    const char* line;
};

// QT_TRANSLATE_NOOP only marks the texts. They are translated when read() runs, so the table does
// not depend on a translator being installed at start-up. The context must stay the one that tr()
// uses.
const Member kMembers[] = {
    { "dev_name", Shown::Text, QT_TRANSLATE_NOOP("SysInfoDoc", "Device Name：%1") },
    { "dev_serial", Shown::Text, QT_TRANSLATE_NOOP("SysInfoDoc", "Device Serial Number：%1") },
    { "fw_version", Shown::Text, QT_TRANSLATE_NOOP("SysInfoDoc", "Firmware Version：%1") },
    { "vein_alg_version", Shown::Text,
        QT_TRANSLATE_NOOP("SysInfoDoc", "Vein Algorithm Version：%1") },
    { "print_alg_version", Shown::Text,
        QT_TRANSLATE_NOOP("SysInfoDoc", "Print Algorithm Version：%1") },
    { "qrcode_alg_version", Shown::Text,
        QT_TRANSLATE_NOOP("SysInfoDoc", "QrCode Algorithm Version：%1") },
    { "max_user_num", Shown::Count, QT_TRANSLATE_NOOP("SysInfoDoc", "System User Volume：%1") },
    { "max_record_num", Shown::Count, QT_TRANSLATE_NOOP("SysInfoDoc", "System Record Volume：%1") },
    { "mac_address", Shown::StringOnly, QT_TRANSLATE_NOOP("SysInfoDoc", "MAC Address：%1") },
};

QString tr(const char* text)
{
    return QCoreApplication::translate("SysInfoDoc", text);
}

// The value as the panel shows it; false when its type cannot be shown so.
bool shownText(const Json::Value& v, Shown shown, QString* out)
{
    if (v.isString()) {
        // Digits in quotes are refused as well: "500" is no count.
        if (shown == Shown::Count)
            return false;
        const char* begin = nullptr;
        const char* end = nullptr;
        // Taking both ends keeps a string whole even if it holds a zero byte.
        v.getString(&begin, &end);
        *out = QString::fromUtf8(begin, int(end - begin));
        return true;
    }
    if (shown == Shown::Count) {
        // Asked first because asUInt() throws on a value out of range, such as -1.
        if (!v.isConvertibleTo(Json::uintValue))
            return false;
        *out = QString::number(v.asUInt());
        return true;
    }
    // Refuses arrays and objects, on which asString() would throw.
    if (!v.isConvertibleTo(Json::stringValue))
        return false;
    *out = QString::fromStdString(v.asString());
    return true;
}

} // namespace

Read read(const char* data, qsizetype size)
{
    Read result;
    Json::Value root;
    if (!documents::jsondoc::openObject(data, size, &root, tr("JSON parsing failed."),
            tr("The system information is not a JSON object; nothing was read from it."),
            &result.parsed, &result.lines))
        return result;
    for (const Member& m : kMembers) {
        const Json::Value* v = documents::jsondoc::find(root, m.name);
        if (!v || v->isNull() || (m.shown == Shown::StringOnly && !v->isString()))
            continue;
        QString text;
        if (shownText(*v, m.shown, &text)) {
            result.lines << tr(m.line).arg(text);
            result.items.append({ QString::fromUtf8(m.name), text });
        } else {
            // StringOnly members never reach this choice, since the test above lets only their
            // strings through, so the second text serves Text rows.
            const char* line = m.shown == Shown::Count
                ? QT_TRANSLATE_NOOP(
                    "SysInfoDoc", "The member \"%1\" is not an unsigned integer; it was skipped.")
                : QT_TRANSLATE_NOOP(
                    "SysInfoDoc", "The member \"%1\" is not a text; it was skipped.");
            result.skipped << tr(line).arg(QString::fromUtf8(m.name));
            // The skip line goes into both lists: in `lines` it keeps its place among the shown
            // members, in `skipped` it can be found alone.
            result.lines << result.skipped.last();
        }
    }
    return result;
}

} // namespace documents::sysinfo
