#pragma once

// The window's words that manovactl says too, one table each, so that the
// two never drift apart: the failure lines the window writes to its hint
// log, and the work modes with the window's captions and manovactl's names.
// The text is English as the window writes it; the window shows it
// translated in the context "words" (shown(), caption()), manovactl prints
// it as it is.

#include "wire/Wire.h"

#include <QString>

namespace words {

// ---- the window's failure lines ---------------------------------------------------

constexpr const char* kGetModeFailed = QT_TRANSLATE_NOOP("words", "Fail to get mode.");
constexpr const char* kSetModeFailed = QT_TRANSLATE_NOOP("words", "Fail to set mode.");
constexpr const char* kInstructionFailed
    = QT_TRANSLATE_NOOP("words", "Instruction sending failed.");
constexpr const char* kGetRtcFailed = QT_TRANSLATE_NOOP("words", "Fail to get RTC.");
constexpr const char* kSetRtcFailed = QT_TRANSLATE_NOOP("words", "RTC time set failed.");
constexpr const char* kImageFailed = QT_TRANSLATE_NOOP("words", "Image acquisition failed.");
constexpr const char* kPalmprintFailed
    = QT_TRANSLATE_NOOP("words", "Palmprint image acquisition failed.");
constexpr const char* kVeinFailed
    = QT_TRANSLATE_NOOP("words", "Palm vein image acquisition failed.");

// A line of this table as the window shows it: translated.
QString shown(const char* line);

// ---- the work modes ------------------------------------------------------------------

struct WorkMode
{
    wire::Mode mode;
    // The window's caption, translated in the context "words"; null for a
    // mode the window does not name (its User Operation selector lists the
    // others in this order, Get Work-Mode shows their captions).
    const char* caption;
    const char* data; // the window's selector item's data
    const char* name; // manovactl's: mode get prints it, mode set takes it
    // The window's line when setting the mode alone fails; null for a mode
    // that is not set alone (it carries a user ID, or the terminal only
    // reports it).
    const char* failLine;
    // The manovactl command that enters a mode for a user, when mode set
    // does not send it.
    const char* enteredBy;
};

constexpr WorkMode kWorkModes[] = {
    { wire::ModeEmpty, QT_TRANSLATE_NOOP("words", "Empty"), "Ideal", "empty", kInstructionFailed,
        nullptr },
    { wire::ModeEnroll, QT_TRANSLATE_NOOP("words", "Enroll"), "Enroll", "enroll", nullptr,
        "manovactl enroll ID" },
    { wire::ModeLocalRecognition, QT_TRANSLATE_NOOP("words", "Local Recognition"),
        "LocalRecognition", "local-recognition", kSetModeFailed, nullptr },
    { wire::ModeRemoteRecognition, QT_TRANSLATE_NOOP("words", "Remote Recognition"),
        "RemoteRecognition", "remote-recognition", nullptr, nullptr },
    { wire::ModeRemoteEnroll, nullptr, nullptr, "remote-enroll", nullptr,
        "manovactl remote-enroll start" },
};

// The entry of `mode`, or null for a mode not in the table.
const WorkMode* findWorkMode(quint8 mode);
// The entry of `mode` when the window names it, else null.
const WorkMode* windowMode(quint8 mode);
// The window's selector item of a mode that the window names.
int selectorIndex(wire::Mode mode);
// The mode's caption as the window shows it (a mode the window names).
QString caption(const WorkMode& mode);

} // namespace words
