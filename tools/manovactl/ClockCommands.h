#pragma once

// The terminal's clock and its distance sensor: clock get, clock set (a time
// or --now), distance get and distance correction get|set.

namespace ctl {

struct Call;

int clockGet(Call& c);
int clockSet(Call& c);
int distanceGet(Call& c);
int correctionGet(Call& c);
int correctionSet(Call& c);

} // namespace ctl
