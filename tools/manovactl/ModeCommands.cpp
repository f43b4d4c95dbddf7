// The work-mode commands of manovactl (ModeCommands.h).

#include "tools/manovactl/ModeCommands.h"

#include "tools/manovactl/CommandCall.h"
#include "tools/manovactl/Output.h"
#include "wire/Wire.h"

#include <QStringList>

namespace ctl {

namespace {

// The work modes by name, as mode get prints them. mode set sends only the
// modes the window sends alone (those with the window's failure line); the
// others carry a user ID, and another command enters them, or the terminal
// only reports them.
struct ModeName
{
    const char* name;
    quint8 mode;
    const char* failLine; // the window's line when setting it fails
    const char* setBy; // the command that enters a mode mode set does not send
};
constexpr ModeName kModes[] = {
    { "empty", wire::ModeEmpty, "Instruction sending failed.", nullptr },
    { "enroll", wire::ModeEnroll, nullptr, "manovactl enroll ID" },
    { "local-recognition", wire::ModeLocalRecognition, "Fail to set mode.", nullptr },
    { "remote-recognition", wire::ModeRemoteRecognition, nullptr, nullptr },
    { "remote-enroll", wire::ModeRemoteEnroll, nullptr, "manovactl remote-enroll start" },
};

} // namespace

QString modeNames()
{
    QStringList names;
    for (const ModeName& m : kModes) {
        if (m.failLine)
            names << QLatin1String(m.name);
    }
    const QString last = names.takeLast();
    return names.isEmpty() ? last
                           : names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

int modeGet(Call& c)
{
    quint8 mode = 0;
    if (const int e = simple(
            c, [&](CmdClient& client) { return client.getMode(&mode); },
            QStringLiteral("Fail to get mode.")))
        return e;
    for (const ModeName& m : kModes) {
        if (m.mode == mode) {
            printLine(QLatin1String(m.name));
            return Done;
        }
    }
    printLine(QString::number(mode));
    return Done;
}

int modeSet(Call& c)
{
    const QString want = c.args.value(0);
    for (const ModeName& m : kModes) {
        if (want != QLatin1String(m.name))
            continue;
        if (m.failLine)
            return simple(
                c, [&](CmdClient& client) { return client.setMode(m.mode); },
                QLatin1String(m.failLine));
        if (m.setBy)
            return usage(QStringLiteral("the mode \"%1\" is entered for a user: %2 does it")
                             .arg(want, QLatin1String(m.setBy)));
        return usage(QStringLiteral("the terminal only reports the mode \"%1\"; mode set takes "
                                    "%2")
                         .arg(want, modeNames()));
    }
    return usage(QStringLiteral("unknown mode \"%1\": %2").arg(want, modeNames()));
}

} // namespace ctl
