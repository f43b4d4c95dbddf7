#pragma once

// listen: tells the terminal this machine's address and port, then prints
// each message it pushes as one JSON line until SIGINT or SIGTERM.

namespace ctl {

struct Call;

int listen(Call& c);

} // namespace ctl
