#pragma once

// listen: tells the terminal this machine's address and port, then prints
// each message it pushes as one JSON line until SIGINT or SIGTERM. A
// terminal that connects again after its connection ended (a reboot) is told
// again.

namespace ctl {

// Being told makes a terminal connect anew: its first connection within this
// many milliseconds of a telling is that one, not a terminal that came back.
constexpr int kTellSettleMs = 10000;

struct Call;

int listen(Call& c);

} // namespace ctl
