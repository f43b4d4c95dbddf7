#pragma once

// mode get and mode set: the terminal's work modes by name.

#include <QString>

namespace ctl {

struct Call;

// The modes mode set sends, "empty or local-recognition", for the help and
// the usage line.
QString modeNames();
int modeGet(Call& c);
int modeSet(Call& c);

} // namespace ctl
