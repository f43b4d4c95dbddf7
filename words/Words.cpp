// The window's words that manovactl says too (Words.h).

#include "words/Words.h"

#include <QCoreApplication>

namespace words {

QString shown(const char* line)
{
    // Looked up at each call, so the text follows the translators installed then.
    return QCoreApplication::translate("words", line);
}

const WorkMode* findWorkMode(quint8 mode)
{
    for (const WorkMode& m : kWorkModes) {
        if (m.mode == mode)
            return &m;
    }
    return nullptr;
}

const WorkMode* windowMode(quint8 mode)
{
    const WorkMode* m = findWorkMode(mode);
    // ModeRemoteEnroll has an entry but no caption, so it gives null too.
    return m && m->caption ? m : nullptr;
}

int selectorIndex(wire::Mode mode)
{
    int index = 0;
    for (const WorkMode& m : kWorkModes) {
        if (m.mode == mode)
            return index;
        // Only captioned entries take a selector position: ModeLocalRecognition, value 3, gets
        // index 2.
        index += m.caption ? 1 : 0;
    }
    return -1;
}

QString caption(const WorkMode& mode)
{
    return QCoreApplication::translate("words", mode.caption);
}

} // namespace words
