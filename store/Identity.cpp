/*
 * Reads which device a terminal is and decides whether the records stored under its serial number
 * belong to that same device. readIdentity takes the serial number and MAC address from the system
 * information, and checkIdentity compares them with what the RecordStore holds for that serial
 * number. The comparison goes by MAC address first and by site name only when neither side has an
 * address. Refusals come back as complete sentences for the user.
 */
#include "store/Identity.h"

#include "documents/SysInfoDoc.h"
#include "link/CmdClient.h"
#include "store/RecordStore.h"
#include "wire/Wire.h"

#include <QVector>

#include <vector>

namespace store {

namespace {

bool printable(uint c)
{
    return QChar::isPrint(c);
}

} // namespace

QString describeDevice(const TerminalIdentity& id)
{
    QString text
        = id.mac.isEmpty() ? QStringLiteral("no MAC address") : QStringLiteral("MAC ") + id.mac;
    if (!id.site.isEmpty())
        text += QStringLiteral(", %1 in the site file").arg(id.site);
    return text;
}

QString printableText(const QString& text)
{
    QString out;
    for (const uint c : text.toUcs4()) {
        if (printable(c))
            out += QString::fromUcs4(&c, 1);
        else
            out += QStringLiteral("\\u%1").arg(c, 4, 16, QLatin1Char('0'));
    }
    return out;
}

bool readIdentity(CmdClient& client, TerminalIdentity* out, QString* why)
{
    std::vector<char> buffer(static_cast<size_t>(wire::kDocCapacity));
    quint32 length = 0;
    // On this failure the reason text is left untouched, unlike the two refusals below.
    if (!client.getSysInfo(buffer.data(), &length, wire::kDocCapacity))
        return false;
    // Cleared first so that a missing member leaves an empty value, not one from an earlier read.
    // The site is not touched here; it has to come from the caller.
    out->serial.clear();
    out->mac.clear();
    for (const documents::sysinfo::Read::Item& item :
        documents::sysinfo::read(buffer.data(), length).items) {
        // The MAC address is upper-cased because sameDevice compares it exactly. Its unprintable
        // characters are escaped, whereas a serial number containing any is refused below, since
        // records are stored under it.
        if (item.member == QLatin1String("dev_serial"))
            out->serial = item.value.trimmed();
        else if (item.member == QLatin1String("mac_address"))
            out->mac = printableText(item.value.trimmed().toUpper());
    }
    if (out->serial.isEmpty()) {
        *why = QStringLiteral("the terminal's system information names no serial number "
                              "(dev_serial), so its records cannot be told from another "
                              "terminal's; nothing was stored");
        return false;
    }
    const QVector<uint> points = out->serial.toUcs4();
    if (!std::all_of(points.begin(), points.end(), printable)) {
        *why = QStringLiteral("the terminal's serial number (dev_serial) \"%1\" is not printable "
                              "text, so its records cannot be stored under it; nothing was "
                              "stored (manovactl serial set gives the terminal one)")
                   .arg(printableText(out->serial));
        return false;
    }
    return true;
}

bool sameDevice(const TerminalIdentity& stored, const TerminalIdentity& seen)
{
    // An address on one side only also counts as a difference. With none on either side, site "A"
    // matches an empty site but not "B".
    if (stored.mac != seen.mac)
        return false;
    // One MAC address is one device, whatever its entry in a site file is
    // called now; without one, the site name is all that tells two apart.
    return !stored.mac.isEmpty() || stored.site.isEmpty() || seen.site.isEmpty()
        || stored.site == seen.site;
}

IdentityCheck checkIdentity(RecordStore& store, const TerminalIdentity& seen, bool claim,
    const QString& nothing, QString* line)
{
    TerminalIdentity stored;
    // Only the lookup can report an unknown serial number; the claiming path leaves this true and
    // relies on the identity it gets back.
    bool known = true;
    const bool read = claim ? store.claimIdentity(seen, &stored)
                            : store.identityOf(seen.serial, &stored, &known);
    if (!read) {
        *line = QStringLiteral("the store could not check the device of serial number %1 (%2)")
                    .arg(seen.serial, store.errorString());
        return IdentityCheck::Failed;
    }
    // A serial number the store doesn't know has nothing to conflict with, so it passes as the
    // same device and the message stays unset.
    if (!known || sameDevice(stored, seen))
        return IdentityCheck::Same;
    *line = QStringLiteral("the store holds serial number %1 as another device (%2) than this "
                           "terminal (%3): two devices report one serial number, and %4. When "
                           "this terminal is the right one now (a replaced board, say), "
                           "manovactl records forget-identity %1 lets its next sync record it; "
                           "otherwise give it its own serial number (manovactl serial set)")
                .arg(seen.serial, describeDevice(stored), describeDevice(seen), nothing);
    return IdentityCheck::Other;
}

} // namespace store
