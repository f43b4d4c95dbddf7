#pragma once

// Which device a serial number stands for in the records store: the
// terminal's MAC address from its system information and its name in a site
// file, remembered beside the serial at its first sync. A device that
// reports a known serial with another identity is refused until an operator
// forgets the one the store holds (records forget-identity).

#include <QString>

class CmdClient;

namespace store {

class RecordStore;

struct TerminalIdentity
{
    QString serial; // dev_serial
    QString mac; // mac_address, upper case; empty: the terminal names none
    QString site; // the terminal's name in a site file; empty: synced without one
};

// "MAC 02:AB:CD:EF:01:23, door-1 in the site file", or "no MAC address".
QString describeDevice(const TerminalIdentity& id);

// `text` with each character that is not printable as \uXXXX.
QString printableText(const QString& text);

// The serial number and MAC address from the terminal's system information.
// False when it cannot be read (the client's lines say why) or `why` is set:
// the terminal names no serial number, or one that is not printable text.
bool readIdentity(CmdClient& client, TerminalIdentity* out, QString* why);

// Whether `seen` is the device that `stored` was recorded from: the same MAC
// address (an unknown one is a value of its own: a device that names one is
// not a device that names none) and, where neither names one but both have
// a site name, the same site name.
bool sameDevice(const TerminalIdentity& stored, const TerminalIdentity& seen);

enum class IdentityCheck {
    Same, // the store knows this device for the serial, or no device (then recorded when claimed)
    Other, // the store holds the serial's records from another device (`line` names both)
    Failed, // the store could not be read or written (`line`)
};

// Checks `seen` against the identity the store holds for its serial; with
// `claim` (a sync) records it when the store holds none, and the device's
// site name where it has one, in one transaction. `nothing` ends the refusal ("nothing was
// stored").
IdentityCheck checkIdentity(RecordStore& store, const TerminalIdentity& seen, bool claim,
    const QString& nothing, QString* line);

} // namespace store
