// The named work modes: lookup by mode and the names as shown.

#include "app/panels/WorkMode.h"

#include <QCoreApplication>

namespace app::workmode {

const WorkMode* findWorkMode(quint8 mode)
{
    for (const WorkMode& m : kWorkModes) {
        if (m.mode == mode)
            return &m;
    }
    return nullptr;
}

int workModeIndex(wire::Mode mode)
{
    return int(findWorkMode(mode) - kWorkModes);
}

QString caption(const WorkMode& mode)
{
    return QCoreApplication::translate("WorkMode", mode.name);
}

} // namespace app::workmode
