#pragma once

// The work modes that the window names: the User Operation panel's mode
// selector lists them in this order, and Get Work-Mode in Settings shows
// their names.

#include "wire/Wire.h"

#include <QString>

namespace app::workmode {

struct WorkMode
{
    wire::Mode mode;
    const char* name; // translated in the context "WorkMode"
    const char* data; // the selector item's data
};

constexpr WorkMode kWorkModes[] = {
    { wire::ModeEmpty, QT_TRANSLATE_NOOP("WorkMode", "Empty"), "Ideal" },
    { wire::ModeEnroll, QT_TRANSLATE_NOOP("WorkMode", "Enroll"), "Enroll" },
    { wire::ModeLocalRecognition, QT_TRANSLATE_NOOP("WorkMode", "Local Recognition"),
        "LocalRecognition" },
    { wire::ModeRemoteRecognition, QT_TRANSLATE_NOOP("WorkMode", "Remote Recognition"),
        "RemoteRecognition" },
};

// The entry of `mode`, or null for a mode that the window does not name.
const WorkMode* findWorkMode(quint8 mode);

// The selector item of a mode that the window names.
int workModeIndex(wire::Mode mode);

// The mode's name as shown.
QString caption(const WorkMode& mode);

} // namespace app::workmode
