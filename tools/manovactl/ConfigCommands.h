#pragma once

// The terminal's documents and settings: info (the system information),
// config get and config set (the output and vendor configurations, exactly as
// the terminal sends them), serial set and reboot.

namespace ctl {

struct Call;

int sysInfo(Call& c);
int configGet(Call& c);
int configSet(Call& c);
int serialSet(Call& c);
int reboot(Call& c);

} // namespace ctl
