// The work-mode commands of manovactl (ModeCommands.h).

#include "tools/manovactl/ModeCommands.h"

#include "tools/manovactl/CommandCall.h"
#include "tools/manovactl/Output.h"
#include "words/Words.h"

#include <QStringList>

namespace ctl {

using words::kWorkModes;
using words::WorkMode;

// Takes the modes that carry a failLine, the same test modeSet uses before sending, so the help
// and the command agree. The last name is split off for the "or": three names a, b, c give "a, b
// or c", and a single name stands alone. takeLast needs a list that is not empty, so kWorkModes
// must keep at least one mode with a failLine.
QString modeNames()
{
    QStringList names;
    for (const WorkMode& m : kWorkModes) {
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
            QLatin1String(words::kGetModeFailed)))
        return e;
    // A number the table does not know is printed in decimal, so a script still gets one line.
    const WorkMode* named = words::findWorkMode(mode);
    printLine(named ? QLatin1String(named->name) : QString::number(mode));
    return Done;
}

int modeSet(Call& c)
{
    const QString want = c.args.value(0);
    for (const WorkMode& m : kWorkModes) {
        if (want != QLatin1String(m.name))
            continue;
        // The failLine is tested first: a mode that has one is sent even if it also has enteredBy.
        // A known mode without it ends in a usage error here, before any client is asked for.
        if (m.failLine)
            return simple(
                c, [&](CmdClient& client) { return client.setMode(m.mode); },
                QLatin1String(m.failLine));
        if (m.enteredBy)
            return usage(QStringLiteral("the mode \"%1\" is entered for a user: %2 does it")
                             .arg(want, QLatin1String(m.enteredBy)));
        return usage(QStringLiteral("the terminal only reports the mode \"%1\"; mode set takes "
                                    "%2")
                         .arg(want, modeNames()));
    }
    return usage(QStringLiteral("unknown mode \"%1\": %2").arg(want, modeNames()));
}

} // namespace ctl
